// The baseline of the app's start-up benchmark: a bare GTK window with one drawing area of the
// phone screen's size (375 x 667 points) that paints itself white. It reports the moment of its
// first frame and its resident memory then, with the stages it passed (see ProcessReport.h),
// and exits. GTK starts as it does by default (GL included) unless asked --without-gl.
// --idle and --stall start it without GL too, then measure as bench_app_start_child does with the
// same arguments, instead of reporting the first frame: --idle leaves the window alone for a
// second and prints "cpu_ms=<per second>" over the next bench::kIdleSeconds; --stall runs a 10 ms
// repeating timer for a second and prints "longest_stall_ms=<its longest gap>".

#include "bench/ProcessReport.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Runs GLib's main loop for `seconds`.
void runFor(double seconds) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

} // namespace

int main(int argc, char** argv) {
    bench::timeline().mark("main");
    // --without-gl: GDK opens the display without starting GL, as the app's host asks it to.
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (!mode.empty()) setenv("GDK_GL", "disable", 1);
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    std::setlocale(LC_NUMERIC, "C");  // as the app's host: the report's numbers are read by a machine
    bench::timeline().mark("host");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, 375, 667);
    gtk_container_add(GTK_CONTAINER(window), area);
    static bool drawn = false;
    g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        drawn = true;
        return FALSE;
    }), nullptr);
    gtk_widget_show_all(window);
    bench::timeline().mark("shown");
    while (!drawn) g_main_context_iteration(nullptr, TRUE);
    if (mode == "--idle") {
        runFor(bench::kIdleSettleSeconds);
        const double cpu = bench::cpuSeconds();
        runFor(bench::kIdleSeconds);
        std::printf("cpu_ms=%.3f\n", (bench::cpuSeconds() - cpu) * 1000 / bench::kIdleSeconds);
        return 0;
    }
    if (mode == "--stall") {
        static double last = 0, longest = 0;
        last = bench::monotonicNow();
        g_timeout_add(10, [](gpointer) -> gboolean {
            const double now = bench::monotonicNow();
            longest = std::max(longest, now - last);
            last = now;
            return G_SOURCE_CONTINUE;
        }, nullptr);
        runFor(1);
        std::printf("longest_stall_ms=%.3f\n", longest * 1000);
        return 0;
    }
    bench::reportFirstFrame();
    return 0;
}
