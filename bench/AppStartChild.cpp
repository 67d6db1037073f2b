// The app as bench_app_start measures it: started as the app's own main starts it (launch, then
// the GTK host, then the window shown), with the server switch pointed at the sample service the
// benchmark runs (QUILLORA_BENCH_SWITCH_BASE). At the first frame that shows the home screen's tag
// groups it prints its report (see ProcessReport.h) and ends.
//
// --idle: from that frame on, leaves the window alone for a second, then prints the CPU time the
// whole process used over the next bench::kIdleSeconds and the frames the window drew then, as
// "cpu_ms=<per second> draws=<per second>". --idle-about does the same on the about page (opened
// from the side menu's row, its title shown), --hud and --hud-about with the progress HUD's
// spinner turning over the home page or the about page.
// --about-first: from that frame on, a 10 ms repeating timer on the main queue notes the longest
// time between two of its ticks while the side menu's "about" row opens the about page, until the
// page shows its document's title; prints "longest_stall_ms=<ms> about_title_ms=<ms after the row
// was chosen>".

#include "app/AppDelegate.h"
#include "app/QUSwitchBaseController.h"
#include "app/SnapshotTour.h"
#include "bench/ProcessReport.h"
#include "network/NXServer.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/GtkHost.h"
#include "ui/HUDProgressIndicator.h"
#include "ui/QUAboutController.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

void runFor(dispatch::RunLoop& loop, double seconds) {
    const double end = bench::monotonicNow() + seconds;
    loop.runUntil([&] { return bench::monotonicNow() >= end; }, seconds + 1);
}

} // namespace

int main(int argc, char** argv) {
    bench::timeline().mark("main");
    ui::GtkHost::skipGL(); // as the app's main does
    const std::string_view mode = argc == 2 ? argv[1] : "";
    const char* base = std::getenv("QUILLORA_BENCH_SWITCH_BASE");
    if (!base) return 1;
    network::NXServer::setSwitchBaseUrlForTesting(std::string(base));
    dispatch::RunLoop::setMainThread();
    auto delegate = core::make<app::AppDelegate>();
    delegate->didFinishLaunchingWithOptions();
    bench::timeline().mark("launched");
    auto host = ui::GtkHost::create(delegate->window, "Quillora");
    if (!host) return 1;
    bench::timeline().mark("host");
    (*host)->show();
    bench::timeline().mark("shown");
    auto root = std::dynamic_pointer_cast<app::QUSwitchBaseController>(delegate->window->rootViewController());
    auto& loop = dispatch::RunLoop::main();
    if (!loop.runUntil([&] { return app::countViews(root->mainController()->view(), "QUMainItemSeg") > 0; }, 30)) return 1;
    bench::timeline().mark("groups");
    const int draws = (*host)->drawCount();
    if (!loop.runUntil([&] { return (*host)->drawCount() > draws; }, 10)) return 1;
    if (mode.empty()) {
        bench::reportFirstFrame();
        _exit(0); // the measurement is taken; skip tearing the app down
    }
    // The window left alone on the home page or the about page, with or without the progress HUD.
    const bool onAbout = mode == "--idle-about" || mode == "--hud-about";
    const bool hud = mode == "--hud" || mode == "--hud-about";
    if (mode == "--idle" || onAbout || hud) {
        if (onAbout) {
            auto page = root->aboutController();
            const std::string untitled = page->lvTitleLabel()->text();
            root->menuRowSelected(2);
            if (!loop.runUntil([&] { return page->lvTitleLabel()->text() != untitled; }, 60)) return 1;
        }
        if (hud) kit::HUDProgressIndicator::showProgressWithmessage(std::string("加载中"));
        // The window runs as the app's does (GLib's own loop, which sleeps until something is due).
        double cpu = 0;
        int before = 0;
        auto start = dispatch::Timer::start(dispatch::Queue::main(), bench::kIdleSettleSeconds, false, [&] {
            cpu = bench::cpuSeconds();
            before = (*host)->drawCount();
        });
        auto end = dispatch::Timer::start(dispatch::Queue::main(), bench::kIdleSettleSeconds + bench::kIdleSeconds, false,
                                          [&] { (*host)->quit(); });
        (*host)->run();
        std::printf("cpu_ms=%.3f draws=%.3f\n", (bench::cpuSeconds() - cpu) * 1000 / bench::kIdleSeconds,
                    ((*host)->drawCount() - before) / bench::kIdleSeconds);
        std::fflush(stdout);
        _exit(0);
    }
    if (mode == "--about-first") {
        double last = bench::monotonicNow(), longest = 0;
        auto timer = dispatch::Timer::start(dispatch::Queue::main(), 0.01, true, [&] {
            const double now = bench::monotonicNow();
            longest = std::max(longest, now - last);
            last = now;
        });
        runFor(loop, 0.2);
        longest = 0;
        last = bench::monotonicNow();
        const double chosen = last;
        auto about = root->aboutController();
        const std::string untitled = about->lvTitleLabel()->text();
        root->menuRowSelected(2);
        if (!loop.runUntil([&] { return about->lvTitleLabel()->text() != untitled; }, 60)) return 1;
        const double titled = bench::monotonicNow();
        runFor(loop, 0.2);
        timer->cancel();
        std::printf("longest_stall_ms=%.3f about_title_ms=%.3f\n", longest * 1000, (titled - chosen) * 1000);
        std::fflush(stdout);
        _exit(0);
    }
    return 2;
}
