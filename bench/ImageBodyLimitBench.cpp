// What a body past the downloader's limit costs in resident memory: a 600 MB body from a loopback
// server (made as it is sent, so the server holds 64 KiB of it) through the downloader, whose
// session ends it at the default body limit (289 MiB) with -1103.
//
// Rows (one iteration each: a row moves hundreds of megabytes over loopback):
//   BodyLimit_600MB_announced     the head announces 600 MB (Content-Length)
//   BodyLimit_600MB_unannounced   no length: the body ends where the server closes
//   BodyLimit_600MB_slowDelegate  no length, and a progress block that sleeps 100 µs a piece, so
//                                 the session's delegate queue is slower than the network
//   BodyLimit_600MB_zstdBomb      600 MB of zeros in zstd (18 KB, with its Content-Length), which
//                                 the session decodes: a read of it inflates far past the limit
//   BodyLimit_600MB_gzipBomb      the same in gzip (580 KB)
//   BodyLimit_600MB_zstdBomb_slowDelegate  the zstd bomb with the slow progress block
//   BodyLimit_600MB_zstdBomb_heldDelegate  the zstd bomb with a progress block that holds the
//                                 session's delegate queue for 5 s at its first call
//   BodyLimit_600MB_zstdBomb_302  a 302 to the zstd bomb whose own body is the zstd bomb: the
//                                 redirect is followed, its body never decoded
//   BodyLimit_600MB_rawCurl       the bare library: libcurl with a write callback that keeps the
//                                 bytes in room reserved for the limit and refuses the first past it
//   BodyLimit_600MB_rawCurl_zstdBomb  the bare library decoding the zstd bomb (error: libcurl's 23)
// Each row first loads a small picture through the same road (the normal run), then the big body.
// Before each the resident high-water mark is reset (writing 5 to /proc/self/clear_refs), and
// afterwards read (VmHWM). Counters: normal_peak_MB, peak_MB, over_normal_MB (peak_MB -
// normal_peak_MB), limit_MB, over_limit_MB (over_normal_MB - limit_MB: the bound asks for at most
// 64), error (the code the load ended with: -1103 expected).

#include "bench/ProcessReport.h"
#include "bench/RunEnd.h"
#include "image_cache/RIImageDownloader.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/net/testing/GzipBomb.h"
#include "platform/net/testing/LoopbackServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr std::uint64_t kBody = 600'000'000;
constexpr std::int64_t kLimit = image_cache::RIImageDownloader::kDefaultMaximumBodyLength;

// Lets the high-water mark start again from what is resident now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// 600 MB of zeros in a coding, made once, at its row's first request: a few hundred kilobytes at most.
const std::string& bombIn(net::testkit::BodyCoding coding) {
    if (coding == net::testkit::BodyCoding::zstd) {
        static const std::string zstd = net::testkit::encodedZeros(coding, kBody);
        return zstd;
    }
    static const std::string gzip = net::testkit::encodedZeros(net::testkit::BodyCoding::gzip, kBody);
    return gzip;
}

net::testkit::LoopbackServer& server() {
    static auto& server = bench::keptForTheRun(std::make_unique<net::testkit::LoopbackServer>([](const net::testkit::RecordedRequest& r) {
        net::testkit::Reply reply;
        reply.headers.emplace_back("Content-Type", "image/png");
        if (r.target == "/small.png") {
            auto picture = std::make_shared<gfx::Image>(64, 64, 1, std::vector<std::uint32_t>(64 * 64, 0xff336699), false);
            reply.body = *picture->pngData();
            return reply;
        }
        for (const auto coding : {net::testkit::BodyCoding::zstd, net::testkit::BodyCoding::gzip}) {
            const std::string name = net::testkit::contentCodingName(coding);
            const bool redirect = r.target == "/302." + name;
            if (r.target != "/bomb." + name && !redirect) continue;
            reply.body = bombIn(coding);
            reply.headers.emplace_back("Content-Encoding", name);
            if (redirect) {
                reply.status = 302;
                reply.headers.emplace_back("Location", "/bomb." + name);
            }
            return reply;
        }
        reply.generatedLength = kBody;
        reply.lengthByClose = r.target == "/unannounced.png";
        reply.keepAlive = !reply.lengthByClose;
        return reply;
    }));
    return server;
}

// What the progress block does with each call.
enum class Progress { none, slow, heldOnce };

