/*
 * Translates libcurl outcomes into URL error codes, and provides the request-side helpers the
 * session uses: redirect rewriting, authentication-challenge parsing, header-line building for
 * libcurl, partial-file name checks and resume validation. The functions are independent except
 * the coding group. There, codingsToUndo first asks decodesContentCoding and decodesTransferCoding
 * whether every listed coding can be undone, then lists them. Those two split header lists with
 * forEachListElement, and announces checks each content coding against the request's
 * Accept-Encoding.
 */
#include "platform/net/URLSessionHelpers.h"

#include "platform/core/Ascii.h"
#include "platform/core/Log.h"
#include "platform/net/URLSessionDelegate.h"

#include <openssl/x509_vfy.h>

#include <cctype>
#include <vector>

namespace net::session {

using core::ascii::equalsIgnoringCase;

URLErrorCode errorCodeFor(CURLcode code, long verifyResult) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return URLErrorCode::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return URLErrorCode::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
    case CURLE_INTERFACE_FAILED:
    case CURLE_PROXY: // a SOCKS or HTTPS proxy's handshake failed
    case CURLE_QUIC_CONNECT_ERROR: return URLErrorCode::cannotConnectToHost;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3: return URLErrorCode::networkConnectionLost;
    // The body to send could not be read, or not read again from its start for another try (a
    // redirect or an authentication retry keeping the method).
    case CURLE_READ_ERROR:
    case CURLE_SEND_FAIL_REWIND: return URLErrorCode::requestBodyStreamExhausted;
    case CURLE_FILESIZE_EXCEEDED: return URLErrorCode::dataLengthExceedsMaximum;
#if LIBCURL_VERSION_NUM >= 0x080600
    // Before the head is complete this is the header's size (see headerTooLarge()); after it, a
    // body libcurl could not hold.
    case CURLE_TOO_LARGE: return URLErrorCode::dataLengthExceedsMaximum;
#endif
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR: return URLErrorCode::userAuthenticationRequired;
    case CURLE_UNSUPPORTED_PROTOCOL: return URLErrorCode::unsupportedURL;
    case CURLE_URL_MALFORMAT: return URLErrorCode::badURL;
    case CURLE_TOO_MANY_REDIRECTS: return URLErrorCode::httpTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY: return URLErrorCode::badServerResponse;
    case CURLE_BAD_CONTENT_ENCODING: return URLErrorCode::cannotDecodeContentData;
    case CURLE_ABORTED_BY_CALLBACK: return URLErrorCode::cancelled;
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CLIENTCERT: return URLErrorCode::clientCertificateRejected;
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return URLErrorCode::serverCertificateUntrusted;
    case CURLE_PEER_FAILED_VERIFICATION:
        // The X509 verify result is read only here. Expiry, not-yet-valid and an unknown root get
        // their own codes, and any other result falls back to serverCertificateUntrusted.
        switch (verifyResult) {
        case X509_V_ERR_CERT_HAS_EXPIRED: return URLErrorCode::serverCertificateHasBadDate;
        case X509_V_ERR_CERT_NOT_YET_VALID: return URLErrorCode::serverCertificateNotYetValid;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return URLErrorCode::serverCertificateHasUnknownRoot;
        default: return URLErrorCode::serverCertificateUntrusted;
        }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED: return URLErrorCode::secureConnectionFailed;
    case CURLE_WRITE_ERROR: return URLErrorCode::cannotWriteToFile;
    // What is left has no better name: a failure of memory or of libcurl's own machinery
    // (CURLE_OUT_OF_MEMORY after the head, CURLE_FAILED_INIT, CURLE_UNRECOVERABLE_POLL...).
    default: return URLErrorCode::unknown;
    }
}

// Any CURLE_OUT_OF_MEMORY counts, whatever its message. A receive error counts only when its
// lowered message holds both words, so "Too Large Response Headers" matches.
bool headerTooLarge(CURLcode code, std::string_view curlMessage) {
    // libcurl refuses an oversized line as out of memory without a message (from 8.6 as too
    // large), and an oversized head as a receive error whose message names the headers.
#if LIBCURL_VERSION_NUM >= 0x080600
    if (code == CURLE_TOO_LARGE) return true;
#endif
    if (code == CURLE_OUT_OF_MEMORY) return true;
    if (code != CURLE_RECV_ERROR) return false;
    const std::string message = core::ascii::lowered(curlMessage);
    return message.find("header") != std::string::npos && message.find("too large") != std::string::npos;
}

