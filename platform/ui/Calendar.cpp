/*
 * Splits seconds since 1970 into local calendar fields through localtime_r, after clamping them to
 * the header's range.
 */
#include "platform/ui/Calendar.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace ui {

const Calendar& Calendar::gregorian() {
    static Calendar calendar;
    return calendar;
}

DateComponents Calendar::components(double secondsSince1970) const {
    // NaN fails the >= test and becomes kEarliest; floor takes the earlier second, so -0.5 gives
    // 23:59:59 on the day before 1970-01-01 UTC.
    const double within = secondsSince1970 >= kEarliest ? std::min(secondsSince1970, kLatest) : kEarliest;
    std::time_t t = static_cast<std::time_t>(std::floor(within));
    std::tm local{};
    localtime_r(&t, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

bool Calendar::isSameDay(double a, double b) const {
    DateComponents x = components(a), y = components(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

} // namespace ui
