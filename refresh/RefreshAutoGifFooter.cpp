/*
 * Shows the image view beside the automatic footer's title only while loading. Refreshing plays
 * that state's images if any were set, and Idle and NoMoreData stop and hide it. When the
 * refreshing title is hidden, the images are centred in the footer.
 */
#include "refresh/RefreshAutoGifFooter.h"

#include "refresh/RefreshLabel.h"

namespace refresh {

void RefreshAutoGifFooter::placeSubviews() {
    RefreshAutoStateFooter::placeSubviews();
    placeGifView([&]() -> std::optional<double> {
        if (isRefreshingTitleHidden()) return std::nullopt;
        return RefreshLabel::rf_textWith(*stateLabel());
    });
}

void RefreshAutoGifFooter::setState(RefreshComponentState state) {
    // Setting the current state again returns before the base class runs, so a playing sequence is
    // not restarted.
    if (state == this->state()) return;
    RefreshAutoStateFooter::setState(state);
    auto view = gifView();
    if (state == RefreshComponentState::Refreshing) {
        // With no images set for Refreshing, the view keeps the hidden state left by the last Idle
        // or NoMoreData.
        if (stateImages().imagesFor(state).empty()) return;
        view->setHidden(false);
        stateImages().play(*view, state);
    } else if (state == RefreshComponentState::Idle || state == RefreshComponentState::NoMoreData) {
        view->stopAnimating();
        view->setHidden(true);
    }
}

} // namespace refresh