bool isRedirectStatus(int status) {
    // Only these five are redirects; 300 and 304 are not followed.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A relative Location is resolved against the current URL. The result is nullopt when there is no
// URL or resolution fails, and otherwise a copy keeping every field not changed below.
std::optional<URLRequest> redirectedRequest(const URLRequest& current, int status, const std::string& location) {
    if (!current.url) return std::nullopt;
    auto target = current.url->resolve(location);
    if (!target) return std::nullopt;
    URLRequest next = current;
    next.url = *target;
    std::string method = current.method();
    // A 303 turns anything but HEAD into GET, while 301 and 302 do so only for POST. So a PUT
    // answered with 302, or a POST with 307, keeps its method and body.
    bool toGet = (status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST");
    if (toGet) {
        next.httpMethod = "GET";
        // With the body gone, its Content-Type and Content-Length would describe nothing; every
        // other header is kept.
        next.httpBody.reset();
        next.allHTTPHeaderFields.remove("Content-Type");
        next.allHTTPHeaderFields.remove("Content-Length");
    }
    return next;
}

// A token followed by "=" is a parameter of the scheme before it, and any other token starts a new
// offer under its lowered name. For `Basic realm="a", Digest realm="b", nonce="n"` this makes
// basic(a) and digest(b), and nonce is dropped.
std::optional<AuthOffer> authOffer(const std::string& field) {
    const auto isTokenChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    };
    std::vector<AuthOffer> offers;
    std::size_t i = 0;
    const std::size_t n = field.size();
    while (i < n) {
        if (field[i] == ' ' || field[i] == '\t' || field[i] == ',') {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < n && isTokenChar(field[i])) ++i;
        if (i == start) { // not a token: skip a stray character
            ++i;
            continue;
        }
        std::string token = core::ascii::lowered(field.substr(start, i - start));
        std::size_t j = i;
        while (j < n && (field[j] == ' ' || field[j] == '\t')) ++j;
        if (j < n && field[j] == '=') {
            // A parameter of the scheme before it: a quoted string or a token.
            i = j + 1;
            while (i < n && (field[i] == ' ' || field[i] == '\t')) ++i;
            std::string value;
            if (i < n && field[i] == '"') {
                // A backslash takes the next character literally. An unclosed quote runs to the
                // field's end, and the ++i after it leaves i past n, which still ends the outer
                // loop.
                for (++i; i < n && field[i] != '"'; ++i) {
                    if (field[i] == '\\' && i + 1 < n) ++i;
                    value += field[i];
                }
                ++i;
            } else {
                std::size_t v = i;
                while (i < n && field[i] != ',' && field[i] != ' ' && field[i] != '\t') ++i;
                value = field.substr(v, i - v);
            }
            // Only the first realm of the latest offer is kept; a realm before any scheme is
            // dropped.
            if (token == "realm" && !offers.empty() && !offers.back().realm) offers.back().realm = std::move(value);
            continue;
        }
        offers.push_back({std::move(token), std::nullopt});
    }
    // Preference ignores the field's order, so the example above returns Digest. Schemes outside
    // these three are never returned, and the lowered names match only lowercase constants.
    for (const char* method : {kAuthenticationMethodNegotiate, kAuthenticationMethodHTTPDigest, kAuthenticationMethodHTTPBasic}) {
        for (auto& offer : offers) {
            if (offer.method == method) return offer;
        }
    }
    return std::nullopt;
}

long curlAuthScheme(const std::string& method) {
    if (method == kAuthenticationMethodNegotiate) return static_cast<long>(CURLAUTH_NEGOTIATE);
    if (method == kAuthenticationMethodHTTPDigest) return static_cast<long>(CURLAUTH_DIGEST);
    // Any method not matched above, including an empty one, is asked for as Basic.
    return static_cast<long>(CURLAUTH_BASIC);
}

Origin originOf(const URL& url) {
    Origin origin{core::ascii::lowered(*url.scheme()), core::ascii::lowered(*url.host()), 0};
    origin.port = url.port().value_or(origin.scheme == "https" ? 443 : 80);
    return origin;
}

std::string hostKey(const URL& url) {
    const Origin origin = originOf(url);
    return origin.scheme + "://" + origin.host + ":" + std::to_string(origin.port);
}

void headerLines(const HTTPHeaders& session, const HTTPHeaders& own, const std::string& defaultUserAgent, std::string& lines,
                 const std::string*& acceptEncoding) {
    // Session fields come first, each taking the request's own value when it names the same field.
    // The request's other fields follow. Accept-Encoding is never written; acceptEncoding then
    // points into session or own, so both must outlive its use. When no such field exists the
    // pointer is left as the caller set it.
    lines.clear();
    bool userAgent = false, accept = false, contentType = false;
    const auto line = [&](const std::string& name, const std::string& value) {
        if (equalsIgnoringCase(name, "Accept-Encoding")) {
            acceptEncoding = &value;
            return;
        }
        userAgent = userAgent || equalsIgnoringCase(name, "User-Agent");
        accept = accept || equalsIgnoringCase(name, "Accept");
        contentType = contentType || equalsIgnoringCase(name, "Content-Type");
        // Each text ends at its first NUL, as libcurl would read it: what follows a NUL never
        // becomes a line of its own.
        const std::string_view text(value.c_str());
        lines += std::string_view(name.c_str());
        // An empty value is sent as "Name;", because libcurl drops "Name:" with nothing after it.
        lines += text.empty() ? ";" : ": "; // "Name;" is libcurl's way of sending an empty field
        lines += text;
        lines += '\0';
    };
    for (const auto& [name, value] : session) {
        const std::string* mine = own.find(name);
        line(name, mine ? *mine : value);
    }
    for (const auto& [name, value] : own) {
        if (!session.contains(name)) line(name, value);
    }
    static const std::string kUserAgent = "User-Agent", kAccept = "Accept", kAnyType = "*/*";
    if (!userAgent) line(kUserAgent, defaultUserAgent);
    if (!accept) line(kAccept, kAnyType);
    // An empty "Expect:" stops libcurl from adding its own Expect header.
    lines += "Expect:";
    lines += '\0';
    // Content-Type is blanked only when the caller gave none, keeping libcurl's form type off a
    // bare POST body.
    if (!contentType) {
        lines += "Content-Type:";
        lines += '\0';
    }
}

std::optional<std::string> unsendableHeaderField(const HTTPHeaders& session, const HTTPHeaders& own) {
    // The length 3 puts the NUL in the set; a plain literal would end at it.
    const auto breaksLine = [](const std::string& text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos; };
    // Session fields are checked first, and the first offending name is returned.
    for (const HTTPHeaders* fields : {&session, &own}) {
        for (const auto& [name, value] : *fields) {
            if (breaksLine(name) || breaksLine(value)) return name;
        }
    }
    return std::nullopt;
}

std::string unsendableHeaderFieldDescription(const std::string& name) {
    // The name may itself hold the characters: it is shown escaped.
    return "The request's header field " + core::logValue(name) + " holds a line break or a NUL and cannot be sent.";
}

bool isOwnPartialFileName(const std::string& path, const std::string& folder) {
    // The path must start with folder exactly; nothing between them is skipped.
    if (path.rfind(folder, 0) != 0) return false;
    const std::string name = path.substr(folder.size());
    const std::size_t uuidLength = 36;
    // The name is the prefix, 36 characters of uppercase hex or hyphens, then ".tmp". The first
    // character outside that set must be the dot of ".tmp". Lowercase hex fails, and hyphen
    // positions are not checked.
    return name.size() == kPartialPrefix.size() + uuidLength + 4 && name.rfind(kPartialPrefix, 0) == 0 &&
           name.compare(name.size() - 4, 4, ".tmp") == 0 &&
           name.find_first_not_of("0123456789ABCDEF-", kPartialPrefix.size()) == name.size() - 4;
}

std::optional<std::string> resumeValidator(const HTTPHeaders& responseFields) {
    auto etag = responseFields.value("ETag");
    // A weak "W/" ETag is passed over for Last-Modified; the result is nullopt when neither
    // exists.
    if (etag && etag->rfind("W/", 0) != 0) return etag;
    return responseFields.value("Last-Modified");
}

namespace {

// Calls `each` with every element of a comma-separated list, trimmed; empty ones are skipped.
template <class Each>
void forEachListElement(std::string_view list, Each&& each) {
    while (!list.empty()) {
        // For " gzip, ,br " the calls get "gzip" and "br".
        const std::size_t comma = list.find(',');
        const std::string_view element = core::ascii::trimmed(list.substr(0, comma));
        if (!element.empty()) each(element);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
}

// Whether an Accept-Encoding value announces the coding (x-gzip is gzip).
bool announces(std::string_view acceptEncoding, std::string_view coding) {
    if (equalsIgnoringCase(coding, "x-gzip")) coding = "gzip";
    bool found = false;
    forEachListElement(acceptEncoding, [&](std::string_view element) {
        const std::size_t semicolon = element.find(';');
        std::string_view name = core::ascii::trimmed(element.substr(0, semicolon));
        if (equalsIgnoringCase(name, "x-gzip")) name = "gzip";
        // A "*" element stands for any coding. One element refusing does not cancel another
        // accepting, so "gzip;q=0, *" still announces gzip.
        if (name != "*" && !equalsIgnoringCase(name, coding)) return;
        // "q=0" (or 0.0, 0.00, 0.000) refuses the coding.
        bool refused = false;
        if (semicolon != std::string_view::npos) {
            std::string_view parameter = core::ascii::trimmed(element.substr(semicolon + 1));
            // Only a q given as the first parameter is read; "gzip;level=1;q=0" is not refused.
            if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
                const std::string_view weight = core::ascii::trimmed(parameter.substr(2));
                // "0", "0.0" and "00" refuse; "0.5" does not, since the 5 is outside "0.".
                refused = !weight.empty() && weight[0] == '0' && weight.find_first_not_of("0.", 0) == std::string_view::npos;
            }
        }
        found = found || !refused;
    });
    return found;
}

} // namespace

const std::string& defaultAcceptEncoding() {
    static const std::string value = "gzip, deflate, br, zstd";
    return value;
}

bool decodesContentCoding(std::string_view acceptEncoding, std::string_view contentEncoding) {
    // An absent or empty list decodes. Each listed coding other than identity must be one
    // contentCodingNamed knows and one announced in the request: with accept "gzip", "gzip, br"
    // fails.
    bool decodes = true;
    forEachListElement(contentEncoding, [&](std::string_view coding) {
        if (equalsIgnoringCase(coding, "identity")) return;
        decodes = decodes && contentCodingNamed(coding) && announces(acceptEncoding, coding);
    });
    return decodes;
}

bool decodesTransferCoding(std::string_view transferEncoding) {
    // Transfer codings are not held to Accept-Encoding. Chunked and identity pass, and any other
    // must be a known content coding.
    bool decodes = true;
    forEachListElement(transferEncoding, [&](std::string_view element) {
        // A coding may carry parameters ("foo;q=1"): its name is what counts.
        const std::string_view coding = core::ascii::trimmed(element.substr(0, element.find(';')));
        if (equalsIgnoringCase(coding, "chunked") || equalsIgnoringCase(coding, "identity")) return;
        decodes = decodes && contentCodingNamed(coding);
    });
    return decodes;
}

std::optional<std::vector<ContentCoding>> codingsToUndo(std::string_view acceptEncoding, const HTTPHeaders& responseFields) {
    const std::string* content = responseFields.find("Content-Encoding");
    const std::string* transfer = responseFields.find("Transfer-Encoding");
    // One undoable coding makes the whole answer nullopt, rather than a partial list.
    if ((content && !decodesContentCoding(acceptEncoding, *content)) || (transfer && !decodesTransferCoding(*transfer)))
        return std::nullopt;
    std::vector<ContentCoding> codings;
    // Content codings come before transfer codings, each in listed order. Names contentCodingNamed
    // does not know, such as identity, are left out.
    for (const std::string* field : {content, transfer}) {
        if (!field) continue;
        forEachListElement(*field, [&](std::string_view element) {
            if (auto coding = contentCodingNamed(core::ascii::trimmed(element.substr(0, element.find(';'))))) codings.push_back(*coding);
        });
    }
    return codings;
}

ResumeAnswer resumeAnswer(int status, const HTTPHeaders& responseFields, std::int64_t offset) {
    // A 200 carries the whole body from its start, so the download begins again.
    if (status == 200) return ResumeAnswer::startsOver;
    if (status != 206) return ResumeAnswer::refused;
    // "bytes <first>-<last>/<length>"
    const std::string* range = responseFields.find("Content-Range");
    if (!range) return ResumeAnswer::refused;
    std::string_view text = core::ascii::trimmed(*range);
    if (text.size() < 6 || !equalsIgnoringCase(text.substr(0, 6), "bytes ")) return ResumeAnswer::refused;
    text = core::ascii::trimmed(text.substr(6));
    std::int64_t first = 0;
    std::size_t digits = 0;
    // At most 18 digits are read, so first cannot overflow. A 19th digit is then where the "-"
    // should be, and the answer is refused.
    for (; digits < text.size() && digits < 18 && text[digits] >= '0' && text[digits] <= '9'; ++digits)
        first = first * 10 + (text[digits] - '0');
    if (digits == 0 || digits == text.size() || text[digits] != '-') return ResumeAnswer::refused;
    return first == offset ? ResumeAnswer::continues : ResumeAnswer::refused;
}

} // namespace net::session
