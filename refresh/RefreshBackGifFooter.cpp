/*
 * Drives the pull-up footer's image view. At rest the image follows pullingPercent, and Pulling
 * and Refreshing play their sequences when images were set. Idle shows the view again and
 * NoMoreData hides it. The images are centred when the title label is hidden, and otherwise sit
 * left of the title.
 */
#include "refresh/RefreshBackGifFooter.h"

#include "refresh/RefreshLabel.h"

namespace refresh {

void RefreshBackGifFooter::setPullingPercent(double pullingPercent) {
    RefreshBackStateFooter::setPullingPercent(pullingPercent);
    // The base class runs first. The image is only changed while the state is Idle.
    showPullingPercent(pullingPercent);
}

void RefreshBackGifFooter::placeSubviews() {
    RefreshBackStateFooter::placeSubviews();
    placeGifView([&]() -> std::optional<double> {
        auto state = stateLabel();
        if (state->isHidden()) return std::nullopt;
        return RefreshLabel::rf_textWith(*state);
    });
}

void RefreshBackGifFooter::setState(RefreshComponentState state) {
    if (state == this->state()) return;
    RefreshBackStateFooter::setState(state);
    auto view = gifView();
    if (state == RefreshComponentState::Pulling || state == RefreshComponentState::Refreshing) {
        // With no images for this state, the view keeps whatever it last showed.
        if (stateImages().imagesFor(state).empty()) return;
        view->setHidden(false);
        stateImages().play(*view, state);
    } else if (state == RefreshComponentState::Idle) {
        view->setHidden(false);
    } else if (state == RefreshComponentState::NoMoreData) {
        view->setHidden(true);
    }
}

} // namespace refresh
