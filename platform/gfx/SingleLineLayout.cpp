#include "platform/gfx/SingleLineLayout.h"

#include "platform/core/Utf16.h"
#include "platform/gfx/CairoContext.h"
#include "platform/gfx/PangoFonts.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace gfx {
namespace {

// The characters of a piece: few enough that a piece of the widest glyphs (taken as four ems)
// stays below Pango's 32-bit limit at the font's size.
std::size_t linePieceCharacters(const Font& font) {
    const double widest = std::fmax(font.pointSize, 0.01) * PANGO_SCALE * 4;
    return static_cast<std::size_t>(std::fmax(std::floor(INT_MAX / widest), 64.0));
}

// The characters around a cut that are read for cursor boundaries. Grapheme rules look at a few
// characters on either side; a window of this size settles them.
constexpr std::size_t kLineCutWindow = 64;

const char* charsForward(const char* p, const char* end, std::size_t count) {
    for (std::size_t i = 0; i < count && p < end; ++i) p = g_utf8_next_char(p);
    return std::min(p, end);
}

const char* charsBack(const char* p, const char* begin, std::size_t count) {
    for (std::size_t i = 0; i < count && p > begin; ++i) p = g_utf8_prev_char(p);
    return p;
}

// Where a window read for cursor boundaries starts, moved back by one character where needed so
// that it does not split a flag. Pango pairs regional indicators into flags counting from the
// start of their run, and would count from the window's start instead: the window must start
// after an even number of the run's indicators. `from` is a cursor position of the whole text,
// so an even number of them lie before it; counting back to it is enough.
const char* windowStartBetweenFlags(const char* windowStart, const char* from) {
    std::size_t indicators = 0;
    for (const char* p = windowStart; p > from; ++indicators) {
        p = g_utf8_prev_char(p);
        if (g_unichar_break_type(g_utf8_get_char(p)) != G_UNICODE_BREAK_REGIONAL_INDICATOR) break;
    }
    return indicators % 2 ? g_utf8_prev_char(windowStart) : windowStart;
}

// A cursor boundary of `text` after `from` (itself one) and near `target` (at or before it when
// one is close), or the text's end. Read from Pango's cursor positions in a window around the
// target.
std::size_t lineCutNear(std::string_view text, std::size_t from, std::size_t target) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const char* at = begin + target;
    while (at < end) {
        const char* windowStart = windowStartBetweenFlags(
            std::max(charsBack(at, begin, kLineCutWindow), charsForward(begin + from, end, 1)), begin + from);
        const char* windowEnd = charsForward(at, end, kLineCutWindow);
        const int chars = static_cast<int>(g_utf8_strlen(windowStart, windowEnd - windowStart));
        std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
        pango_get_log_attrs(windowStart, static_cast<int>(windowEnd - windowStart), -1, pango_language_get_default(),
                            attrs.data(), chars + 1);
        // The window's own edges always count as boundaries; only the inside tells.
        const char* best = nullptr;
        const char* p = g_utf8_next_char(windowStart);
        for (int i = 1; i < chars && p < windowEnd; ++i, p = g_utf8_next_char(p)) {
            if (!attrs[static_cast<std::size_t>(i)].is_cursor_position) continue;
            if (p <= at || !best) best = p;
            if (p > at) break;
        }
        if (best) return static_cast<std::size_t>(best - begin);
        at = windowEnd;  // one long cluster: look further on
    }
    return text.size();
}

} // namespace

struct SingleLineLayout::Impl {
    std::string text;
    Font font;
    struct Piece {
        PangoLayout* layout = nullptr;
        std::size_t byteStart = 0, byteEnd = 0;
        std::size_t utf16Start = 0;
        double x = 0, width = 0;
    };
    std::vector<Piece> pieces;
    double width = 0;
    std::optional<CursorPositions> positions;