// One load through a downloader of the default configuration; the error code it ended with (0
// for none).
long long load(image_cache::RIImageDownloader& downloader, const char* path, Progress mode) {
    bool done = false;
    long long code = 0;
    image_cache::RIImageDownloaderProgressBlock progress;
    if (mode == Progress::slow)
        progress = [](std::int64_t, std::int64_t, std::optional<net::URL>) { std::this_thread::sleep_for(std::chrono::microseconds(100)); };
    if (mode == Progress::heldOnce)
        progress = [held = std::make_shared<bool>(false)](std::int64_t, std::int64_t, std::optional<net::URL>) {
            if (!*held) std::this_thread::sleep_for(std::chrono::seconds(5));
            *held = true;
        };
    downloader.downloadImageWithURL(net::URL::parse(server().url(path)), 0, progress,
                                    [&](image_cache::ImagePtr, image_cache::Data, std::optional<core::Error> error, bool finished) {
                                        if (!finished) return;
                                        code = error ? error->code : 0;
                                        done = true;
                                    });
    dispatch::RunLoop::main().runUntil([&] { return done; }, 600);
    return code;
}

void report(benchmark::State& state, double normal, double peak, long long error) {
    const double limit = static_cast<double>(kLimit) / (1024.0 * 1024.0);
    state.counters["normal_peak_MB"] = normal;
    state.counters["peak_MB"] = peak;
    state.counters["over_normal_MB"] = peak - normal;
    state.counters["limit_MB"] = limit;
    state.counters["over_limit_MB"] = peak - normal - limit;
    state.counters["error"] = static_cast<double>(error);
}

void throughTheDownloader(benchmark::State& state, const char* path, Progress mode) {
    dispatch::RunLoop::setMainThread();
    auto downloader = image_cache::RIImageDownloader::create();
    double normal = 0, peak = 0;
    long long error = 0;
    for (auto _ : state) {
        resetPeak();
        load(*downloader, "/small.png", mode);
        normal = bench::statusMegabytes("VmHWM");
        resetPeak();
        error = load(*downloader, path, mode);
        peak = bench::statusMegabytes("VmHWM");
    }
    report(state, normal, peak, error);
}

void BodyLimit_600MB_announced(benchmark::State& state) { throughTheDownloader(state, "/announced.png", Progress::none); }
void BodyLimit_600MB_unannounced(benchmark::State& state) { throughTheDownloader(state, "/unannounced.png", Progress::none); }
void BodyLimit_600MB_slowDelegate(benchmark::State& state) { throughTheDownloader(state, "/unannounced.png", Progress::slow); }
void BodyLimit_600MB_zstdBomb(benchmark::State& state) { throughTheDownloader(state, "/bomb.zstd", Progress::none); }
void BodyLimit_600MB_gzipBomb(benchmark::State& state) { throughTheDownloader(state, "/bomb.gzip", Progress::none); }
void BodyLimit_600MB_zstdBomb_slowDelegate(benchmark::State& state) { throughTheDownloader(state, "/bomb.zstd", Progress::slow); }
void BodyLimit_600MB_zstdBomb_heldDelegate(benchmark::State& state) { throughTheDownloader(state, "/bomb.zstd", Progress::heldOnce); }
void BodyLimit_600MB_zstdBomb_302(benchmark::State& state) { throughTheDownloader(state, "/302.zstd", Progress::none); }

// The bare library: the least a program that keeps a body up to the limit holds.
struct RawBody {
    std::string bytes;
    static std::size_t write(char* data, std::size_t size, std::size_t n, void* user) {
        auto& body = static_cast<RawBody*>(user)->bytes;
        if (body.size() + size * n > static_cast<std::size_t>(kLimit)) return CURL_WRITEFUNC_ERROR;
        body.append(data, size * n);
        return size * n;
    }
};

// `decoding`: libcurl decodes the codings it knows.
long long rawLoad(const char* path, bool decoding = false) {
    RawBody body;
    body.bytes.reserve(static_cast<std::size_t>(kLimit));
    CURL* easy = curl_easy_init();
    const std::string url = server().url(path);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &RawBody::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    if (decoding) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return code;
}

void throughBareCurl(benchmark::State& state, const char* path, bool decoding) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    double normal = 0, peak = 0;
    long long error = 0;
    for (auto _ : state) {
        resetPeak();
        rawLoad("/small.png");
        normal = bench::statusMegabytes("VmHWM");
        resetPeak();
        error = rawLoad(path, decoding);
        peak = bench::statusMegabytes("VmHWM");
    }
    report(state, normal, peak, error);
}

void BodyLimit_600MB_rawCurl(benchmark::State& state) { throughBareCurl(state, "/unannounced.png", false); }
void BodyLimit_600MB_rawCurl_zstdBomb(benchmark::State& state) { throughBareCurl(state, "/bomb.zstd", true); }

} // namespace

BENCHMARK(BodyLimit_600MB_announced)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BodyLimit_600MB_unannounced)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BodyLimit_600MB_slowDelegate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BodyLimit_600MB_zstdBomb)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BodyLimit_600MB_gzipBomb)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BodyLimit_600MB_zstdBomb_slowDelegate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BodyLimit_600MB_zstdBomb_heldDelegate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BodyLimit_600MB_zstdBomb_302)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BodyLimit_600MB_rawCurl)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BodyLimit_600MB_rawCurl_zstdBomb)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
