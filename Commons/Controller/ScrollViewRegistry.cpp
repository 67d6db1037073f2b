/*
 * Keeps one process-wide list of page scroll views and tables, and reports whether every
 * registered one has refresh states that c::isRefreshIdle accepts.
 */
#include "Commons/Controller/ScrollViewRegistry.h"

#include "refresh/RefreshFooter.h"
#include "refresh/RefreshHeader.h"
#include "refresh/RefreshScrollView.h"
#include "ui/c.h"

namespace kit {

std::vector<std::shared_ptr<ui::ScrollView>>& scrollViewRegistry() {
    // Allocated once and never deleted, so page destructors can use it at any time.
    static auto* registry = new std::vector<std::shared_ptr<ui::ScrollView>>();
    return *registry;
}

RefreshStates refreshStatesOf(const ui::ScrollView& scrollView) {
    RefreshStates states;
    // A missing header or footer leaves that field at its RefreshStates default.
    if (auto header = refresh::rf_header(scrollView)) states.header = header->state();
    if (auto footer = refresh::rf_footer(scrollView)) states.footer = footer->state();
    return states;
}

bool isEveryRegisteredScrollViewIdle() {
    for (const auto& scrollView : scrollViewRegistry()) {
        const RefreshStates states = refreshStatesOf(*scrollView);
        if (!c::isRefreshIdle(&states)) return false;
    }
    // An empty registry gives true.
    return true;
}

} // namespace kit
