#pragma once
// What the refresh-idle test needs to know of a scroll view: the state of its pull-to-refresh
// header and footer, where it has them. A scroll view with refresh controls describes itself with
// this value, so the shared look does not depend on the scroll view or refresh classes.
#include "refresh/RefreshComponentState.h"

#include <optional>

namespace kit {

struct RefreshStates {
    std::optional<refresh::RefreshComponentState> header;
    std::optional<refresh::RefreshComponentState> footer;
};

} // namespace kit
