/*
 * Ties the header's image view to its state. pullingPercent picks the Idle image while at rest,
 * Pulling and Refreshing play their sequences, and a return to Idle stops playback. The images sit
 * left of the wider of the two labels, or centred when both labels are hidden.
 */
#include "refresh/RefreshGifHeader.h"

#include "refresh/RefreshLabel.h"

#include <algorithm>

namespace refresh {

void RefreshGifHeader::setPullingPercent(double pullingPercent) {
    RefreshStateHeader::setPullingPercent(pullingPercent);
    showPullingPercent(pullingPercent);
}

void RefreshGifHeader::placeSubviews() {
    RefreshStateHeader::placeSubviews();
    placeGifView([&]() -> std::optional<double> {
        auto state = stateLabel();
        auto last = lastUpdatedTimeLabel();
        if (state->isHidden() && last->isHidden()) return std::nullopt;
        double stateWidth = RefreshLabel::rf_textWith(*state);
        // A hidden time label counts as zero width. The state label is measured even when hidden,
        // as long as the time label shows.
        double timeWidth = last->isHidden() ? 0 : RefreshLabel::rf_textWith(*last);
        return std::max(stateWidth, timeWidth);
    });
}

void RefreshGifHeader::setState(RefreshComponentState state) {
    if (state == this->state()) return;
    RefreshStateHeader::setState(state);
    if (state == RefreshComponentState::Pulling || state == RefreshComponentState::Refreshing) {
        // Plays the state's sequence on the image view; what happens when no images were set for
        // the state is left to RefreshStateImages.
        stateImages().play(*gifView(), state);
    } else if (state == RefreshComponentState::Idle) {
        gifView()->stopAnimating();
    }
}

} // namespace refresh
