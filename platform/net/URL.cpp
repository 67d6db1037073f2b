/*
 * Splits a URL reference into scheme, user info, host, port, path, query and fragment, and builds
 * new URLs (file URLs, appended segments, resolved references) by composing text and parsing it
 * again, so every URL made here has passed through parse. parse checks characters and escapes over
 * the whole text first, then peels the fragment, query, scheme and authority off in that order,
 * and whatever is left becomes the path. resolve merges a reference with this base and removes dot
 * segments before composing. URLComponents keeps the text before the query and rebuilds it around
 * a new query. percentEscape and percentDecode convert between raw and escaped text.
 */
#include "platform/net/URL.h"

#include "platform/core/Ascii.h"

#include <bitset>
#include <climits>
#include <unistd.h>

namespace net {

namespace {

constexpr std::string_view kUnreserved =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
// Characters a path may hold unescaped: unreserved, sub-delimiters, ":", "@" and "/".
constexpr std::string_view kPathExtras = "!$&'()*+,;=:@/";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Callers check isHex first; any other character falls through to the last branch and gives a
// meaningless value.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Characters that can never appear in a URL reference as written.
bool isForbidden(unsigned char c) {
    // The cast to unsigned char makes every non-ASCII byte land at 0x80 or above, so one test
    // covers space, control characters, DEL and non-ASCII.
    if (c <= 0x20 || c >= 0x7f) return true;
    switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return true;
    default:
        return false;
    }
}

bool isSchemeChar(char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }

std::string allowedPathCharacters() { return std::string(kUnreserved) + std::string(kPathExtras); }

// The authority as written ("user@host:80"), for a URL that has one.
std::string authorityText(const URL& url) {
    const std::string& text = url.absoluteString();
    std::size_t start = url.scheme() ? url.scheme()->size() + 1 : 0;
    start += 2; // "//"
    std::size_t end = text.find_first_of("/?#", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string compose(const std::optional<std::string>& scheme, const std::optional<std::string>& authority,
                    std::string_view path, const std::optional<std::string>& query,
                    const std::optional<std::string>& fragment) {
    std::string text;
    if (scheme) text += *scheme + ":";
    if (authority) text += "//" + *authority;
    text += path;
    if (query) text += "?" + *query;
    if (fragment) text += "#" + *fragment;
    return text;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    // Example: "/a/b/../c" moves "/a" and "/b" to out, turns "/../c" into "/c" while out drops
    // back to "/a", then appends "/c", giving "/a/c".
    std::string in(input);
    std::string out;
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            in.replace(0, 3, "/");
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.replace(0, 4, "/");
            auto slash = out.rfind('/');
            // Drops the last output segment along with its slash; with no slash in out, the whole
            // output is cleared.
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // Takes the first segment with its leading '/', up to but not including the next '/'.
            std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            out += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    return out;
}

} // namespace

std::optional<URL> URL::parse(std::string_view text) {
    // Characters and escapes first: they decide for every component at once.
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (isForbidden(c)) return std::nullopt;
        // i + 2 >= size means fewer than two characters follow the '%'.
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
    }

    auto url = std::make_shared<Parts>();
    url->text = std::string(text);
    std::string_view rest = text;

    // Fragment: everything after the first '#'; a second '#' is not allowed.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        std::string_view fragment = rest.substr(hash + 1);
        if (fragment.find('#') != std::string_view::npos) return std::nullopt;
        url->fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    // Query: everything after the first '?'.
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url->query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    // Scheme: letters, digits, "+-." before the first ':' (which must come before any '/').
    if (auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0 && isAlpha(rest[0])) {
        std::string_view candidate = rest.substr(0, colon);
        bool valid = candidate.find('/') == std::string_view::npos;
        for (char c : candidate) valid = valid && isSchemeChar(c);
        if (valid) {
            url->scheme = std::string(candidate);
            rest = rest.substr(colon + 1);
        }
    }
    // Authority.
    if (rest.substr(0, 2) == "//") {
        url->hasAuthority = true;
        rest = rest.substr(2);
        // '?' and '#' are already gone, so the authority ends at the first '/' or at the end of
        // the text.
        std::size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);

        std::string_view hostPort = authority;
        // The last '@' separates user info from host, so "a@b@h" gives user "a@b"; the first ':'
        // in the user info splits user from password.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userInfo = authority.substr(0, at);
            if (userInfo.find_first_of("[]") != std::string_view::npos) return std::nullopt;
            hostPort = authority.substr(at + 1);
            if (auto colon = userInfo.find(':'); colon != std::string_view::npos) {
                url->user = std::string(userInfo.substr(0, colon));
                url->password = std::string(userInfo.substr(colon + 1));
            } else {
                url->user = std::string(userInfo);
            }
        }
        std::string_view host;
        std::optional<std::string_view> port;
        // A bracketed host runs to the first ']', and nothing but ":port" may follow it.
        if (!hostPort.empty() && hostPort[0] == '[') {
            auto close = hostPort.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = hostPort.substr(1, close - 1);
            if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
            std::string_view after = hostPort.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else {
            if (hostPort.find_first_of("[]") != std::string_view::npos) return std::nullopt;
            auto colon = hostPort.find(':');
            host = hostPort.substr(0, colon);
            if (colon != std::string_view::npos) port = hostPort.substr(colon + 1);
        }
        if (!host.empty()) url->host = std::string(host);
        // An empty port ("h:") leaves port absent. Checking the bound after each digit keeps a
        // long digit string from overflowing value.
        if (port && !port->empty()) {
            long value = 0;
            for (char c : *port) {
                if (!isDigit(c)) return std::nullopt;
                value = value * 10 + (c - '0');
                if (value > 65535) return std::nullopt;
            }
            url->port = static_cast<int>(value);
        }
    }
    // The path is kept escaped and may be empty.
    url->path = std::string(rest);
    return URL(std::move(url));
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::string absolute(path);
    if (absolute.empty() || absolute[0] != '/') {
        char buffer[PATH_MAX];
        // If getcwd fails, the relative path is joined to "/".
        std::string cwd = getcwd(buffer, sizeof buffer) ? buffer : "/";
        if (cwd.empty() || cwd.back() != '/') cwd += '/';
        absolute = cwd + absolute;
    }
    // '/' is allowed while '%', '?', '#' and space are escaped, so "a b" becomes "a%20b" and the
    // composed text parses.
    std::string text = "file://" + percentEscape(absolute, allowedPathCharacters());
    if (isDirectory && text.back() != '/') text += '/';
    // Escaped text always parses.
    return *parse(text);
}

