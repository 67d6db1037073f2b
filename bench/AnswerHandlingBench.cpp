// The main thread's time to handle one successful answer of 50 answers, as the client does it:
// the "active_pas" setting updated, the answer's data mapped into QUAnswerListModel, and the open
// answer list refreshed (its rows measured and laid out in a phone window). The same work without
// the settings update runs in the same run, and the ratio between the two is the cost the setting
// adds. The stored value changes on every answer, so every answer hands the settings store a write
// (the store's own thread does it, with its file and folder flushes); an unchanged value writes
// nothing at all. The run keeps its settings in a temporary HOME. main_thread_writes counts the
// settings writes that ran on the main thread (there should be none).

#include "bench/PhoneWindow.h"
#include "bench/RunEnd.h"
#include "Modules/Main/QUMainDetailController.h"
#include "network/NXUserDefault.h"
#include "network/ServerModels.h"
#include "platform/core/Json.h"
#include "platform/core/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using bench::PhoneWindow;

std::string answerJson() {
    std::string json = R"({"status":1,"message":"ok","errcode":0,"rbac_status":"1","data":{"count":"312","now_page":1,"list":[)";
    for (int i = 0; i < 50; ++i) {
        if (i) json += ',';
        json += R"({"title":"第)" + std::to_string(i) +
                R"(个问题：她说今天好累，我该怎么回复才显得贴心？","content":"辛苦啦，先好好休息一下，)"
                R"(晚点我给你讲个笑话，保证你笑着睡着。如果你愿意，也可以跟我说说今天发生了什么，我一直都在。"})";
    }
    json += "]}}";
    return json;
}

// A home folder of its own for the run's settings, made before anything reads them.
std::string makeHome() {
    char folder[] = "/tmp/quillora-bench-answer-XXXXXX";
    std::string home;
    if (::mkdtemp(folder)) home = folder;
    ::setenv("HOME", home.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::unsetenv(v);
    return home;
}

// A phone window with the answer list open, for the whole run.
struct Fixture {
    Fixture() {
        page = core::make<kit::QUMainDetailController>(std::string("约会邀请"));
        page->view()->setFrame(phone.window->bounds());
        phone.window->addSubview(page->view());
        answer = *core::json::read(answerJson(), core::json::AllowFragments);
    }
    ~Fixture() {
        core::UserDefaults::resetStandardForTesting(); // waits for the last write
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::string home = makeHome();  // declared first: made before the window
    PhoneWindow phone;
    std::shared_ptr<kit::QUMainDetailController> page;
    core::Value answer;
};

// Ended after the last row: the settings' last write is waited for and the temporary HOME removed.
Fixture& fixture() {
    static auto& shared = bench::keptForTheRun(std::make_unique<Fixture>());
    return shared;
}

double withoutSettingsSeconds = 0; // per answer, from the first benchmark of this run

double handleAnswers(benchmark::State& state, bool updateSettings) {
    auto& f = fixture();
    const core::Dictionary& answer = *f.answer.dictionary();
    const double mean = bench::meanSecondsOnMainThread(state, *f.phone.window, [&](long n) {
        if (updateSettings) {
            // rbac_status as the service sends it, alternating so that the value always changes.
            network::NXUserDefault::shared().setValue(core::Value(n % 2 ? "1" : "2"), "active_pas");
        }
        auto model = core::make<network::QUAnswerListModel>();
        model->reloadModel(std::optional<core::Value>(*answer.find("data")));
        f.page->handleAnswerPage(model, true);
        f.page->refreshPageView();
    });
    state.counters["answer_ms"] = mean * 1000;
    state.counters["main_thread_writes"] = core::UserDefaults::mainThreadWritesForTesting();
    return mean;
}

void BM_HandleAnswerWithoutSettingsUpdate(benchmark::State& state) { withoutSettingsSeconds = handleAnswers(state, false); }
BENCHMARK(BM_HandleAnswerWithoutSettingsUpdate)->Unit(benchmark::kMillisecond);

void BM_HandleAnswerWithSettingsUpdate(benchmark::State& state) {
    const double mean = handleAnswers(state, true);
    if (withoutSettingsSeconds > 0) state.counters["ratio_to_without_settings"] = mean / withoutSettingsSeconds;
}
BENCHMARK(BM_HandleAnswerWithSettingsUpdate)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
