// The position adjustment: brings the focused input above the keyboard by scrolling its scroll
// views, raising the adjusted scroll view's bottom inset, insetting a tall text view and shifting
// the page's root view.
#include "keyboard/KBKeyboardManager.h"
#include "keyboard/KBLogText.h"

#include "keyboard/KBViewOptions.h"
#include "platform/ca/MediaTime.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"


namespace keyboard {
namespace {

double maxOf(double a, double b) { return b > a ? b : a; }
double minOf(double a, double b) { return b < a ? b : a; }

using logtext::number;
using logtext::text;

// The scroll view to adjust from `candidate` upward: the first that scrolls and is not told to
// stay out.
ui::ScrollView* adjustableScrollView(ui::View* candidate) {
    while (candidate) {
        auto* scroll = static_cast<ui::ScrollView*>(candidate);
        if (scroll->isScrollEnabled() && !shouldIgnoreScrollingAdjustment(*scroll)) return scroll;
        candidate = superviewOfClassTypePointer(*candidate, KBClass::of<ui::ScrollView>());
    }
    return nullptr;
}

std::shared_ptr<ui::ScrollView> held(ui::ScrollView* scroll) {
    return scroll ? std::static_pointer_cast<ui::ScrollView>(std::static_pointer_cast<ui::View>(scroll->shared_from_this())) : nullptr;
}

} // namespace

void KBKeyboardManager::applyRootViewOrigin(const std::shared_ptr<ui::ViewController>& controller, gfx::Point origin) {
    // A page already there (walking a form that its scroll view carries): the block would change
    // nothing, run no layout and write no line.
    const auto& page = controller->view();
    if (!layoutIfNeededOnUpdate && !enableDebugging && page->layer()->hasFrame({origin, page->frame().size})) return;
    animate([&] {
        const auto& view = controller->view();
        view->setFrame({origin, view->frame().size});
        if (layoutIfNeededOnUpdate) {
            view->setNeedsLayout();
            view->layoutIfNeeded();
        }
        if (enableDebugging) log("Set " + logDescription(*controller) + " origin to : " + text(origin));
    });
}

// The working values of one run. `move` is how far the input must still rise: positive while the
// keyboard hides it or comes too close, negative when there is room to spare.
struct KBKeyboardManager::AdjustRun {
    std::shared_ptr<ui::View> input;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Window> window;
    gfx::Rect inWindow;       // the input's frame in the window
    gfx::Rect inRoot;         // the input's frame in the root view's superview
    gfx::Point rootOrigin;
    double distance = 0;      // between the input and the keyboard
    double H = 0;             // the keyboard's height plus the distance
    double topGuide = 0;
    double bottomGuide = 0;
    double windowHeight = 0;
    double move = 0;
    bool isTextView = false;
};

void KBKeyboardManager::adjustPosition() {
    if (!hasPendingAdjustRequest_) return;
    AdjustRun run;
    if (!beginAdjustRun(run)) return;
    double start = startTime();
    logStarted("adjustPosition()");
    measureMove(run);
    changeAdjustedScrollView(adjustableScrollView(superviewOfClassTypePointer(*run.input, KBClass::of<ui::ScrollView>())));
    scrollTowardInput(run);
    raiseScrollViewBottomInset(run);
    insetTallTextView(run);
    moveRootView(run);
    logEnded("adjustPosition()", start);
}

bool KBKeyboardManager::beginAdjustRun(AdjustRun& run) {
    // The run takes references only to what outlives a call out of it (an animation block, a
    // scroll view's delegate): the input, its page, its window and the scroll view it moves. The
    // rest is read through plain pointers right where it is found.
    run.input = textFieldView();
    if (!run.input) return false;
    ui::ViewController* page = parentContainerViewControllerPointer(*run.input);
    if (!page) return false;
    run.window = run.input->window();  // the key window the manager would find first
    if (!run.window) run.window = currentKeyWindow();
    if (!run.window) return false;
    const ui::View* superview = run.input->superviewPointer();
    if (!superview) return false;
    run.root = std::static_pointer_cast<ui::ViewController>(page->shared_from_this());
    followFocusedPage(run.root);

    const ui::View* rootSuperview = run.root->view()->superviewPointer();
    run.inWindow = superview->convertRect(run.input->frame(), run.window.get());
    run.inRoot = rootSuperview ? superview->convertRect(run.input->frame(), rootSuperview) : run.inWindow;
    return true;
}

void KBKeyboardManager::followFocusedPage(const std::shared_ptr<ui::ViewController>& root) {
    // The focus may have moved to another page while the keyboard stayed: that page's origin is
    // saved now, after the page moved so far is put back; a run without a saved origin saves one.
    bool samePage = !rootViewController_.expired() && !rootViewController_.owner_before(root) && !root.owner_before(rootViewController_);
    if (!samePage) {
        if (!rootViewController_.expired()) restoreRootViewPosition();
        hasPendingAdjustRequest_ = true;
        topViewBeginOrigin_ = unsetOrigin;
    }
    if (topViewBeginOrigin_ == unsetOrigin) saveBeginOrigin();
}

void KBKeyboardManager::measureMove(AdjustRun& run) const {
    const auto& rootView = run.root->view();
    run.rootOrigin = rootView->frame().origin;

    // A search bar on the chain before a controller decides the distance.
    const ui::SearchBar* bar = enclosingSearchBarPointer(*run.input);
    run.distance = keyboard::keyboardDistanceFromTextField(bar ? static_cast<const ui::View&>(*bar) : *run.input);
    if (run.distance == keyboardDistanceUseDefault) run.distance = keyboardDistance_;

    run.H = kbSize_.height + run.distance;
    double navigationArea = ui::Application::shared().statusBarFrame().height();
    if (auto nav = run.root->navigationController()) navigationArea += nav->navigationBar()->barHeight();
    double bottomMargin = rootView->layoutMargins().bottom;
    run.topGuide = maxOf(navigationArea, bottomMargin) + 5.0;
    run.isTextView = core::isKindOf<ui::TextView>(*run.input);
    run.bottomGuide = run.isTextView ? 0 : bottomMargin;
    run.windowHeight = run.window->frame().height();

    run.move = minOf(run.inRoot.minY() - run.topGuide, run.inWindow.maxY() - (run.windowHeight - run.H) + run.bottomGuide);
    if (enableDebugging) log("Need to move: " + number(run.move));
}

void KBKeyboardManager::changeAdjustedScrollView(ui::ScrollView* found) {
    ui::ScrollView* last = lastScrollViewPointer();
    auto save = [&](ui::ScrollView* s, const char* what) {
        setLastScrollView(s);
        startingContentInsets_ = s->contentInset();
        startingScrollIndicatorInsets_ = s->scrollIndicatorInsets();
        startingContentOffset_ = s->contentOffset();
        if (enableDebugging) log(std::string(what) + logDescription(*s) + " contentInset : " + text(startingContentInsets_) + " and contentOffset : " +
            text(startingContentOffset_));
    };
    if (last && last != found) {
        auto restoring = held(last);
        auto kept = held(found);
        if (enableDebugging) log("Restoring " + logDescription(*restoring) + " contentInset to : " + text(startingContentInsets_) + " and contentOffset to : " +
            text(startingContentOffset_));
        auto insets = startingContentInsets_, indicators = startingScrollIndicatorInsets_;
        animate([&] {
            restoring->setContentInset(insets);
            restoring->setScrollIndicatorInsets(indicators);
        });
        if (shouldRestoreScrollViewContentOffset(*restoring)) restoring->setContentOffset(startingContentOffset_, true);
        if (!kept) {
            startingContentInsets_ = startingScrollIndicatorInsets_ = {};
            startingContentOffset_ = {};
            setLastScrollView(nullptr);
        } else {
            save(kept.get(), "Saving New ");
        }
    } else if (!last && found) {
        save(found, "Saving ");
    }
}

void KBKeyboardManager::scrollTowardInput(AdjustRun& run) {
    auto scrolling = held(lastScrollViewPointer());
    if (!scrolling) return;
    const ui::View* lastView = run.input.get();
    std::shared_ptr<ui::ScrollView> lastHeld;  // keeps the view whose frame the next round reads
    for (std::shared_ptr<ui::ScrollView> s = std::move(scrolling); s;) {
        double offsetY = s->contentOffset().y;
        bool goOn = run.move > 0 ? (-offsetY - s->contentInset().top) < run.move : offsetY > 0;
        if (!goOn) break;
        auto next = held(adjustableScrollView(superviewOfClassTypePointer(*s, KBClass::of<ui::ScrollView>())));
        if (const ui::View* lastSuper = lastView->superviewPointer()) {
            gfx::Rect inS = lastSuper->convertRect(lastView->frame(), s.get());
            double target = offsetY - minOf(offsetY, -run.move);
            target = minOf(target, inS.minY());
            if (run.isTextView && !next && target >= 0) {
                if (const ui::View* inputSuper = run.input->superviewPointer()) {
                    gfx::Rect r = inputSuper->convertRect(run.input->frame(), run.window.get());
                    double fix = r.minY() - run.topGuide;
                    target = minOf(target, offsetY + fix);
                    run.move = 0;
                } else {
                    run.move -= target - offsetY;
                }
            } else {
                run.move -= target - offsetY;
            }
            animate([&] {
                if (enableDebugging) log("Adjusting " + number(offsetY - target) + " to " + logDescription(*s) + " ContentOffset");
                if (enableDebugging) log("Remaining Move: " + number(run.move));
                s->setContentOffset({s->contentOffset().x, target}, false);
            });
        }
        lastView = s.get();
        lastHeld = std::move(s);
        s = std::move(next);
    }
}

void KBKeyboardManager::raiseScrollViewBottomInset(const AdjustRun& run) {
    // The adjusted scroll view's bottom inset reaches the keyboard's top.
    ui::ScrollView* scrolling = lastScrollViewPointer();
    if (!scrolling || !scrolling->superviewPointer()) return;
    gfx::Rect r = scrolling->superviewPointer()->convertRect(scrolling->frame(), run.window.get());
    double bottom = (run.H - run.distance) - (run.windowHeight - r.maxY());
    double newBottom = maxOf(startingContentInsets_.bottom, bottom);
    // Walking a form keeps the same inset from field to field: nothing to animate or lay out then.
    bool changed = scrolling->contentInset().bottom != newBottom || scrolling->scrollIndicatorInsets().bottom != newBottom;
    if (!changed && !enableDebugging) return;
    auto kept = held(scrolling);
    if (enableDebugging) log(logDescription(*kept) + " old ContentInset : " + text(kept->contentInset()));
    if (changed) animate([&] {
        auto insets = kept->contentInset();
        insets.bottom = newBottom;
        kept->setContentInset(insets);
        auto indicators = kept->scrollIndicatorInsets();
        indicators.bottom = newBottom;
        kept->setScrollIndicatorInsets(indicators);
    });
    if (enableDebugging) log(logDescription(*kept) + " new ContentInset : " + text(kept->contentInset()));
}

void KBKeyboardManager::insetTallTextView(const AdjustRun& run) {
    // A text view taller than the room above the keyboard is inset instead of pushed up.
    if (!run.isTextView) return;
    auto textView = std::static_pointer_cast<ui::TextView>(run.input);
    const ui::View* rootAbove = run.root->view()->superviewPointer();  // read again: the blocks before may have moved things
    gfx::Rect rootFrame = rootAbove ? rootAbove->convertRect(rootAbove->bounds(), run.window.get()) : run.window->frame();
    double keyboardTop = run.windowHeight - (run.H - run.distance);
    double covered = rootFrame.maxY() - keyboardTop;
    double visible = minOf(textView->frame().height(), rootFrame.height() - run.topGuide - covered);
    if (visible >= textView->frame().height() - textView->contentInset().bottom) return;
    animate([&] {
        if (enableDebugging) log(logDescription(*textView) + " Old UITextView.contentInset : " + text(textView->contentInset()));
        if (!isTextViewContentInsetChanged_) {
            startingTextViewContentInsets_ = textView->contentInset();
            startingTextViewScrollIndicatorInsets_ = textView->scrollIndicatorInsets();
        }
        auto insets = textView->contentInset();
        insets.bottom = textView->frame().height() - visible;
        textView->setContentInset(insets);
        textView->setScrollIndicatorInsets(insets);
        isTextViewContentInsetChanged_ = true;
    });
}

void KBKeyboardManager::moveRootView(const AdjustRun& run) {
    // The root view takes what is left: up by at most the keyboard's height, or down by at most
    // what it was raised.
    const gfx::Point rootOrigin = run.rootOrigin;
    if (run.move >= 0) {
        double y = maxOf(rootOrigin.y - run.move, minOf(0, -(run.H - run.distance)));
        log("Moving Upward");
        applyRootViewOrigin(run.root, {rootOrigin.x, y});
        movedDistance_ = topViewBeginOrigin_.y - y;
        return;
    }
    double disturb = rootOrigin.y - topViewBeginOrigin_.y;
    if (disturb > 0) return;
    double y = rootOrigin.y - maxOf(run.move, disturb);
    log("Moving Downward");
    applyRootViewOrigin(run.root, {rootOrigin.x, y});
    movedDistance_ = topViewBeginOrigin_.y - y;
}

} // namespace keyboard
