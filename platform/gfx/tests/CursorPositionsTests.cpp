// Cursor positions read once for a text, and those of a one-line layout cut into pieces, against
// Pango's log attributes of the whole text read here.
#include "platform/gfx/CursorPositions.h"
#include "platform/gfx/SingleLineLayout.h"

#include <pango/pango.h>

#include <gtest/gtest.h>

namespace gfx {
namespace {

// What Pango says at each UTF-16 offset of a (valid) text: inside a character, or whether
// it is a cursor position, and where BackSpace there deletes back to. Pango marks a single
// character for BackSpace after CR LF (as after any control), but the two are one line break:
// BackSpace takes both.
struct PangoPosition {
    bool inside = false;
    bool cursor = false;
    std::size_t backspaceTo = 0;
};

std::vector<PangoPosition> pangoPositions(const std::string& text) {
    const int chars = static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
    std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(), attrs.data(), chars + 1);
    std::vector<PangoPosition> out;
    std::size_t lastCursor = 0, lastCharacter = 0;
    const char* p = text.data();
    for (std::size_t i = 0; i <= static_cast<std::size_t>(chars); ++i) {
        const std::size_t at = out.size();
        const bool afterCrLf = i >= 2 && p[-1] == '\n' && p[-2] == '\r';
        const bool oneCharacter = attrs[i].backspace_deletes_character && !afterCrLf;
        out.push_back({false, attrs[i].is_cursor_position != 0, oneCharacter ? lastCharacter : lastCursor});
        if (at == 0) out.back().backspaceTo = 0;
        if (attrs[i].is_cursor_position) lastCursor = at;
        lastCharacter = at;
        if (i == static_cast<std::size_t>(chars)) break;
        if (g_utf8_get_char(p) >= 0x10000) out.push_back({true, false, 0});
        p = g_utf8_next_char(p);
    }
    return out;
}

void expectPangos(const CursorPositions& positions, const std::string& text) {
    const auto expected = pangoPositions(text);
    ASSERT_EQ(positions.length() + 1, expected.size());
    std::size_t mismatches = 0;
    for (std::size_t at = 0; at < expected.size() && mismatches < 10; ++at) {
        if (expected[at].inside) {
            EXPECT_FALSE(positions.isCursorPosition(at)) << at;
            continue;
        }
        const bool cursorRight = positions.isCursorPosition(at) == expected[at].cursor;
        const bool backspaceRight = !expected[at].cursor || positions.backspaceStart(at) == expected[at].backspaceTo;
        EXPECT_TRUE(cursorRight) << "cursor position at " << at;
        EXPECT_TRUE(backspaceRight) << "BackSpace at " << at << " goes to " << positions.backspaceStart(at) << ", not "
                                    << expected[at].backspaceTo;
        mismatches += !cursorRight || !backspaceRight;
    }
}

// Clusters of every kind, one after another: the cuts between pieces land beside each of them.
std::string mixedClusters(std::size_t count) {
    const char* clusters[] = {"a\U0001F44D\U0001F3FD", "\U0001F1EB\U0001F1F7", "e\u0301\u0302", "\u1112\u1161\u11AB",
                              "\u0915\u094D\u0937", "\u05E9\u05B8\u05C1", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "x",
                              "\r\n"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += clusters[(i * 5 + i / 8) % std::size(clusters)];
    return text;
}

TEST(gfx_CursorPositions, AreThoseOfPangosLogAttributesOfTheWholeText) {
    const std::string text = mixedClusters(200);
    expectPangos(CursorPositions(text), text);
    // Between them, the previous and next positions.
    const CursorPositions positions("a\U0001F44D\U0001F3FD\u1112\u1161");
    EXPECT_EQ(positions.before(5), 1u);
    EXPECT_EQ(positions.after(1), 5u);
    EXPECT_EQ(positions.before(3), 1u) << "from inside a cluster";
    EXPECT_EQ(positions.after(3), 5u);
    EXPECT_EQ(positions.before(0), 0u);
    EXPECT_EQ(positions.after(7), 7u);
    EXPECT_EQ(positions.after(99), 7u);
}

// A bad byte is a character of its own (U+FFFD), as core::utf16 counts it.
TEST(gfx_CursorPositions, CountIllFormedBytesAsTheTextHelpersDo) {
    const CursorPositions positions("a\xFF\xFE" "e\u0301");
    ASSERT_EQ(positions.length(), 5u);
    EXPECT_EQ(positions.before(5), 3u);
    EXPECT_EQ(positions.before(3), 2u);
    EXPECT_EQ(positions.backspaceStart(2), 1u);
}

std::string flags(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "\U0001F1EB\U0001F1F7";
    return text;
}

// A line too long for one Pango layout is cut into pieces (some 500 characters each at 1,000
// points); its positions are still those of the whole text, the pieces' edges included. Pango
// pairs regional indicators into flags from the start of their run, so a run of flags is cut
// only between two flags, also where a piece's length in characters is odd or the run starts
// at an odd character.
TEST(gfx_CursorPositions, OfALineInPiecesAreThoseOfTheWholeText) {
    const struct {
        const char* name;
        std::string text;
        double pointSize;
    } lines[] = {
        {"clusters of every kind", mixedClusters(2000), 1000},
        {"flags, pieces of an odd length", flags(1000), 1001},
        {"flags after a letter", "a" + flags(1000), 1000},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        expectPangos(SingleLineLayout(line.text, Font::systemFont(line.pointSize)).cursorPositions(), line.text);
    }
}

} // namespace
} // namespace gfx
