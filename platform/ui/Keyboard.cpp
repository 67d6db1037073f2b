/*
 * Tracks the typing focus through a weak pointer and keeps the keyboard's frame, view and
 * notifications in step with it. Focus changes and reloadInputViews go through update(), which
 * works out the end frame from the on-screen height plus the accessory's height. update() puts the
 * accessory into the keyboard view and adds that view to the focused view's window. Only when
 * visibility or the frame changes does it post, and it posts before animating. FocusChange objects
 * hold update() back until the last one ends. Every key, commit and edit command goes through a
 * check that drops input while a presented controller's view covers the focused view.
 */
#include "platform/ui/Keyboard.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/InputAccessory.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {
namespace {

// The [x, y, width, height] form that frameFromUserInfo reads back.
core::Value rectValue(const gfx::Rect& r) { return core::Array{r.x(), r.y(), r.width(), r.height()}; }

constexpr gfx::Color kKeysColor = gfx::Color::rgb(209, 212, 217);
constexpr gfx::Color kDarkKeysColor = gfx::Color::rgb(43, 43, 45);

// The strip that shows the keyboard: the accessory on top, the keys' panel below.
class KeyboardView : public View {
public:
    using View::View;
    std::optional<std::string> dumpText() const override { return std::string("keyboard"); }
};

// The accessory of the focused view: its own, else that of the nearest input around it that has
// one (a search bar's field takes the bar's).
std::shared_ptr<View> accessoryFor(const std::shared_ptr<View>& focused) {
    // Walks from the focused view up through its superviews, and the first host that has an
    // accessory wins. Returns null when none has one.
    for (auto v = focused; v; v = v->superview())
        if (auto* host = v->inputAccessoryHost(); host && host->inputAccessoryView())
            return host->inputAccessoryView();
    return nullptr;
}

// Whether `view` is the root view of a presented controller or holds one (a custom presentation
// puts the presented view in a container). The search stops at every controller's root view: a
// presented view is never inside another controller's view.
bool showsPresentation(const View& view) {
    // At a controller's root view the answer comes from that controller alone, without descending
    // further.
    if (ViewController* controller = view.owningViewControllerPointer();
        controller && controller->isViewLoaded() && controller->view().get() == &view)
        return controller->presentingViewController() != nullptr;
    const auto& children = view.subviews();
    return std::any_of(children.begin(), children.end(), [](const auto& child) { return showsPresentation(*child); });
}

// Whether a presented controller's view is drawn above `view`: it is a later sibling of the view
// or of one of its ancestors, or inside one.
bool coveredByPresentation(const View& view) {
    // At each level, siblings after `v` are drawn above it. A `v` not found among its parent's
    // subviews skips to the next level up.
    for (const View* v = &view; const View* parent = v->superviewPointer(); v = parent) {
        const auto& siblings = parent->subviews();
        auto at = std::find_if(siblings.begin(), siblings.end(), [v](const auto& s) { return s.get() == v; });
        if (at == siblings.end()) continue;
        if (std::any_of(at + 1, siblings.end(), [](const auto& later) { return showsPresentation(*later); })) return true;
    }
    return false;
}

} // namespace

Keyboard& Keyboard::shared() {
    // Created on first use and never destroyed before exit.
    static Keyboard keyboard;
    return keyboard;
}

TextInput* Keyboard::focusedInput() const {
    auto view = focused_.lock();
    return view ? dynamic_cast<TextInput*>(view.get()) : nullptr;
}

TextInput* Keyboard::inputTakingKeys() const {
    auto view = focused_.lock();
    auto* input = view ? dynamic_cast<TextInput*>(view.get()) : nullptr;
    // The focus itself is not cleared while covered, so keys reach this input again once the
    // presentation goes.
    return input && !coveredByPresentation(*view) ? input : nullptr;
}

gfx::Rect Keyboard::frame() const {
    // While hidden, this is a zero-height strip at the bottom edge. For example, a 390 x 844
    // screen gives {0, 844, 390, 0}.
    if (visible_) return frame_;
    gfx::Rect screen = Screen::main().bounds();
    return {0, screen.height(), screen.width(), 0};
}

void Keyboard::setSimulatesOnScreenKeyboard(bool simulates) {
    simulated_ = simulates;
    // Turning simulation off sets the height to 0, discarding any value set with setHeight.
    height_ = simulates ? onScreenHeight(Screen::main().idiom()) : 0;
    reloadInputViews();
}

Keyboard::FocusChange::FocusChange() { ++Keyboard::shared().holds_; }
Keyboard::FocusChange::~FocusChange() {
    auto& keyboard = Keyboard::shared();
    // With nested holds, only the last one to end runs update().
    if (--keyboard.holds_ == 0) keyboard.update();
}

void Keyboard::reloadInputViews() { update(); }

const std::shared_ptr<View>& Keyboard::keyboardView() {
    if (!keyboardView_) {
        // Created lazily at the current frame, which is the bottom strip when hidden.
        keyboardView_ = core::make<KeyboardView>(frame());
        keyboardView_->setBackgroundColor(kKeysColor);
    }
    return keyboardView_;
}

void Keyboard::keepOnTop(View& window) {
    if (!keyboardView_ || keyboardView_->superview().get() != &window) return;
    if (window.subviews().back() != keyboardView_) window.bringSubviewToFront(keyboardView_);
}

