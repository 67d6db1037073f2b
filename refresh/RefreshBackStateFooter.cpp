/*
 * Gives the pull-up footer one title for each of Idle, Pulling, Refreshing and NoMoreData, with a
 * title label filling the footer. The label's text is set on each real state change; setting the
 * state the footer already has returns early and leaves the text alone.
 */
#include "refresh/RefreshBackStateFooter.h"

#include "refresh/RefreshBundle.h"
#include "refresh/RefreshConst.h"
#include "refresh/RefreshLabel.h"
#include "refresh/RefreshSubview.h"

namespace refresh {

void RefreshBackStateFooter::prepare() {
    RefreshBackFooter::prepare();
    prepareTitles({{RefreshComponentState::Idle, kRefreshBackFooterIdleText},
                   {RefreshComponentState::Pulling, kRefreshBackFooterPullingText},
                   {RefreshComponentState::Refreshing, kRefreshBackFooterRefreshingText},
                   {RefreshComponentState::NoMoreData, kRefreshBackFooterNoMoreDataText}});
}

void RefreshBackStateFooter::placeSubviews() {
    RefreshBackFooter::placeSubviews();
    stateLabel()->setFrame(bounds());
}

void RefreshBackStateFooter::setState(RefreshComponentState state) {
    if (state == this->state()) return;
    RefreshBackFooter::setState(state);
    stateLabel()->setText(stateTitles().titleFor(state));
}

} // namespace refresh
