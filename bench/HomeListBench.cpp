// The main thread's time to rebuild the home page's groups from a tag list of N groups of one tag
// (reloadView, then a layout of the phone window that builds what shows), against mapping the
// same answer into its models in the same run. The ratio stays about the same from 1,000 to
// 100,000 groups when a rebuild costs O(N); it grew with N when each group resized the column
// and the resize walked every group built before it.

#include "bench/PhoneWindow.h"
#include "Modules/Main/QUMainController.h"
#include "network/ServerModels.h"
#include "platform/core/Json.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

namespace {

using bench::PhoneWindow;

using Clock = std::chrono::steady_clock;

std::string tagList(long groups) {
    std::string list;
    for (long g = 0; g < groups; ++g) {
        list += (g ? R"(,{"color":"FF5B78","title":"组)" : R"({"color":"FF5B78","title":"组)") + std::to_string(g) +
                R"(","content":[{"title":"打招呼"}]})";
    }
    return R"({"about_url":"/about","list":[)" + list + "]}";
}

// A phone window with the home page, for the whole run.
struct Fixture : PhoneWindow {
    Fixture() {
        page = core::make<kit::QUMainController>();
        page->view()->setFrame(window->bounds());
        window->addSubview(page->view());
    }
    const core::Value& answer(long groups) {
        auto& value = answers[groups];
        if (value.isNull()) value = *core::json::read(tagList(groups), core::json::AllowFragments);
        return value;
    }
    std::shared_ptr<kit::QUMainController> page;
    std::map<long, core::Value> answers;
};

Fixture& fixture() {
    static Fixture* shared = new Fixture;
    return *shared;
}

std::map<long, double> mappingSeconds; // per answer, by groups

std::shared_ptr<network::MWMainListModel> mapped(const core::Value& answer) {
    auto model = core::make<network::MWMainListModel>();
    model->reloadModel(std::optional<core::Value>(answer));
    return model;
}

void BM_MapTagList(benchmark::State& state) {
    const core::Value& answer = fixture().answer(state.range(0));
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(mapped(answer));
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        ++n;
    }
    mappingSeconds[state.range(0)] = total / static_cast<double>(n);
    state.counters["ms"] = total / static_cast<double>(n) * 1000;
}
BENCHMARK(BM_MapTagList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RebuildHomeGroups(benchmark::State& state) {
    auto& f = fixture();
    const long groups = state.range(0);
    auto model = mapped(f.answer(groups));
    const double mean = bench::meanSecondsOnMainThread(state, *f.window, [&](long) {
        f.page->setListModel(model);
        f.page->reloadView();
    });
    state.counters["ms"] = mean * 1000;
    if (mappingSeconds[groups] > 0) state.counters["ratio_to_mapping"] = mean / mappingSeconds[groups];
}
BENCHMARK(BM_RebuildHomeGroups)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
