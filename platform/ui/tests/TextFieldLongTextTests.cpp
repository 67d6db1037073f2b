// Text fields that hold long texts: a tap puts the caret on the caret boundary nearest to it, and
// the field shows the characters around its caret wherever the caret is. Expected places come
// from a raw Pango layout made here, not from the field's own layout.
#include "platform/core/Utf16.h"
#include "platform/gfx/PangoFonts.h"
#include "platform/gfx/TextLayout.h"
#include "platform/ui/TextField.h"
#include "UiTest.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace ui {
namespace {

constexpr gfx::Rect kFieldFrame{20, 100, 300, 40};

// A raw one-line Pango layout of `text` in the field's font, and its caret boundaries.
class RawLine {
public:
    RawLine(const std::string& text, const gfx::Font& font) : text_(text), layout_(pango_layout_new(gfx::sharedPangoContext())) {
        PangoFontDescription* d = gfx::newPangoFontDescription(font);
        pango_layout_set_font_description(layout_, d);
        pango_font_description_free(d);
        pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
        int count = 0;
        const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &count);
        const char* p = text.data();
        for (int i = 0; i < count; ++i, p = i < count ? g_utf8_next_char(p) : p)
            if (attrs[i].is_cursor_position) boundaries_.push_back(static_cast<std::size_t>(p - text.data()));
        // Each glyph's box joins the cluster of its character, walking the runs in visual order.
        std::vector<std::array<double, 3>> extents(boundaries_.size(), {1e300, -1e300, 0});  // left, right, rtl
        PangoLayoutIter* it = pango_layout_get_iter(layout_);
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
            if (!run) continue;
            PangoRectangle logical;
            pango_layout_iter_get_run_extents(it, nullptr, &logical);
            double x = logical.x / double(PANGO_SCALE);
            for (int g = 0; g < run->glyphs->num_glyphs; ++g) {
                const double w = run->glyphs->glyphs[g].geometry.width / double(PANGO_SCALE);
                const auto byte = static_cast<std::size_t>(run->item->offset + run->glyphs->log_clusters[g]);
                const auto k = static_cast<std::size_t>(std::upper_bound(boundaries_.begin(), boundaries_.end(), byte) - boundaries_.begin()) - 1;
                extents[k] = {std::min(extents[k][0], x), std::max(extents[k][1], x + w), double(run->item->analysis.level % 2)};
                x += w;
            }
        } while (pango_layout_iter_next_run(it));
        pango_layout_iter_free(it);
        for (const auto& [left, right, rtl] : extents)
            clusters_.push_back(rtl != 0 ? std::pair{right, left - right} : std::pair{left, right - left});
    }
    ~RawLine() { g_object_unref(layout_); }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    // Byte offsets of the caret boundaries, the text's start and end included.
    const std::vector<std::size_t>& boundaries() const { return boundaries_; }
    // The leading edge of the cluster that starts at boundary `i` and its signed width (negative
    // right to left), summed from the glyphs whose characters it holds.
    std::pair<double, double> cluster(std::size_t i) const { return clusters_.at(i); }
    double caretX(std::size_t byte) const {
        PangoRectangle strong;
        pango_layout_get_cursor_pos(layout_, static_cast<int>(byte), &strong, nullptr);
        return strong.x / double(PANGO_SCALE);
    }
    std::size_t utf16(std::size_t byte) const { return core::utf16::utf16Offset(text_, byte); }

private:
    std::string text_;
    PangoLayout* layout_;
    std::vector<std::size_t> boundaries_;
    std::vector<std::pair<double, double>> clusters_;
};

class TextFieldLongText : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(gfx::TextLayout::usesPinnedFonts()) << "fonts-noto-cjk is needed for exact places";
    }
    std::shared_ptr<TextField> addField(gfx::Rect frame, const gfx::Font& font) {
        auto field = core::make<TextField>(frame);
        field->setFont(font);
        window->addSubview(field);
        return field;
    }
};

// Ideographs, a Latin letter with two combining marks, a right-to-left run, an emoji with a skin
// tone, a family joined by zero-width joiners and a flag, repeated to some 3,000 characters.
std::string mixedText() {
    const std::string piece = "聊天话术e\u0301\u0323ab אבג דה 12 "
                              "\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1E8\U0001F1F3好";
    std::string text;
    while (core::utf16::length(text) < 3000) text += piece;
    return text;
}

