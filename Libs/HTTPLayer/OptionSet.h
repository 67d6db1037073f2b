#pragma once
// The set operations every option set of the layer shares, over one unsigned raw value whose bits
// are the options. A type becomes an option set by deriving from OptionSet<Type, Raw> and taking
// its constructors (`using OptionSet::OptionSet;`); its options are raw values, which convert to
// the set implicitly. A value; any thread.

#include <initializer_list>
#include <optional>
#include <utility>

namespace http {

template <class Self, class Raw>
class OptionSet {
public:
    using RawValue = Raw;

    constexpr OptionSet(RawValue rawValue = 0) : rawValue_(rawValue) {}
    // The set of every option in the list.
    constexpr OptionSet(std::initializer_list<Self> options) {
        for (const Self& option : options) rawValue_ |= option.rawValue();
    }

    constexpr RawValue rawValue() const { return rawValue_; }
    constexpr bool isEmpty() const { return rawValue_ == 0; }
    // Every option of `other` is in this set.
    constexpr bool contains(Self other) const { return (rawValue_ & other.rawValue()) == other.rawValue(); }
    constexpr bool isSubset(Self of) const { return (rawValue_ & of.rawValue()) == rawValue_; }
    constexpr bool isSuperset(Self of) const { return contains(of); }
    constexpr bool isDisjoint(Self with) const { return (rawValue_ & with.rawValue()) == 0; }

    constexpr Self operator|(Self other) const { return Self(rawValue_ | other.rawValue()); }
    constexpr Self operator&(Self other) const { return Self(rawValue_ & other.rawValue()); }
    constexpr Self operator^(Self other) const { return Self(rawValue_ ^ other.rawValue()); }
    constexpr Self intersection(Self other) const { return *this & other; }
    constexpr Self symmetricDifference(Self other) const { return *this ^ other; }
    constexpr Self subtracting(Self other) const { return Self(rawValue_ & static_cast<RawValue>(~other.rawValue())); }

    constexpr void formUnion(Self other) { rawValue_ |= other.rawValue(); }
    constexpr void formIntersection(Self other) { rawValue_ &= other.rawValue(); }
    constexpr void formSymmetricDifference(Self other) { rawValue_ ^= other.rawValue(); }
    constexpr void subtract(Self other) { rawValue_ = subtracting(other).rawValue(); }
    constexpr Self& operator|=(Self other) { formUnion(other); return self(); }
    constexpr Self& operator&=(Self other) { formIntersection(other); return self(); }
    constexpr Self& operator^=(Self other) { formSymmetricDifference(other); return self(); }

    // Adds the options; says whether any was missing, and gives the options as now in the set.
    constexpr std::pair<bool, Self> insert(Self member) {
        if (contains(member)) return {false, member};
        formUnion(member);
        return {true, member};
    }
    // Takes the options out; gives those of them that were in the set, nothing when none was.
    constexpr std::optional<Self> remove(Self member) {
        const Self present = intersection(member);
        subtract(member);
        if (present.isEmpty()) return std::nullopt;
        return present;
    }
    // Adds the options; gives those of them that were in the set already, nothing when none was.
    constexpr std::optional<Self> update(Self member) {
        const Self present = intersection(member);
        formUnion(member);
        if (present.isEmpty()) return std::nullopt;
        return present;
    }

    friend constexpr bool operator==(const OptionSet& a, const OptionSet& b) { return a.rawValue_ == b.rawValue_; }

private:
    constexpr Self& self() { return static_cast<Self&>(*this); }

    RawValue rawValue_ = 0;
};

} // namespace http
