#include "platform/core/Json.h"

#include "platform/core/Utf16.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace core::json {

namespace {

Error makeError(long long code, std::string description) {
    return Error{std::string(kErrorDomain), code, std::move(description), {}};
}

// Builds Values straight from the parser's events, without an intermediate nlohmann document.
// Each open container gathers its members in a frame that is kept for the next container at
// the same depth, so its storage is reused; a closed container gets storage of its exact size.
// The frames outlive the builder: the thread keeps them for its next read, so reading many
// documents of one shape (pages of answers) grows no scratch storage. Texts are copied out of
// the parser's token buffer rather than moved, so the buffer keeps its capacity for the next text.
class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    // Takes the thread's kept frames; a read that starts inside another read finds none.
    ValueBuilder() {
        if (auto* kept = keptFrames()) {
            frames_ = std::move(*kept);
            kept->clear();
        }
    }
    // Gives the frames back emptied, without the storage of unusually deep or large documents.
    ~ValueBuilder() {
        if (frames_.size() > kKeptDepth) frames_.resize(kKeptDepth);
        for (auto& f : frames_) {
            f.members.clear();
            f.elements.clear();
            if (f.members.capacity() > kKeptItems) std::vector<Dictionary::Entry>().swap(f.members);
            if (f.elements.capacity() > kKeptItems) Array().swap(f.elements);
        }
        if (auto* kept = keptFrames()) *kept = std::move(frames_);
    }
    ValueBuilder(const ValueBuilder&) = delete;
    ValueBuilder& operator=(const ValueBuilder&) = delete;

