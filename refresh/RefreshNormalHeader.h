#pragma once
// The header the pages use: an arrow beside the texts that turns over while pulling, and the
// platform spinner in its place while refreshing. Main thread only.

#include "refresh/RefreshArrowSpinnerControl.h"
#include "refresh/RefreshStateHeader.h"

namespace refresh {

class RefreshNormalHeader : public RefreshArrowSpinnerControl<RefreshStateHeader> {
    QUILLORA_CLASS(RefreshNormalHeader)

    using RefreshArrowSpinnerControl::RefreshArrowSpinnerControl;
    static std::shared_ptr<RefreshNormalHeader> headerWithRefreshingBlock(Block block) {
        return make<RefreshNormalHeader>(std::move(block));
    }

    void setState(RefreshComponentState state) override;

protected:
    void placeSubviews() override;
};

} // namespace refresh
