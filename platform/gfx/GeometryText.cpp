/*
 * Parses text of the form "{x, y}" into a Point: spaces, an opening brace, a number, a comma, a
 * number and a closing brace, with blanks (spaces or tabs) allowed around each number. Any other
 * shape gives an empty Point ({}).
 */
#include "platform/gfx/GeometryText.h"

#include "platform/core/TextConversions.h"

#include <optional>
#include <string>

namespace gfx {
namespace {

// Reads blanks, then one number; moves `pos` past it.
std::optional<double> number(const std::string& s, size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    size_t length = 0;
    // pos moves on by the count of characters the number took, as readDouble reports it in
    // `length`.
    auto v = core::readDouble(std::string_view(s).substr(pos), length);
    if (!v) return std::nullopt;
    pos += length;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    return v;
}

} // namespace

Point pointFromString(std::string_view text) {
    const std::string s(text);
    size_t pos = 0;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (pos >= s.size() || s[pos] != '{') return {};
    ++pos;
    auto x = number(s, pos);
    if (!x || pos >= s.size() || s[pos] != ',') return {};
    ++pos;
    auto y = number(s, pos);
    // Nothing after the closing brace is looked at, so "{1, 2} and more" still gives (1, 2).
    if (!y || pos >= s.size() || s[pos] != '}') return {};
    return {*x, *y};
}

} // namespace gfx