    void addPiece(std::size_t from, std::size_t to, std::size_t utf16Start) {
        Piece piece{pango_layout_new(sharedPangoContext()), from, to, utf16Start, width, 0};
        PangoFontDescription* d = newPangoFontDescription(font);
        pango_layout_set_font_description(piece.layout, d);
        pango_font_description_free(d);
        pango_layout_set_single_paragraph_mode(piece.layout, TRUE);
        pango_layout_set_text(piece.layout, text.data() + from, static_cast<int>(to - from));
        PangoRectangle logical;
        pango_layout_get_extents(piece.layout, nullptr, &logical);
        piece.width = logical.width / double(PANGO_SCALE);
        width += piece.width;
        pieces.push_back(piece);
    }

    std::string_view pieceText(const Piece& piece) const {
        return std::string_view(text).substr(piece.byteStart, piece.byteEnd - piece.byteStart);
    }

    // The piece that holds a UTF-16 offset; a piece's end belongs to the next piece.
    const Piece& pieceAtOffset(std::size_t utf16) const {
        auto it = std::upper_bound(pieces.begin(), pieces.end(), utf16,
                                   [](std::size_t u, const Piece& p) { return u < p.utf16Start; });
        return it == pieces.begin() ? pieces.front() : *std::prev(it);
    }

    const Piece& pieceAtX(double x) const {
        auto it = std::upper_bound(pieces.begin(), pieces.end(), x, [](double v, const Piece& p) { return v < p.x; });
        return it == pieces.begin() ? pieces.front() : *std::prev(it);
    }
};

SingleLineLayout::SingleLineLayout(std::string_view utf8, const Font& font) : impl_(std::make_unique<Impl>()) {
    impl_->text = g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)
                      ? std::string(utf8)
                      : core::utf16::toUtf8(core::utf16::fromUtf8(utf8));
    impl_->font = font;
    const std::string_view text = impl_->text;
    const std::size_t count = linePieceCharacters(font);
    std::size_t from = 0, utf16 = 0;
    do {
        const std::size_t target = static_cast<std::size_t>(charsForward(text.data() + from, text.data() + text.size(), count) - text.data());
        const std::size_t to = target >= text.size() ? text.size() : lineCutNear(text, from, target);
        impl_->addPiece(from, to, utf16);
        utf16 += core::utf16::length(text.substr(from, to - from));
        from = to;
    } while (from < text.size());
}

SingleLineLayout::~SingleLineLayout() {
    if (!impl_) return;
    for (auto& piece : impl_->pieces) g_object_unref(piece.layout);
}
SingleLineLayout::SingleLineLayout(SingleLineLayout&&) noexcept = default;
SingleLineLayout& SingleLineLayout::operator=(SingleLineLayout&&) noexcept = default;

const std::string& SingleLineLayout::text() const { return impl_->text; }
const Font& SingleLineLayout::font() const { return impl_->font; }
double SingleLineLayout::width() const { return impl_->width; }

double SingleLineLayout::caretX(std::size_t utf16Offset) const {
    const auto& piece = impl_->pieceAtOffset(utf16Offset);
    const std::size_t byte = core::utf16::utf8Offset(impl_->pieceText(piece), utf16Offset - piece.utf16Start);
    PangoRectangle strong;
    pango_layout_get_cursor_pos(piece.layout, static_cast<int>(byte), &strong, nullptr);
    return piece.x + strong.x / double(PANGO_SCALE);
}

