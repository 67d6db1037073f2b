#pragma once
// What the state header and the two state footers share, over the control each builds on: the
// state title in a label made on first use and owned by the view tree, the titles per state, and
// the inset between the title and what a subclass puts beside it. Main thread only.

#include "platform/ui/Label.h"
#include "refresh/RefreshBundle.h"
#include "refresh/RefreshComponentState.h"
#include "refresh/RefreshConst.h"
#include "refresh/RefreshLabel.h"
#include "refresh/RefreshStateTitles.h"
#include "refresh/RefreshSubview.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace refresh {

template <class Control>
class RefreshTitledControl : public Control {
public:
    using Control::Control;

    // Made on first use and added as a subview; the view tree owns it.
    std::shared_ptr<ui::Label> stateLabel() { return subviewMadeOnFirstUse(*this, stateLabel_, RefreshLabel::rf_label); }
    double labelLeftInset() const { return labelLeftInset_; }
    void setLabelLeftInset(double inset) { labelLeftInset_ = inset; }
    // A missing title is ignored; the title of the current state shows at once.
    void setTitle(const std::optional<std::string>& title, RefreshComponentState state) {
        if (stateTitles_.set(title, state)) stateLabel()->setText(stateTitles_.titleFor(this->state()));
    }

protected:
    // The standard inset, and the bundle's text under each key as its state's title.
    void prepareTitles(std::initializer_list<std::pair<RefreshComponentState, const char*>> keys) {
        labelLeftInset_ = kRefreshLabelLeftInset;
        for (const auto& [state, key] : keys) setTitle(RefreshBundle::rf_localizedStringForKey(key), state);
    }
    const RefreshStateTitles& stateTitles() const { return stateTitles_; }

private:
    std::weak_ptr<ui::Label> stateLabel_;
    double labelLeftInset_ = 0;
    RefreshStateTitles stateTitles_;
};

} // namespace refresh
