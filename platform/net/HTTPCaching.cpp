#include "platform/net/HTTPCaching.h"

#include "platform/core/Ascii.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace net::caching {

using core::ascii::equalsIgnoringCase;
using core::ascii::trimmed;

namespace {

// Heuristic freshness is a tenth of the time since Last-Modified, at most a day: modified 20 days
// before Date gives 2 days, capped to 86400 seconds.
constexpr double kHeuristicCap = 24 * 3600.0;
constexpr double kHeuristicFraction = 0.1;

// Calls `each` with every element of a comma-separated list, trimmed; commas inside quotes do
// not split.
template <class F>
void forEachListItem(std::string_view list, F&& each) {
    // The loop runs one past the end so the last item is passed on too; empty items are dropped,
    // so `a, "b,c",,d` gives a, "b,c" and d.
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] == '"') quoted = !quoted;
        if (i == list.size() || (list[i] == ',' && !quoted)) {
            auto item = trimmed(list.substr(start, i - start));
            if (!item.empty()) each(item);
            start = i + 1;
        }
    }
}

// A delta-seconds value; a value that is not one counts as 0, a huge one as the largest.
std::int64_t deltaSeconds(std::string_view text) {
    // A quoted value such as max-age="60" is read as 60.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A huge value is kept as INT64_MAX rather than dropped.
    if (ec == std::errc::result_out_of_range) return INT64_MAX;
    // Trailing text ("60s"), no digits at all, or a negative number (from_chars takes a leading
    // minus) all give 0.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return 0;
    return value;
}

bool hasValidator(const HTTPHeaders& response) { return response.contains("ETag") || response.contains("Last-Modified"); }

// A run of decimal digits as a non-negative number; nothing for anything else (a sign, a space,
// nothing at all) or a number past int64.
std::optional<std::int64_t> digits(std::string_view text) {
    // The first character must be a digit because from_chars would accept a minus sign; a number
    // past int64 fails from_chars and also gives nothing.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool hasContentCoding(const HTTPHeaders& response) {
    const std::string* coding = response.find("Content-Encoding");
    // An empty or identity Content-Encoding counts as no coding.
    return coding && !trimmed(*coding).empty() && !equalsIgnoringCase(trimmed(*coding), "identity");
}

// The conditions a request may carry of its own.
constexpr const char* kConditionFields[] = {"If-None-Match", "If-Modified-Since", "If-Match", "If-Unmodified-Since", "If-Range"};

} // namespace

CacheControl cacheControl(std::string_view field) {
    CacheControl cc;
    forEachListItem(field, [&](std::string_view directive) {
        // Split at the first '='; a directive without one gets an empty value, which deltaSeconds
        // turns into 0, so a bare max-age means 0.
        auto equals = directive.find('=');
        auto name = trimmed(directive.substr(0, equals));
        auto value = equals == std::string_view::npos ? std::string_view() : trimmed(directive.substr(equals + 1));
        if (equalsIgnoringCase(name, "no-store")) cc.noStore = true;
        else if (equalsIgnoringCase(name, "no-cache")) cc.noCache = true;
        else if (equalsIgnoringCase(name, "must-revalidate")) cc.mustRevalidate = true;
        else if (equalsIgnoringCase(name, "public")) cc.isPublic = true;
        else if (equalsIgnoringCase(name, "private")) cc.isPrivate = true;
        // The first of a repeated directive counts.
        else if (equalsIgnoringCase(name, "max-age") && !cc.maxAge) cc.maxAge = deltaSeconds(value);
        else if (equalsIgnoringCase(name, "s-maxage") && !cc.sMaxAge) cc.sMaxAge = deltaSeconds(value);
        else if (equalsIgnoringCase(name, "stale-while-revalidate") && !cc.staleWhileRevalidate)
            cc.staleWhileRevalidate = deltaSeconds(value);
    });
    return cc;
}

CacheControl requestCacheControl(const HTTPHeaders& request) {
    if (const std::string* field = request.find("Cache-Control")) return cacheControl(*field);
    CacheControl cc;
    if (const std::string* pragma = request.find("Pragma")) {
        forEachListItem(*pragma, [&](std::string_view item) { cc.noCache = cc.noCache || equalsIgnoringCase(item, "no-cache"); });
    }
    return cc;
}