std::string URL::path() const {
    std::string decoded = percentDecode(parts_->path);
    // Decoding comes before trimming, so "/a/b/" gives "/a/b" while "/" stays as it is.
    if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    return decoded;
}

bool URL::isFileURL() const {
    return parts_->scheme && core::ascii::equalsIgnoringCase(*parts_->scheme, "file");
}

std::string URL::lastPathComponent() const {
    std::string_view p = parts_->path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    if (p == "/") return "";
    auto slash = p.rfind('/');
    return percentDecode(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    // "archive.tar.gz" gives "gz"; ".profile" and "x." give "".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
    return last.substr(dot + 1);
}

URL URL::appendingPathComponent(std::string_view component) const {
    std::string path = parts_->path;
    if (path.empty() ? parts_->hasAuthority : path.back() != '/') path += '/';
    // '/' is allowed, so a component that holds '/' adds more than one segment.
    path += percentEscape(component, allowedPathCharacters());
    std::optional<std::string> authority;
    if (parts_->hasAuthority) authority = authorityText(*this);
    auto url = parse(compose(parts_->scheme, authority, path, parts_->query, parts_->fragment));
    // If the composed text does not parse, this URL is returned unchanged.
    return url ? *url : *this;
}

std::optional<URL> URL::resolve(std::string_view reference) const {
    auto r = parse(reference);
    if (!r) return std::nullopt;
    std::optional<std::string> scheme, authority, query;
    std::string path;
    if (r->scheme()) {
        scheme = r->scheme();
        if (r->hasAuthority()) authority = authorityText(*r);
        path = removeDotSegments(r->percentEncodedPath());
        query = r->percentEncodedQuery();
    } else {
        if (r->hasAuthority()) {
            authority = authorityText(*r);
            path = removeDotSegments(r->percentEncodedPath());
            query = r->percentEncodedQuery();
        } else {
            // An empty reference path keeps the base path, and the base query too unless the
            // reference has its own.
            if (r->percentEncodedPath().empty()) {
                path = parts_->path;
                query = r->percentEncodedQuery() ? r->percentEncodedQuery() : parts_->query;
            } else {
                if (r->percentEncodedPath()[0] == '/') {
                    path = removeDotSegments(r->percentEncodedPath());
                } else {
                    std::string merged;
                    if (parts_->hasAuthority && parts_->path.empty()) {
                        merged = "/" + r->percentEncodedPath();
                    } else {
                        // Base "/a/b/c" with "d/../e" merges to "/a/b/d/../e", which
                        // removeDotSegments turns into "/a/b/e".
                        auto slash = parts_->path.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : parts_->path.substr(0, slash + 1)) + r->percentEncodedPath();
                    }
                    path = removeDotSegments(merged);
                }
                query = r->percentEncodedQuery();
            }
            if (parts_->hasAuthority) authority = authorityText(*this);
        }
        scheme = parts_->scheme;
    }
    // The fragment always comes from the reference; the result is nothing when the composed text
    // does not parse.
    return parse(compose(scheme, authority, path, query, r->fragment()));
}

URLComponents::URLComponents(const URL& url) : query_(url.percentEncodedQuery()), fragment_(url.fragment()) {
    const std::string& text = url.absoluteString();
    // Everything up to the first '?' or '#'; with neither, the whole text.
    beforeQuery_ = text.substr(0, text.find_first_of("?#"));
}

std::string URLComponents::string() const {
    std::string text = beforeQuery_;
    if (query_) text += "?" + *query_;
    if (fragment_) text += "#" + *fragment_;
    return text;
}

std::optional<URL> URLComponents::url() const {
    // A '#' inside the query would turn its tail into a fragment: that is no longer these pieces.
    if (query_ && query_->find('#') != std::string::npos) return std::nullopt;
    return URL::parse(string());
}

std::string percentEscape(std::string_view text, std::string_view allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // One look-up per byte instead of a search of `allowed`: queries of many parameters go
    // through here for every request.
    std::bitset<0x80> keep;
    for (char ch : allowed) {
        // Bytes at or above 0x80 in allowed are ignored, so every non-ASCII byte of text is
        // escaped.
        if (static_cast<unsigned char>(ch) < 0x80) keep.set(static_cast<unsigned char>(ch));
    }
    // Room for exactly the escaped text: a long text grown step by step held up to twice it.
    std::size_t escaped = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (!(c < 0x80 && keep.test(c))) ++escaped;
    }
    std::string out;
    // Each escaped byte adds two characters: "a b" reserves 3 + 2 = 5 for "a%20b".
    out.reserve(text.size() + 2 * escaped);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80 && keep.test(c)) {
            out += ch;
        } else {
            out += '%';
            // High nibble then low: space (0x20) becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Valid escapes decode to any byte, including '/' or NUL; for example, "%41" gives 4 * 16
        // + 1 = 65, 'A'.
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace net
