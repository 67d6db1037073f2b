/*
 * Declares the automatic footer with a state title and one flag: whether the title is blanked
 * while loading. stateLabelClick is what the title's tap calls, and it only starts loading from
 * Idle. The image footer reads the same flag to centre its images.
 */
#pragma once
// An automatic footer with a state title; tapping the title while idle starts loading.

#include "refresh/RefreshAutoFooter.h"
#include "refresh/RefreshTitledControl.h"

namespace refresh {

class RefreshAutoStateFooter : public RefreshTitledControl<RefreshAutoFooter> {
    QUILLORA_CLASS(RefreshAutoStateFooter)

    using RefreshTitledControl::RefreshTitledControl;
    static std::shared_ptr<RefreshAutoStateFooter> footerWithRefreshingBlock(Block block) {
        return make<RefreshAutoStateFooter>(std::move(block));
    }

    bool isRefreshingTitleHidden() const { return refreshingTitleHidden_; }
    void setRefreshingTitleHidden(bool hidden) { refreshingTitleHidden_ = hidden; }
    void stateLabelClick();

    void setState(RefreshComponentState state) override;

protected:
    void prepare() override;
    void placeSubviews() override;

private:
    bool refreshingTitleHidden_ = false;
};

} // namespace refresh
