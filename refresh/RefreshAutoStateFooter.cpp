/*
 * Gives the automatic footer its per-state titles and makes its title label tappable, so a tap
 * while idle starts loading. The label fills the footer. Each real state change sets its text,
 * which is blank while refreshing if the refreshing title is hidden.
 */
#include "refresh/RefreshAutoStateFooter.h"

#include "platform/ui/TapGestureRecognizer.h"
#include "refresh/RefreshBundle.h"
#include "refresh/RefreshConst.h"
#include "refresh/RefreshLabel.h"
#include "refresh/RefreshSubview.h"

namespace refresh {

void RefreshAutoStateFooter::prepare() {
    RefreshAutoFooter::prepare();
    prepareTitles({{RefreshComponentState::Idle, kRefreshAutoFooterIdleText},
                   {RefreshComponentState::Refreshing, kRefreshAutoFooterRefreshingText},
                   {RefreshComponentState::NoMoreData, kRefreshAutoFooterNoMoreDataText}});
    auto label = stateLabel();
    label->setUserInteractionEnabled(true);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The label's recognizer holds the footer only weakly, so the recognizer does not keep the
    // footer alive, and a tap arriving after the footer is gone does nothing.
    std::weak_ptr<RefreshAutoStateFooter> weak = std::static_pointer_cast<RefreshAutoStateFooter>(shared_from_this());
    tap->addAction([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->stateLabelClick();
    });
    label->addGestureRecognizer(tap);
}

void RefreshAutoStateFooter::stateLabelClick() {
    // Taps in any other state, such as NoMoreData or while already loading, are ignored.
    if (state() == RefreshComponentState::Idle) beginRefreshing();
}

void RefreshAutoStateFooter::placeSubviews() {
    RefreshAutoFooter::placeSubviews();
    stateLabel()->setFrame(bounds());
}

void RefreshAutoStateFooter::setState(RefreshComponentState state) {
    if (state == this->state()) return;
    RefreshAutoFooter::setState(state);
    // The flag is read on each entry to Refreshing, so changing it takes effect the next time
    // loading starts.
    if (state == RefreshComponentState::Refreshing && refreshingTitleHidden_) stateLabel()->setText("");
    else stateLabel()->setText(stateTitles().titleFor(state));
}

} // namespace refresh
