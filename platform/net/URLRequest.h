#pragma once
// A URL request as a value: URL, method, header fields, body, time-out and cache policy. Copies are
// independent; one object may be read from any number of threads at once, or changed from one.

#include "platform/core/Value.h"
#include "platform/net/HTTPHeaders.h"
#include "platform/net/URL.h"

#include <memory>
#include <optional>
#include <string>

namespace net {

enum class CachePolicy {
    useProtocolCachePolicy = 0,
    reloadIgnoringLocalCacheData = 1,
    returnCacheDataElseLoad = 2,
    returnCacheDataDontLoad = 3,
};

// A request's body: absent, or bytes that every copy of the request shares and none changes in
// place (a request is copied for its task and the task's current request; a body of megabytes
// was held once per copy). Reads as an optional of bytes.
class RequestBody {
public:
    RequestBody() = default;
    RequestBody(std::nullopt_t) {}
    RequestBody(core::Bytes bytes) : bytes_(std::make_shared<const core::Bytes>(std::move(bytes))) {}

    bool has_value() const { return bytes_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const core::Bytes& operator*() const { return *bytes_; }
    const core::Bytes* operator->() const { return bytes_.get(); }
    void reset() { bytes_.reset(); }

    // Equal when both are absent or both hold the same bytes.
    friend bool operator==(const RequestBody& a, const RequestBody& b) {
        if (!a.bytes_ || !b.bytes_) return !a.bytes_ && !b.bytes_;
        return a.bytes_ == b.bytes_ || *a.bytes_ == *b.bytes_;
    }

private:
    std::shared_ptr<const core::Bytes> bytes_;
};

struct URLRequest {
    static constexpr double kDefaultTimeoutInterval = 60.0;

    URLRequest() = default;
    explicit URLRequest(std::optional<URL> u, CachePolicy policy = CachePolicy::useProtocolCachePolicy,
                        double timeout = kDefaultTimeoutInterval)
        : url(std::move(u)), cachePolicy(policy), timeoutInterval(timeout) {}

    std::optional<URL> url;
    // Nothing means the default, "GET".
    std::optional<std::string> httpMethod;
    HTTPHeaders allHTTPHeaderFields;
    RequestBody httpBody;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
    double timeoutInterval = kDefaultTimeoutInterval;
    // False: the request neither sends stored cookies nor stores the ones its answer sets.
    bool httpShouldHandleCookies = true;

    std::string method() const { return httpMethod.value_or("GET"); }
    std::optional<std::string> value(std::string_view headerField) const { return allHTTPHeaderFields.value(headerField); }
    void setValue(std::optional<std::string> value, std::string_view headerField) {
        allHTTPHeaderFields.set(headerField, std::move(value));
    }
    // The request's text form, as the platform prints a request: "<URLRequest> { URL: u }",
    // with "(null)" for a request without a URL.
    std::string description() const {
        return "<URLRequest> { URL: " + (url ? url->absoluteString() : std::string("(null)")) + " }";
    }
};

} // namespace net