std::size_t SingleLineLayout::offsetAt(double x) const {
    const auto& piece = impl_->pieceAtX(x);
    const std::string_view text = impl_->pieceText(piece);
    if (text.empty()) return piece.utf16Start;
    // Pango finds the character under x (clamping a point beside the line to its nearer end).
    const int px = static_cast<int>(std::lround(std::clamp(x - piece.x, -1.0, piece.width + 1) * PANGO_SCALE));
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(piece.layout, px, 0, &index, &trailing);
    // Its cluster: from the caret boundary at or before the character to the next one.
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(piece.layout, &count);
    long start = g_utf8_pointer_to_offset(text.data(), text.data() + index), end = start + 1;
    while (start > 0 && !attrs[start].is_cursor_position) --start;
    while (end < count - 1 && !attrs[end].is_cursor_position) ++end;
    const int startByte = static_cast<int>(g_utf8_offset_to_pointer(text.data(), start) - text.data());
    const int endByte = static_cast<int>(g_utf8_offset_to_pointer(text.data(), end) - text.data());
    // Pango weighs the two edges of the character under x, which for a cluster of several
    // glyphs (an emoji sequence drawn as boxes) need not be the cluster's nearer edge; the
    // cluster's whole extent decides here.
    int* ranges = nullptr;
    int rangeCount = 0;
    pango_layout_line_get_x_ranges(pango_layout_get_line_readonly(piece.layout, 0), startByte, endByte, &ranges, &rangeCount);
    int lo = px, hi = px;
    for (int i = 0; i < rangeCount; ++i) {
        lo = i == 0 ? ranges[0] : std::min(lo, ranges[2 * i]);
        hi = i == 0 ? ranges[1] : std::max(hi, ranges[2 * i + 1]);
    }
    g_free(ranges);
    PangoRectangle pos;
    pango_layout_index_to_pos(piece.layout, startByte, &pos);
    const bool rightToLeft = pos.width < 0;
    const int leading = rightToLeft ? hi : lo, trailingEdge = rightToLeft ? lo : hi;
    const int byte = std::abs(px - trailingEdge) < std::abs(px - leading) ? endByte : startByte;
    return piece.utf16Start + core::utf16::utf16Offset(text, static_cast<std::size_t>(byte));
}

const CursorPositions& SingleLineLayout::cursorPositions() const {
    if (!impl_->positions) {
        CursorPositions& positions = impl_->positions.emplace();
        for (const auto& piece : impl_->pieces) {
            int count = 0;
            const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(piece.layout, &count);
            positions.appendPiece(impl_->pieceText(piece), attrs);
        }
    }
    return *impl_->positions;
}

void SingleLineLayout::draw(Context& context, Point origin, const Color& color, double fromX, double toX) const {
    cairo_t* cr = nativeCairo(context);
    cairo_save(cr);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * context.alpha());
    // Ink may overhang a glyph's advance; glyphs this close to the span are drawn as well.
    const double reach = std::fmax(impl_->font.pointSize, 1);
    for (const auto& piece : impl_->pieces) {
        if (piece.x + piece.width < fromX - reach || piece.x > toX + reach) continue;
        const int lo = static_cast<int>(std::floor((fromX - reach - piece.x) * PANGO_SCALE));
        const int hi = static_cast<int>(std::ceil((toX + reach - piece.x) * PANGO_SCALE));
        PangoLayoutIter* it = pango_layout_get_iter(piece.layout);
        const double baseline = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE);
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
            if (!run) continue;
            PangoRectangle logical;
            pango_layout_iter_get_run_extents(it, nullptr, &logical);
            if (logical.x + logical.width < lo || logical.x > hi) continue;
            // The run's glyphs are in visual order; keep those whose advance reaches [lo, hi].
            const PangoGlyphString* glyphs = run->glyphs;
            int x = logical.x, first = -1, last = -1, firstX = 0;
            for (int i = 0; i < glyphs->num_glyphs; ++i) {
                const int w = glyphs->glyphs[i].geometry.width;
                if (x + w >= lo && x <= hi) {
                    if (first < 0) {
                        first = i;
                        firstX = x;
                    }
                    last = i;
                }
                x += w;
            }
            if (first < 0) continue;
            PangoGlyphString* part = pango_glyph_string_new();
            pango_glyph_string_set_size(part, last - first + 1);
            std::memcpy(part->glyphs, glyphs->glyphs + first, sizeof(PangoGlyphInfo) * static_cast<std::size_t>(part->num_glyphs));
            std::memcpy(part->log_clusters, glyphs->log_clusters + first, sizeof(int) * static_cast<std::size_t>(part->num_glyphs));
            cairo_move_to(cr, origin.x + piece.x + firstX / double(PANGO_SCALE), origin.y + baseline);
            pango_cairo_show_glyph_string(cr, run->item->analysis.font, part);
            pango_glyph_string_free(part);
        } while (pango_layout_iter_next_run(it));
        pango_layout_iter_free(it);
    }
    cairo_restore(cr);
}

} // namespace gfx