CacheControl responseCacheControl(const HTTPHeaders& response) {
    const std::string* field = response.find("Cache-Control");
    return field ? cacheControl(*field) : CacheControl{};
}

std::optional<double> httpDate(std::string_view text) {
    // Copied into a std::string because curl_getdate needs a NUL-terminated string; it returns -1
    // for text it cannot read.
    std::string copy(trimmed(text));
    if (copy.empty()) return std::nullopt;
    time_t seconds = curl_getdate(copy.c_str(), nullptr);
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<double>(seconds);
}

bool isCacheableByDefault(int status) {
    switch (status) {
    // Statuses that may be stored, and given heuristic freshness, without explicit freshness
    // information.
    case 200: case 203: case 204: case 206: case 300: case 301: case 308: case 404: case 405: case 410: case 414: case 501: return true;
    default: return false;
    }
}

double freshnessLifetime(int status, const HTTPHeaders& response, double responseDate) {
    const CacheControl cc = responseCacheControl(response);
    // max-age wins over Expires and the heuristic; s-maxage is not considered here.
    if (cc.maxAge) return static_cast<double>(*cc.maxAge);
    const std::string* dateField = response.find("Date");
    // Without a readable Date field, the time the response came is used instead.
    const double date = (dateField ? httpDate(*dateField) : std::nullopt).value_or(responseDate);
    if (const std::string* expiresField = response.find("Expires")) {
        // An Expires that is not a date means "already expired".
        auto expires = httpDate(*expiresField);
        // Date 1000 and Expires 4600 give 3600 seconds; an Expires before Date gives 0.
        return expires ? std::max(0.0, *expires - date) : 0.0;
    }
    // The heuristic applies only to statuses cacheable by default or a public response, and only
    // when Last-Modified is before Date; otherwise the lifetime is 0.
    if (const std::string* lastModifiedField = response.find("Last-Modified"); lastModifiedField && (isCacheableByDefault(status) || cc.isPublic)) {
        auto lastModified = httpDate(*lastModifiedField);
        if (lastModified && date > *lastModified) return std::min(kHeuristicCap, kHeuristicFraction * (date - *lastModified));
    }
    return 0;
}

