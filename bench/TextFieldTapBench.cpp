// A tap that places the caret in a text field holding 10,000 or 100,000 characters (mixed
// Chinese, Latin and digits), against raw Pango laying the same text out once in the field's font
// in the same run. Each tap follows a new text, so the field lays its line out again: the pair
// shows that a tap costs about one layout of the text, whatever its length (the goal is at most
// two).

#include "platform/gfx/PangoFonts.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const gfx::Font kFont = gfx::Font::systemFont(17);

// `count` characters of a chat answer pasted over and over, ending in `last`.
std::string pastedText(std::size_t count, const char* last) {
    const char* pieces[] = {"你", "好", "我", "们", "今", "天", "一", "起", "去", "喝", "咖", "啡", "，", "。",
                            "O", "K", " ", "c", "o", "f", "f", "e", "e", "2", "0", "?"};
    std::string text;
    unsigned state = 12345;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        state = state * 1103515245u + 12345u;
        text += pieces[(state >> 8) % (sizeof pieces / sizeof *pieces)];
    }
    return text + last;
}

void TextFieldTap(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    // Two texts that differ in their last character, set in turn, so that no layout is reused.
    const std::string texts[] = {pastedText(count, "甲"), pastedText(count, "乙")};
    ui::Screen::main().setProfile(ui::DeviceProfile::phone());
    auto window = core::make<ui::Window>();
    ui::HeadlessHost host(window);
    window->makeKeyAndVisible();
    auto field = core::make<ui::TextField>(gfx::Rect{20, 100, 300, 40});
    field->setFont(kFont);
    window->addSubview(field);
    field->setText(texts[0]);
    field->becomeFirstResponder();
    std::size_t turn = 0, caret = 0;
    for (auto _ : state) {
        field->setText(texts[++turn % 2]);
        host.tap({170, 120});
        caret = field->caret();
    }
    benchmark::DoNotOptimize(caret);
    field->resignFirstResponder(true);
}

void RawPangoLayoutOfTheText(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string texts[] = {pastedText(count, "甲"), pastedText(count, "乙")};
    PangoFontDescription* desc = gfx::newPangoFontDescription(kFont);
    std::size_t turn = 0;
    for (auto _ : state) {
        const std::string& text = texts[++turn % 2];
        PangoLayout* layout = pango_layout_new(gfx::sharedPangoContext());
        pango_layout_set_font_description(layout, desc);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        benchmark::DoNotOptimize(logical.width);
        g_object_unref(layout);
    }
    pango_font_description_free(desc);
}

} // namespace

BENCHMARK(RawPangoLayoutOfTheText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(TextFieldTap)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
