/*
 * Implements Dictionary, an insertion-ordered vector of key/value entries that, from
 * kIndexThreshold entries on, adds an open-addressed hash index holding each entry's position plus
 * one (0 for an empty slot), along with Value's checked accessors and equality. set, erase and the
 * vector constructor keep the index in step with entries_; the table is a power of two at least
 * twice the entry count, so slotOf always reaches an empty slot or the key. The as* accessors
 * abort the process on a wrong kind, while array(), dictionary() and find return null instead.
 */
#include "platform/core/Value.h"

#include "platform/core/Object.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

namespace core {

namespace {
// Below this size a linear scan beats hashing; above it the index keeps JSON objects with many
// keys from turning into quadratic parsing.
constexpr std::size_t kIndexThreshold = 16;

// Writes the mismatch to standard error and aborts; nothing is thrown, so callers must check the
// kind first when unsure.
[[noreturn]] void kindMismatch(const char* wanted) {
    std::fprintf(stderr, "core::Value: value is not %s\n", wanted);
    std::abort();
}
} // namespace

// ---- Dictionary ----

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) set(e.first, e.second);
}

// When a key repeats, the later value replaces the earlier one but the entry keeps the earlier
// position: a=1, b=2, a=3 ends as a=3, b=2.
Dictionary::Dictionary(std::vector<Entry>&& entries) : entries_(std::move(entries)) {
    // Compacted in place: each entry moves to the first free position unless its key came before.
    std::size_t kept = 0;
    const bool indexed = entries_.size() >= kIndexThreshold;
    // 20 entries give a table of bit_ceil(40) = 64 slots; 16 entries give 32, the floor.
    if (indexed) index_ = std::make_unique<Index>(std::max<std::size_t>(std::bit_ceil(entries_.size() * 2), 32));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Value* earlier = nullptr;
        std::size_t slot = 0;
        if (indexed) {
            slot = slotOf(entries_[i].first);
            if ((*index_)[slot]) earlier = &entries_[(*index_)[slot] - 1].second;
        } else {
            for (std::size_t j = 0; j < kept; ++j) {
                if (entries_[j].first == entries_[i].first) earlier = &entries_[j].second;
            }
        }
        if (earlier) {
            *earlier = std::move(entries_[i].second);
            continue;
        }
        if (kept != i) entries_[kept] = std::move(entries_[i]);
        // The slot stores the entry's new position plus one, so 0 stays free as the empty mark.
        if (indexed) (*index_)[slot] = static_cast<std::uint32_t>(++kept);
        else ++kept;
    }
    // Entries past `kept` are moved-from duplicates or leftovers.
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
}

Dictionary::Dictionary(const Dictionary& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        entries_ = other.entries_;
        index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
    }
    return *this;
}

std::size_t Dictionary::slotOf(std::string_view key) const {
    const std::size_t mask = index_->size() - 1;
    // Linear probing with a power-of-two mask; the loop ends because the table is never more than
    // half full.
    for (std::size_t slot = std::hash<std::string_view>()(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t at = (*index_)[slot];
        if (!at || entries_[at - 1].first == key) return slot;
    }
}

void Dictionary::set(std::string key, Value value) {
    if (index_) {
        std::size_t slot = slotOf(key);
        if ((*index_)[slot]) {
            entries_[(*index_)[slot] - 1].second = std::move(value);
            return;
        }
        entries_.emplace_back(std::move(key), std::move(value));
        // Growing past half the table rebuilds it: the 17th entry in a 32-slot index gives 34 >
        // 32, so a 64-slot table.
        if (entries_.size() * 2 > index_->size()) rebuildIndex();
        else (*index_)[slot] = static_cast<std::uint32_t>(entries_.size());
        return;
    }
    for (auto& e : entries_) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
    // The entry that reaches the threshold switches the dictionary to indexed lookups from then
    // on.
    if (entries_.size() >= kIndexThreshold) rebuildIndex();
}

void Dictionary::reserve(std::size_t n) { entries_.reserve(n); }

bool Dictionary::erase(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            if (index_) {
                // Erasing shifts the positions of later entries, so the stored positions are
                // stale; the index is dropped and rebuilt only while the dictionary still has
                // enough entries.
                index_.reset();
                if (entries_.size() >= kIndexThreshold) rebuildIndex();
            }
            return true;
        }
    }
    return false;
}

const Value* Dictionary::find(std::string_view key) const {
    if (index_) {
        const std::uint32_t at = (*index_)[slotOf(key)];
        return at ? &entries_[at - 1].second : nullptr;
    }
    for (const auto& e : entries_) {
        if (e.first == key) return &e.second;
    }
    return nullptr;
}

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

