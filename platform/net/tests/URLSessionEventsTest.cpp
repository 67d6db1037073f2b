/*
 * Tests the session's deferred-disposal machinery. `ReturnList` gathers `Spent` objects given from
 * any thread and hands them back as one chain linked through `next` from `takeAll`; closing it
 * disposes of whatever waits and makes later `give` calls return false. `makeReturned` builds
 * shared objects whose last release sends the object, and later its control block, to a
 * `ReturnHome`'s list instead of destroying them where they were let go. `makeEvent` builds events
 * that run a function, optionally with a byte payload. `Tracked` and `Counted` raise and lower a
 * shared `int`, so each test can check that nothing leaked or died early.
 */
#include "platform/net/URLSessionEvents.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using namespace net::session;

// Counts how many of its kind are alive.
struct Tracked : Spent {
    // The caller's counter rises here and falls in the destructor, so it reads 0 only when every
    // instance has been destroyed; the tests expect `dispose()` to bring it back down.
    explicit Tracked(int* count, int number = 0) : alive(count), id(number) { ++*alive; }
    ~Tracked() override { --*alive; }
    int* alive;
    int id;
};

// Four threads give 1000 objects each, with ids t * kEach + i, so thread 2's sixth object gets
// 2005 and all 4000 ids differ; a failed insert into `taken` means an object came back twice.
TEST(URLSessionEvents, EverythingGivenFromManyThreadsIsTakenOnce) {
    int alive = 0;
    ReturnList list;
    constexpr int kThreads = 4, kEach = 1000;
    // Every object exists before any thread starts, so the givers contend only on the list.
    std::vector<std::vector<Tracked*>> made(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) made[t].push_back(new Tracked(&alive, t * kEach + i));
    }
    std::vector<std::thread> givers;
    for (int t = 0; t < kThreads; ++t) {
        givers.emplace_back([&, t] {
            for (Tracked* spent : made[t]) EXPECT_TRUE(list.give(spent));
        });
    }
    std::set<int> taken;
    const auto take = [&] {
        for (Spent* s = list.takeAll(); s;) {
            // `std::exchange` moves `s` to the next node before `dispose()` destroys the current
            // one, because reading `next` afterwards would touch a destroyed object.
            auto* tracked = static_cast<Tracked*>(std::exchange(s, s->next));
            EXPECT_TRUE(taken.insert(tracked->id).second) << tracked->id;
            tracked->dispose();
        }
    };
    // Taken while the givers give, until all has come.
    while (taken.size() < std::size_t(kThreads * kEach)) {
        take();
        std::this_thread::yield();
    }
    // The join comes after the taking loop, so taking overlaps the giving instead of running after
    // it.
    for (auto& g : givers) g.join();
    EXPECT_EQ(taken.size(), std::size_t(kThreads * kEach));
    EXPECT_EQ(alive, 0);
    // Once all 4000 ids are taken the list holds nothing, so another take yields an empty chain.
    EXPECT_EQ(list.takeAll(), nullptr);
}

// `late` lives on the stack, so the refused `give` must leave it alone; its destructor runs at the
// end of the test.
TEST(URLSessionEvents, AClosedListDisposesOfWhatWaitsAndRefusesMore) {
    int alive = 0;
    ReturnList list;
    EXPECT_TRUE(list.give(new Tracked(&alive)));
    EXPECT_TRUE(list.give(new Tracked(&alive)));
    list.close();
    EXPECT_EQ(alive, 0);
    Tracked late(&alive);
    EXPECT_FALSE(list.give(&late));
    EXPECT_EQ(list.takeAll(), nullptr);
    list.close(); // twice is harmless
}

struct Counted {
    explicit Counted(int* count) : alive(count) { ++*alive; }
    ~Counted() { --*alive; }
    int* alive;
};

// Both strong references are dropped, yet `alive` stays 1 because destruction waits for whoever
// drains `home->list`.
TEST(URLSessionEvents, ASharedObjectGoesBackWhenTheLastReferenceGoes) {
    int alive = 0;
    auto home = std::make_shared<ReturnHome>();
    auto object = makeReturned<const Counted>(home, &alive);
    auto copy = object;
    std::weak_ptr<const Counted> watch = object;
    object.reset();
    copy.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(alive, 1) << "destroyed where it was let go instead of where it was made";
    // The object, then its control block once the last weak reference goes.
    int taken = 0;
    // The first drain yields only the object, since `watch` still keeps the control block.
    for (Spent* s = home->list.takeAll(); s; ++taken) std::exchange(s, s->next)->dispose();
    EXPECT_EQ(alive, 0);
    watch.reset();
    for (Spent* s = home->list.takeAll(); s; ++taken) std::exchange(s, s->next)->dispose();
    // One object plus one control block make two disposals.
    EXPECT_EQ(taken, 2);

    // Once the home is closed the last holder disposes of it itself.
    auto late = makeReturned<Counted>(home, &alive);
    // After close, the release at `late.reset()` destroys the object where it happens.
    home->list.close();
    late.reset();
    EXPECT_EQ(alive, 0);
}

TEST(URLSessionEvents, AnEventReadsItsPayloadAndLetsItsFunctionGoApartFromIt) {
    auto held = std::make_shared<int>(7);
    core::Bytes seen;
    std::unique_ptr<Event> withPayload = makeEvent([held, &seen](const core::Bytes& bytes) { seen = bytes; }, core::Bytes{1, 2, 3}, true);
    int calls = 0;
    std::unique_ptr<Event> plain = makeEvent([held, &calls] { ++calls; });
    // `held`, plus the copy captured by each of the two lambdas, gives a count of 3.
    EXPECT_EQ(held.use_count(), 3);
    withPayload->run();
    plain->run();
    EXPECT_EQ(seen, (core::Bytes{1, 2, 3}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(withPayload->bytes(), 3u);
    EXPECT_TRUE(withPayload->keepOnCancel);
    EXPECT_EQ(plain->bytes(), 0u);
    withPayload->releaseFunction();
    plain->releaseFunction();
    // `releaseFunction` drops each lambda and its captured copy, bringing the count back to 1
    // while the payload stays with the event.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(withPayload->payload.size(), 3u) << "the payload stays with the event";
}

} // namespace
