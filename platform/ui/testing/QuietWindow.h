#pragma once
// Test support for the desktop host: how many pictures a window draws while nothing moves.

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/GtkHost.h"

#include <chrono>

namespace ui::testing {

// Runs the main run loop for `seconds` of real time.
inline void runFor(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    dispatch::RunLoop::main().runUntil([&] { return std::chrono::steady_clock::now() >= end; }, seconds + 1);
}

// Lets the window settle (until a quarter of a second passes without a picture, five seconds at
// most), then counts the pictures it draws in the next second: none for a window at rest, dozens
// for one that draws on and on, whatever the speed of the machine.
inline int drawsOfAQuietSecond(GtkHost& host) {
    for (int rounds = 0; rounds < 20; ++rounds) {
        const int before = host.drawCount();
        runFor(0.25);
        if (host.drawCount() == before) break;
    }
    const int before = host.drawCount();
    runFor(1);
    return host.drawCount() - before;
}

} // namespace ui::testing
