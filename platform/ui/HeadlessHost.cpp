/*
 * Drives a window with no display. The constructor records the current thread as the main run
 * loop's and installs a virtual clock, which stays current until the destructor resets it to null.
 * Each input method hands one event to the window or to the shared Keyboard, then pumps the main
 * run loop, so work the event queued has run by the time the call returns. Snapshots also pump
 * first, then render the window into a bitmap at the screen's scale.
 */
#include "platform/ui/HeadlessHost.h"

#include "platform/core/Json.h"
#include "platform/core/Utf16.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

namespace ui {
namespace {

// Frames are converted into window points through the superview. The window itself has no
// superview, so its own frame is used. The recursion is depth-first, and leaf views get no
// "subviews" key.
core::Value dumpView(const View& v) {
    core::Dictionary d;
    d.set("class", std::string(v.className()));
    gfx::Rect f = v.superview() ? v.superview()->convertRect(v.frame(), nullptr) : v.frame();
    d.set("frame", core::Array{f.x(), f.y(), f.width(), f.height()});
    d.set("hidden", v.isHidden());
    d.set("alpha", v.alpha());
    if (auto text = v.dumpText()) d.set("text", *text);
    core::Array children;
    for (const auto& child : v.subviews()) children.push_back(dumpView(*child));
    if (!children.empty()) d.set("subviews", std::move(children));
    return d;
}

} // namespace

HeadlessHost::HeadlessHost(std::shared_ptr<Window> window)
    : window_(std::move(window)), clock_(std::make_shared<dispatch::VirtualClock>()) {
    dispatch::RunLoop::setMainThread();
    dispatch::Clock::setCurrent(clock_);
}

HeadlessHost::~HeadlessHost() {
    // This pumps while the virtual clock is still current, so work already queued runs against
    // test time before the clock is cleared.
    dispatch::RunLoop::main().pump();
    dispatch::Clock::setCurrent(nullptr);
}

void HeadlessHost::advance(double seconds) {
    clock_->advance(seconds);
    dispatch::RunLoop::main().pump();
}

std::shared_ptr<const gfx::Image> HeadlessHost::snapshot() {
    // Pumping first lets queued layout, animation and completion work apply before the render, so
    // the picture includes every change made before the call.
    dispatch::RunLoop::main().pump();
    gfx::BitmapContext ctx(window_->bounds().size, Screen::main().scale());
    window_->render(ctx);
    return ctx.makeImage();
}

core::Status HeadlessHost::writeSnapshot(const std::string& path) { return snapshot()->writePng(path); }

core::Value HeadlessHost::dumpTree() {
    // The keyboard view is moved to the last subview before layout, so it is dumped last, matching
    // how the window draws it on top.
    Keyboard::shared().keepOnTop(*window_);
    window_->layoutIfNeeded();
    return dumpView(*window_);
}

std::string HeadlessHost::dumpJson() {
    // If writing fails, the dump is the empty object "{}" rather than an error.
    return core::json::write(dumpTree(), core::json::PrettyPrinted | core::json::SortedKeys).valueOr("{}");
}

void HeadlessHost::touchDown(gfx::Point p, int id) { window_->sendTouch(TouchPhase::began, p, id); dispatch::RunLoop::main().pump(); }
void HeadlessHost::touchMove(gfx::Point p, int id) { window_->sendTouch(TouchPhase::moved, p, id); dispatch::RunLoop::main().pump(); }
void HeadlessHost::touchUp(gfx::Point p, int id) { window_->sendTouch(TouchPhase::ended, p, id); dispatch::RunLoop::main().pump(); }
void HeadlessHost::touchCancel(int id) { window_->sendTouch(TouchPhase::cancelled, {}, id); dispatch::RunLoop::main().pump(); }

// Down and up are 0.05 s apart in virtual time, and each step pumps the main queue.
void HeadlessHost::tap(gfx::Point p) {
    touchDown(p);
    advance(0.05);
    touchUp(p);
}

// Each step scrolls dx / steps after time advances. For example, dx = 100 over 5 steps gives five
// 20-point swipes. With steps <= 0 the loop never runs, so there is no division, but the swipe is
// still ended.
void HeadlessHost::touchpadSwipe(gfx::Point p, double dx, int steps, double stepSeconds) {
    for (int i = 1; i <= steps; ++i) {
        advance(stepSeconds);
        window_->scrollSwipe(p, dx / steps);
        dispatch::RunLoop::main().pump();
    }
    window_->endScrollSwipe();
    dispatch::RunLoop::main().pump();
}

// Move i lands at the fraction i / steps of the way. For example, from (0,0) to (100,0) in 5 steps
// gives moves at x = 20, 40, 60, 80 and 100, so the last move is exactly `to`. With steps = 0
// there is a down and then an up with no moves.
void HeadlessHost::drag(gfx::Point from, gfx::Point to, int steps, double stepSeconds) {
    touchDown(from);
    for (int i = 1; i <= steps; ++i) {
        advance(stepSeconds);
        touchMove(from + (to - from) * (static_cast<double>(i) / steps));
    }
    touchUp(to);
}

} // namespace ui

namespace ui {

// The main queue is pumped even when no target could scroll; the result only reports whether a
// target scrolled.
bool HeadlessHost::scrollWheel(gfx::Point p, gfx::Point delta) {
    auto target = ScrollView::wheelTargetAt(*window_, p, delta);
    bool scrolled = target && target->scrollByWheel(delta);
    dispatch::RunLoop::main().pump();
    return scrolled;
}

void HeadlessHost::typeText(const std::string& text) {
    Keyboard::shared().insertText(text);
    dispatch::RunLoop::main().pump();
}

void HeadlessHost::setMarkedText(const std::string& text) {
    // The caret is put at the end of the marked text, counted in UTF-16 units.
    Keyboard::shared().setMarkedText(text, core::utf16::length(text));
    dispatch::RunLoop::main().pump();
}

void HeadlessHost::pressKey(EditingKey key) {
    Keyboard::shared().handleKey(key);
    dispatch::RunLoop::main().pump();
}

void HeadlessHost::editCommand(std::string_view action) {
    Keyboard::shared().performEditAction(action);
    dispatch::RunLoop::main().pump();
}

} // namespace ui
