/*
 * Fills a request's query or body from parameters in three ways: URL-encoded key=value pairs,
 * JSON, or a property list. Each encoder first converts the caller's value to a request and
 * returns it unchanged when that fails or when no parameters are given. URL encoding flattens
 * nested dictionaries and arrays into escaped pairs, then appends them to the URL's query or
 * writes them as a form body. setBody() stores the body and adds a Content-Type only when the
 * request has none.
 */
#include "Libs/HTTPLayer/HTTPError.h"
#include "Libs/HTTPLayer/JSONEncoding.h"
#include "Libs/HTTPLayer/PropertyListEncoding.h"
#include "Libs/HTTPLayer/URLEncoding.h"

#include "platform/core/TextConversions.h"

#include <algorithm>

namespace http {

namespace {

// RFC 3986 section 3.4 without the general and sub-delimiters: what a query key or value keeps.
constexpr std::string_view kQueryValueAllowed =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/?";

// The body is replaced even when the request already carries one.
void setBody(net::URLRequest& request, std::string_view contentType, core::Bytes body) {
    if (!request.value("Content-Type")) request.setValue(std::string(contentType), "Content-Type");
    request.httpBody = std::move(body);
}

} // namespace

// URLEncoding

std::string URLEncoding::escape(std::string_view text) { return net::percentEscape(text, kQueryValueAllowed); }

// Recurses with a growing key. A dictionary under "user" with "name" set to "x" gives the key
// "user[name]". An array under "ids" gives one pair per element, keyed "ids[]" with bracket
// encoding and "ids" otherwise. An empty dictionary or array adds no pair, and escaping happens
// only at the leaves.
void URLEncoding::appendComponents(std::string key, const core::Value& value,
                                   std::vector<std::pair<std::string, std::string>>& out) const {
    if (const auto* dictionary = value.dictionary()) {
        for (const auto& [nestedKey, nestedValue] : *dictionary) appendComponents(key + "[" + nestedKey + "]", nestedValue, out);
    } else if (const auto* array = value.array()) {
        for (const auto& element : *array) {
            appendComponents(arrayEncoding_ == ArrayEncoding::brackets ? key + "[]" : key, element, out);
        }
    } else if (value.isBool()) {
        const bool b = value.asBool();
        // Numeric bool encoding writes 1 or 0; the other encoding writes true or false.
        std::string text = boolEncoding_ == BoolEncoding::numeric ? (b ? "1" : "0") : (b ? "true" : "false");
        out.emplace_back(escape(key), escape(text));
    } else {
        // Numbers by their decimal text, texts unchanged, anything else by its description.
        out.emplace_back(escape(key), escape(core::description(value)));
    }
}

std::vector<std::pair<std::string, std::string>> URLEncoding::queryComponents(std::string_view key,
                                                                              const core::Value& value) const {
    std::vector<std::pair<std::string, std::string>> out;
    appendComponents(std::string(key), value, out);
    return out;
}

template <class Out>
void URLEncoding::appendQuery(const Parameters& parameters, Out& out) const {
    // Top-level keys are sorted, so the same parameters always give the same text; nested keys
    // keep the order the dictionary yields them in.
    std::vector<std::string> keys = parameters.keys();
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<std::string, std::string>> components;
    for (const auto& key : keys) appendComponents(key, *parameters.find(key), components);
    // This is the exact output size: one '&' between components, plus key, '=' and value for each.
    // For example, ("a","1") and ("bb","2") need 1 + 3 + 4 = 8 bytes for "a=1&bb=2", so a single
    // reserve is enough.
    std::size_t length = components.empty() ? 0 : components.size() - 1;
    for (const auto& [key, value] : components) length += key.size() + 1 + value.size();
    out.reserve(out.size() + length);
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) out.push_back('&');
        auto& [key, value] = components[i];
        out.insert(out.end(), key.begin(), key.end());
        out.push_back('=');
        out.insert(out.end(), value.begin(), value.end());
        // Each pair's strings are freed once copied, so the escaped components and the finished
        // output are never both held in full.
        std::string().swap(key);
        std::string().swap(value);
    }
}

