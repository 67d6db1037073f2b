#pragma once
// Where the editing keys of a text input may stop, read once from Pango's log attributes of a
// text: the cursor positions (never inside a combining sequence, an emoji sequence, a flag, CR LF
// or a surrogate pair), and at each of them whether BackSpace takes back a single character (a
// jamo of a Hangul syllable spelt in jamo, a Devanagari or Hebrew sign) or the whole cluster
// before it (a Latin letter with its accents, an emoji sequence), as Pango marks it. CR LF, one
// line break, is taken whole, though Pango marks it like any cluster led by a control.
//
// Offsets are UTF-16 units of the text. A query costs the length of the clusters it crosses, so
// an input keeps one of these per text (or reads its kept SingleLineLayout's, built from the
// same attributes of its pieces) and answers every key without reading the text again.
// Ill-formed UTF-8 counts as U+FFFD per bad byte, as core::utf16 counts it. It does not change
// once made.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct _PangoLogAttr;

namespace gfx {

class CursorPositions {
public:
    // Those of an empty text: only 0.
    CursorPositions() = default;
    // Those of `utf8`, from one reading of Pango's log attributes of the whole text.
    explicit CursorPositions(std::string_view utf8);

    // The text's length in UTF-16 units.
    std::size_t length() const { return flags_.empty() ? 0 : flags_.size() - 1; }
    bool isCursorPosition(std::size_t at) const { return at < flags_.size() && (flags_[at] & kCursorPosition); }
    // The nearest cursor position before `at` (0 at the start), and after it (the end at the end).
    std::size_t before(std::size_t at) const;
    std::size_t after(std::size_t at) const;
    // Where BackSpace at `at` deletes back to: the start of the last character before it where
    // Pango marks that a BackSpace there deletes one character, else the previous cursor position.
    std::size_t backspaceStart(std::size_t at) const;

private:
    friend class SingleLineLayout;
    // Appends the positions of a piece of valid UTF-8 read with Pango's log attributes of that
    // piece alone (one for each character and one for its end). A piece that follows another
    // starts at a cursor position of the whole text; the entry there stays the earlier piece's,
    // whose last character is the one BackSpace would take.
    void appendPiece(std::string_view utf8, const _PangoLogAttr* attrs);

    static constexpr std::uint8_t kCursorPosition = 1;
    static constexpr std::uint8_t kBackspaceDeletesCharacter = 2;
    static constexpr std::uint8_t kCharacterStart = 4;
    // One entry per UTF-16 offset, the end included; the second unit of a surrogate pair starts
    // no character.
    std::vector<std::uint8_t> flags_;
};

} // namespace gfx
