// What a coded body costs through the URL session, which decodes it itself a piece at a time,
// against the bare library decoding the same bytes in the same run. The server is on loopback and
// holds each body encoded; sessions have no URL cache.
//
// Memory rows (one iteration each): a bomb of 600 MB of zeros in a session with no body limit,
// whose delegate stops for 5 s once 10 MB have reached it and then takes the rest:
//   CodedBody_600MB_zstdBomb_stoppedDelegate   zstd (18 KB)
//   CodedBody_600MB_gzipBomb_stoppedDelegate   gzip (580 KB)
// Each first fetches a small gzip body through the same session (the normal run). Before each the
// resident high-water mark is reset (5 into /proc/self/clear_refs), and read afterwards (VmHWM).
// Counters: normal_peak_MB, peak_MB, over_normal_MB (the bound asks for at most 16), received_MB
// (600 MB is 572.2), error (0 expected).
//
// Held rows (one iteration each): a 302 to a small body whose own body is the zstd bomb, in a
// session with no body limit, measured the same way against the same normal run:
//   CodedBody_600MB_zstdBomb_302_followed  the delegate follows it: the bomb is never decoded
//                                          (received_MB: the small body's)
//   CodedBody_600MB_zstdBomb_302_refused   the delegate refuses it: the 302 is the answer, and the
//                                          bomb reaches it whole (572.2)
// The bound asks for at most 32 MB over the normal run.
//
// Speed rows: 200 MB of text (words of a small vocabulary, as pages and JSON compress), in gzip
// (level 6, ratio about 3) and in zstd (level 3), to a delegate, or a write callback, that counts
// the bytes:
//   CodedBody_200MB_gzipText_session / _rawCurl
//   CodedBody_200MB_zstdText_session / _rawCurl
// Real time per body, medians of 3 repetitions of 5 bodies: the bare library's time varies from
// run to run far more than the session's. The session's rate over libcurl's is the figure (at
// least 0.9 asked).
//
// Turn rows: a small gzip request (4 KB of text) through a session, real time each, alone and
// while the same session takes a bomb of 8 GB of zeros in zstd (256 KB) for a task whose delegate
// takes no data, so nothing holds it back but the most one call decodes before the transfer
// yields its turn (1 MiB). Counter: bomb_MB, what the bomb had decoded by the end of the row.
//   CodedBody_smallRequest_alone / _besideABomb

#include "bench/ProcessReport.h"
#include "bench/RunEnd.h"

#include "platform/net/URLSession.h"
#include "platform/net/testing/GzipBomb.h"
#include "platform/net/testing/LoopbackServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using net::testkit::BodyCoding;

constexpr std::size_t kBomb = 600'000'000;
constexpr std::size_t kText = 200'000'000;

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string sampleText(std::size_t size) {
    static const char* const kWords[] = {"the", "answer", "is", "a", "question", "of", "time", "and", "place", "we",
                                         "meet", "tonight", "at", "seven", "coffee", "or", "tea", "what", "do", "you",
                                         "like", "to", "read", "music", "film", "walk", "by", "river", "{\"title\":", "\"content\":"};
    std::string text;
    text.reserve(size);
    std::uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        text += kWords[(state >> 16) % (sizeof kWords / sizeof kWords[0])];
        text += (state & 0xf) == 0 ? '\n' : ' ';
    }
    text.resize(size);
    return text;
}

// The bodies, each made at its first request.
const std::string& body(const std::string& target) {
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    std::lock_guard lock(mutex);
    if (auto found = made.find(target); found != made.end()) return found->second;
    std::string coded;
    if (target == "/small.gzip") coded = net::testkit::encodedBody(BodyCoding::gzip, sampleText(4096));
    else if (target == "/bomb.zstd" || target == "/302.zstd") coded = net::testkit::encodedZeros(BodyCoding::zstd, kBomb);
    else if (target == "/bomb.gzip") coded = net::testkit::encodedZeros(BodyCoding::gzip, kBomb);
    else if (target == "/bomb8g.zstd") coded = net::testkit::encodedZeros(BodyCoding::zstd, std::size_t(8) << 30);
    else if (target == "/text.zstd") coded = net::testkit::encodedBody(BodyCoding::zstd, sampleText(kText));
    else coded = net::testkit::encodedBody(BodyCoding::gzip, sampleText(kText));
    return made.emplace(target, std::move(coded)).first->second;
}

