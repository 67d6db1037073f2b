/*
 * Places the arrow and spinner left of the pull-up footer's title, or centred when the title is
 * hidden. It turns the arrow per state: turned over at rest, and identity once letting go would
 * load. NoMoreData also hides the arrow and stops the spinner.
 */
#include "refresh/RefreshBackNormalFooter.h"

#include "refresh/RefreshLabel.h"

namespace refresh {

void RefreshBackNormalFooter::placeSubviews() {
    RefreshBackStateFooter::placeSubviews();
    auto state = stateLabel();
    placeArrowSpinner(state->isHidden() ? std::nullopt : std::optional(RefreshLabel::rf_textWith(*state)));
}

void RefreshBackNormalFooter::setState(RefreshComponentState state) {
    // The old state is read before the base setState replaces it, because showArrowSpinnerFor
    // needs the state being left to tell a finished refresh from a plain return to rest.
    RefreshComponentState old = this->state();
    if (state == old) return;
    RefreshBackStateFooter::setState(state);
    showArrowSpinnerFor(old, state, gfx::AffineTransform::rotation(kRefreshArrowTurnedOver), gfx::AffineTransform::identity());
    if (state == RefreshComponentState::NoMoreData) {
        arrowView()->setHidden(true);
        loadingView()->stopAnimating();
    }
}

} // namespace refresh
