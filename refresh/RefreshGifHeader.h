#pragma once
// A header that shows a sequence of images per state instead of the arrow and spinner: while
// idle the image follows how far the header is pulled out, while pulling or refreshing the
// state's images play in a loop. Main thread only.

#include "refresh/RefreshGifControl.h"
#include "refresh/RefreshStateHeader.h"

namespace refresh {

class RefreshGifHeader : public RefreshGifControl<RefreshStateHeader> {
    QUILLORA_CLASS(RefreshGifHeader)

    using RefreshGifControl::RefreshGifControl;
    static std::shared_ptr<RefreshGifHeader> headerWithRefreshingBlock(Block block) {
        return make<RefreshGifHeader>(std::move(block));
    }

    void setPullingPercent(double pullingPercent) override;
    void setState(RefreshComponentState state) override;

protected:
    void placeSubviews() override;
};

} // namespace refresh