net::testkit::LoopbackServer& server() {
    static auto& server = bench::keptForTheRun(std::make_unique<net::testkit::LoopbackServer>([](const net::testkit::RecordedRequest& r) {
        // "/302.zstd": a redirect to the small body, carrying the bomb.
        const bool redirect = r.target.starts_with("/302.");
        net::testkit::Reply reply = net::testkit::Reply::text(200, body(r.target), "application/octet-stream");
        reply.headers.emplace_back("Content-Encoding", r.target.substr(r.target.rfind('.') + 1));
        if (redirect) {
            reply.status = 302;
            reply.reason = "Found";
            reply.headers.emplace_back("Location", "/small.gzip");
        }
        return reply;
    }));
    return server;
}

// Counts the body's bytes; stops for `stopFor` once `stopAt` of them have come.
class Counter : public net::URLSessionDelegate {
public:
    void didReceiveData(const Session&, const DataTask&, const core::Bytes& data) override {
        const std::size_t total = received_.fetch_add(data.size()) + data.size();
        if (!stopped_ && total >= stopAt_) {
            stopped_ = true;
            std::this_thread::sleep_for(stopFor_);
        }
    }
    void didCompleteWithError(const Session&, const Task&, const std::optional<core::Error>& error) override {
        std::lock_guard lock(mutex_);
        error_ = error ? error->code : 0;
        done_ = true;
        ended_.notify_all();
    }
    void willPerformHTTPRedirection(const Session&, const Task&, std::shared_ptr<const net::HTTPURLResponse>, net::URLRequest next,
                                    std::function<void(std::optional<net::URLRequest>)> completion) override {
        if (refusesRedirects_) completion(std::nullopt);
        else completion(std::move(next));
    }
    void refuseRedirects(bool refuses) { refusesRedirects_ = refuses; }
    void stopOnceAt(std::size_t bytes, std::chrono::seconds duration) {
        stopAt_ = bytes;
        stopFor_ = duration;
        stopped_ = false;
    }
    long long fetch(net::URLSession& session, const std::string& path) {
        received_ = 0;
        done_ = false;
        session.dataTask(net::URLRequest(net::URL::parse(server().url(path))))->resume();
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [&] { return done_; });
        return error_;
    }
    std::size_t received() const { return received_; }

private:
    std::atomic<std::size_t> received_{0};
    std::atomic<std::size_t> stopAt_{SIZE_MAX};
    std::chrono::seconds stopFor_{0};
    bool stopped_ = true;
    std::atomic<bool> refusesRedirects_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    long long error_ = 0;
};

std::shared_ptr<net::URLSession> sessionFor(const std::shared_ptr<Counter>& counter) {
    auto configuration = net::URLSessionConfiguration::ephemeralConfiguration();
    configuration.urlCache = nullptr;
    return net::URLSession::create(configuration, counter);
}

// `stops`: the delegate stops 5 s once 10 MB have reached it; `refuses`: it refuses redirects.
void peakOverNormal(benchmark::State& state, const char* path, bool stops, bool refuses = false) {
    body(path);
    auto counter = std::make_shared<Counter>();
    counter->refuseRedirects(refuses);
    auto session = sessionFor(counter);
    double normal = 0, peak = 0;
    long long error = 0;
    for (auto _ : state) {
        resetPeak();
        counter->fetch(*session, "/small.gzip");
        normal = bench::statusMegabytes("VmHWM");
        resetPeak();
        if (stops) counter->stopOnceAt(10'000'000, std::chrono::seconds(5));
        error = counter->fetch(*session, path);
        peak = bench::statusMegabytes("VmHWM");
    }
    state.counters["normal_peak_MB"] = normal;
    state.counters["peak_MB"] = peak;
    state.counters["over_normal_MB"] = peak - normal;
    state.counters["received_MB"] = static_cast<double>(counter->received()) / (1024.0 * 1024.0);
    state.counters["error"] = static_cast<double>(error);
    session->invalidateAndCancel();
}

void CodedBody_600MB_zstdBomb_stoppedDelegate(benchmark::State& state) { peakOverNormal(state, "/bomb.zstd", true); }
void CodedBody_600MB_gzipBomb_stoppedDelegate(benchmark::State& state) { peakOverNormal(state, "/bomb.gzip", true); }
void CodedBody_600MB_zstdBomb_302_followed(benchmark::State& state) { peakOverNormal(state, "/302.zstd", false); }
void CodedBody_600MB_zstdBomb_302_refused(benchmark::State& state) { peakOverNormal(state, "/302.zstd", false, true); }