// Order does not matter: with equal sizes and unique keys, every key found with an equal value
// makes the dictionaries equal.
bool Dictionary::operator==(const Dictionary& other) const {
    if (size() != other.size()) return false;
    for (const auto& e : entries_) {
        const Value* v = other.find(e.first);
        if (!v || !(*v == e.second)) return false;
    }
    return true;
}

// Entries are unique by key, so each goes to the first free slot from its hash.
void Dictionary::rebuildIndex() {
    index_ = std::make_unique<Index>(std::max<std::size_t>(std::bit_ceil(entries_.size() * 2), 32));
    for (std::size_t i = 0; i < entries_.size(); ++i) (*index_)[slotOf(entries_[i].first)] = static_cast<std::uint32_t>(i + 1);
}

// ---- Value ----

Value::Value(std::shared_ptr<Object> o) {
    // A null object pointer is not stored, so the value keeps its default state.
    if (o) v_ = std::move(o);
}

bool Value::asBool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    kindMismatch("a boolean");
}
std::int64_t Value::asInt() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    kindMismatch("a signed integer");
}
std::uint64_t Value::asUInt() const {
    if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
    kindMismatch("an unsigned integer");
}
double Value::asDouble() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    kindMismatch("a double");
}
const std::string& Value::asString() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    kindMismatch("a text");
}
const Bytes& Value::asBytes() const {
    if (auto* b = std::get_if<std::shared_ptr<const Bytes>>(&v_)) return **b;
    kindMismatch("bytes");
}
const Array& Value::asArray() const {
    if (auto* a = array()) return *a;
    kindMismatch("an array");
}
const Dictionary& Value::asDictionary() const {
    if (auto* d = dictionary()) return *d;
    kindMismatch("a dictionary");
}
const std::shared_ptr<Object>& Value::asObject() const {
    if (auto* o = std::get_if<std::shared_ptr<Object>>(&v_)) return *o;
    kindMismatch("an object");
}

const Array* Value::array() const {
    auto* a = std::get_if<std::shared_ptr<const Array>>(&v_);
    return a ? a->get() : nullptr;
}

const Dictionary* Value::dictionary() const {
    auto* d = std::get_if<std::shared_ptr<const Dictionary>>(&v_);
    return d ? d->get() : nullptr;
}

const Value* Value::find(std::string_view key) const {
    auto* d = dictionary();
    return d ? d->find(key) : nullptr;
}

namespace {

// Compares two numbers of any numeric kind by value, without losing 64-bit precision.
bool numbersEqual(const Value& a, const Value& b) {
    using K = Value::Kind;
    // With a double on either side, both sides are compared as doubles, so Int 1 equals double
    // 1.0.
    if (a.kind() == K::Double || b.kind() == K::Double) {
        auto asD = [](const Value& v) {
            switch (v.kind()) {
            case K::Int: return static_cast<double>(v.asInt());
            case K::UInt: return static_cast<double>(v.asUInt());
            default: return v.asDouble();
            }
        };
        return asD(a) == asD(b);
    }
    if (a.kind() == K::Int && b.kind() == K::Int) return a.asInt() == b.asInt();
    if (a.kind() == K::UInt && b.kind() == K::UInt) return a.asUInt() == b.asUInt();
    const Value& s = a.kind() == K::Int ? a : b;
    const Value& u = a.kind() == K::Int ? b : a;
    // A negative signed integer never equals an unsigned one: Int -1 against UInt 2^64-1 is false,
    // where a plain cast would make them equal.
    return s.asInt() >= 0 && static_cast<std::uint64_t>(s.asInt()) == u.asUInt();
}

} // namespace

bool Value::operator==(const Value& other) const {
    // Numbers of different kinds are compared by value before the kind check, so Int 5 equals UInt
    // 5.
    if (isNumber() && other.isNumber()) return numbersEqual(*this, other);
    if (kind() != other.kind()) return false;
    switch (kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return asBool() == other.asBool();
    case Kind::String: return asString() == other.asString();
    case Kind::Bytes: return asBytes() == other.asBytes();
    case Kind::Array: return asArray() == other.asArray();
    case Kind::Dictionary: return asDictionary() == other.asDictionary();
    // Objects are equal only when they are the same shared object.
    case Kind::Object: return asObject() == other.asObject();
    default: return false; // numbers handled above
    }
}

} // namespace core
