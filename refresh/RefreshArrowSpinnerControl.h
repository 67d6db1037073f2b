#pragma once
// What the normal header and the normal pull-up footer share, over the state control each builds
// on: the arrow and the spinner beside the title (see RefreshArrowSpinner), placed left of it,
// and how they show in each state. Main thread only.

#include "platform/ui/View.h"
#include "refresh/RefreshArrowSpinner.h"
#include "refresh/RefreshComponentState.h"
#include "refresh/RefreshConst.h"
#include "refresh/RefreshGeometry.h"

#include <memory>
#include <optional>

namespace refresh {

template <class StateControl>
class RefreshArrowSpinnerControl : public StateControl {
public:
    using StateControl::StateControl;

    // Made on first use and added as subviews; the view tree owns them.
    std::shared_ptr<ui::ImageView> arrowView() { return pieces_.arrowView(*this); }
    std::shared_ptr<ui::ActivityIndicatorView> loadingView() { return pieces_.loadingView(*this); }
    ui::ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return pieces_.style(); }
    // The next use makes a spinner in the new style; the old one leaves the control.
    void setActivityIndicatorViewStyle(ui::ActivityIndicatorViewStyle style) { pieces_.setStyle(*this, style); }

protected:
    void prepare() override {
        StateControl::prepare();
        pieces_.setStyle(*this, ui::ActivityIndicatorViewStyle::gray);
    }

    // Both centred halfway down, left of a title `titleWidth` wide centred in the control, or in
    // the middle when no title shows; the arrow in the title's colour.
    void placeArrowSpinner(std::optional<double> titleWidth) {
        double centerX = rf_w(*this) * 0.5;
        if (titleWidth) centerX -= *titleWidth * 0.5 + this->labelLeftInset();
        pieces_.place(*this, {centerX, rf_h(*this) * 0.5}, this->stateLabel()->textColor());
    }

    // The arrow and spinner for `state`, just entered from `old`: at rest the arrow turned to
    // `resting` (after a refresh, shown once the spinner has faded out, unless a refresh began
    // again meanwhile), while pulling the arrow turning to `pulled`, while refreshing the spinner
    // alone. Other states leave them as they are.
    void showArrowSpinnerFor(RefreshComponentState old, RefreshComponentState state, const gfx::AffineTransform& resting,
                             const gfx::AffineTransform& pulled) {
        auto arrow = arrowView();
        auto spinner = loadingView();
        if (state == RefreshComponentState::Idle) {
            if (old == RefreshComponentState::Refreshing) {
                arrow->setTransform(resting);
                std::weak_ptr<RefreshArrowSpinnerControl> weak =
                    std::static_pointer_cast<RefreshArrowSpinnerControl>(this->shared_from_this());
                ui::View::animate(kRefreshSlowAnimationDuration, [&] { spinner->setAlpha(0); }, [weak](bool) {
                    auto self = weak.lock();
                    // A refresh that started again during the fade keeps its spinner.
                    if (!self || self->state() != RefreshComponentState::Idle) return;
                    auto s = self->loadingView();
                    s->setAlpha(1);
                    s->stopAnimating();
                    self->arrowView()->setHidden(false);
                });
            } else {
                spinner->stopAnimating();
                arrow->setHidden(false);
                ui::View::animate(kRefreshFastAnimationDuration, [&] { arrow->setTransform(resting); });
            }
        } else if (state == RefreshComponentState::Pulling) {
            spinner->stopAnimating();
            arrow->setHidden(false);
            ui::View::animate(kRefreshFastAnimationDuration, [&] { arrow->setTransform(pulled); });
        } else if (state == RefreshComponentState::Refreshing) {
            spinner->setAlpha(1);
            spinner->startAnimating();
            arrow->setHidden(true);
        }
    }

private:
    RefreshArrowSpinner pieces_;
};

} // namespace refresh
