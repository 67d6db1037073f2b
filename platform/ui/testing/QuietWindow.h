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

// Counts the pictures the window draws in the second after a frame that shows every change
// made so far: none for a window at rest, dozens for one that draws on and on, whatever the speed
// of the machine. The caller first waits for the state it checks (a page on screen, an animation
// ended); a quiet moment says nothing about that on a busy machine, where a late picture comes
// after any pause. -1 when the window paints no frame at all.
inline int drawsOfAQuietSecond(GtkHost& host) {
    if (!host.paintFrame().ok()) return -1;
    const int before = host.drawCount();
    runFor(1);
    return host.drawCount() - before;
}

} // namespace ui::testing
