// One BackSpace and one Left arrow in a text field of 1 MB (a chat answer pasted over and over,
// ending in a thumb with its skin tone) and in one of an "e" with 10,000 combining accents,
// against raw Pango laying the same text out once in the field's font and reading its
// log attributes, in the same run. Each key is followed by the caret's place, which lays out the
// new text as the window's next draw would; the text before the key was laid out before the
// timing, as the window drew it. The pairs show that a key costs about one layout of the text (the
// goal is at most 1.5), whatever the text's length or the cluster's.

#include "platform/gfx/PangoFonts.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const gfx::Font kFont = gfx::Font::systemFont(17);

// The texts by argument: 0 is the 1 MB answer, 1 the accented "e".
std::string keysText(std::int64_t which) {
    if (which == 1) {
        std::string text = "e";
        for (int i = 0; i < 10000; ++i) text += "\u0301";
        return text;
    }
    const char* pieces[] = {"你", "好", "我", "们", "今", "天", "一", "起", "去", "喝", "咖", "啡", "，", "。",
                            "O", "K", " ", "c", "o", "f", "f", "e", "e", "2", "0", "?"};
    std::string text;
    unsigned state = 12345;
    while (text.size() < (1u << 20)) {
        state = state * 1103515245u + 12345u;
        text += pieces[(state >> 8) % (sizeof pieces / sizeof *pieces)];
    }
    return text + "\U0001F44D\U0001F3FD";
}

// `key` presses one key on a field holding the text with its caret at the end.
template <typename Key>
void keyInTextField(benchmark::State& state, Key key) {
    const std::string text = keysText(state.range(0));
    ui::Screen::main().setProfile(ui::DeviceProfile::phone());
    auto window = core::make<ui::Window>();
    ui::HeadlessHost host(window);
    window->makeKeyAndVisible();
    auto field = core::make<ui::TextField>(gfx::Rect{20, 100, 300, 40});
    field->setFont(kFont);
    window->addSubview(field);
    field->becomeFirstResponder();
    double x = 0;
    for (auto _ : state) {
        state.PauseTiming();
        field->setText(text);
        x += field->caretRectInWindow().x();
        state.ResumeTiming();
        key();
        x += field->caretRectInWindow().x();
    }
    benchmark::DoNotOptimize(x);
    field->resignFirstResponder(true);
}

void TextFieldBackSpace(benchmark::State& state) {
    keyInTextField(state, [] { ui::Keyboard::shared().deleteBackward(); });
}

void TextFieldLeftArrow(benchmark::State& state) {
    keyInTextField(state, [] { ui::Keyboard::shared().handleKey(ui::EditingKey::left); });
}

void RawPangoLayoutAndLogAttrsOfTheText(benchmark::State& state) {
    const std::string text = keysText(state.range(0));
    PangoFontDescription* desc = gfx::newPangoFontDescription(kFont);
    for (auto _ : state) {
        PangoLayout* layout = pango_layout_new(gfx::sharedPangoContext());
        pango_layout_set_font_description(layout, desc);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        int count = 0;
        benchmark::DoNotOptimize(pango_layout_get_log_attrs_readonly(layout, &count));
        benchmark::DoNotOptimize(logical.width);
        g_object_unref(layout);
    }
    pango_font_description_free(desc);
}

} // namespace

BENCHMARK(RawPangoLayoutAndLogAttrsOfTheText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TextFieldBackSpace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TextFieldLeftArrow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
