/*
 * Builds a Timeline from four absolute instants, computes its four durations once at construction
 * and renders them as labelled text.
 */
#include "Libs/HTTPLayer/Timeline.h"

#include "platform/core/TextConversions.h"

#include <initializer_list>
#include <utility>

namespace http {

namespace {

// One labelled number. `seconds` appends " secs" to mark a duration.
struct Entry {
    const char* label;
    double value;
    bool seconds;
};

// Joins entries with ", ", each value fixed to three decimals. For example, {"Latency", 0.25,
// true} alone gives: Timeline: { "Latency": 0.250 secs }.
std::string format(std::initializer_list<Entry> entries) {
    std::string text = "Timeline: { ";
    bool first = true;
    for (const auto& entry : entries) {
        const std::string number = core::formatFixed(entry.value, 3);
        if (!first) text += ", ";
        first = false;
        text += "\"";
        text += entry.label;
        text += "\": ";
        text += number;
        if (entry.seconds) text += " secs";
    }
    return text + " }";
}

} // namespace

// With start 10.0, first response 10.2, completed 10.5 and serialized 10.6, this gives latency
// 0.2, request duration 0.5, serialization duration 0.1 and total 0.6, up to floating-point
// rounding.
Timeline::Timeline(double requestStartTime, double initialResponseTime, double requestCompletedTime,
                   double serializationCompletedTime)
    : requestStartTime_(requestStartTime),
      initialResponseTime_(initialResponseTime),
      requestCompletedTime_(requestCompletedTime),
      serializationCompletedTime_(serializationCompletedTime),
      latency_(initialResponseTime - requestStartTime),
      requestDuration_(requestCompletedTime - requestStartTime),
      serializationDuration_(serializationCompletedTime - requestCompletedTime),
      totalDuration_(serializationCompletedTime - requestStartTime) {}

std::string Timeline::description() const {
    return format({{"Latency", latency_, true},
                   {"Request Duration", requestDuration_, true},
                   {"Serialization Duration", serializationDuration_, true},
                   {"Total Duration", totalDuration_, true}});
}

// The instants print without " secs" because they are points in time, not lengths.
std::string Timeline::debugDescription() const {
    return format({{"Request Start Time", requestStartTime_, false},
                   {"Initial Response Time", initialResponseTime_, false},
                   {"Request Completed Time", requestCompletedTime_, false},
                   {"Serialization Completed Time", serializationCompletedTime_, false},
                   {"Latency", latency_, true},
                   {"Request Duration", requestDuration_, true},
                   {"Serialization Duration", serializationDuration_, true},
                   {"Total Duration", totalDuration_, true}});
}

} // namespace http
