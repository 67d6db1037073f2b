#pragma once
// A pull-up footer with a state title: "上拉加载更多" at rest, "松手加载更多" when letting go
// would load, then the loading and no-more texts of the Refresh bundle.

#include "refresh/RefreshBackFooter.h"
#include "refresh/RefreshTitledControl.h"

namespace refresh {

class RefreshBackStateFooter : public RefreshTitledControl<RefreshBackFooter> {
    QUILLORA_CLASS(RefreshBackStateFooter)

    using RefreshTitledControl::RefreshTitledControl;
    static std::shared_ptr<RefreshBackStateFooter> footerWithRefreshingBlock(Block block) {
        return make<RefreshBackStateFooter>(std::move(block));
    }

    std::optional<std::string> titleForState(RefreshComponentState state) const { return stateTitles().titleForState(state); }

    void setState(RefreshComponentState state) override;

protected:
    void prepare() override;
    void placeSubviews() override;
};

} // namespace refresh
