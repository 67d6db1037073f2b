/*
 * Fills the state label and the last-updated label of a pull-down header and lays them out as one
 * or two stacked rows. A state change sets the state title from the per-state titles, then
 * rebuilds the last-updated text by setting the same key again. The last-updated text comes from a
 * caller's text block when one is set; otherwise it is built from the stored time and the
 * Gregorian calendar day of the stored time compared with the clock's wall time.
 */
#include "refresh/RefreshStateHeader.h"

#include "platform/dispatch/Clock.h"
#include "platform/ui/DateFormatter.h"
#include "refresh/RefreshBundle.h"
#include "refresh/RefreshConst.h"
#include "refresh/RefreshGeometry.h"
#include "refresh/RefreshLabel.h"
#include "refresh/RefreshSubview.h"

namespace refresh {

std::shared_ptr<ui::Label> RefreshStateHeader::lastUpdatedTimeLabel() {
    return subviewMadeOnFirstUse(*this, lastUpdatedTimeLabel_, RefreshLabel::rf_label);
}

void RefreshStateHeader::prepare() {
    RefreshHeader::prepare();
    prepareTitles({{RefreshComponentState::Idle, kRefreshHeaderIdleText},
                   {RefreshComponentState::Pulling, kRefreshHeaderPullingText},
                   {RefreshComponentState::Refreshing, kRefreshHeaderRefreshingText}});
}

void RefreshStateHeader::setLastUpdatedTimeKey(std::string key) {
    RefreshHeader::setLastUpdatedTimeKey(std::move(key));
    auto label = lastUpdatedTimeLabel();
    // A hidden label skips the text work; it is built again on the next state change or key
    // change.
    if (label->isHidden()) return;
    std::optional<double> date = lastUpdatedTime();
    // The block gets the stored time even when it is empty, so it also decides the text for "no
    // record".
    if (lastUpdatedTimeText_) {
        label->setText(lastUpdatedTimeText_(date));
        return;
    }
    std::string lastTime = RefreshBundle::rf_localizedStringForKey(kRefreshHeaderLastTimeText);
    if (!date) {
        label->setText(lastTime + RefreshBundle::rf_localizedStringForKey(kRefreshHeaderNoneLastDateText));
        return;
    }
    const ui::Calendar& calendar = currentCalendar();
    ui::DateComponents then = calendar.components(*date);
    // Day, month and year are compared in the same calendar, so "today" means the same calendar
    // day, not the last 24 hours.
    ui::DateComponents now = calendar.components(dispatch::Clock::current().wallTime());
    ui::DateFormatter formatter;
    std::string word;
    if (then.year == now.year && then.month == now.month && then.day == now.day) {
        formatter.setDateFormat(" HH:mm");
        word = RefreshBundle::rf_localizedStringForKey(kRefreshHeaderDateTodayText);
    } else if (then.year == now.year) {
        formatter.setDateFormat("MM-dd HH:mm");
    } else {
        formatter.setDateFormat("yyyy-MM-dd HH:mm");
    }
    label->setText(lastTime + word + formatter.stringFromDate(*date));
}

void RefreshStateHeader::setState(RefreshComponentState state) {
    // A repeated state is a no-op, so the texts are not rebuilt on every scroll callback that sets
    // the same state.
    if (state == this->state()) return;
    RefreshHeader::setState(state);
    stateLabel()->setText(stateTitles().titleFor(state));
    // Rebuilds the last-updated text.
    setLastUpdatedTimeKey(lastUpdatedTimeKey());
}

void RefreshStateHeader::placeSubviews() {
    RefreshHeader::placeSubviews();
    auto state = stateLabel();
    if (state->isHidden()) return;
    auto last = lastUpdatedTimeLabel();
    // Without the time row the state title fills the whole header.
    if (last->isHidden()) {
        state->setFrame(bounds());
    } else {
        // Two equal halves: with h = 54 the state row spans 0 to 27 and the time row spans 27 to
        // 54.
        double w = rf_w(*this), h = rf_h(*this);
        state->setFrame({0, 0, w, h * 0.5});
        // The y is set first because the height below is read back from it as h minus the label's
        // y.
        setRf_y(*last, h * 0.5);
        last->setFrame({0, h * 0.5, w, h - rf_y(*last)});
    }
}

} // namespace refresh