void Keyboard::update() {
    // Deferred while a FocusChange lives; its destructor calls this again.
    if (holds_ > 0) return;
    auto view = focused_.lock();
    bool show = view && dynamic_cast<TextInput*>(view.get());
    auto accessory = show ? accessoryFor(view) : nullptr;
    gfx::Rect screen = Screen::main().bounds();
    // For example, height 216 plus a 44-point accessory gives h = 260, so on an 844-point screen
    // the end frame starts at y = 584.
    double h = show ? height_ + (accessory ? accessory->frame().height() : 0) : 0;
    gfx::Rect end{0, screen.height() - h, screen.width(), h};
    // Hide-to-hide, or show at an equal frame, posts nothing. Even then the accessory and colour
    // below are still refreshed while shown.
    bool moves = show != visible_ || (show && end != frame_);
    if (show) {
        place(accessory);
        auto& kv = keyboardView();
        auto* host = view->inputAccessoryHost();
        kv->setBackgroundColor(host && host->keyboardAppearance() == KeyboardAppearance::dark ? kDarkKeysColor : kKeysColor);
        // Added at the current (old) frame, so the animation slides from there.
        if (auto window = view->window(); window && kv->superview() != window) {
            kv->setFrame(frame());
            window->addSubview(kv);
        }
    }
    if (!moves) return;
    // post() updates visible_ and frame_, so frame() in the animation already yields the new
    // frame: the bottom strip when hiding.
    post(show, end);
    auto kv = keyboardView();
    View::animate(kAnimationDuration, 0, animationBeginFromCurrentState, [&] { kv->setFrame(show ? end : frame()); },
                  [kv](bool) {
                      // Removal is checked when the animation ends, so a show that starts during a
                      // hide keeps the view.
                      if (!Keyboard::shared().visible_) kv->removeFromSuperview();
                  });
}

void Keyboard::place(const std::shared_ptr<View>& accessory) {
    auto& kv = keyboardView();
    auto old = accessory_.lock();
    // The old accessory is removed only if it still sits in the keyboard view.
    if (old && old != accessory && old->superview() == kv) old->removeFromSuperview();
    accessory_ = accessory;
    if (!accessory) return;
    double w = Screen::main().bounds().width();
    accessory->setFrame({0, 0, w, accessory->frame().height()});
    accessory->setAutoresizingMask(autoresizingFlexibleWidth);
    if (accessory->superview() != kv) kv->addSubview(accessory);
}

gfx::Rect Keyboard::frameFromUserInfo(const core::Dictionary& userInfo, const char* key) {
    const core::Value* v = userInfo.find(key);
    // A missing key, a non-array or a wrong count gives an empty rect.
    if (!v || !v->isArray() || v->asArray().size() != 4) return {};
    const auto& a = v->asArray();
    return {a[0].asDouble(), a[1].asDouble(), a[2].asDouble(), a[3].asDouble()};
}

void Keyboard::setFirstResponder(const std::shared_ptr<View>& view) {
    auto old = focused_.lock();
    // Re-focusing the same view does nothing and does not notify the host.
    if (old == view) return;
    focused_ = view;
    if (hostObserver_) hostObserver_(view.get());
    // Only text inputs bring the keyboard (a selection that takes the focus for its menu does not).
    update();
}

bool Keyboard::takeFocusFrom(const std::shared_ptr<View>& view) {
    auto previous = focused_.lock();
    auto* other = focusedInput();
    if (!other || previous == view) return true;
    // The focus moves before the old input is asked to resign, so no hide is posted in between. If
    // the input refuses, the focus is restored.
    setFirstResponder(view);
    if (other->resignFirstResponder(false)) return true;
    setFirstResponder(previous);
    return false;
}

void Keyboard::resignFirstResponder(const View* view) {
    // Only the view that actually has the focus can clear it.
    if (focused_.lock().get() == view) setFirstResponder(nullptr);
}

void Keyboard::post(bool showing, const gfx::Rect& endFrame) {
    // The begin frame is read before visible_ and frame_ change, and the end frame after.
    gfx::Rect begin = frame();
    visible_ = showing;
    frame_ = endFrame;
    gfx::Rect end = frame();
    core::Dictionary info{
        {kFrameBeginUserInfoKey, rectValue(begin)},
        {kFrameEndUserInfoKey, rectValue(end)},
        {kAnimationDurationUserInfoKey, kAnimationDuration},
        {kAnimationCurveUserInfoKey, kAnimationCurve},
    };
    auto& center = core::NotificationCenter::defaultCenter();
    center.post(kWillChangeFrameNotification, nullptr, info);
    center.post(showing ? kWillShowNotification : kWillHideNotification, nullptr, info);
    center.post(kDidChangeFrameNotification, nullptr, info);
    center.post(showing ? kDidShowNotification : kDidHideNotification, nullptr, info);
}

void Keyboard::insertText(const std::string& text) {
    if (auto* input = inputTakingKeys()) input->insertText(text);
}

void Keyboard::deleteBackward() {
    if (auto* input = inputTakingKeys()) input->deleteBackward();
}

void Keyboard::setMarkedText(const std::string& text, std::size_t cursorUtf16) {
    if (auto* input = inputTakingKeys()) input->setMarkedText(text, cursorUtf16);
}

void Keyboard::unmarkText() {
    if (auto* input = inputTakingKeys()) input->unmarkText();
}

void Keyboard::handleKey(EditingKey key) {
    if (auto* input = inputTakingKeys()) input->handleKey(key);
}

bool Keyboard::performEditAction(std::string_view action) {
    auto view = firstResponder();
    // Any focused view may perform an action, not only text inputs.
    if (!view || coveredByPresentation(*view) || !view->canPerformAction(action)) return false;
    view->performAction(action);
    return true;
}

void Keyboard::caretDidMove() {
    // The edit menu is hidden without animation, and the host is told so it can move its input
    // method.
    MenuController::shared().setMenuVisible(false, false);
    if (hostObserver_) hostObserver_(focused_.lock().get());
}

} // namespace ui
