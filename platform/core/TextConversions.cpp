/*
 * Turns Values and text into one another without the process locale: numbers are written with
 * to_chars and read by hand or with from_chars, taking a leading number and ignoring what follows,
 * with integers saturating and out-of-range doubles becoming infinity or zero. description()
 * renders any Value, laying out arrays and dictionaries through the recursive describe() with
 * four-space indentation and quoting nested strings only where needed. The Value overloads of
 * longLongValue, doubleValue and boolValue convert by kind and hand strings to the text parsers.
 */
#include "platform/core/TextConversions.h"

#include "platform/core/Object.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace core {

namespace {

// Whitespace as the C locale defines it, whatever the process locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Empty text and any character outside letters, digits and "_$./:" force quotes: "a/b:c" stays
// bare, "a b" is quoted.
bool needsQuotes(std::string_view s) {
    if (s.empty()) return true;
    for (char c : s) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '$' ||
                     c == '.' || c == '/' || c == ':';
        if (!plain) return true;
    }
    return false;
}

// Only quote, backslash, newline and tab are escaped; other characters, control ones included, are
// copied as they are.
std::string quoted(std::string_view s) {
    if (!needsQuotes(s)) return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

void describe(const Value& v, int level, std::string& out);

void indent(int level, std::string& out) { out.append(static_cast<std::size_t>(level) * 4, ' '); }

// Strings inside containers are quoted when needed, unlike description() of a bare string, which
// gives it raw.
void describeNested(const Value& v, int level, std::string& out) {
    if (v.isString()) {
        out += quoted(v.asString());
    } else {
        describe(v, level, out);
    }
}

// Each element goes on its own line indented four spaces per level, the closing bracket back at
// the parent's level; array elements are separated by commas and each dictionary entry ends in
// ";". An array of 1 and "x y" prints "(", "    1,", "    "x y"" and ")" on four lines.
void describe(const Value& v, int level, std::string& out) {
    switch (v.kind()) {
    case Value::Kind::Array: {
        const auto& a = v.asArray();
        out += "(\n";
        for (std::size_t i = 0; i < a.size(); ++i) {
            indent(level + 1, out);
            describeNested(a[i], level + 1, out);
            if (i + 1 < a.size()) out += ',';
            out += '\n';
        }
        indent(level, out);
        out += ')';
        break;
    }
    case Value::Kind::Dictionary: {
        out += "{\n";
        for (const auto& [key, value] : v.asDictionary()) {
            indent(level + 1, out);
            out += quoted(key);
            out += " = ";
            describeNested(value, level + 1, out);
            out += ";\n";
        }
        indent(level, out);
        out += '}';
        break;
    }
    default: out += description(v);
    }
}

template <class Int>
Int leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate as a negative number so that the type's minimum is reachable.
    Int value = 0;
    bool overflow = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        Int digit = static_cast<Int>(text[i] - '0');
        // Keeps value * 10 - digit at or above the minimum; division truncating toward zero rounds
        // the negative bound up as needed. For int32 "2147483648", digit 8 meets bound -214748364,
        // reaches the minimum and is saturated to the maximum below; "2147483649" has bound
        // -214748363 and overflows.
        if (value < (std::numeric_limits<Int>::min() + digit) / 10) {
            overflow = true;
            break;
        }
        value = static_cast<Int>(value * 10 - digit);
    }
    if (overflow) return negative ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
    if (negative) return value;
    return value == std::numeric_limits<Int>::min() ? std::numeric_limits<Int>::max() : static_cast<Int>(-value);
}

std::int64_t saturatingTruncate(double d) {
    // 9.2233720368547758e18 is 2^63, one past the int64 maximum, so values from there up saturate;
    // within range the cast truncates toward zero, 2.9 giving 2 and -2.9 giving -2.
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

} // namespace

std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    // The shortest digits that read back exactly, laid out the way printf's %g lays them out in
    // the C locale (never the process's: a machine reads these).
    char buf[64];
    char* end = buf;
    // Tries 1 to 17 significant digits and keeps the first that reads back equal; 17 always
    // suffices for a double. 0.1 stops at "0.1", and 1e20 gives "1e+20".
    for (int precision = 1; precision <= 17; ++precision) {
        end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision).ptr;
        double back = 0;
        if (std::from_chars(buf, end, back).ec == std::errc{} && back == d) break;
    }
    return std::string(buf, end);
}

std::string formatFixed(double d, int decimals) {
    if (!std::isfinite(d)) return formatDouble(d);
    char buf[400];  // the largest double has 309 digits before the point
    // Decimals are held to 0..60, so the buffer fits sign, 309 digits, point and 60 decimals;
    // formatFixed(3.14159, 2) gives "3.14".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, std::clamp(decimals, 0, 60));
    return ec == std::errc{} ? std::string(buf, end) : formatDouble(d);
}

std::string formatDoubleWithFraction(double d) {
    if (!std::isfinite(d)) return formatDouble(d);
    // The shortest digits that read back exactly, in plain notation where that is shorter.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string text(buf, ec == std::errc{} ? end : buf);
    // An integer-looking text gets ".0", before any exponent: 3 becomes "3.0" and 1e20, shortest
    // as "1e+20", becomes "1.0e+20".
    if (text.find('.') != std::string::npos) return text;
    size_t exponent = text.find('e');
    text.insert(exponent == std::string::npos ? text.size() : exponent, ".0");
    return text;
}

