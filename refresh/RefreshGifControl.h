#pragma once
// What the animated header and the two animated footers share, over the state control each
// builds on: the image view beside the title, made on first use and owned by the view tree; the
// image sequences per state; the title moved aside to make room for them. Main thread only.

#include "platform/ui/ImageView.h"
#include "refresh/RefreshConst.h"
#include "refresh/RefreshGeometry.h"
#include "refresh/RefreshStateImages.h"
#include "refresh/RefreshSubview.h"

#include <memory>
#include <optional>
#include <vector>

namespace refresh {

template <class StateControl>
class RefreshGifControl : public StateControl {
public:
    using StateControl::StateControl;

    std::shared_ptr<ui::ImageView> gifView() {
        return subviewMadeOnFirstUse(*this, gifView_, [] { return core::make<ui::ImageView>(); });
    }
    // `duration` is one pass through the images. A control lower than the first image grows to it.
    void setImages(const std::optional<std::vector<gfx::ImagePtr>>& images, double duration, RefreshComponentState state) {
        if (auto height = stateImages_.set(images, duration, state); height && *height > rf_h(*this)) setRf_h(*this, *height);
    }
    // One pass lasts 0.1 s per image.
    void setImages(const std::optional<std::vector<gfx::ImagePtr>>& images, RefreshComponentState state) {
        setImages(images, RefreshStateImages::defaultDuration(images), state);
    }

protected:
    void prepare() override {
        StateControl::prepare();
        this->setLabelLeftInset(kRefreshGifLabelLeftInset);
    }

    const RefreshStateImages& stateImages() const { return stateImages_; }

    // The image view over the whole control, its images centred when `titleWidth()` gives
    // nothing (no title shows), else at the right of the room left of a title that wide centred
    // in the control. The view is made before the title is measured.
    template <class TitleWidth>
    void placeGifView(TitleWidth titleWidth) {
        auto view = gifView();
        view->setFrame(this->bounds());
        const std::optional<double> width = titleWidth();
        if (!width) {
            view->setContentMode(ui::ContentMode::center);
        } else {
            view->setContentMode(ui::ContentMode::right);
            setRf_w(*view, rf_w(*this) * 0.5 - this->labelLeftInset() - *width * 0.5);
        }
    }

    // At rest, the Idle image for how far the control is pulled out.
    void showPullingPercent(double pullingPercent) {
        if (this->state() == RefreshComponentState::Idle) stateImages_.showPullingPercent(*gifView(), pullingPercent);
    }

private:
    std::weak_ptr<ui::ImageView> gifView_;
    RefreshStateImages stateImages_;
};

} // namespace refresh