    bool null() override { return add(Value()); }
    bool boolean(bool b) override { return add(Value(b)); }
    bool number_integer(number_integer_t i) override { return add(Value(static_cast<long long>(i))); }
    bool number_unsigned(number_unsigned_t u) override {
        if (u <= static_cast<number_unsigned_t>(INT64_MAX)) return add(Value(static_cast<long long>(u)));
        return add(Value(static_cast<unsigned long long>(u)));
    }
    bool number_float(number_float_t d, const string_t&) override { return add(Value(d)); }
    bool string(string_t& s) override { return add(Value(std::string(s))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& k) override {
        frames_[depth_ - 1].members.emplace_back(k, Value());
        return true;
    }
    bool end_object() override {
        auto& members = frames_[--depth_].members;
        // Every empty object is one shared value: a list of a million {} costs its elements only.
        static const Value* const emptyObject = new Value(Dictionary());
        if (members.empty()) return add(*emptyObject);
        // A large container takes its frame's storage rather than a copy of it (the frame would
        // let go of such storage anyway): the copy doubled what a flat document costs at its end.
        if (members.size() > kKeptItems) return add(Value(Dictionary(std::exchange(members, {}))));
        Dictionary dictionary;
        dictionary.reserve(members.size());
        for (auto& m : members) dictionary.set(std::move(m.first), std::move(m.second));
        members.clear();
        return add(Value(std::move(dictionary)));
    }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override {
        auto& elements = frames_[--depth_].elements;
        static const Value* const emptyArray = new Value(Array());
        if (elements.empty()) return add(*emptyArray);
        if (elements.size() > kKeptItems) return add(Value(std::exchange(elements, {})));
        Array array(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
        elements.clear();
        return add(Value(std::move(array)));
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = "JSON text is not valid at byte " + std::to_string(position) + ": " + ex.what();
        return false;
    }

    std::optional<Value> result;
    std::string error_;

private:
    struct Frame {
        bool isObject = false;
        std::vector<Dictionary::Entry> members; // in document order, repeated keys included
        Array elements;
    };
    static constexpr std::size_t kKeptDepth = 32;
    static constexpr std::size_t kKeptItems = 1024;

    // The thread's kept frames; nullptr once the thread's storage is being destroyed, so a read
    // from an exit handler still works (it keeps nothing).
    static std::vector<Frame>* keptFrames() {
        thread_local std::vector<Frame>* frames = nullptr; // plain pointers outlive thread storage
        thread_local bool released = false;
        struct Release {
            ~Release() {
                delete frames;
                frames = nullptr;
                released = true;
            }
        };
        if (!frames && !released) {
            thread_local Release release;
            (void)release;
            frames = new std::vector<Frame>;
        }
        return frames;
    }

    bool open(bool isObject) {
        if (depth_ >= static_cast<std::size_t>(kMaxDepth)) return fail("JSON text is nested too deeply");
        if (frames_.size() == depth_) frames_.emplace_back();
        frames_[depth_++].isObject = isObject;
        return true;
    }
    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }
    bool add(Value v) {
        if (++values_ > kMaxValues) return fail("JSON text has more than " + std::to_string(kMaxValues) + " values");
        if (depth_ == 0) {
            result = std::move(v);
            return true;
        }
        Frame& f = frames_[depth_ - 1];
        if (f.isObject) {
            f.members.back().second = std::move(v);
        } else {
            f.elements.push_back(std::move(v));
        }
        return true;
    }

    std::vector<Frame> frames_; // frames_[0, depth_) are the open containers
    std::size_t depth_ = 0;
    std::size_t values_ = 0;
};

Expected<nlohmann::ordered_json> toJson(const Value& v, unsigned options, int depth) {
    if (depth > kMaxDepth) return makeError(3851, "Invalid JSON value: nested too deeply");
    switch (v.kind()) {
    case Value::Kind::Null: return nlohmann::ordered_json(nullptr);
    case Value::Kind::Bool: return nlohmann::ordered_json(v.asBool());
    case Value::Kind::Int: return nlohmann::ordered_json(v.asInt());
    case Value::Kind::UInt: return nlohmann::ordered_json(v.asUInt());
    case Value::Kind::Double:
        if (!std::isfinite(v.asDouble())) return makeError(3851, "Invalid number value (infinite or not a number) in JSON write");
        return nlohmann::ordered_json(v.asDouble());
    case Value::Kind::String: return nlohmann::ordered_json(v.asString());
    case Value::Kind::Array: {
        auto out = nlohmann::ordered_json::array();
        for (const auto& e : v.asArray()) {
            auto j = toJson(e, options, depth + 1);
            if (!j) return j.error();
            out.push_back(std::move(*j));
        }
        return out;
    }
    case Value::Kind::Dictionary: {
        auto out = nlohmann::ordered_json::object();
        std::vector<const Dictionary::Entry*> entries;
        for (const auto& e : v.asDictionary()) entries.push_back(&e);
        if (options & SortedKeys)
            std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (auto* e : entries) {
            auto j = toJson(e->second, options, depth + 1);
            if (!j) return j.error();
            out[e->first] = std::move(*j);
        }
        return out;
    }
    case Value::Kind::Bytes:
    case Value::Kind::Object: break;
    }
    return makeError(3851, "Invalid type in JSON write");
}

// The encodings a JSON text may come in. The first two characters of a text are ASCII, so the
// pattern of zero bytes in its first four tells them apart; a byte-order mark says so outright.
enum class Encoding { utf8, utf16BigEndian, utf16LittleEndian, utf32BigEndian, utf32LittleEndian };

struct Detected {
    Encoding encoding;
    std::size_t markLength;
};

Detected detectEncoding(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : -1; };
    const auto zero = [&](std::size_t i) { return byte(i) == 0; };
    const auto some = [&](std::size_t i) { return byte(i) > 0; };
    if (byte(0) == 0x00 && byte(1) == 0x00 && byte(2) == 0xFE && byte(3) == 0xFF) return {Encoding::utf32BigEndian, 4};
    if (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0x00 && byte(3) == 0x00) return {Encoding::utf32LittleEndian, 4};
    if (byte(0) == 0xFE && byte(1) == 0xFF) return {Encoding::utf16BigEndian, 2};
    if (byte(0) == 0xFF && byte(1) == 0xFE) return {Encoding::utf16LittleEndian, 2};
    if (bytes.size() >= 4) {
        if (zero(0) && zero(1) && zero(2) && some(3)) return {Encoding::utf32BigEndian, 0};
        if (some(0) && zero(1) && zero(2) && zero(3)) return {Encoding::utf32LittleEndian, 0};
        if (zero(0) && some(1) && zero(2) && some(3)) return {Encoding::utf16BigEndian, 0};
        if (some(0) && zero(1) && some(2) && zero(3)) return {Encoding::utf16LittleEndian, 0};
    } else if (bytes.size() >= 2) { // a fragment of one character
        if (zero(0) && some(1)) return {Encoding::utf16BigEndian, 0};
        if (some(0) && zero(1)) return {Encoding::utf16LittleEndian, 0};
    }
    return {Encoding::utf8, 0};
}