std::optional<double> ageValue(const HTTPHeaders& response) {
    const std::string* field = response.find("Age");
    if (!field) return 0.0;
    // Only the first value counts when several Age fields were joined with commas.
    const std::string_view first = trimmed(std::string_view(*field).substr(0, field->find(',')));
    // An absent Age is 0; a value that is not all digits gives nothing.
    if (auto value = digits(first)) return static_cast<double>(*value);
    // A number too large for int64 is still an age, and a very old one.
    if (!first.empty() && std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return static_cast<double>(INT64_MAX);
    return std::nullopt;
}

double currentAge(const HTTPHeaders& response, double requestDate, double responseDate, double now) {
    // An invalid Age field is ignored (RFC 9111, 5.1), as browsers do: as if there were none.
    const double age = ageValue(response).value_or(0.0);
    const std::string* dateField = response.find("Date");
    const double date = (dateField ? httpDate(*dateField) : std::nullopt).value_or(responseDate);
    const double apparentAge = std::max(0.0, responseDate - date);
    const double responseDelay = std::max(0.0, responseDate - requestDate);
    // Requested at 100, answered at 102, Date 95, Age 10: apparent age 7, delay 2, corrected
    // initial age max(7, 12) = 12, and at now = 200 the current age is 12 + 98 = 110.
    const double correctedInitialAge = std::max(apparentAge, age + responseDelay);
    return correctedInitialAge + std::max(0.0, now - responseDate);
}

bool isFresh(const CachedURLResponse& stored, double now) {
    // A cached entry without a response is never fresh.
    if (!stored.response) return false;
    const auto& fields = stored.response->allHeaderFields();
    return freshnessLifetime(stored.response->statusCode(), fields, stored.responseDate) >
           currentAge(fields, stored.requestDate, stored.responseDate, now);
}

bool mayStore(const HTTPHeaders& request, bool carriesAuthorization, int status, const HTTPHeaders& response) {
    // Checked in order: no-store from either side, Vary *, an unusable 206, an authorized request,
    // then status or explicit freshness.
    if (requestCacheControl(request).noStore) return false;
    const CacheControl cc = responseCacheControl(response);
    if (cc.noStore) return false;
    if (!varyValues(response, request)) return false;
    if (status == 206) {
        // Only a single range whose bytes are those of the representation can be used again.
        const std::string* range = response.find("Content-Range");
        // A 206 is kept only with one parseable Content-Range and no content coding, the same
        // conditions rangeAnswer needs to answer from it.
        if (!range || !contentRange(*range) || hasContentCoding(response)) return false;
    }
    // A request with Authorization is stored only when the response has public, s-maxage or
    // must-revalidate.
    if (carriesAuthorization && !(cc.isPublic || cc.sMaxAge || cc.mustRevalidate)) return false;
    const bool explicitFreshness = cc.maxAge || cc.sMaxAge || cc.isPublic || cc.isPrivate || response.contains("Expires");
    return isCacheableByDefault(status) || explicitFreshness;
}

std::optional<VaryValues> varyValues(const HTTPHeaders& response, const HTTPHeaders& request) {
    VaryValues values;
    const std::string* vary = response.find("Vary");
    if (!vary) return values;
    bool any = false;
    // Records the request's value of each field Vary names, possibly none; a "*" anywhere gives
    // nothing, so mayStore refuses the response.
    forEachListItem(*vary, [&](std::string_view name) {
        if (name == "*") any = true;
        else values.emplace_back(std::string(name), request.value(name));
    });
    if (any) return std::nullopt;
    return values;
}

bool varyMatches(const VaryValues& stored, const HTTPHeaders& request) {
    // Each recorded field must be absent both then and now, or present both times with equal
    // trimmed values; an empty list matches any request.
    return std::all_of(stored.begin(), stored.end(), [&](const auto& field) {
        const std::string* now = request.find(field.first);
        if (!now || !field.second) return !now && !field.second;
        return trimmed(*now) == trimmed(*field.second);
    });
}

HTTPHeaders conditionalFields(const HTTPHeaders& stored) {
    HTTPHeaders fields;
    // The stored validators become the revalidation's conditions: ETag as If-None-Match,
    // Last-Modified as If-Modified-Since.
    if (auto etag = stored.value("ETag")) fields.set("If-None-Match", std::move(etag));
    if (auto lastModified = stored.value("Last-Modified")) fields.set("If-Modified-Since", std::move(lastModified));
    return fields;
}

bool isOwnConditional(const HTTPHeaders& request) {
    for (const char* name : kConditionFields)
        if (request.contains(name)) return true;
    // A Range field alone also makes the request its own conditional.
    return request.contains("Range");
}

const std::string* plainRange(const HTTPHeaders& request) {
    // Any condition field, If-Range included, means the Range is not plain and nullptr comes back.
    for (const char* name : kConditionFields)
        if (request.contains(name)) return nullptr;
    return request.find("Range");
}

std::optional<ContentRange> contentRange(std::string_view field) {
    field = trimmed(field);
    // "bytes 100-199/1000" gives bytes 100 to 199 of 1000; a total of "*" gives length -1.
    // Rejected when first > last or last is not below a known length.
    if (field.size() < 6 || !equalsIgnoringCase(field.substr(0, 6), "bytes ")) return std::nullopt;
    field = trimmed(field.substr(6));
    const auto dash = field.find('-');
    const auto slash = field.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
    auto first = digits(field.substr(0, dash));
    auto last = digits(field.substr(dash + 1, slash - dash - 1));
    const std::string_view total = field.substr(slash + 1);
    auto length = total == "*" ? std::optional<std::int64_t>(-1) : digits(total);
    if (!first || !last || !length || *first > *last || (*length >= 0 && *last >= *length)) return std::nullopt;
    return ContentRange{{*first, *last}, *length};
}

std::optional<ByteRange> requestedRange(std::string_view field, std::int64_t length) {
    field = trimmed(field);
    // One range only (a comma refuses it): with length 1000, "bytes=-500" gives 500-999,
    // "bytes=-5000" gives 0-999, "bytes=900-" gives 900-999 and "bytes=0-5000" is cut to 0-999.
    if (field.size() < 6 || !equalsIgnoringCase(field.substr(0, 6), "bytes=")) return std::nullopt;
    field = trimmed(field.substr(6));
    const auto dash = field.find('-');
    if (dash == std::string_view::npos || field.find(',') != std::string_view::npos) return std::nullopt;
    const std::string_view firstText = trimmed(field.substr(0, dash));
    const std::string_view lastText = trimmed(field.substr(dash + 1));
    if (firstText.empty()) {
        // The last n bytes.
        auto suffix = digits(lastText);
        // A suffix range needs a known, non-zero length.
        if (!suffix || *suffix == 0 || length <= 0) return std::nullopt;
        return ByteRange{std::max<std::int64_t>(0, length - *suffix), length - 1};
    }
    auto first = digits(firstText);
    if (!first || (length >= 0 && *first >= length)) return std::nullopt;
    if (lastText.empty()) {
        // An open end needs a known length to end at.
        if (length < 0) return std::nullopt;
        return ByteRange{*first, length - 1};
    }
    auto last = digits(lastText);
    if (!last || *last < *first) return std::nullopt;
    // With an unknown length (-1) the last byte asked for is kept as it is.
    return ByteRange{*first, length >= 0 ? std::min(*last, length - 1) : *last};
}

bool sameRepresentation(const HTTPHeaders& a, const HTTPHeaders& b) {
    const std::string* etagA = a.find("ETag");
    const std::string* etagB = b.find("ETag");
    // If either side has an ETag, both need one, strong (no W/) and equal; Last-Modified is
    // compared only when neither has one.
    if (etagA || etagB) return etagA && etagB && !trimmed(*etagA).starts_with("W/") && trimmed(*etagA) == trimmed(*etagB);
    const std::string* modifiedA = a.find("Last-Modified");
    const std::string* modifiedB = b.find("Last-Modified");
    return modifiedA && modifiedB && trimmed(*modifiedA) == trimmed(*modifiedB);
}

std::shared_ptr<CachedURLResponse> rangeAnswer(const CachedURLResponse& stored, std::string_view range) {
    if (!stored.response) return nullptr;
    const HTTPHeaders& fields = stored.response->allHeaderFields();
    // A decoded body's bytes are not those the ranges of an encoded representation count.
    if (hasContentCoding(fields)) return nullptr;
    const auto size = static_cast<std::int64_t>(stored.data.size());
    // A 200 holds the whole body: bytes 0 to size - 1 of size.
    ContentRange held{{0, size - 1}, size};
    if (stored.response->statusCode() == 206) {
        const std::string* field = fields.find("Content-Range");
        auto parsed = field ? contentRange(*field) : std::nullopt;
        // A stored 206 must hold exactly the bytes its Content-Range names, or offsets into data
        // would be wrong.
        if (!parsed || parsed->range.last - parsed->range.first + 1 != size) return nullptr;
        held = *parsed;
    } else if (stored.response->statusCode() != 200) {
        return nullptr;
    }
    auto wanted = requestedRange(range, held.completeLength);
    // An empty body, or a range not wholly within the held bytes, gives nullptr.
    if (!wanted || size == 0 || wanted->first < held.range.first || wanted->last > held.range.last) return nullptr;
    HTTPHeaders answerFields = fields;
    answerFields.set("Content-Range", "bytes " + std::to_string(wanted->first) + "-" + std::to_string(wanted->last) + "/" +
                                          (held.completeLength >= 0 ? std::to_string(held.completeLength) : std::string("*")));
    answerFields.set("Content-Length", std::to_string(wanted->last - wanted->first + 1));
    auto answer = std::make_shared<CachedURLResponse>(stored);
    answer->response = std::make_shared<const HTTPURLResponse>(stored.response->url(), 206, stored.response->httpVersion(),
                                                               std::move(answerFields));
    // Offsets are relative to the held range: stored 100-199/1000 and bytes=150-159 copy
    // data[50..59], with Content-Range bytes 150-159/1000 and Content-Length 10.
    const auto begin = stored.data.begin() + (wanted->first - held.range.first);
    answer->data.assign(begin, begin + (wanted->last - wanted->first + 1));
    return answer;
}

bool isHopByHop(std::string_view name, const HTTPHeaders& message) {
    // Fixed hop-by-hop names, plus any name the message's own Connection field lists.
    for (const char* own : {"Connection", "Keep-Alive", "Proxy-Connection", "TE", "Transfer-Encoding", "Upgrade"})
        if (equalsIgnoringCase(name, own)) return true;
    const std::string* connection = message.find("Connection");
    bool named = false;
    if (connection) forEachListItem(*connection, [&](std::string_view option) { named = named || equalsIgnoringCase(name, option); });
    return named;
}

bool hasHopByHopFields(const HTTPHeaders& fields) {
    return std::any_of(fields.begin(), fields.end(), [&](const auto& field) { return isHopByHop(field.first, fields); });
}

HTTPHeaders endToEndFields(const HTTPHeaders& fields) {
    // Without hop-by-hop fields the fields are returned as they are; otherwise they are rebuilt
    // with add, so repeated fields and their order stay.
    if (!hasHopByHopFields(fields)) return fields;
    HTTPHeaders kept;
    kept.reserve(fields.size());
    for (const auto& [name, value] : fields)
        if (!isHopByHop(name, fields)) kept.add(name, value);
    return kept;
}

HTTPHeaders mergedFields(const HTTPHeaders& stored, const HTTPHeaders& notModified) {
    HTTPHeaders merged = endToEndFields(stored);
    for (const auto& [name, value] : notModified) {
        bool skipped = isHopByHop(name, notModified);
        // Fields describing the stored body's bytes keep their stored values; the 304's other
        // end-to-end fields replace the stored ones through set.
        for (const char* own : {"Content-Length", "Content-Encoding", "Content-Range", "Trailer"})
            skipped = skipped || equalsIgnoringCase(name, own);
        if (!skipped) merged.set(name, value);
    }
    return merged;
}

Use decide(CachePolicy policy, const HTTPHeaders& request, const CachedURLResponse* stored, double now) {
    // reloadIgnoringLocalCacheData always loads, even with a stored response.
    if (policy == CachePolicy::reloadIgnoringLocalCacheData) return Use::load;
    const bool loadAllowed = policy != CachePolicy::returnCacheDataDontLoad;
    // Nothing stored: load, or fail under returnCacheDataDontLoad.
    if (!stored || !stored->response) return loadAllowed ? Use::load : Use::fail;
    const auto& fields = stored->response->allHeaderFields();
    const CacheControl response = responseCacheControl(fields);
    const double age = currentAge(fields, stored->requestDate, stored->responseDate, now);
    const double lifetime = freshnessLifetime(stored->response->statusCode(), fields, stored->responseDate);
    const bool fresh = lifetime > age;
    const bool validator = hasValidator(fields);
    bool mustValidate;
    if (policy == CachePolicy::useProtocolCachePolicy) {
        // Under the protocol policy validation is needed when stale, when either side says
        // no-cache, or when the age exceeds the request's max-age.
        const CacheControl asked = requestCacheControl(request);
        const bool tooOld = asked.maxAge && age > static_cast<double>(*asked.maxAge);
        // Lifetime 60, age 90 and stale-while-revalidate 60: 30 seconds stale is within 60, so
        // storedThenRevalidate.
        mustValidate = !fresh || response.noCache || asked.noCache || tooOld;
        // Stale within its stale-while-revalidate window, and nothing asks for the server's
        // word first: the stale response answers while the server is asked in the background.
        if (mustValidate && !fresh && !response.noCache && !response.mustRevalidate && !asked.noCache && !tooOld &&
            response.staleWhileRevalidate && age - lifetime <= static_cast<double>(*response.staleWhileRevalidate))
            return Use::storedThenRevalidate;
    } else {
        // Stored data regardless of its age, except where the response itself forbids using it
        // unvalidated: no-cache always, must-revalidate once stale.
        mustValidate = response.noCache || (response.mustRevalidate && !fresh);
    }
    if (!mustValidate) return Use::stored;
    // Validation needed but loading is forbidden: fail.
    if (!loadAllowed) return Use::fail;
    // Without ETag or Last-Modified there is nothing to validate with, so a full load.
    return validator ? Use::revalidate : Use::load;
}

bool isUnsafeMethod(std::string_view method) {
    // Any method but these four, compared case-sensitively, is unsafe.
    return !(method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE");
}

} // namespace net::caching
