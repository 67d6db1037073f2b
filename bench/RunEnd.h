#pragma once
// The main of a benchmark program whose rows share objects that must end before main returns,
// the loopback servers above all: each is made at its first use through keptForTheRun() and
// ended by runBenchmarks() after the last row, the last made first. A server's end shuts its
// connections down and joins its threads.
//
// Why: a server left running past main is still there while the process exits. The sessions'
// connections to it close then, which wakes its connection threads, and those free their OpenSSL
// state and their memory while the exit handlers (OpenSSL's among them) tear the same state down:
// a crash at exit, or glibc finding its heap corrupt, about once in 50 to 150 runs. Each row also
// ends what it started (its sessions invalidated, its transfers over or cancelled and ended)
// before it returns, so that nothing is in flight when the servers go.

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace bench {

namespace detail {

struct Kept {
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> objects; // in the order made
};

inline Kept& kept() {
    static Kept k;
    return k;
}

} // namespace detail

// Keeps `object` until the rows have run; for a function-local static made at its first use.
template <class T>
T& keptForTheRun(std::unique_ptr<T> object) {
    T& made = *object;
    auto& kept = detail::kept();
    std::lock_guard lock(kept.mutex);
    kept.objects.push_back(std::shared_ptr<T>(std::move(object)));
    return made;
}

// Runs the rows the command line asks for, then ends what keptForTheRun() kept, the last made
// first: main returns what this returns.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& kept = detail::kept();
    for (;;) {
        std::shared_ptr<void> last;
        {
            std::lock_guard lock(kept.mutex);
            if (kept.objects.empty()) break;
            last = std::move(kept.objects.back());
            kept.objects.pop_back();
        }
        last.reset(); // outside the lock: an object may keep another as it ends
    }
    return 0;
}

} // namespace bench
