#pragma once
// A phone-sized key window on a virtual clock, with the app's built pictures as resources: the
// set-up of the benchmarks that drive the app's pages headless. Made once, for the whole run.

#include "platform/core/ProcessInfo.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/gfx/Color.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace bench {

struct PhoneWindow {
    PhoneWindow() {
        dispatch::RunLoop::setMainThread();
        dispatch::Clock::setCurrent(clock);
        ui::Screen::main().setProfile(ui::DeviceProfile::phone());
        // The benchmark programs sit one folder below the build tree's resources.
        const auto resources = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "resources";
        core::Bundle::setResourcePathForTesting(resources.string());
        window = core::make<ui::Window>();
        window->setBackgroundColor(gfx::Color::whiteColor());
        window->makeKeyAndVisible();
    }
    std::shared_ptr<dispatch::VirtualClock> clock = std::make_shared<dispatch::VirtualClock>();
    std::shared_ptr<ui::Window> window;
};

// Runs `work` (given the number of runs before it) once an iteration and times it alone, the
// window laid out at its end; what it queued on the main queue runs between iterations, outside
// the timing. Gives the mean seconds of one run.
inline double meanSecondsOnMainThread(benchmark::State& state, ui::Window& window, const std::function<void(long)>& work) {
    using Clock = std::chrono::steady_clock;
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        work(n);
        window.layoutIfNeeded();
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        ++n;
        state.PauseTiming();
        dispatch::RunLoop::main().pump();
        state.ResumeTiming();
    }
    return n ? total / static_cast<double>(n) : 0;
}

} // namespace bench
