#pragma once
// A pull-up footer with an arrow beside its title, pointing against the pull at rest and turning
// to point along it once letting go would load, and the platform spinner in its place while
// loading. Main thread only.

#include "refresh/RefreshArrowSpinnerControl.h"
#include "refresh/RefreshBackStateFooter.h"

namespace refresh {

class RefreshBackNormalFooter : public RefreshArrowSpinnerControl<RefreshBackStateFooter> {
    QUILLORA_CLASS(RefreshBackNormalFooter)

    using RefreshArrowSpinnerControl::RefreshArrowSpinnerControl;
    static std::shared_ptr<RefreshBackNormalFooter> footerWithRefreshingBlock(Block block) {
        return make<RefreshBackNormalFooter>(std::move(block));
    }

    void setState(RefreshComponentState state) override;

protected:
    void placeSubviews() override;
};

} // namespace refresh