TEST_F(TextFieldLongText, ATapPutsTheCaretOnTheNearestBoundaryOfALongMixedText) {
    const std::string text = mixedText();
    auto field = addField(kFieldFrame, gfx::Font::systemFont(17));
    field->setText(text);
    ASSERT_TRUE(field->becomeFirstResponder());
    RawLine raw(text, field->font());
    const auto& bounds = raw.boundaries();
    // Views at the start, in the middle and near the end of the text, each with the caret at its
    // left edge (a caret moved left of the shown part is scrolled to the edge).
    for (std::size_t view : {std::size_t{0}, bounds.size() / 2, bounds.size() - 60}) {
        const std::size_t caretByte = bounds[view];
        SCOPED_TRACE("view from byte " + std::to_string(caretByte));
        field->setCaret(core::utf16::length(text));
        host->snapshot();
        field->setCaret(raw.utf16(caretByte));
        host->snapshot();
        const double left = raw.caretX(caretByte);
        int taps = 0;
        std::set<std::string> kinds;
        for (std::size_t i = view; i + 1 < bounds.size(); ++i) {
            const auto [lead, width] = raw.cluster(i);
            if (std::max(lead, lead + width) - left > 250) break;
            if (std::fabs(width) < 2) continue;
            // A quarter in from the leading edge is nearest the cluster's start; a quarter in from
            // its trailing edge, its end.
            for (const auto& [share, expected] : {std::pair{0.25, bounds[i]}, std::pair{0.75, bounds[i + 1]}}) {
                const std::size_t offset = raw.utf16(expected);
                if (offset == field->caret()) continue;  // a tap on the caret shows the menu instead
                const double x = lead + share * width - left;
                host->tap({kFieldFrame.x() + x, kFieldFrame.midY()});
                EXPECT_EQ(field->caret(), offset) << "tap at " << x << " in cluster at byte " << bounds[i];
                ++taps;
            }
            kinds.insert(width < 0 ? "rtl" : bounds[i + 1] - bounds[i] > 4 ? "sequence" : "single");
        }
        EXPECT_GT(taps, 10);
        EXPECT_EQ(kinds.size(), 3u) << "the view should hold a right-to-left run and a long cluster";
    }
}

// Distinct ideographs, each one em wide, so that a field's picture depends only on which
// characters it shows and where its caret is.
std::string ideographs(std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = from; i < from + count; ++i) core::utf16::appendUtf8(text, static_cast<char32_t>(0x4E00 + (i * 37) % 20000));
    return text;
}

std::vector<uint32_t> crop(const gfx::Image& image, gfx::Rect r) {
    std::vector<uint32_t> out;
    const double s = image.scale();
    for (int y = static_cast<int>(r.y() * s); y < static_cast<int>(r.maxY() * s); ++y)
        for (int x = static_cast<int>(r.x() * s); x < static_cast<int>(r.maxX() * s); ++x) out.push_back(image.pixel(x, y));
    return out;
}

// A field holding a long text shows what a field holding only the characters around its caret
// shows, with its caret in the same place: at the text's start, in its middle and at its end.
// The largest text at the larger size is past what Pango measures in one layout.
TEST_F(TextFieldLongText, ALongFieldShowsTheCharactersAroundItsCaret) {
    enum class Caret { start, middle, end };
    struct Case {
        const char* name;
        std::size_t length;
        double size;
        Caret caret;
    } cases[] = {
        {"3,000 at the start", 3000, 17, Caret::start},
        {"3,000 in the middle", 3000, 17, Caret::middle},
        {"3,000 at the end", 3000, 17, Caret::end},
        {"100,000 at the start", 100000, 17, Caret::start},
        {"100,000 in the middle", 100000, 17, Caret::middle},
        {"100,000 at the end", 100000, 17, Caret::end},
        {"100,000 at 34 points in the middle", 100000, 34, Caret::middle},
        {"100,000 at 34 points at the end", 100000, 34, Caret::end},
    };
    constexpr std::size_t kAround = 40;  // characters on each side of the caret in the short field
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const gfx::Rect longFrame{20, 100, 300, 60}, shortFrame{20, 200, 300, 60};
        auto longField = addField(longFrame, gfx::Font::systemFont(c.size));
        auto shortField = addField(shortFrame, gfx::Font::systemFont(c.size));
        const std::size_t at = c.caret == Caret::start ? 0 : c.caret == Caret::middle ? c.length / 2 : c.length;
        const std::size_t from = at > kAround ? at - kAround : 0;
        longField->setText(ideographs(0, c.length));
        shortField->setText(ideographs(from, std::min(at + kAround, c.length) - from));
        // Both show their end first; a caret moved back then sits at the left edge.
        host->snapshot();
        longField->setCaret(at);
        shortField->setCaret(at - from);
        auto picture = host->snapshot();
        const auto shown = crop(*picture, longFrame), expected = crop(*picture, shortFrame);
        const auto inked = std::count_if(expected.begin(), expected.end(), [](uint32_t p) { return (p & 0xFF) < 0x80; });
        EXPECT_GT(inked, 500) << "the short field should show its text";
        EXPECT_TRUE(shown == expected) << "the long field shows other pixels than the short one";
        longField->removeFromSuperview();
        shortField->removeFromSuperview();
    }
}

} // namespace
} // namespace ui
