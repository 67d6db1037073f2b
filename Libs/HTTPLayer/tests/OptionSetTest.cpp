// The set operations of the layer's option sets, on the download options.
#include "Libs/HTTPLayer/DownloadOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace http;

namespace {

constexpr DownloadOptions kNone;
constexpr DownloadOptions kParents(DownloadOptions::createParentDirectories);
constexpr DownloadOptions kReplace(DownloadOptions::replaceExistingFile);
constexpr DownloadOptions kBoth{DownloadOptions::createParentDirectories, DownloadOptions::replaceExistingFile};

} // namespace

TEST(OptionSetTest, MakingAndComparing) {
    EXPECT_EQ(kBoth.rawValue(), 3u);
    EXPECT_EQ((DownloadOptions{}), kNone);
    EXPECT_EQ((DownloadOptions{DownloadOptions::replaceExistingFile}), kReplace);
    EXPECT_EQ((DownloadOptions{kReplace, kReplace}), kReplace);
    EXPECT_NE(kParents, kReplace);
    EXPECT_TRUE(kNone.isEmpty());
    EXPECT_FALSE(kBoth.isEmpty());
}

// What each question answers for pairs of sets.
TEST(OptionSetTest, Questions) {
    struct Row {
        DownloadOptions a, b;
        bool contains, subset, superset, disjoint;
    };
    const Row rows[] = {
        {kNone, kNone, true, true, true, true},
        {kBoth, kParents, true, false, true, false},
        {kParents, kBoth, false, true, false, false},
        {kParents, kReplace, false, false, false, true},
        {kReplace, kReplace, true, true, true, false},
        {kNone, kBoth, false, true, false, true},
        {kBoth, kNone, true, false, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.a.rawValue()) + " with " + std::to_string(r.b.rawValue()));
        EXPECT_EQ(r.a.contains(r.b), r.contains);
        EXPECT_EQ(r.a.isSubset(r.b), r.subset);
        EXPECT_EQ(r.a.isSuperset(r.b), r.superset);
        EXPECT_EQ(r.a.isDisjoint(r.b), r.disjoint);
    }
}

// The operations that make a new set, and their forms that change the set itself.
TEST(OptionSetTest, Combining) {
    struct Row {
        const char* what;
        std::function<DownloadOptions(DownloadOptions, DownloadOptions)> make;
        std::function<void(DownloadOptions&, DownloadOptions)> change;
        DownloadOptions parentsWithBoth, bothWithReplace, parentsWithReplace;
    };
    const Row rows[] = {
        {"union", [](auto a, auto b) { return a | b; }, [](auto& a, auto b) { a.formUnion(b); }, kBoth, kBoth, kBoth},
        {"intersection", [](auto a, auto b) { return a.intersection(b); }, [](auto& a, auto b) { a.formIntersection(b); },
         kParents, kReplace, kNone},
        {"symmetric difference", [](auto a, auto b) { return a.symmetricDifference(b); },
         [](auto& a, auto b) { a.formSymmetricDifference(b); }, kReplace, kParents, kBoth},
        {"subtract", [](auto a, auto b) { return a.subtracting(b); }, [](auto& a, auto b) { a.subtract(b); }, kNone, kParents,
         kParents},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::pair<DownloadOptions, DownloadOptions> inputs[] = {{kParents, kBoth}, {kBoth, kReplace}, {kParents, kReplace}};
        const DownloadOptions expected[] = {r.parentsWithBoth, r.bothWithReplace, r.parentsWithReplace};
        for (int i = 0; i < 3; ++i) {
            auto [a, b] = inputs[i];
            EXPECT_EQ(r.make(a, b), expected[i]) << "pair " << i;
            r.change(a, b);
            EXPECT_EQ(a, expected[i]) << "pair " << i << ", changed in place";
        }
    }
}

// insert, remove and update say what was there before.
TEST(OptionSetTest, InsertRemoveAndUpdate) {
    DownloadOptions set = kParents;
    auto [inserted, member] = set.insert(kReplace);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(member, kReplace);
    EXPECT_EQ(set, kBoth);
    EXPECT_FALSE(set.insert(kReplace).first);
    EXPECT_EQ(set, kBoth);

    EXPECT_EQ(set.remove(kParents), kParents);
    EXPECT_EQ(set, kReplace);
    EXPECT_EQ(set.remove(kParents), std::nullopt);
    EXPECT_EQ(set.remove(kBoth), kReplace); // only the options that were there
    EXPECT_TRUE(set.isEmpty());

    EXPECT_EQ(set.update(kParents), std::nullopt);
    EXPECT_EQ(set, kParents);
    EXPECT_EQ(set.update(kBoth), kParents);
    EXPECT_EQ(set, kBoth);
}
