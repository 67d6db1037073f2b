#pragma once
// A pull-up footer that shows images beside its title: at rest the image for how far the content
// has been pulled, and the sequences set for Pulling and Refreshing. Main thread only.

#include "refresh/RefreshBackStateFooter.h"
#include "refresh/RefreshGifControl.h"

namespace refresh {

class RefreshBackGifFooter : public RefreshGifControl<RefreshBackStateFooter> {
    QUILLORA_CLASS(RefreshBackGifFooter)

    using RefreshGifControl::RefreshGifControl;
    static std::shared_ptr<RefreshBackGifFooter> footerWithRefreshingBlock(Block block) {
        return make<RefreshBackGifFooter>(std::move(block));
    }

    void setPullingPercent(double pullingPercent) override;
    void setState(RefreshComponentState state) override;

protected:
    void placeSubviews() override;
};

} // namespace refresh