void throughTheSession(benchmark::State& state, const char* path) {
    body(path);
    auto counter = std::make_shared<Counter>();
    auto session = sessionFor(counter);
    counter->fetch(*session, "/small.gzip"); // the connection is made before the first measure
    long long error = 0;
    for (auto _ : state) error = counter->fetch(*session, path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kText));
    state.counters["error"] = static_cast<double>(error);
    if (counter->received() != kText) state.SkipWithError("the body did not arrive whole");
    session->invalidateAndCancel();
}

struct RawCount {
    std::size_t bytes = 0;
    static std::size_t write(char*, std::size_t size, std::size_t n, void* user) {
        static_cast<RawCount*>(user)->bytes += size * n;
        return size * n;
    }
};

// The bare library decoding the same bytes: one easy handle, kept, as the session keeps its
// connection.
void throughBareCurl(benchmark::State& state, const char* path) {
    body(path);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    RawCount count;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &RawCount::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &count);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    const auto fetch = [&](const char* target) {
        count.bytes = 0;
        const std::string url = server().url(target);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        return curl_easy_perform(easy);
    };
    fetch("/small.gzip");
    CURLcode code = CURLE_OK;
    for (auto _ : state) code = fetch(path);
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kText));
    state.counters["error"] = static_cast<double>(code);
    if (count.bytes != kText) state.SkipWithError("the body did not arrive whole");
}

// Takes no body data; tells of each task's end.
class Ends : public net::URLSessionDelegate {
public:
    bool respondsTo(Callback c) const override { return c != Callback::dataTaskDidReceiveData; }
    void didCompleteWithError(const Session&, const Task& task, const std::optional<core::Error>&) override {
        std::lock_guard lock(mutex_);
        ended_.push_back(task->taskIdentifier());
        changed_.notify_all();
    }
    void fetch(net::URLSession& session, const std::string& path) {
        auto task = session.dataTask(net::URLRequest(net::URL::parse(server().url(path))));
        task->resume();
        waitForEnd(*task);
    }
    // Until the delegate has heard of `task`'s end.
    void waitForEnd(const net::URLSessionTask& task) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return std::find(ended_.begin(), ended_.end(), task.taskIdentifier()) != ended_.end(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint64_t> ended_;
};

void smallRequest(benchmark::State& state, bool besideABomb) {
    body("/bomb8g.zstd");
    auto ends = std::make_shared<Ends>();
    auto configuration = net::URLSessionConfiguration::ephemeralConfiguration();
    configuration.urlCache = nullptr;
    auto session = net::URLSession::create(configuration, ends);
    ends->fetch(*session, "/small.gzip");
    std::shared_ptr<net::URLSessionDataTask> bomb;
    if (besideABomb) {
        bomb = session->dataTask(net::URLRequest(net::URL::parse(server().url("/bomb8g.zstd"))));
        bomb->resume();
        while (bomb->countOfBytesReceived() == 0) std::this_thread::yield();
    }
    for (auto _ : state) ends->fetch(*session, "/small.gzip");
    if (bomb) {
        state.counters["bomb_MB"] = static_cast<double>(bomb->countOfBytesReceived()) / (1024.0 * 1024.0);
        if (bomb->state() == net::URLSessionTask::State::completed) state.SkipWithError("the bomb ended first");
        bomb->cancel();
        ends->waitForEnd(*bomb); // its transfer is over before the row ends
    }
    session->invalidateAndCancel();
}

void CodedBody_smallRequest_alone(benchmark::State& state) { smallRequest(state, false); }
void CodedBody_smallRequest_besideABomb(benchmark::State& state) { smallRequest(state, true); }

void CodedBody_200MB_gzipText_session(benchmark::State& state) { throughTheSession(state, "/text.gzip"); }
void CodedBody_200MB_gzipText_rawCurl(benchmark::State& state) { throughBareCurl(state, "/text.gzip"); }
void CodedBody_200MB_zstdText_session(benchmark::State& state) { throughTheSession(state, "/text.zstd"); }
void CodedBody_200MB_zstdText_rawCurl(benchmark::State& state) { throughBareCurl(state, "/text.zstd"); }

} // namespace

BENCHMARK(CodedBody_600MB_zstdBomb_stoppedDelegate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CodedBody_600MB_gzipBomb_stoppedDelegate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CodedBody_600MB_zstdBomb_302_followed)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CodedBody_600MB_zstdBomb_302_refused)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CodedBody_200MB_gzipText_session)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CodedBody_200MB_gzipText_rawCurl)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CodedBody_200MB_zstdText_session)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CodedBody_200MB_zstdText_rawCurl)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly()->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(CodedBody_smallRequest_alone)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(CodedBody_smallRequest_besideABomb)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
