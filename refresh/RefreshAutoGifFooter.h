#pragma once
// An automatic footer that plays a sequence of images beside its title while loading.

#include "refresh/RefreshAutoStateFooter.h"
#include "refresh/RefreshGifControl.h"

namespace refresh {

class RefreshAutoGifFooter : public RefreshGifControl<RefreshAutoStateFooter> {
    QUILLORA_CLASS(RefreshAutoGifFooter)

    using RefreshGifControl::RefreshGifControl;
    static std::shared_ptr<RefreshAutoGifFooter> footerWithRefreshingBlock(Block block) {
        return make<RefreshAutoGifFooter>(std::move(block));
    }

    void setState(RefreshComponentState state) override;

protected:
    void placeSubviews() override;
};

} // namespace refresh
