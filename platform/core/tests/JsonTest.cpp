#include "platform/core/Json.h"

#include <gtest/gtest.h>

#include <string>

using namespace core;

namespace {

enum class Units { utf16BE, utf16LE, utf32BE, utf32LE };

// The code units in the given form, each as its bytes in order (UTF-16 units are given already
// split into surrogates where a test wants them so).
std::string unitBytes(const std::u32string& units, Units form) {
    const std::size_t width = form == Units::utf32BE || form == Units::utf32LE ? 4 : 2;
    const bool big = form == Units::utf16BE || form == Units::utf32BE;
    std::string out;
    for (char32_t u : units) {
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t shift = 8 * (big ? width - 1 - i : i);
            out += static_cast<char>((u >> shift) & 0xFF);
        }
    }
    return out;
}

// A text's characters as UTF-16 units (pairs for characters past U+FFFF) or UTF-32 units.
std::u32string unitsOf(const std::u32string& text, Units form) {
    if (form == Units::utf32BE || form == Units::utf32LE) return text;
    std::u32string units;
    for (char32_t c : text) {
        if (c < 0x10000) {
            units += c;
        } else {
            units += static_cast<char32_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char32_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return units;
}

} // namespace

TEST(JsonTest, ReadsKindsFaithfully) {
    auto v = json::read(R"({"b": true, "i": 1, "d": 1.5, "big": 18446744073709551615,
                           "n": null, "s": "中文", "a": [1, "x"], "z": 0})");
    ASSERT_TRUE(v) << v.error().description;
    EXPECT_TRUE(v->find("b")->isBool());
    EXPECT_EQ(v->find("i")->kind(), Value::Kind::Int);
    EXPECT_EQ(v->find("d")->kind(), Value::Kind::Double);
    EXPECT_EQ(v->find("big")->kind(), Value::Kind::UInt);
    EXPECT_TRUE(v->find("n")->isNull());
    EXPECT_EQ(v->find("s")->asString(), "中文");
    EXPECT_EQ(v->asDictionary().keys(), (std::vector<std::string>{"b", "i", "d", "big", "n", "s", "a", "z"}));
}

TEST(JsonTest, RepeatedKeyKeepsFirstPlaceAndLastValue) {
    auto v = json::read(R"({"a": 1, "b": 2, "a": 3})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->asDictionary().keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*v->find("a"), Value(3));
}

TEST(JsonTest, ContainersHoldOnlyTheirOwnMembersAcrossSiblingsAndReads) {
    // Read in this order: containers at one depth follow one another, and a read that fails in
    // the middle of containers is followed by reads of empty and smaller ones.
    struct Case { const char* text; std::optional<Value> expected; };
    const Case cases[] = {
        {R"([{"a": 1, "b": [2, 3]}, {"c": 4, "c": 5}, {}, [6], []])",
         Value(Array{Value(Dictionary{{"a", 1}, {"b", Array{Value(2), Value(3)}}}), Value(Dictionary{{"c", 5}}),
                     Value(Dictionary{}), Value(Array{Value(6)}), Value(Array{})})},
        {R"({"x": [{"k": "v"}, {"k": "w", "l": [7, 8)", std::nullopt},
        {R"([[], {}])", Value(Array{Value(Array{}), Value(Dictionary{})})},
        {R"({"x": [{}]})", Value(Dictionary{{"x", Array{Value(Dictionary{})}}})},
    };
    for (const auto& c : cases) {
        auto v = json::read(c.text);
        ASSERT_EQ(v.ok(), c.expected.has_value()) << c.text;
        if (c.expected) {
            EXPECT_EQ(*v, *c.expected) << c.text;
            EXPECT_EQ(*json::write(*v), *json::write(*c.expected)) << c.text; // order too
        }
    }
}

// A large object takes its members' storage: a repeated key still keeps its first place and its
// last value, and every key is found.
TEST(JsonTest, LargeContainersReadWhole) {
    std::string text = "{";
    for (int i = 0; i < 3000; ++i) text += R"("k)" + std::to_string(i % 2000) + R"(":)" + std::to_string(i) + ",";
    text += R"("list":[)";
    for (int i = 0; i < 3000; ++i) text += std::to_string(i) + ",";
    text += "{}]}";
    auto v = json::read(text);
    ASSERT_TRUE(v);
    const Dictionary& d = v->asDictionary();
    ASSERT_EQ(d.size(), 2001u);
    EXPECT_EQ(d.keys()[5], "k5");
    EXPECT_EQ(d.keys().back(), "list");
    EXPECT_EQ(*d.find("k5"), Value(2005));
    EXPECT_EQ(*d.find("k1999"), Value(1999));
    EXPECT_EQ(d.find("k2000"), nullptr);
    const Array& list = d.find("list")->asArray();
    ASSERT_EQ(list.size(), 3001u);
    EXPECT_EQ(list[2999], Value(2999));
    EXPECT_EQ(list.back(), Value(Dictionary{}));
}

// A document of more than kMaxValues values is refused, whatever its shape.
TEST(JsonTest, RefusesMoreValuesThanItsBound) {
    auto list = [](std::size_t n, const char* element) {
        std::string text = "[";
        for (std::size_t i = 0; i < n; ++i) (text += i ? "," : "") += element;
        return text + "]";
    };
    for (const char* element : {"0", "{}", "[]", "\"\""}) {
        SCOPED_TRACE(element);
        EXPECT_TRUE(json::read(list(json::kMaxValues - 1, element))); // and the list itself
        auto refused = json::read(list(json::kMaxValues, element));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().description, "JSON text has more than 800000 values");
    }
}