std::string description(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Null: return "<null>";
    // Booleans print as 1 and 0; strings come out raw here and are quoted only inside containers.
    case Value::Kind::Bool: return value.asBool() ? "1" : "0";
    case Value::Kind::Int: return std::to_string(value.asInt());
    case Value::Kind::UInt: return std::to_string(value.asUInt());
    case Value::Kind::Double: return formatDouble(value.asDouble());
    case Value::Kind::String: return value.asString();
    case Value::Kind::Bytes: {
        static const char* hex = "0123456789abcdef";
        std::string out = "<";
        const auto& b = value.asBytes();
        for (std::size_t i = 0; i < b.size(); ++i) {
            // Bytes print as hex with a space after every four: bytes 01 to 05 give "<01020304
            // 05>".
            if (i > 0 && i % 4 == 0) out += ' ';
            out += hex[b[i] >> 4];
            out += hex[b[i] & 15];
        }
        out += '>';
        return out;
    }
    case Value::Kind::Array:
    case Value::Kind::Dictionary: {
        std::string out;
        describe(value, 0, out);
        return out;
    }
    case Value::Kind::Object: return value.asObject()->description();
    }
    return {};
}

// Both saturate at their type's limits: intValue("  -12abc") gives -12, text without digits 0.
std::int64_t longLongValue(std::string_view text) { return leadingInteger<std::int64_t>(text); }
std::int32_t intValue(std::string_view text) { return leadingInteger<std::int32_t>(text); }

std::optional<double> readDouble(std::string_view text, std::size_t& length) {
    // Only decimal numbers count: no hexadecimal, "inf" or "nan", as a machine writes them.
    std::size_t j = 0;
    const bool negative = j < text.size() && text[j] == '-';
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // A number must start with a digit or a point followed by one, so ".", "+", "inf", "nan" and
    // "e5" give nothing, though from_chars would take the words.
    if (j >= text.size() || !(isDigit(text[j]) || (text[j] == '.' && j + 1 < text.size() && isDigit(text[j + 1]))))
        return std::nullopt;
    double value = 0;
    // from_chars never reads the locale; it takes no sign of its own but the minus.
    auto [end, ec] = std::from_chars(text.data() + j, text.data() + text.size(), value);
    length = static_cast<std::size_t>(end - text.data());
    // from_chars leaves value untouched when out of range, so the magnitude is judged from the
    // digits, lead being the decimal exponent of the first nonzero digit: "1e400" has lead 0 and
    // exponent 400, giving infinity; "0.0001e-320" has lead -4 and exponent -320, giving 0.
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, as strtod gives. A magnitude of
        // 1 or more that does not fit is too large, any other too small.
        std::string_view digits = text.substr(j, length - j);
        std::size_t e = digits.find_first_of("eE");
        std::string_view mantissa = digits.substr(0, e);
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        const std::size_t first = mantissa.find_first_of("123456789");
        if (first == std::string_view::npos) return negative ? -0.0 : 0.0;  // all zeros: not out of range in fact
        const bool atLeastOne = first < point;
        // Clamping the exponent keeps lead + exponent from overflowing while staying beyond any
        // double's range.
        constexpr std::int64_t kFar = std::int64_t{1} << 40;  // beyond any double, either way
        const std::int64_t exponent =
            e == std::string_view::npos ? 0 : std::clamp(longLongValue(digits.substr(e + 1)), -kFar, kFar);
        const std::int64_t lead = atLeastOne ? static_cast<std::int64_t>(point - first - 1)
                                             : -static_cast<std::int64_t>(first - point);
        value = lead + exponent >= 0 ? HUGE_VAL : 0;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    // The sign is applied last, so "-0" gives -0.0 and "-1e400" negative infinity.
    return negative ? -std::fabs(value) : value;
}

double doubleValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    std::size_t length = 0;
    // "  3.5kg" gives 3.5; text with no number gives 0.
    return readDouble(text.substr(i), length).value_or(0);
}

bool boolValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int64_t longLongValue(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Bool: return value.asBool() ? 1 : 0;
    case Value::Kind::Int: return value.asInt();
    case Value::Kind::UInt:
        // UInt values above the int64 maximum saturate to it; kinds not listed give 0.
        return value.asUInt() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(value.asUInt());
    case Value::Kind::Double: return saturatingTruncate(value.asDouble());
    case Value::Kind::String: return longLongValue(value.asString());
    default: return 0;
    }
}

double doubleValue(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Bool: return value.asBool() ? 1 : 0;
    case Value::Kind::Int: return static_cast<double>(value.asInt());
    case Value::Kind::UInt: return static_cast<double>(value.asUInt());
    case Value::Kind::Double: return value.asDouble();
    case Value::Kind::String: return doubleValue(value.asString());
    default: return 0;
    }
}

bool boolValue(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Bool: return value.asBool();
    case Value::Kind::Int: return value.asInt() != 0;
    case Value::Kind::UInt: return value.asUInt() != 0;
    // NaN compares unequal to 0, so a NaN Double counts as true.
    case Value::Kind::Double: return value.asDouble() != 0;
    case Value::Kind::String: return boolValue(value.asString());
    default: return false;
    }
}

} // namespace core
