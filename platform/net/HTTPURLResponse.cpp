/*
 * Builds the response head once: the constructor reads Content-Type, Content-Length and
 * Content-Disposition through small helpers that split a header at unquoted semicolons and pick
 * out named parameters, then stores the MIME type, charset, length and a file name for later
 * reads. The file name passes through safeFileName whatever its source, and may gain an extension
 * looked up from the MIME type. The remaining members only format text: reason phrases for status
 * codes and the response's description.
 */
#include "platform/net/HTTPURLResponse.h"

#include "platform/core/Ascii.h"

#include <utility>

namespace net {

namespace {

// A parameter value: a quoted string (backslash escapes undone) or a token, trimmed.
std::string unquote(std::string_view value) {
    // Trimming comes first so that quotes surrounded by spaces are still seen as the value's ends.
    value = core::ascii::trimmed(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string out;
        // Each backslash drops itself and keeps the next character: the quoted value "a\"b" gives
        // a"b. A backslash just before the closing quote has nothing after it to escape, so it is
        // kept.
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            if (value[i] == '\\' && i + 2 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

// Hands `visit` the parts of "a; b=c; d="e;f"", split at the semicolons outside quotes, in order,
// until it returns false.
template <class Visit>
void forEachPart(std::string_view header, Visit visit) {
    // A quote preceded by a backslash does not toggle the state, so the semicolon in d="e;f" stays
    // inside its part.
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == '"' && (i == 0 || header[i - 1] != '\\')) quoted = !quoted;
        if (header[i] == ';' && !quoted) {
            if (!visit(header.substr(start, i - start))) return;
            start = i + 1;
        }
    }
    // The part after the last semicolon is always visited unless an earlier visit returned false;
    // a trailing ";" yields an empty final part, and this last visit's result is ignored.
    visit(header.substr(start));
}

// What comes before the parameters ("a" of "a; b=c").
std::string_view leadingPart(std::string_view header) {
    // Stops after the first part, so a header without ';' comes back whole; the part is not
    // trimmed, which the constructor does.
    std::string_view first;
    forEachPart(header, [&](std::string_view part) {
        first = part;
        return false;
    });
    return first;
}

// The value of parameter `name` (lower-case; matched regardless of case), or nothing.
std::optional<std::string> parameter(std::string_view header, std::string_view name) {
    // The leading part is skipped and parts without '=' are passed over; the first matching name
    // wins. For attachment; filename="a;b.txt" the name filename gives a;b.txt.
    std::optional<std::string> found;
    bool leading = true;
    forEachPart(header, [&](std::string_view part) {
        if (std::exchange(leading, false)) return true;
        auto eq = part.find('=');
        if (eq == std::string_view::npos || !core::ascii::equalsIgnoringCase(core::ascii::trimmed(part.substr(0, eq)), name)) return true;
        found = unquote(part.substr(eq + 1));
        return false;
    });
    return found;
}

// Only the last component of a suggested name is kept, so that it never names another folder.
std::string safeFileName(std::string name) {
    // Everything up to the last slash or backslash is dropped: ../../etc/x becomes x, and dir\..
    // becomes "..", which is then cleared, so callers fall back to another source.
    auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name == "." || name == "..") name.clear();
    return name;
}

// Matches the whole string exactly, so the caller must pass a lowered type without parameters; an
// unknown type gives an empty string, which the constructor takes to mean no extension.
std::string extensionForMIMEType(std::string_view mime) {
    static const std::pair<std::string_view, std::string_view> kTable[] = {
        {"text/html", "html"},         {"text/plain", "txt"},        {"text/css", "css"},
        {"text/xml", "xml"},           {"application/xml", "xml"},   {"application/json", "json"},
        {"application/pdf", "pdf"},    {"application/zip", "zip"},   {"image/png", "png"},
        {"image/jpeg", "jpeg"},        {"image/gif", "gif"},         {"image/webp", "webp"},
        {"application/javascript", "js"}, {"text/javascript", "js"}, {"application/x-plist", "plist"},
    };
    for (const auto& [type, ext] : kTable) {
        if (type == mime) return std::string(ext);
    }
    return "";
}

// RFC 8187 ext-value: charset'language'percent-encoded; only UTF-8 (and ASCII) are understood.
std::optional<std::string> decodeExtValue(std::string_view value) {
    // For utf-8'en'report%20v2.pdf the charset is utf-8, the language between the quotes is
    // ignored, and report%20v2.pdf goes to percentDecode. Fewer than two quotes or another charset
    // gives nothing, so the caller falls back to the plain filename.
    auto first = value.find('\'');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = value.find('\'', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    std::string charset = core::ascii::lowered(value.substr(0, first));
    if (charset != "utf-8" && charset != "us-ascii") return std::nullopt;
    return percentDecode(value.substr(second + 1));
}

} // namespace

HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, std::string httpVersion, HTTPHeaders headers)
    : url_(std::move(url)), statusCode_(statusCode), httpVersion_(std::move(httpVersion)), headers_(std::move(headers)) {
    if (const std::string* contentType = headers_.find("Content-Type")) {
        // An empty type before the parameters leaves mimeType_ unset; the charset keeps its
        // original case, and an empty charset counts as absent.
        std::string_view type = core::ascii::trimmed(leadingPart(*contentType));
        if (!type.empty()) mimeType_ = core::ascii::lowered(type);
        textEncodingName_ = parameter(*contentType, "charset");
        if (textEncodingName_ && textEncodingName_->empty()) textEncodingName_.reset();
    }
    if (const std::string* length = headers_.find("Content-Length")) {
        std::string_view digits = core::ascii::trimmed(*length);
        std::int64_t value = 0;
        // Only plain digits after trimming count: "1024" gives 1024, while "", "-1", "+5" or "12a"
        // leave kUnknownLength.
        bool valid = !digits.empty() && digits.size() <= 18;
        for (std::size_t i = 0; valid && i < digits.size(); ++i) { // at most 18 digits: no overflow
            const char c = digits[i];
            if (c < '0' || c > '9') {
                valid = false;
                break;
            }
            value = value * 10 + (c - '0');
        }
        if (valid) expectedContentLength_ = value;
    }
    std::string name;
    if (const std::string* disposition = headers_.find("Content-Disposition")) {
        // The encoded filename* is preferred; the plain filename is used only when the encoded one
        // is missing, undecodable or cut to nothing by safeFileName.
        if (auto extended = parameter(*disposition, "filename*")) {
            if (auto decoded = decodeExtValue(*extended)) name = safeFileName(*decoded);
        }
        if (name.empty()) {
            if (auto plain = parameter(*disposition, "filename")) name = safeFileName(*plain);
        }
    }
    // The URL's last path component is cleaned the same way, since a server can shape it too.
    if (name.empty()) name = safeFileName(url_.lastPathComponent());
    if (name.empty()) name = "Unknown";
    // Any dot blocks the extension: "Unknown" with application/pdf becomes Unknown.pdf, while a.b
    // stays as it is.
    if (name.find('.') == std::string::npos && mimeType_) {
        std::string ext = extensionForMIMEType(*mimeType_);
        if (!ext.empty()) name += "." + ext;
    }
    suggestedFilename_ = std::move(name);
}

// Codes missing from the switch fall to their class: 418 gives "client error". Anything outside
// 100–499, including negative codes and 600 or above, gives "server error".
std::string HTTPURLResponse::localizedStringForStatusCode(int statusCode) {
    switch (statusCode) {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "no error";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "needs proxy";
    case 307: return "temporarily redirected";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "unsupported version";
    default: break;
    }
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    return "server error";
}

// Fields appear in the headers' stored order; names and values are inserted without any escaping.
std::string HTTPURLResponse::description() const {
    std::string text = "<HTTPURLResponse> { URL: " + url_.absoluteString() + " } { Status Code: " +
                       std::to_string(statusCode_) + ", Headers {\n";
    for (const auto& [name, value] : headers_) text += "    " + name + " = " + value + ";\n";
    text += "} }";
    return text;
}

} // namespace net