TEST(JsonTest, FragmentsNeedTheOption) {
    struct Case { const char* text; bool plain; bool withOption; };
    const Case cases[] = {
        {"\"text\"", false, true}, {"12", false, true}, {"null", false, true}, {"true", false, true},
        {"[]", true, true}, {"{}", true, true}, {"", false, false}, {"[1,]", false, false},
        {"{\"a\":1} x", false, false}, {"\"\xff\"", false, false}, {"  [1] ", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::read(c.text).ok(), c.plain) << c.text;
        EXPECT_EQ(json::read(c.text, json::AllowFragments).ok(), c.withOption) << c.text;
    }
    auto failure = json::read("12");
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.error().domain, json::kErrorDomain);
    EXPECT_EQ(failure.error().code, 3840);
}

TEST(JsonTest, RefusesDeepNestingInsteadOfOverflowingTheStack) {
    std::string deep(100000, '[');
    EXPECT_FALSE(json::read(deep));
    std::string ok = std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']');
    EXPECT_TRUE(json::read(ok));
}

TEST(JsonTest, WritesAndRefusesWhatJsonCannotHold) {
    Value doc(Dictionary{{"b", true}, {"a", Array{Value(1), Value(0.5), Value()}}, {"s", "中"}});
    auto text = json::write(doc);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"b":true,"a":[1,0.5,null],"s":"中"})");
    EXPECT_EQ(*json::write(doc, json::SortedKeys), R"({"a":[1,0.5,null],"b":true,"s":"中"})");
    EXPECT_FALSE(json::write(Value("x")));
    EXPECT_EQ(*json::write(Value("x"), json::FragmentsAllowed), "\"x\"");
    EXPECT_FALSE(json::write(Value(Array{Value(Bytes{1})})));
    EXPECT_FALSE(json::write(Value(Array{Value(1.0 / 0.0)})));
    EXPECT_FALSE(json::write(Value(Array{Value("\xff")})));
}

// A JSON text in UTF-16 or UTF-32, either byte order, with or without a byte-order mark, reads as
// the same text in UTF-8 does; the form is told from the first bytes.
TEST(JsonTest, ReadsUtf16AndUtf32TextsFromTheirFirstBytes) {
    const std::u32string text = U"{\"名\": \"値 \U0001F600\", \"n\": [1, 2.5, true, null]}";
    const auto expected = json::read(R"({"名": "値 😀", "n": [1, 2.5, true, null]})");
    ASSERT_TRUE(expected);
    struct Form {
        const char* name;
        Units unit;
    };
    const Form forms[] = {{"UTF-16BE", Units::utf16BE}, {"UTF-16LE", Units::utf16LE}, {"UTF-32BE", Units::utf32BE}, {"UTF-32LE", Units::utf32LE}};
    for (const auto& form : forms) {
        for (bool mark : {false, true}) {
            SCOPED_TRACE(std::string(form.name) + (mark ? " with a mark" : ""));
            const std::string bytes = unitBytes((mark ? U"\uFEFF" : U"") + unitsOf(text, form.unit), form.unit);
            auto v = json::read(bytes);
            ASSERT_TRUE(v) << v.error().description;
            EXPECT_EQ(*v, *expected);
            // A fragment of one character has only two or four bytes to tell the form by.
            auto one = json::read(unitBytes((mark ? U"\uFEFF" : U"") + std::u32string(U"7"), form.unit), json::AllowFragments);
            ASSERT_TRUE(one) << one.error().description;
            EXPECT_EQ(*one, Value(7));
        }
    }
    auto marked = json::read("\xEF\xBB\xBF[1]");
    ASSERT_TRUE(marked) << marked.error().description;
    EXPECT_EQ(*marked, Value(Array{Value(1)}));
}

// What is not a character in its form is a parse error, as invalid UTF-8 is.
TEST(JsonTest, InvalidUtf16AndUtf32AreParseErrors) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a lone high surrogate", unitBytes(U"[\"\xD83D\"]", Units::utf16LE)},
        {"a lone low surrogate", unitBytes(U"[\"\xDE00\"]", Units::utf16BE)},
        {"a high surrogate at the end", unitBytes(U"[\"\"]", Units::utf16LE) + unitBytes(U"\xD83D", Units::utf16LE)},
        {"an odd byte at the end", unitBytes(U"[1]", Units::utf16LE) + "x"},
        {"past U+10FFFF", unitBytes(U"[\"", Units::utf32BE) + std::string("\x00\x11\x00\x00", 4) + unitBytes(U"\"]", Units::utf32BE)},
        {"a surrogate in UTF-32", unitBytes(U"[\"", Units::utf32LE) + std::string("\x00\xD8\x00\x00", 4) + unitBytes(U"\"]", Units::utf32LE)},
        {"UTF-32 cut short", unitBytes(U"[1]", Units::utf32LE).substr(0, 10)},
        {"invalid UTF-8", "[\"\xC3\x28\"]"},
        {"a NUL character", unitBytes(U"[1", Units::utf16LE) + std::string("\0\0", 2) + unitBytes(U"]", Units::utf16LE)},
    };
    for (const auto& c : cases) {
        auto v = json::read(c.bytes);
        ASSERT_FALSE(v) << c.what;
        EXPECT_EQ(v.error().code, 3840) << c.what;
    }
}
