#pragma once
// The Gregorian calendar in the local time zone (TZ, else the system's): splits a date, given as
// seconds since 1970-01-01 UTC, into its year, month, day, hour, minute and second.

namespace ui {

struct DateComponents {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Calendar {
public:
    // The dates the calendar splits: from 0001-01-01 00:00:00 to 9999-12-31 23:59:59 UTC. A date
    // outside them (one read from a file may be anything, 1e308 or not a number) is taken as the
    // nearer end (not a number as the first).
    static constexpr double kEarliest = -62135596800.0;
    static constexpr double kLatest = 253402300799.0;

    static const Calendar& gregorian();
    DateComponents components(double secondsSince1970) const;
    bool isSameDay(double a, double b) const;
};

} // namespace ui
