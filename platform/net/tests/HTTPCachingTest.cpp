// The caching rules as pure functions: freshness, age, what may be stored, what a stored response
// may answer under each cache policy, Vary and the merge of a 304's fields.
#include "platform/net/HTTPCaching.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace net;
using namespace net::caching;

namespace {

// A fixed instant in seconds stands for both the arrival time and "now", so the expected ages and
// lifetimes in the cases stay exact.
constexpr double kNow = 1.7e9;

// Formats seconds as an HTTP date in UTC through gmtime_r and strftime. For example, 784111777
// gives "Sun, 06 Nov 1994 08:49:37 GMT", the same string `httpDate` reads back below.
std::string dateText(double seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// Request and response dates are equal, so the exchange adds no age of its own. The age then comes
// only from any Age or Date field and from the time since `responseDate`. The one-byte body is
// enough wherever the body is not checked.
std::shared_ptr<CachedURLResponse> storedWith(HTTPHeaders fields, double responseDate, int status = 200) {
    auto cached = std::make_shared<CachedURLResponse>();
    cached->response = std::make_shared<HTTPURLResponse>(*URL::parse("http://host/a"), status, "HTTP/1.1", std::move(fields));
    cached->data = {'x'};
    cached->requestDate = responseDate;
    cached->responseDate = responseDate;
    return cached;
}

TEST(HTTPCaching, CacheControlDirectives) {
    // Directive names are matched regardless of case. A no-cache with a list of field names still
    // sets `noCache`, and a quoted s-maxage value is read as the number 5.
    auto cc = cacheControl("Public, MAX-AGE=60, no-cache=\"Set-Cookie, X\", must-revalidate, s-maxage=\"5\"");
    EXPECT_TRUE(cc.isPublic);
    EXPECT_TRUE(cc.noCache);
    EXPECT_TRUE(cc.mustRevalidate);
    EXPECT_FALSE(cc.noStore);
    EXPECT_EQ(cc.maxAge, 60);
    EXPECT_EQ(cc.sMaxAge, 5);
    // A max-age that is not a number makes the response stale; the first of two counts.
    EXPECT_EQ(cacheControl("max-age=soon").maxAge, 0);
    EXPECT_EQ(cacheControl("max-age=-3").maxAge, 0);
    EXPECT_EQ(cacheControl("max-age=10, max-age=99").maxAge, 10);
    // A max-age too large for 64 bits saturates at INT64_MAX instead of failing or wrapping.
    EXPECT_EQ(cacheControl("max-age=99999999999999999999999").maxAge, INT64_MAX);
    EXPECT_EQ(cacheControl("max-age=1, stale-while-revalidate=30").staleWhileRevalidate, 30);
    // Without the directive, `staleWhileRevalidate` is empty rather than zero.
    EXPECT_FALSE(cacheControl("max-age=1").staleWhileRevalidate);
    EXPECT_TRUE(requestCacheControl(HTTPHeaders{{"Pragma", "no-cache"}}).noCache);
    EXPECT_FALSE(requestCacheControl(HTTPHeaders{{"Pragma", "no-cache"}, {"Cache-Control", "max-age=5"}}).noCache);
}

TEST(HTTPCaching, HttpDatesInAllThreeForms) {
    // The IMF-fixdate, RFC 850 and asctime forms of one instant all parse to the same seconds;
    // empty text gives no date.
    EXPECT_EQ(httpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777.0);
    EXPECT_EQ(httpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777.0);
    EXPECT_EQ(httpDate("Sun Nov  6 08:49:37 1994"), 784111777.0);
    EXPECT_FALSE(httpDate(""));
}

// Each case checks the lifetime `freshnessLifetime` derives and whether the response stored at
// `storedAt` is fresh at `now`.
TEST(HTTPCaching, FreshnessAndAge) {
    struct Case {
        const char* name;
        HTTPHeaders fields;
        double storedAt; // response date
        double now;
        double lifetime;
        bool fresh;
    };
    const double t = kNow;
    // Worked numbers from the cases: "Age counts" is 50 + 11 = 61 > 60, so stale, while "Age
    // within" is 50 + 9 = 59, fresh. A Date 55 s before arrival adds 55 of apparent age, so 55 + 6
    // = 61 is stale. The heuristic is a tenth of Date minus Last-Modified, 1000 / 10 = 100. A
    // hundred days gives ten, capped at 86400.
    const Case cases[] = {
        {"max-age within", {{"Cache-Control", "max-age=60"}}, t, t + 59, 60, true},
        {"max-age passed", {{"Cache-Control", "max-age=60"}}, t, t + 61, 60, false},
        {"max-age wins over Expires", {{"Cache-Control", "max-age=10"}, {"Expires", dateText(t + 1000)}}, t, t + 20, 10, false},
        {"Expires minus Date", {{"Date", dateText(t)}, {"Expires", dateText(t + 100)}}, t, t + 99, 100, true},
        {"Expires without Date counts from arrival", {{"Expires", dateText(t + 100)}}, t, t + 101, 100, false},
        {"Expires that is no date is expired", {{"Expires", "0"}, {"Last-Modified", dateText(t - 1000)}}, t, t, 0, false},
        {"Age counts", {{"Cache-Control", "max-age=60"}, {"Age", "50"}}, t, t + 11, 60, false},
        {"Age within", {{"Cache-Control", "max-age=60"}, {"Age", "50"}}, t, t + 9, 60, true},
        {"a Date in the past makes it older", {{"Cache-Control", "max-age=60"}, {"Date", dateText(t - 55)}}, t, t + 6, 60, false},
        {"heuristic: a tenth since Last-Modified", {{"Date", dateText(t)}, {"Last-Modified", dateText(t - 1000)}}, t, t + 99, 100, true},
        {"heuristic passed", {{"Date", dateText(t)}, {"Last-Modified", dateText(t - 1000)}}, t, t + 101, 100, false},
        {"heuristic capped at a day", {{"Last-Modified", dateText(t - 100 * 86400)}}, t, t + 86399, 86400, true},
        {"nothing: stale at once", {}, t, t, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = storedWith(c.fields, c.storedAt);
        EXPECT_DOUBLE_EQ(freshnessLifetime(200, c.fields, c.storedAt), c.lifetime);
        EXPECT_EQ(isFresh(*stored, c.now), c.fresh);
    }
    // The time the exchange took counts into the age.
    EXPECT_DOUBLE_EQ(currentAge(HTTPHeaders{{"Age", "10"}}, kNow - 4, kNow, kNow + 1), 15);
    // A heuristic only for statuses cacheable by default.
    EXPECT_DOUBLE_EQ(freshnessLifetime(302, HTTPHeaders{{"Last-Modified", dateText(kNow - 1000)}}, kNow), 0);
}

// RFC 9111, 5.1: the first member of a list counts, and a cache SHOULD ignore an invalid Age.
TEST(HTTPCaching, TheAgeFieldCountsItsFirstMemberAndAnInvalidOneIsIgnored) {
    struct Case {
        const char* name;
        std::vector<std::string> lines; // Age field lines as they came
        std::optional<double> value;
        // Every response here is stored at kNow and checked at kNow with max-age=3600, so it is
        // stale only when the Age read exceeds 3600.
        bool fresh; // with max-age=3600, just received
    };
    // An empty `value` means the field was rejected and the response is treated as if it had no
    // Age. That is why every invalid case is still fresh, even "abc, 7200", whose valid second
    // member is never reached.
    const Case cases[] = {
        {"absent", {}, 0, true},
        {"one value", {"100"}, 100, true},
        {"a list: the first counts", {"7200, 0"}, 7200, false},
        {"two lines: the first counts", {"7200", "0"}, 7200, false},
        {"a list starting young", {"0, 7200"}, 0, true},
        {"spaces around", {" 60 "}, 60, true},
        {"not a number (age-parse-nonnumeric)", {"abc"}, std::nullopt, true},
        {"a word", {"soon"}, std::nullopt, true},
        {"negative (age-parse-negative)", {"-7200"}, std::nullopt, true},
        {"negative and small", {"-5"}, std::nullopt, true},
        {"a fraction (age-parse-float)", {"7200.0"}, std::nullopt, true},
        {"a small fraction", {"1.5"}, std::nullopt, true},
        {"empty", {""}, std::nullopt, true},
        {"quoted", {"\"7200\""}, std::nullopt, true},
        {"an invalid first member", {"abc, 7200"}, std::nullopt, true},
        {"a list (age-parse-suffix)", {"7200, abc"}, 7200, false},
        {"two lines, the second invalid (age-parse-suffix-twoline)", {"7200", "abc"}, 7200, false},
        {"past int64", {"99999999999999999999999"}, static_cast<double>(INT64_MAX), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPHeaders fields{{"Cache-Control", "max-age=3600"}};
        // Repeated lines join into one list, as the session receives them.
        for (const auto& line : c.lines) fields.add("Age", line);
        EXPECT_EQ(ageValue(fields), c.value);
        EXPECT_EQ(isFresh(*storedWith(fields, kNow), kNow), c.fresh);
    }
}

// `mayStore` is given the request's fields, whether the request carried credentials, the status
// and the response's fields.
TEST(HTTPCaching, WhatMayBeStored) {
    struct Case {
        const char* name;
        HTTPHeaders request;
        bool authorized;
        int status;
        HTTPHeaders response;
        bool storable;
    };
    // With credentials, only public, s-maxage or must-revalidate allows storing. A 206 is storable
    // only as one well-formed range whose body has no content coding other than identity. "bytes
    // 9-0/100" ends before it starts and is refused.
    const Case cases[] = {
        {"plain 200", {}, false, 200, {}, true},
        {"no-store in the response", {}, false, 200, {{"Cache-Control", "no-store"}}, false},
        {"no-store in the request", {{"Cache-Control", "no-store"}}, false, 200, {{"Cache-Control", "max-age=60"}}, false},
        {"no-cache may be stored", {}, false, 200, {{"Cache-Control", "no-cache"}}, true},
        {"Vary: *", {}, false, 200, {{"Vary", "Accept, *"}}, false},
        {"404 by default", {}, false, 404, {}, true},
        {"302 not by default", {}, false, 302, {}, false},
        {"302 with max-age", {}, false, 302, {{"Cache-Control", "max-age=5"}}, true},
        {"500 with Expires", {}, false, 500, {{"Expires", dateText(kNow + 5)}}, true},
        {"206 not by default", {}, false, 206, {}, false},
        {"206 of one range", {}, false, 206, {{"Content-Range", "bytes 0-9/100"}}, true},
        {"206 of one range of unknown length", {}, false, 206, {{"Content-Range", "bytes 5-9/*"}}, true},
        {"206 of several ranges", {}, false, 206, {{"Content-Type", "multipart/byteranges; boundary=x"}}, false},
        {"206 with a malformed range", {}, false, 206, {{"Content-Range", "bytes 9-0/100"}}, false},
        {"206 with a content coding", {}, false, 206, {{"Content-Range", "bytes 0-9/100"}, {"Content-Encoding", "gzip"}}, false},
        {"206 with identity coding", {}, false, 206, {{"Content-Range", "bytes 0-9/100"}, {"Content-Encoding", "identity"}}, true},
        {"credentials alone", {}, true, 200, {{"Cache-Control", "max-age=60"}}, false},
        {"credentials and public", {}, true, 200, {{"Cache-Control", "public"}}, true},
        {"credentials and s-maxage", {}, true, 200, {{"Cache-Control", "s-maxage=5"}}, true},
        {"credentials and must-revalidate", {}, true, 200, {{"Cache-Control", "must-revalidate"}}, true},
    };
    // Cases run in order, each traced by its name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mayStore(c.request, c.authorized, c.status, c.response), c.storable);
    }
    // Every status cacheable by default is stored without saying so, and gets a heuristic
    // freshness from Last-Modified; others need explicit freshness.
    for (int status : {200, 203, 204, 206, 300, 301, 308, 404, 405, 410, 414, 501}) {
        SCOPED_TRACE(status);
        // The Content-Range makes the 206 a single well-formed part. The heuristic is (kNow −
        // (kNow − 1000)) / 10 = 100 for each of these statuses.
        const HTTPHeaders fields{{"Content-Range", "bytes 0-0/1"}, {"Last-Modified", dateText(kNow - 1000)}, {"Date", dateText(kNow)}};
        EXPECT_TRUE(mayStore({}, false, status, fields));
        EXPECT_DOUBLE_EQ(freshnessLifetime(status, fields, kNow), 100);
    }
    for (int status : {201, 302, 303, 307, 400, 403, 500, 503}) {
        SCOPED_TRACE(status);
        // These statuses get no heuristic (lifetime 0) and are not stored on Last-Modified alone,
        // yet an explicit max-age=5 makes each of them storable.
        const HTTPHeaders fields{{"Last-Modified", dateText(kNow - 1000)}, {"Date", dateText(kNow)}};
        EXPECT_FALSE(mayStore({}, false, status, fields));
        EXPECT_DOUBLE_EQ(freshnessLifetime(status, fields, kNow), 0);
        EXPECT_TRUE(mayStore({}, false, status, HTTPHeaders{{"Cache-Control", "max-age=5"}}));
    }
    // Stale at once and nothing to revalidate it by: stored all the same, as browsers do.
    EXPECT_TRUE(mayStore({}, false, 200, HTTPHeaders{}));
    // A plain 200 with no fields is stored, but its lifetime is 0, so any later use depends on the
    // policy.
    EXPECT_DOUBLE_EQ(freshnessLifetime(200, HTTPHeaders{}, kNow), 0);
}

// Every stored response is dated t and judged at t + 20. A max-age of 60 is still fresh (20 < 60);
// a max-age of 10 is ten seconds stale. Any validator turns a stale answer into a revalidation,
// and no validator into a fresh load.
TEST(HTTPCaching, UseOfAStoredResponseUnderEachPolicy) {
    using P = CachePolicy;
    const double t = kNow;
    const HTTPHeaders fresh{{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""}};
    const HTTPHeaders staleWithETag{{"Cache-Control", "max-age=10"}, {"ETag", "\"v1\""}};
    const HTTPHeaders staleBare{{"Cache-Control", "max-age=10"}};
    // no-cache has no ETag here, but its Last-Modified is enough to revalidate by.
    const HTTPHeaders noCache{{"Cache-Control", "no-cache"}, {"Last-Modified", dateText(t - 100)}};
    const HTTPHeaders mustRevalidate{{"Cache-Control", "max-age=10, must-revalidate"}, {"ETag", "\"v1\""}};
    auto swr = [](int window) {
        return HTTPHeaders{{"Cache-Control", "max-age=10, stale-while-revalidate=" + std::to_string(window)}, {"ETag", "\"v1\""}};
    };
    struct Case {
        const char* name;
        P policy;
        HTTPHeaders request;
        std::optional<HTTPHeaders> stored;
        Use use;
    };
    // returnCacheDataElseLoad takes stale data unless no-cache or a stale must-revalidate demands
    // a check. returnCacheDataDontLoad fails where the other would revalidate or load, since it
    // may not go to the network. A request max-age of 5 below the age of 20 forces revalidation.
    const Case cases[] = {
        {"protocol: nothing stored", P::useProtocolCachePolicy, {}, std::nullopt, Use::load},
        {"protocol: fresh", P::useProtocolCachePolicy, {}, fresh, Use::stored},
        {"protocol: stale with validator", P::useProtocolCachePolicy, {}, staleWithETag, Use::revalidate},
        {"protocol: stale without validator", P::useProtocolCachePolicy, {}, staleBare, Use::load},
        {"protocol: response no-cache", P::useProtocolCachePolicy, {}, noCache, Use::revalidate},
        {"protocol: request no-cache", P::useProtocolCachePolicy, {{"Cache-Control", "no-cache"}}, fresh, Use::revalidate},
        {"protocol: request Pragma", P::useProtocolCachePolicy, {{"Pragma", "no-cache"}}, fresh, Use::revalidate},
        {"protocol: request max-age below the age", P::useProtocolCachePolicy, {{"Cache-Control", "max-age=5"}}, fresh, Use::revalidate},
        {"reload: fresh ignored", P::reloadIgnoringLocalCacheData, {}, fresh, Use::load},
        {"else load: stale used", P::returnCacheDataElseLoad, {}, staleBare, Use::stored},
        {"else load: nothing stored", P::returnCacheDataElseLoad, {}, std::nullopt, Use::load},
        {"else load: no-cache revalidated", P::returnCacheDataElseLoad, {}, noCache, Use::revalidate},
        {"else load: must-revalidate when stale", P::returnCacheDataElseLoad, {}, mustRevalidate, Use::revalidate},
        {"don't load: stale used", P::returnCacheDataDontLoad, {}, staleWithETag, Use::stored},
        {"don't load: nothing stored", P::returnCacheDataDontLoad, {}, std::nullopt, Use::fail},
        {"don't load: must-revalidate when stale", P::returnCacheDataDontLoad, {}, mustRevalidate, Use::fail},
        {"don't load: no-cache", P::returnCacheDataDontLoad, {}, noCache, Use::fail},
        // Stored at t, asked at t + 20: ten seconds stale.
        {"protocol: within stale-while-revalidate", P::useProtocolCachePolicy, {}, swr(30), Use::storedThenRevalidate},
        {"protocol: at the window's end", P::useProtocolCachePolicy, {}, swr(10), Use::storedThenRevalidate},
        {"protocol: past stale-while-revalidate", P::useProtocolCachePolicy, {}, swr(9), Use::revalidate},
        {"protocol: stale-while-revalidate without validator", P::useProtocolCachePolicy, {},
         HTTPHeaders{{"Cache-Control", "max-age=10, stale-while-revalidate=30"}}, Use::storedThenRevalidate},
        {"protocol: stale-while-revalidate past it without validator", P::useProtocolCachePolicy, {},
         HTTPHeaders{{"Cache-Control", "max-age=10, stale-while-revalidate=1"}}, Use::load},
        {"protocol: must-revalidate wins over stale-while-revalidate", P::useProtocolCachePolicy, {},
         HTTPHeaders{{"Cache-Control", "max-age=10, stale-while-revalidate=30, must-revalidate"}, {"ETag", "\"v1\""}}, Use::revalidate},
        {"protocol: no-cache wins over stale-while-revalidate", P::useProtocolCachePolicy, {},
         HTTPHeaders{{"Cache-Control", "no-cache, stale-while-revalidate=30"}, {"ETag", "\"v1\""}}, Use::revalidate},
        {"protocol: the request's no-cache wins", P::useProtocolCachePolicy, {{"Cache-Control", "no-cache"}}, swr(30), Use::revalidate},
        {"protocol: the request's max-age wins", P::useProtocolCachePolicy, {{"Cache-Control", "max-age=0"}}, swr(30), Use::revalidate},
        {"protocol: an invalid Age is ignored", P::useProtocolCachePolicy, {},
         HTTPHeaders{{"Cache-Control", "max-age=600, stale-while-revalidate=600"}, {"Age", "x"}, {"ETag", "\"v1\""}}, Use::stored},
        {"else load: stale-while-revalidate is just stale data", P::returnCacheDataElseLoad, {}, swr(30), Use::stored},
        {"don't load: stale-while-revalidate is just stale data", P::returnCacheDataDontLoad, {}, swr(30), Use::stored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case with nothing stored passes a null pointer, which `decide` must handle as "no
        // stored response".
        auto stored = c.stored ? storedWith(*c.stored, t) : nullptr;
        // The stale-while-revalidate window counts from the end of freshness: ten seconds stale
        // fits in 30 and in exactly 10 (the end is inclusive), but not in 9. Past it, the answer
        // falls back to revalidating, or to loading without a validator. Only the protocol policy
        // revalidates in the background; the other two treat the window as plain stale data.
        EXPECT_EQ(decide(c.policy, c.request, stored.get(), t + 20), c.use);
    }
    // must-revalidate does not matter while fresh.
    auto stored = storedWith(mustRevalidate, t);
    // At t + 5 the must-revalidate response is still fresh (5 < 10), so even the policy that may
    // not load uses it.
    EXPECT_EQ(decide(P::returnCacheDataDontLoad, {}, stored.get(), t + 5), Use::stored);
}

TEST(HTTPCaching, VaryMatchesTheNamedRequestFields) {
    const HTTPHeaders response{{"Vary", "Accept-Language, X-Absent"}};
    // The request's field names are matched without regard to case. A field Vary names that the
    // request lacked is recorded as empty rather than dropped.
    auto values = varyValues(response, HTTPHeaders{{"accept-language", "zh"}});
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 2u);
    EXPECT_EQ((*values)[0].second, "zh");
    EXPECT_FALSE((*values)[1].second);
    // Values compare after trimming, so " zh " matches "zh". A field absent when stored must still
    // be absent, so sending X-Absent now is a mismatch, and so is leaving out Accept-Language.
    EXPECT_TRUE(varyMatches(*values, HTTPHeaders{{"Accept-Language", " zh "}}));
    EXPECT_FALSE(varyMatches(*values, HTTPHeaders{{"Accept-Language", "en"}}));
    EXPECT_FALSE(varyMatches(*values, HTTPHeaders{}));
    EXPECT_FALSE(varyMatches(*values, HTTPHeaders{{"Accept-Language", "zh"}, {"X-Absent", "1"}}));
    // A Vary of "*" yields no values at all, so nothing can ever match it.
    EXPECT_FALSE(varyValues(HTTPHeaders{{"Vary", "*"}}, {}));
}

TEST(HTTPCaching, RangesAskedForAndHeld) {
    struct Asked {
        const char* field;
        std::int64_t length;
        std::optional<ByteRange> range;
    };
    // A length of −1 means the total is unknown, which allows only ranges with both ends given. An
    // end past the total is clipped (90-200 of 100 gives 90-99). A suffix takes the last n bytes,
    // or all of them when n exceeds the total. A start at or past the total, "-0", a reversed
    // range, several ranges, another unit, or spaces around '=' all give nothing.
    const Asked asked[] = {
        {"bytes=0-9", 100, ByteRange{0, 9}},
        {"BYTES=10-19", 100, ByteRange{10, 19}},
        {"bytes = 10-19", 100, std::nullopt},
        {"bytes=90-200", 100, ByteRange{90, 99}},
        {"bytes=95-", 100, ByteRange{95, 99}},
        {"bytes=-10", 100, ByteRange{90, 99}},
        {"bytes=-500", 100, ByteRange{0, 99}},
        {"bytes=5-9", -1, ByteRange{5, 9}},
        {"bytes=5-", -1, std::nullopt},
        {"bytes=-5", -1, std::nullopt},
        {"bytes=100-", 100, std::nullopt},
        {"bytes=-0", 100, std::nullopt},
        {"bytes=9-0", 100, std::nullopt},
        {"bytes=0-1,5-6", 100, std::nullopt},
        {"items=0-1", 100, std::nullopt},
        {"bytes=a-b", 100, std::nullopt},
        {"bytes=-", 100, std::nullopt},
    };
    for (const auto& c : asked) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(requestedRange(c.field, c.length), c.range);
    }
    EXPECT_EQ(contentRange("bytes 0-9/100"), (ContentRange{{0, 9}, 100}));
    EXPECT_EQ(contentRange("bytes 5-9/*"), (ContentRange{{5, 9}, -1}));
    for (const char* bad : {"bytes 0-100/100", "bytes */100", "bytes 9-5/100", "items 0-9/100", "bytes 0-9", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(contentRange(bad));
    }
}

// `rangeAnswer` cuts a new 206 out of a stored whole 200 or a single stored part. It refuses
// several ranges, a coded body, any other status, or a part whose body is shorter than its
// Content-Range claims ("abc" for 10-14).
TEST(HTTPCaching, ARangeFromAStoredResponse) {
    auto stored = [](int status, HTTPHeaders fields, std::string body) {
        auto cached = storedWith(std::move(fields), kNow, status);
        cached->data.assign(body.begin(), body.end());
        return cached;
    };
    const auto whole = stored(200, {{"Content-Length", "10"}, {"ETag", "\"w\""}}, "0123456789");
    const auto part = stored(206, {{"Content-Range", "bytes 10-14/20"}}, "abcde");
    const auto partOfUnknownLength = stored(206, {{"Content-Range", "bytes 10-14/*"}}, "abcde");
    const auto encoded = stored(200, {{"Content-Encoding", "gzip"}}, "0123456789");
    const auto cutPart = stored(206, {{"Content-Range", "bytes 10-14/20"}}, "abc");
    const auto notFound = stored(404, {}, "0123456789");
    struct Case {
        const char* name;
        std::shared_ptr<CachedURLResponse> stored;
        const char* range;
        std::optional<std::string> body; // nothing: not answerable
        const char* contentRange;
    };
    const Case cases[] = {
        {"the middle of a whole response", whole, "bytes=2-4", "234", "bytes 2-4/10"},
        {"the end of a whole response", whole, "bytes=-3", "789", "bytes 7-9/10"},
        {"past the end, cut", whole, "bytes=8-99", "89", "bytes 8-9/10"},
        {"all of it", whole, "bytes=0-", "0123456789", "bytes 0-9/10"},
        {"starting past the end", whole, "bytes=10-", std::nullopt, ""},
        {"within a part", part, "bytes=11-12", "bc", "bytes 11-12/20"},
        {"the whole part", part, "bytes=10-14", "abcde", "bytes 10-14/20"},
        {"beyond a part", part, "bytes=12-16", std::nullopt, ""},
        {"before a part", part, "bytes=0-10", std::nullopt, ""},
        {"a suffix a part lacks", part, "bytes=-2", std::nullopt, ""},
        {"within a part of unknown length", partOfUnknownLength, "bytes=12-13", "cd", "bytes 12-13/*"},
        {"several ranges", whole, "bytes=0-1,3-4", std::nullopt, ""},
        {"an encoded body", encoded, "bytes=0-1", std::nullopt, ""},
        {"a part shorter than its range", cutPart, "bytes=10-11", std::nullopt, ""},
        {"a status other than 200", notFound, "bytes=0-1", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = rangeAnswer(*c.stored, c.range);
        ASSERT_EQ(answer != nullptr, c.body.has_value());
        if (!answer) continue;
        EXPECT_EQ(answer->response->statusCode(), 206);
        EXPECT_EQ(std::string(answer->data.begin(), answer->data.end()), *c.body);
        EXPECT_EQ(answer->response->value("Content-Range"), c.contentRange);
        EXPECT_EQ(answer->response->value("Content-Length"), std::to_string(c.body->size()));
        // Each answer keeps the stored response's date, so its age is that of the stored response,
        // and gets a Content-Length equal to its slice.
        EXPECT_EQ(answer->responseDate, c.stored->responseDate);
    }
    // The answer keeps the stored validators, and building it leaves the stored body as it was.
    EXPECT_EQ(rangeAnswer(*whole, "bytes=0-0")->response->value("ETag"), "\"w\"");
    EXPECT_EQ(std::string(whole->data.begin(), whole->data.end()), "0123456789"); // the stored one is untouched

    // A Range counts as plain only without If-Range; with If-Range, or with no Range at all,
    // nothing is returned.
    EXPECT_EQ(*plainRange(HTTPHeaders{{"Range", "bytes=0-1"}}), "bytes=0-1");
    EXPECT_FALSE(plainRange(HTTPHeaders{{"Range", "bytes=0-1"}, {"If-Range", "\"w\""}}));
    EXPECT_FALSE(plainRange(HTTPHeaders{}));
    struct Same {
        HTTPHeaders a, b;
        bool same;
    };
    // Two responses are the same representation when their strong ETags are equal or, failing
    // ETags on both, their Last-Modified values are equal. A weak ETag never matches, an ETag
    // against a Last-Modified does not match, and two responses with neither are not the same.
    const Same same[] = {
        {{{"ETag", "\"1\""}}, {{"ETag", "\"1\""}}, true},
        {{{"ETag", "\"1\""}}, {{"ETag", "\"2\""}}, false},
        {{{"ETag", "W/\"1\""}}, {{"ETag", "W/\"1\""}}, false},
        {{{"ETag", "\"1\""}}, {{"Last-Modified", "x"}}, false},
        {{{"Last-Modified", "x"}}, {{"Last-Modified", "x"}}, true},
        {{}, {}, false},
    };
    // Each pair is compared in the order listed, first fields against second.
    for (const auto& c : same) EXPECT_EQ(sameRepresentation(c.a, c.b), c.same);
}

TEST(HTTPCaching, ConditionalFieldsAndTheMergeOfA304) {
    const HTTPHeaders stored{{"ETag", "\"v1\""}, {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Content-Length", "5"},
                             {"Content-Type", "image/png"}, {"Cache-Control", "max-age=10"}};
    // The stored ETag becomes If-None-Match and the stored Last-Modified becomes
    // If-Modified-Since. A response with neither yields no conditional fields, so it cannot be
    // revalidated.
    const HTTPHeaders conditions = conditionalFields(stored);
    EXPECT_EQ(conditions.value("If-None-Match"), "\"v1\"");
    EXPECT_EQ(conditions.value("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_TRUE(conditionalFields(HTTPHeaders{{"Cache-Control", "max-age=1"}}).empty());
    // A Range in the request counts as the request's own condition; an ordinary Accept does not.
    EXPECT_TRUE(isOwnConditional(HTTPHeaders{{"Range", "bytes=0-1"}}));
    EXPECT_FALSE(isOwnConditional(HTTPHeaders{{"Accept", "*/*"}}));

    // The 304's fields replace or add to the stored ones, except that the stored Content-Length of
    // 5 is kept over the 304's 0 and the hop-by-hop Connection field is dropped.
    const HTTPHeaders merged = mergedFields(stored, HTTPHeaders{{"Cache-Control", "max-age=99"}, {"Content-Length", "0"},
                                                                {"X-New", "1"}, {"Connection", "close"}});
    EXPECT_EQ(merged.value("Cache-Control"), "max-age=99");
    EXPECT_EQ(merged.value("Content-Length"), "5");
    EXPECT_EQ(merged.value("Content-Type"), "image/png");
    EXPECT_EQ(merged.value("X-New"), "1");
    EXPECT_FALSE(merged.contains("Connection"));
    // POST and DELETE count as unsafe methods; HEAD does not.
    EXPECT_TRUE(isUnsafeMethod("POST"));
    EXPECT_TRUE(isUnsafeMethod("DELETE"));
    EXPECT_FALSE(isUnsafeMethod("HEAD"));
}

} // namespace
