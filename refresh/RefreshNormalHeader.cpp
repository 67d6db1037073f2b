/*
 * Places the arrow and spinner by the wider of the visible state and last-updated texts, or with
 * no width when the state label is hidden, and passes each real state change, with the upright and
 * turned-over arrow transforms, to the arrow-spinner logic.
 */
#include "refresh/RefreshNormalHeader.h"

#include "refresh/RefreshLabel.h"

#include <algorithm>

namespace refresh {

void RefreshNormalHeader::placeSubviews() {
    RefreshStateHeader::placeSubviews();
    std::optional<double> titleWidth;
    if (auto state = stateLabel(); !state->isHidden()) {
        double stateWidth = RefreshLabel::rf_textWith(*state);
        auto last = lastUpdatedTimeLabel();
        double timeWidth = last->isHidden() ? 0 : RefreshLabel::rf_textWith(*last);
        titleWidth = std::max(stateWidth, timeWidth);
    }
    placeArrowSpinner(titleWidth);
}

void RefreshNormalHeader::setState(RefreshComponentState state) {
    // Read before the base setter replaces it, so the arrow logic is told which transition
    // happened.
    RefreshComponentState old = this->state();
    if (state == old) return;
    RefreshStateHeader::setState(state);
    showArrowSpinnerFor(old, state, gfx::AffineTransform::identity(), gfx::AffineTransform::rotation(kRefreshArrowTurnedOver));
}

} // namespace refresh
