#pragma once
// One line of text of any length, as an editable one-line field shows it: laid out once, then
// asked where the caret of an offset stands, which caret boundary lies nearest a point, and to
// draw the part of the line that a view shows. Offsets are UTF-16 units of the text; the
// boundaries are Pango's cursor positions, so an offset from offsetAt never falls inside a
// combining sequence, an emoji sequence or a surrogate pair.
//
// Newlines and other paragraph separators stay on the line (shown as a glyph), so every offset
// has one place on it. Pango measures a line in 32-bit units of 1/1024 point, which some 120,000
// ideographs at 17 points overflow; a text longer than a piece that surely fits (tens of
// thousands of characters, by the font's size) is therefore laid out in pieces cut at cursor
// boundaries and set one after the other, the positions summed in doubles. Bidirectional
// reordering and the paragraph direction are settled within a piece, so only an RTL run that
// crosses a piece's edge is ordered differently from one layout of the whole text.
//
// Drawing passes Cairo only the glyphs that reach the asked span, placed relative to it, so no
// coordinate it gets lies far outside the view however long the line is. Main thread only.

#include "platform/gfx/Color.h"
#include "platform/gfx/CursorPositions.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Point.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace gfx {

class Context;

class SingleLineLayout {
public:
    // Ill-formed UTF-8 is laid out as U+FFFD per bad byte, as core::utf16 counts it.
    SingleLineLayout(std::string_view utf8, const Font& font);
    ~SingleLineLayout();
    SingleLineLayout(SingleLineLayout&&) noexcept;
    SingleLineLayout& operator=(SingleLineLayout&&) noexcept;

    // The text as laid out (valid UTF-8) and its font.
    const std::string& text() const;
    const Font& font() const;
    // The line's advance, in points.
    double width() const;
    // The x of the caret at a UTF-16 offset (its strong position: where typed text would go),
    // from the line's left end; an offset past the end is the end.
    double caretX(std::size_t utf16Offset) const;
    // The caret boundary nearest to x (from the line's left end), as a UTF-16 offset: the start of
    // the character cluster under x or its end, whichever edge is nearer.
    std::size_t offsetAt(double x) const;
    // The line's cursor positions, from the log attributes of its pieces that laying it out read:
    // the same as those of the whole text, since every piece is cut at one of them. Made on the
    // first call and kept with the layout.
    const CursorPositions& cursorPositions() const;
    // Draws the glyphs that reach [fromX, toX) of the line, with the line's top-left corner at
    // `origin` (which may lie far outside the context's surface).
    void draw(Context& context, Point origin, const Color& color, double fromX, double toX) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace gfx
