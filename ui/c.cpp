/*
 * Implements c's shared values. The key window is fetched lazily and cached, and the five fonts
 * are sized from the window's short side on first use and cached beside it. Both live in one
 * process-wide record behind one mutex, and resetForTesting clears them together. colorFromHex
 * checks its text, then turns three digit pairs into channels through hexToInt. isRefreshIdle and
 * valueAtKeyPath keep no state.
 */
#include "ui/c.h"

#include "platform/core/Log.h"
#include "platform/core/TextConversions.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <mutex>

namespace kit {
namespace {

// The values made on first use. A mutex rather than one-time flags, so that a test can start
// again from a new window.
struct Shared {
    // The one lock for the window and every font slot; it is not recursive, so no code may call
    // window() while holding it.
    std::mutex mutex;
    std::shared_ptr<ui::Window> window;
    // Indexed by FontSlot, so the array must grow with that enum.
    std::optional<gfx::Font> fonts[5];
};

Shared& shared() {
    static Shared* s = new Shared; // kept for the life of the process, like the window it holds
    return *s;
}

enum FontSlot { bold48, bold44, regular44, regular40, regular36 };

gfx::Font font(FontSlot slot, double designSize, gfx::Font::Weight weight) {
    {
        std::lock_guard lock(shared().mutex);
        if (auto& f = shared().fonts[slot]) return *f;
    }
    // Read outside the lock: shortSide() takes it too.
    double size = designSize * c::shortSide() / 1080;
    // Checks the slot again: another thread may have filled it between the two locks, and the
    // first stored font wins so every caller gets the same one.
    std::lock_guard lock(shared().mutex);
    auto& f = shared().fonts[slot];
    // For example, 44 design pixels on a window whose short side is 375 points gives 44 * 375 /
    // 1080, about 15.28 points.
    if (!f) f = gfx::Font{gfx::Font::systemFont(size).family, size, weight};
    return *f;
}

bool isHexDigit(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

bool isBusy(std::optional<refresh::RefreshComponentState> state) {
    return state && *state != refresh::RefreshComponentState::Idle && *state != refresh::RefreshComponentState::NoMoreData;
}

} // namespace

std::shared_ptr<ui::Window> c::window() {
    std::lock_guard lock(shared().mutex);
    // Only a window that exists is kept: asked before launch made one, the next use tries again.
    if (!shared().window) shared().window = ui::Application::shared().keyWindow();
    return shared().window;
}

double c::shortSide() {
    auto w = window();
    if (!w) return 0;
    auto size = w->frame().size;
    return size.height < size.width ? size.height : size.width;
}

double c::longSide() {
    auto w = window();
    if (!w) return 0;
    auto size = w->frame().size;
    return size.height < size.width ? size.width : size.height;
}

gfx::Font c::fontBold48() { return font(bold48, 48, gfx::Font::Weight::bold); }
gfx::Font c::fontBold44() { return font(bold44, 44, gfx::Font::Weight::bold); }
gfx::Font c::font44() { return font(regular44, 44, gfx::Font::Weight::regular); }
gfx::Font c::font40() { return font(regular40, 40, gfx::Font::Weight::regular); }
gfx::Font c::font36() { return font(regular36, 36, gfx::Font::Weight::regular); }

std::int64_t c::hexToInt(std::string_view text) {
    // Unsigned arithmetic: a long text wraps around instead of overflowing.
    std::uint64_t value = 0;
    for (char ch : text) {
        auto byte = static_cast<unsigned char>(ch);
        if (byte >= 'a' && byte <= 'z') byte = static_cast<unsigned char>(byte - 'a' + 'A');
        // 'f' becomes 'F' (70), and 70 - 55 gives 15; so "FF" gives 15 * 16 + 15 = 255.
        value = value * 16 + static_cast<std::uint64_t>(static_cast<std::int64_t>(byte >= 65 ? byte - 55 : byte - 48));
    }
    return static_cast<std::int64_t>(value);
}

gfx::Color c::colorFromHex(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    // "#13B5B1" passes once its "#" is stripped; "13B5B", "13B5B1A" or "GGGGGG" log and give the
    // fallback.
    if (digits.size() != 6 || !std::all_of(digits.begin(), digits.end(), isHexDigit)) {
        core::log("Colour text \"" + core::logValue(text) + "\" is not six hexadecimal digits; using the fallback colour");
        return fallbackColor();
    }
    // Dividing each pair by 255 maps 00 to 0 and FF to 1; alpha is always 1.
    auto part = [&](size_t at) { return static_cast<double>(hexToInt(digits.substr(at, 2))) / 255.0; };
    return {part(0), part(2), part(4), 1};
}

bool c::isRefreshIdle(const RefreshStates* scrollView) {
    if (!scrollView) return true;
    // Either control being busy makes the answer false; a missing control counts as not busy.
    if (isBusy(scrollView->footer)) return false;
    return !isBusy(scrollView->header);
}

std::optional<core::Value> c::valueAtKeyPath(const core::Dictionary& dictionary, const std::vector<std::string>& keys) {
    core::Value current(dictionary);
    for (const auto& key : keys) {
        // current is only ever assigned a dictionary, so it always holds one here.
        const core::Value* found = current.dictionary()->find(key);
        if (!found) return std::nullopt;
        if (found->isDictionary()) {
            current = *found;
            continue;
        }
        if (found->isNumber() || found->isBool()) return core::Value(core::description(*found));
        return *found;
    }
    // Reached when the last key names a dictionary, or when the path is empty.
    return current;
}

void c::resetForTesting() {
    // The next window() call fetches the key window again, and each font is sized afresh on its
    // next use.
    std::lock_guard lock(shared().mutex);
    shared().window.reset();
    for (auto& f : shared().fonts) f.reset();
}

} // namespace kit