const char* nameOf(Encoding encoding) {
    switch (encoding) {
    case Encoding::utf16BigEndian: return "UTF-16BE";
    case Encoding::utf16LittleEndian: return "UTF-16LE";
    case Encoding::utf32BigEndian: return "UTF-32BE";
    case Encoding::utf32LittleEndian: return "UTF-32LE";
    case Encoding::utf8: break;
    }
    return "UTF-8";
}

// The text of a UTF-16 or UTF-32 JSON text in UTF-8, or an error naming the first byte that is
// not part of a character (a lone surrogate, a value past U+10FFFF, a cut-off unit).
Expected<std::string> toUtf8(std::string_view bytes, Encoding encoding) {
    const std::size_t width = encoding == Encoding::utf32BigEndian || encoding == Encoding::utf32LittleEndian ? 4 : 2;
    const bool bigEndian = encoding == Encoding::utf16BigEndian || encoding == Encoding::utf32BigEndian;
    const auto unitAt = [&](std::size_t at) {
        char32_t unit = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const auto b = static_cast<unsigned char>(bytes[at + (bigEndian ? i : width - 1 - i)]);
            unit = (unit << 8) | b;
        }
        return unit;
    };
    const auto invalid = [&](std::size_t at) {
        return makeError(3840, "JSON text is not valid " + std::string(nameOf(encoding)) + " at byte " + std::to_string(at));
    };
    std::string out;
    out.reserve(bytes.size() / width + bytes.size() / 4);
    std::size_t at = 0;
    for (; at + width <= bytes.size(); at += width) {
        char32_t c = unitAt(at);
        if (width == 2 && c >= 0xD800 && c <= 0xDBFF) {
            if (at + 2 * width > bytes.size()) return invalid(at);
            const char32_t low = unitAt(at + width);
            if (low < 0xDC00 || low > 0xDFFF) return invalid(at);
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += width;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return invalid(at);
        }
        utf16::appendUtf8(out, c);
    }
    if (at != bytes.size()) return invalid(at);
    return out;
}

} // namespace

Expected<Value> read(std::string_view bytes, unsigned options) {
    // UTF-16 and UTF-32 texts are read as the same text in UTF-8 (a UTF-8 mark the parser skips).
    std::string converted;
    if (const Detected detected = detectEncoding(bytes); detected.encoding != Encoding::utf8) {
        auto text = toUtf8(bytes.substr(detected.markLength), detected.encoding);
        if (!text) return text.error();
        converted = std::move(*text);
        bytes = converted;
    }
    ValueBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& e) {
        builder.error_ = e.what();
    }
    if (!ok || !builder.result) {
        return makeError(3840, builder.error_.empty() ? "JSON text is not valid" : builder.error_);
    }
    if (!(options & AllowFragments) && !builder.result->isArray() && !builder.result->isDictionary()) {
        return makeError(3840, "JSON text did not start with array or object and option to allow fragments not set.");
    }
    return std::move(*builder.result);
}

Expected<std::string> write(const Value& value, unsigned options) {
    if (!(options & FragmentsAllowed) && !value.isArray() && !value.isDictionary())
        return makeError(3851, "Invalid top-level type in JSON write");
    auto j = toJson(value, options, 0);
    if (!j) return j.error();
    try {
        return j->dump((options & PrettyPrinted) ? 2 : -1);
    } catch (const std::exception& e) {
        // Texts that are not valid UTF-8 cannot be written as JSON.
        return makeError(3851, std::string("Invalid text in JSON write: ") + e.what());
    }
}

} // namespace core::json
