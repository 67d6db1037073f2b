#include "platform/core/Log.h"

#include <algorithm>
#include <utility>
#include <cstdio>

namespace core {

namespace {

// Never destroyed: threads that log while the process exits (the settings writer, say) may outlive
// static destructors.
std::mutex& sinkMutex() {
    static auto* m = new std::mutex;
    return *m;
}

LogSink& sinkSlot() {
    static auto* sink = new LogSink;
    return *sink;
}

} // namespace

namespace {

// The text with what a terminal would act on written out: C0 controls and DEL as \n, \r, \t or
// \xHH, C1 controls (U+0080-U+009F) as \u0080-\u009F, and the backslash doubled, so an escape
// in the value never reads as one that was escaped here.
std::string escaped(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            const auto next = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kDigits[next >> 4];
            out += kDigits[next & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

} // namespace

std::string logValue(std::string_view value) {
    std::size_t at = 0;
    for (std::size_t characters = 0; at < value.size() && characters < kLoggedValueCharacters; ++characters) {
        // Past the lead byte of one character, to the next lead byte.
        ++at;
        while (at < value.size() && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) ++at;
    }
    if (at >= value.size()) return escaped(value);
    return escaped(value.substr(0, at)) + "\u2026 (" + std::to_string(value.size()) + " bytes)";
}

void log(std::string_view line) {
    LogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        sink(line);
        return;
    }
    std::string out(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(sinkSlot(), std::move(sink));
}

LogCapture::LogCapture() {
    previous_ = setLogSink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(std::string_view line) const {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

} // namespace core
