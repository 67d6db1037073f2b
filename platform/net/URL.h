#pragma once
// A URL reference as RFC 3986 splits it, kept exactly as given.
//
// Parsing never escapes, adds or normalises anything: a path that starts with "//" after an
// authority stays so, a relative reference ("/path?q", "x/y") parses with no scheme or host, and
// absoluteString() gives back the text that was parsed. A text fails to parse when it holds a
// character that cannot appear in a URL (space, control characters, non-ASCII, '"', '<', '>',
// '\\', '^', '`', '{', '|', '}'), a '%' not followed by two hexadecimal digits, or a malformed
// authority (bad port, unbalanced IPv6 brackets).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// A value, immutable once parsed: any thread. Copies share the parsed text and components (a
// URL travels with every request, response and metrics entry made for it), and a move is a copy.
class URL {
public:
    URL(const URL&) = default;
    URL& operator=(const URL&) = default;

    // Nothing when the text is not a URL reference (see above).
    static std::optional<URL> parse(std::string_view text);
    // A file URL for an absolute path ("file:///a/b"), escaping what must be escaped.
    static URL fileURL(std::string_view path, bool isDirectory = false);

    // A copy that shares nothing with this URL, made on (and so best freed on) the calling thread.
    URL unsharedCopy() const { return URL(std::make_shared<const Parts>(*parts_)); }

    const std::string& absoluteString() const { return parts_->text; }

    // Components as written, or nothing when absent. An empty query ("x?") is "" not nothing.
    const std::optional<std::string>& scheme() const { return parts_->scheme; }
    const std::optional<std::string>& user() const { return parts_->user; }
    const std::optional<std::string>& password() const { return parts_->password; }
    const std::optional<std::string>& host() const { return parts_->host; } // IPv6 without brackets
    std::optional<int> port() const { return parts_->port; }
    const std::string& percentEncodedPath() const { return parts_->path; }
    const std::optional<std::string>& percentEncodedQuery() const { return parts_->query; }
    const std::optional<std::string>& fragment() const { return parts_->fragment; }
    bool hasAuthority() const { return parts_->hasAuthority; }

    // The path with percent escapes decoded, without a trailing "/" (except for the root "/"),
    // as the platform's file-path accessor gives it.
    std::string path() const;
    bool isFileURL() const;
    // The last path segment, decoded ("" for "/" or an empty path).
    std::string lastPathComponent() const;
    // The path extension of the last segment, without the dot ("" when none).
    std::string pathExtension() const;
    // A copy with one more path segment ("a/b" + "c" = "a/b/c"), escaping the segment.
    URL appendingPathComponent(std::string_view component) const;
    // Resolves a reference against this URL as base (RFC 3986 section 5.2).
    std::optional<URL> resolve(std::string_view reference) const;

    bool operator==(const URL& other) const { return parts_ == other.parts_ || parts_->text == other.parts_->text; }

private:
    struct Parts {
        std::string text;
        std::optional<std::string> scheme, user, password, host, query, fragment;
        std::optional<int> port;
        std::string path;
        bool hasAuthority = false;
    };
    explicit URL(std::shared_ptr<const Parts> parts) : parts_(std::move(parts)) {}

    std::shared_ptr<const Parts> parts_; // never null
};

// Mutable pieces of a URL, for adding a query to an existing URL. A value: one thread at a time.
class URLComponents {
public:
    explicit URLComponents(const URL& url);

    const std::optional<std::string>& percentEncodedQuery() const { return query_; }
    // Sets the query exactly as given (nothing removes the "?").
    void setPercentEncodedQuery(std::optional<std::string> query) { query_ = std::move(query); }
    // The URL with the current pieces, or nothing when they do not form one (a query holding '#',
    // or text that URL::parse refuses).
    std::optional<URL> url() const;
    // The text of the current pieces, whether or not they form a URL (the components' text form).
    std::string string() const;

private:
    std::string beforeQuery_; // scheme, authority and path, as written
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Percent-escapes every byte of `text` that is not in `allowed` (upper-case hexadecimal digits).
std::string percentEscape(std::string_view text, std::string_view allowed);
// Decodes percent escapes; a malformed escape is kept as written.
std::string percentDecode(std::string_view text);

} // namespace net
