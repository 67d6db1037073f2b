#include "platform/net/URL.h"

#include <gtest/gtest.h>

using net::URL;
using net::URLComponents;

namespace {

struct ParseCase {
    const char* text;
    std::optional<std::string> scheme, host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query, fragment;
};

class URLParse : public testing::TestWithParam<ParseCase> {};

TEST_P(URLParse, KeepsComponentsAsWritten) {
    const auto& c = GetParam();
    auto url = URL::parse(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->percentEncodedPath(), c.path);
    EXPECT_EQ(url->percentEncodedQuery(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, URLParse,
    testing::Values(
        ParseCase{"http://example.com", "http", "example.com", {}, "", {}, {}},
        ParseCase{"http://example.com/a/b?x=1&y=2#frag", "http", "example.com", {}, "/a/b", "x=1&y=2", "frag"},
        ParseCase{"https://h:8443//double//slash", "https", "h", 8443, "//double//slash", {}, {}},
        ParseCase{"http://x/?", "http", "x", {}, "/", "", {}},
        ParseCase{"http://x/#", "http", "x", {}, "/", {}, ""},
        ParseCase{"http://[::1]:80/p", "http", "::1", 80, "/p", {}, {}},
        ParseCase{"http://x:/p", "http", "x", {}, "/p", {}, {}},
        ParseCase{"/path?q", {}, {}, {}, "/path", "q", {}},
        ParseCase{"x/y", {}, {}, {}, "x/y", {}, {}},
        ParseCase{"", {}, {}, {}, "", {}, {}},
        ParseCase{"?only", {}, {}, {}, "", "only", {}},
        ParseCase{"mailto:a@b.c", "mailto", {}, {}, "a@b.c", {}, {}},
        ParseCase{"file:///tmp/a%20b.txt", "file", {}, {}, "/tmp/a%20b.txt", {}, {}},
        ParseCase{"http://x/a?b=[1]", "http", "x", {}, "/a", "b=[1]", {}},
        ParseCase{"http://x/a?b=%E4%B8%AD", "http", "x", {}, "/a", "b=%E4%B8%AD", {}}));

class URLRejects : public testing::TestWithParam<const char*> {};

TEST_P(URLRejects, Text) { EXPECT_FALSE(URL::parse(GetParam())) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(Cases, URLRejects,
                         testing::Values("ht tp://x", "http://x/a b", "http://x/\t", "http://x/\x7f", "http://x/中",
                                         "http://x/\"", "http://x/<", "http://x/>", "http://x/\\", "http://x/^",
                                         "http://x/`", "http://x/{", "http://x/|", "http://x/}", "http://x/%",
                                         "http://x/%4", "http://x/%zz", "http://x:port/", "http://x:99999/",
                                         "http://[::1/", "http://::1]/", "http://x/#a#b", "http://[::1]x/"));

TEST(URL, UserAndPassword) {
    auto url = URL::parse("ftp://me:secret@host:21/f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->user(), "me");
    EXPECT_EQ(url->password(), "secret");
    EXPECT_EQ(url->host(), "host");
    EXPECT_EQ(url->port(), 21);
    EXPECT_TRUE(url->hasAuthority());
}

TEST(URL, PathAccessors) {
    auto url = *URL::parse("http://x/dir/na%20me.tar.gz?q");
    EXPECT_EQ(url.path(), "/dir/na me.tar.gz");
    EXPECT_EQ(url.lastPathComponent(), "na me.tar.gz");
    EXPECT_EQ(url.pathExtension(), "gz");
    EXPECT_EQ(URL::parse("http://x/dir/")->path(), "/dir");
    EXPECT_EQ(URL::parse("http://x/dir/")->lastPathComponent(), "dir");
    EXPECT_EQ(URL::parse("http://x/")->lastPathComponent(), "");
    EXPECT_EQ(URL::parse("http://x")->lastPathComponent(), "");
    EXPECT_EQ(URL::parse("http://x/.hidden")->pathExtension(), "");
    EXPECT_EQ(URL::parse("http://x/")->path(), "/");
}

TEST(URL, FileURL) {
    auto url = URL::fileURL("/tmp/a b/中.txt");
    EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b/%E4%B8%AD.txt");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/tmp/a b/中.txt");
    EXPECT_EQ(URL::fileURL("/tmp/d", true).absoluteString(), "file:///tmp/d/");
    EXPECT_FALSE(URL::parse("http://x/")->isFileURL());
    EXPECT_TRUE(URL::parse("FILE:///x")->isFileURL());
}

TEST(URL, AppendingPathComponent) {
    EXPECT_EQ(URL::parse("http://x")->appendingPathComponent("a").absoluteString(), "http://x/a");
    EXPECT_EQ(URL::parse("http://x/a/")->appendingPathComponent("b c").absoluteString(), "http://x/a/b%20c");
    EXPECT_EQ(URL::parse("http://x/a?q#f")->appendingPathComponent("b").absoluteString(), "http://x/a/b?q#f");
    EXPECT_EQ(URL::parse("a/b")->appendingPathComponent("c").absoluteString(), "a/b/c");
}

// RFC 3986 section 5.4 examples.
TEST(URL, ResolvesReferences) {
    auto base = *URL::parse("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},           {"g", "http://a/b/c/g"},         {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},            {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},   {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"}, {";x", "http://a/b/c/;x"},      {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},   {"./", "http://a/b/c/"},          {"..", "http://a/b/"},
        {"../", "http://a/b/"},   {"../g", "http://a/b/g"},         {"../..", "http://a/"},
        {"../../g", "http://a/g"}, {"../../../g", "http://a/g"},     {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},  {"g.", "http://a/b/c/g."},        {"g/../h", "http://a/b/c/h"},
    };
    for (const auto& [reference, expected] : cases) {
        auto resolved = base.resolve(reference);
        ASSERT_TRUE(resolved) << reference;
        EXPECT_EQ(resolved->absoluteString(), expected) << reference;
    }
    EXPECT_FALSE(base.resolve("a b"));
}

TEST(URLComponents, ReplacesQueryKeepingTheRest) {
    URLComponents components(*URL::parse("http://x//p?old#frag"));
    EXPECT_EQ(components.percentEncodedQuery(), "old");
    components.setPercentEncodedQuery("new=1");
    EXPECT_EQ(components.url()->absoluteString(), "http://x//p?new=1#frag");
    components.setPercentEncodedQuery(std::nullopt);
    EXPECT_EQ(components.url()->absoluteString(), "http://x//p#frag");
    components.setPercentEncodedQuery("a#b");
    EXPECT_FALSE(components.url());
    EXPECT_EQ(components.string(), "http://x//p?a#b#frag");
    URLComponents empty(*URL::parse("http://x/?"));
    EXPECT_EQ(empty.percentEncodedQuery(), "");
}

TEST(Percent, EscapeAndDecode) {
    EXPECT_EQ(net::percentEscape("a b/中", "ab/"), "a%20b/%E4%B8%AD");
    EXPECT_EQ(net::percentDecode("a%20b%E4%B8%AD"), "a b中");
    EXPECT_EQ(net::percentDecode("100%"), "100%");
    EXPECT_EQ(net::percentDecode("%zz%4"), "%zz%4");
    EXPECT_EQ(net::percentDecode("%2f%2F"), "//");
}

} // namespace
