/*
 * Turns Pango's log attributes into one flag byte per UTF-16 offset, then answers cursor and
 * BackSpace queries from those flags alone. The constructor repairs ill-formed UTF-8, reads the
 * attributes of the whole text once, and passes them to appendPiece. appendPiece maps each
 * character's attribute onto UTF-16 offsets. before, after and backspaceStart only walk the flags,
 * never the text.
 */
#include "platform/gfx/CursorPositions.h"

#include "platform/core/Utf16.h"

#include <pango/pango.h>

#include <algorithm>
#include <string>

namespace gfx {

CursorPositions::CursorPositions(std::string_view utf8) {
    std::string valid;
    // Pango needs valid UTF-8; a round trip through UTF-16 replaces bad bytes so offsets agree
    // with core::utf16. `valid` lives outside the if so the view stays valid.
    if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) {
        valid = core::utf16::toUtf8(core::utf16::fromUtf8(utf8));
        utf8 = valid;
    }
    const auto chars = static_cast<int>(g_utf8_strlen(utf8.data(), static_cast<gssize>(utf8.size())));
    // One attribute per character plus one for the end position.
    std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
    pango_get_log_attrs(utf8.data(), static_cast<int>(utf8.size()), -1, pango_language_get_default(), attrs.data(), chars + 1);
    appendPiece(utf8, attrs.data());
}

void CursorPositions::appendPiece(std::string_view utf8, const PangoLogAttr* attrs) {
    auto entry = [](const PangoLogAttr& attr) {
        return static_cast<std::uint8_t>(kCharacterStart | (attr.is_cursor_position ? kCursorPosition : 0) |
                                         (attr.backspace_deletes_character ? kBackspaceDeletesCharacter : 0));
    };
    // Only the first piece supplies offset 0; a later piece keeps the earlier piece's end entry,
    // hence i starts at 1.
    if (flags_.empty()) flags_.push_back(entry(attrs[0]));
    flags_.reserve(flags_.size() + utf8.size());
    std::size_t i = 1;
    gunichar previous = 0;
    for (const char* p = utf8.data(); p < utf8.data() + utf8.size(); p = g_utf8_next_char(p), ++i) {
        const gunichar c = g_utf8_get_char(p);
        // A character from U+10000 up takes two UTF-16 units; the offset between them gets 0:
        // neither a cursor position nor a character start.
        if (c >= 0x10000) flags_.push_back(0);
        flags_.push_back(entry(attrs[i]));
        // Pango lets BackSpace take a single character after any cluster led by a control, so
        // also after CR LF; but that is one line break, taken whole. (A piece never starts
        // between the two: no cursor position lies there.)
        if (previous == '\r' && c == '\n') flags_.back() &= static_cast<std::uint8_t>(~kBackspaceDeletesCharacter);
        previous = c;
    }
}

std::size_t CursorPositions::before(std::size_t at) const {
    at = std::min(at, length());
    // Steps back before each test, so `at` itself is never returned unless it is 0.
    while (at > 0 && !(flags_[--at] & kCursorPosition)) {}
    return at;
}

std::size_t CursorPositions::after(std::size_t at) const {
    const std::size_t end = length();
    if (at >= end) return end;
    while (++at < end && !(flags_[at] & kCursorPosition)) {}
    return at;
}

std::size_t CursorPositions::backspaceStart(std::size_t at) const {
    at = std::min(at, length());
    if (at == 0 || !(flags_[at] & kCursorPosition) || !(flags_[at] & kBackspaceDeletesCharacter)) return before(at);
    // Without kCharacterStart at at - 1, the last character is a surrogate pair: at 5 after a pair
    // at 3–4, flags_[4] is 0, so BackSpace reaches 3.
    return flags_[at - 1] & kCharacterStart ? at - 1 : at - 2;
}

} // namespace gfx