std::string URLEncoding::query(const Parameters& parameters) const {
    std::string text;
    appendQuery(parameters, text);
    return text;
}

Result<net::URLRequest> URLEncoding::encode(const URLRequestConvertible& convertible,
                                            const std::optional<Parameters>& parameters) const {
    auto converted = convertible.asURLRequest();
    if (converted.isFailure() || !parameters) return converted;
    net::URLRequest request = converted.successValue();

    // A method name that maps to no HTTPMethod leaves inQuery false, so the parameters go into the
    // body whatever the destination says.
    auto method = methodForName(request.method());
    bool inQuery = false;
    if (method) {
        const bool methodInQuery =
            *method == HTTPMethod::get || *method == HTTPMethod::head || *method == HTTPMethod::delete_;
        inQuery = destination_ == Destination::queryString ||
                  (destination_ == Destination::methodDependent && methodInQuery);
    }

    if (inQuery) {
        if (!request.url) return HTTPError::parameterEncodingFailed(ParameterEncodingFailureReason::missingURL());
        net::URLComponents components(*request.url);
        // The URL check comes first, so empty parameters still fail on a request without a URL and
        // otherwise leave the request untouched.
        if (parameters->empty()) return request;
        const auto& existing = components.percentEncodedQuery();
        // New pairs follow any existing query after an '&': "a=1" plus {b: 2} becomes "a=1&b=2".
        std::string newQuery = (existing ? *existing + "&" : std::string()) + query(*parameters);
        components.setPercentEncodedQuery(newQuery);
        // Pieces that no longer form a URL leave the request as it was, like an unsplittable URL.
        if (auto url = components.url()) request.url = *url;
        return request;
    }

    core::Bytes body;
    // The query is written straight into the body bytes; empty parameters give an empty body that
    // still gets the form Content-Type.
    appendQuery(*parameters, body);
    setBody(request, "application/x-www-form-urlencoded; charset=utf-8", std::move(body));
    return request;
}

// JSONEncoding

Result<net::URLRequest> JSONEncoding::encode(const URLRequestConvertible& request,
                                             const std::optional<Parameters>& parameters) const {
    // When no parameters are given, no object is passed on, so the request comes back as
    // converted, with no body.
    if (!parameters) return encodeJSONObject(request, std::nullopt);
    return encodeJSONObject(request, core::Value(*parameters));
}

Result<net::URLRequest> JSONEncoding::encodeJSONObject(const URLRequestConvertible& convertible,
                                                       const std::optional<core::Value>& jsonObject) const {
    auto converted = convertible.asURLRequest();
    if (converted.isFailure() || !jsonObject) return converted;
    net::URLRequest request = converted.successValue();
    auto json = core::json::write(*jsonObject, options_);
    if (!json) {
        return HTTPError::parameterEncodingFailed(ParameterEncodingFailureReason::jsonEncodingFailed(json.error()));
    }
    setBody(request, "application/json", core::Bytes(json->begin(), json->end()));
    return request;
}

// PropertyListEncoding

Result<net::URLRequest> PropertyListEncoding::encode(const URLRequestConvertible& convertible,
                                                     const std::optional<Parameters>& parameters) const {
    auto converted = convertible.asURLRequest();
    if (converted.isFailure() || !parameters) return converted;
    net::URLRequest request = converted.successValue();
    // The parameters are written whole as one value in the configured format; a writer failure
    // becomes parameterEncodingFailed carrying the writer's error, and no request is returned.
    auto plist = core::plist::write(core::Value(*parameters), format_);
    if (!plist) {
        return HTTPError::parameterEncodingFailed(
            ParameterEncodingFailureReason::propertyListEncodingFailed(plist.error()));
    }
    setBody(request, "application/x-plist", std::move(*plist));
    return request;
}

} // namespace http
