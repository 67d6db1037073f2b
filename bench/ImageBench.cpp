// Picture decoding and cache hits, each beside the bare library or container underneath.
//   Decode/JPEG: 100 JPEGs of 1080×720 through the coders manager / raw libjpeg-turbo to BGRA.
//   Decode/PNG: 100 RGBA PNGs of 256×256 through the coders manager / raw libpng (png_image).
//   Decode/48MP_JPEG: one 8000×6000 JPEG through the coders manager / raw libjpeg-turbo to BGRA.
//   Decode/GiantPNG_scaleDown: a 16384×16384 grey PNG scaled down while it decodes through the
//                coders manager / raw libpng reading its rows as RGBA into one row's buffer.
//   Decode/HEIC: 20 opaque HEICs of 1080×720 through the coders manager / raw libheif decoding the
//                primary picture to interleaved RGBA (the layout the coder asks libheif for).
//   MemoryHit: 1,000 keys from the memory layer / a mutex-guarded unordered_map.
//   DiskHit: 200 JPEGs of 640×640 from the disk layer (memory off; plain and with queryDiskSync)
//            / read() plus raw libjpeg-turbo.
//   Download: 200 RGBA PNGs of 64×64 from a loopback server through the downloader (decoded on its
//             coder queue, answered on the main queue) / raw libcurl multi over at most 6
//             connections plus libpng on the calling thread. Wall time; each row also reports the
//             CPU time per picture of the thread that drives libcurl (the session's network thread
//             for the downloader, the calling thread for raw libcurl, which decodes there too).
//   Progressive/15MP_JPEG: a 4843×3248 progressive JPEG fed to the coder's progressive decoding in
//             32 KiB steps, the picture asked for after each / one raw libjpeg-turbo decode to BGRA.
//   Peak/48MP_JPEG: the most heap bytes held at once while the 8000×6000 JPEG decodes through the
//             coders manager / raw libjpeg-turbo to BGRA (counter peak_heap_bytes; linking
//             AllocationCounter.cpp replaces malloc for the whole program, every row alike).
//   Peak/48MP_{JPEG,PNG}_manager_{disk,download,progressive}: the same for the 8000×6000 photo
//             (JPEG, or PNG with alpha) loaded through the image manager from the disk cache only,
//             downloaded from a loopback server (whose copy of the reply counts too), and
//             downloaded with progressive loading; against its pixels (pixels_bytes, and
//             peak_per_pixel_bytes = peak / pixels) and the file (file_bytes). Peak/64px_PNG_manager_*
//             is a normal run: a 64×64 picture on the same road.
//   Incremental/{48MP_JPEG,20MP_PNG}_4KiB: the photo fed to the coder's progressive decoding in 4 KiB
//             pieces, the picture asked for after each / one plain decode of the same bytes.
//   IncrementalHeld/{64MP_JPEG,20MP_PNG}_4KiB: an 8000×8000 JPEG or a 5000×4000 PNG fed to the
//             coder in 4 KiB pieces, a picture asked for after each while the one before is held /
//             one plain decode of the same bytes, alternating in each iteration (counter `ratio`:
//             the median of their CPU times' ratios).
// Compare the rows of one group: the ratio is what counts.

#include "bench/AllocationCounter.h"
#include "bench/RunEnd.h"
#include "image_cache/RIImageCache.h"
#include "image_cache/RIImageCoders.h"
#include "image_cache/RIImageDownloader.h"
#include "image_cache/RIImageManager.h"

#include "platform/core/testing/TempHome.h"
#include "platform/gfx/IncrementalDecoder.h"
#include "platform/gfx/testing/HeifFixtures.h"
#include "platform/gfx/testing/LargePictures.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/testing/LoopbackServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using image_cache::ImagePtr;

// Smooth gradients with a little texture: a photo-like load for the codecs (0xFFRRGGBB).
uint32_t photoPixel(int x, int y, int w, int h, uint32_t seed) {
    const uint32_t r = static_cast<uint32_t>((x * 255 / w + seed * 13) & 0xff), g = static_cast<uint32_t>((y * 255 / h) & 0xff);
    const uint32_t b = static_cast<uint32_t>(((x ^ y) + seed) & 0x3f);
    return 0xff000000u | r << 16 | g << 8 | b;
}

ImagePtr noise(int w, int h, bool alpha, uint32_t seed) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = photoPixel(x, y, w, h, seed);
            const uint32_t r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
            uint32_t a = alpha ? static_cast<uint32_t>(128 + ((x + y) & 0x7f)) : 255;
            pixels[static_cast<size_t>(y) * w + x] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
        }
    return std::make_shared<gfx::Image>(w, h, 1, std::move(pixels), alpha);
}

std::vector<std::string> encoded(int count, int w, int h, bool png) {
    std::vector<std::string> out;
    std::vector<std::string> distinct;
    for (uint32_t i = 0; i < 4; ++i) {
        auto image = noise(w, h, png, i);
        distinct.push_back(png ? *image->pngData() : *image->jpegData());
    }
    for (int i = 0; i < count; ++i) out.push_back(distinct[static_cast<size_t>(i) % distinct.size()]);
    return out;
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void rawJpeg(const std::string& bytes, std::vector<uint8_t>& out) {
    jpeg_decompress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = [](j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); };
    jpeg_create_decompress(&c);
    if (setjmp(err.jump) == 0) {
        jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        jpeg_read_header(&c, TRUE);
        c.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&c);
        out.resize(static_cast<size_t>(c.output_width) * c.output_height * 4);
        while (c.output_scanline < c.output_height) {
            JSAMPROW row = out.data() + static_cast<size_t>(c.output_scanline) * c.output_width * 4;
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
    }
    jpeg_destroy_decompress(&c);
}

void Decode_JPEG_coders(benchmark::State& state) {
    auto files = encoded(100, 1080, 720, false);
    auto manager = image_cache::RIImageCodersManager::sharedInstance();
    for (auto _ : state)
        for (const auto& f : files) benchmark::DoNotOptimize(manager->decodedImageWithData(f));
}
void Decode_JPEG_raw(benchmark::State& state) {
    auto files = encoded(100, 1080, 720, false);
    for (auto _ : state)
        for (const auto& f : files) {
            std::vector<uint8_t> out;
            rawJpeg(f, out);
            benchmark::DoNotOptimize(out.data());
        }
}
void Decode_PNG_coders(benchmark::State& state) {
    auto files = encoded(100, 256, 256, true);
    auto manager = image_cache::RIImageCodersManager::sharedInstance();
    for (auto _ : state)
        for (const auto& f : files) benchmark::DoNotOptimize(manager->decodedImageWithData(f));
}
void Decode_PNG_raw(benchmark::State& state) {
    auto files = encoded(100, 256, 256, true);
    for (auto _ : state)
        for (const auto& f : files) {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            png_image_begin_read_from_memory(&image, f.data(), f.size());
            image.format = PNG_FORMAT_BGRA;
            std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
            png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
            benchmark::DoNotOptimize(out.data());
        }
}

// A 48-megapixel photo (8000 x 6000), decoded whole: through the coders manager / raw libjpeg-turbo.
const std::string& cameraJpeg() {
    static const std::string jpeg = *noise(8000, 6000, false, 1)->jpegData();
    return jpeg;
}
void Decode_48MP_JPEG_coders(benchmark::State& state) {
    (void)cameraJpeg();
    auto manager = image_cache::RIImageCodersManager::sharedInstance();
    for (auto _ : state) benchmark::DoNotOptimize(manager->decodedImageWithData(cameraJpeg()));
}
// A raw libjpeg-turbo decode of `jpeg` to BGRA per iteration, into a new buffer each time.
void rawJpegEachIteration(benchmark::State& state, const std::string& jpeg) {
    for (auto _ : state) {
        std::vector<uint8_t> out;
        rawJpeg(jpeg, out);
        benchmark::DoNotOptimize(out.data());
    }
}
void Decode_48MP_JPEG_raw(benchmark::State& state) { rawJpegEachIteration(state, cameraJpeg()); }

// A 16384 x 16384 grey PNG (261 KB) with scale-down: through the coders manager (rows averaged as
// they arrive, to 3965 x 3965) / raw libpng reading its rows as RGBA into one row's buffer.
const std::string& giantPng() {
    static const std::string png = gfx::testkit::largePng(16384, 16384);
    return png;
}
void Decode_GiantPNG_scaleDown_coders(benchmark::State& state) {
    (void)giantPng();
    auto manager = image_cache::RIImageCodersManager::sharedInstance();
    for (auto _ : state) benchmark::DoNotOptimize(manager->decodedImageWithData(giantPng(), {true}));
}
void Decode_GiantPNG_scaleDown_rawRows(benchmark::State& state) {
    (void)giantPng();
    for (auto _ : state) {
        struct Reader {
            const std::string* data;
            size_t at = 8;
        } reader{&giantPng()};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
            auto* r = static_cast<Reader*>(png_get_io_ptr(p));
            std::memcpy(out, r->data->data() + r->at, n);
            r->at += n;
        });
        png_set_sig_bytes(png, 8);
        png_read_info(png, info);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        std::vector<uint8_t> row(16384 * 4);
        for (int y = 0; y < 16384; ++y) png_read_row(png, row.data(), nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(row.data());
    }
}

// Photo-like HEICs (smooth gradients with a little texture), four distinct ones in turn.
std::vector<std::string> heics(int count, int w, int h) {
    std::vector<std::string> distinct;
    for (uint32_t seed = 0; seed < 4; ++seed)
        distinct.push_back(gfx::testing::makeHeif(w, h, [w, h, seed](int x, int y) {
            const uint32_t r = static_cast<uint32_t>((x * 255 / w + static_cast<int>(seed) * 13) & 0xff);
            const uint32_t g = static_cast<uint32_t>((y * 255 / h) & 0xff);
            const uint32_t b = static_cast<uint32_t>(((x ^ y) + static_cast<int>(seed)) & 0x3f);
            return r << 24 | g << 16 | b << 8 | 0xffu;
        }));
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(distinct[static_cast<size_t>(i) % distinct.size()]);
    return out;
}

void Decode_HEIC_coders(benchmark::State& state) {
    auto files = heics(20, 1080, 720);
    auto manager = image_cache::RIImageCodersManager::sharedInstance();
    for (auto _ : state)
        for (const auto& f : files) benchmark::DoNotOptimize(manager->decodedImageWithData(f));
}
void Decode_HEIC_raw(benchmark::State& state) {
    auto files = heics(20, 1080, 720);
    for (auto _ : state)
        for (const auto& f : files) {
            heif_context* context = heif_context_alloc();
            heif_image_handle* handle = nullptr;
            heif_image* image = nullptr;
            std::vector<uint8_t> out;
            if (heif_context_read_from_memory_without_copy(context, f.data(), f.size(), nullptr).code == heif_error_Ok &&
                heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
                heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code == heif_error_Ok) {
                int stride = 0;
                const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
                const int w = heif_image_get_width(image, heif_channel_interleaved), h = heif_image_get_height(image, heif_channel_interleaved);
                out.resize(static_cast<size_t>(w) * h * 4);
                for (int y = 0; y < h; ++y) std::memcpy(out.data() + static_cast<size_t>(y) * w * 4, plane + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * 4);
            }
            benchmark::DoNotOptimize(out.data());
            if (image) heif_image_release(image);
            if (handle) heif_image_handle_release(handle);
            heif_context_free(context);
        }
}

void MemoryHit_cache(benchmark::State& state) {
    image_cache::RIMemoryCache cache;
    auto image = noise(4, 4, false, 0);
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) keys.push_back("https://example.com/icons/" + std::to_string(i) + ".png");
    for (const auto& k : keys) cache.setObject(k, image, 16);
    for (auto _ : state)
        for (const auto& k : keys) benchmark::DoNotOptimize(cache.objectForKey(k));
}
void MemoryHit_map(benchmark::State& state) {
    std::mutex mutex;
    std::unordered_map<std::string, ImagePtr> map;
    auto image = noise(4, 4, false, 0);
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) keys.push_back("https://example.com/icons/" + std::to_string(i) + ".png");
    for (const auto& k : keys) map[k] = image;
    for (auto _ : state)
        for (const auto& k : keys) {
            std::lock_guard lock(mutex);
            benchmark::DoNotOptimize(map.find(k)->second);
        }
}

struct DiskFixture {
    core::testkit::TempHome home;
    image_cache::RIImageCache cache{"bench"};
    std::vector<std::string> keys;
    DiskFixture() {
        cache.config().shouldCacheImagesInMemory = false;
        auto files = encoded(200, 640, 640, false);
        for (size_t i = 0; i < files.size(); ++i) {
            keys.push_back("https://example.com/photos/" + std::to_string(i) + ".jpg");
            cache.storeImageDataToDisk(files[i], keys.back());
        }
    }
};

void DiskHit_cache(benchmark::State& state) {
    DiskFixture f;
    for (auto _ : state)
        for (const auto& k : f.keys) benchmark::DoNotOptimize(f.cache.imageFromDiskCacheForKey(k));
}
void DiskHit_cacheQueryDiskSync(benchmark::State& state) {
    DiskFixture f;
    for (auto _ : state)
        for (const auto& k : f.keys)
            (void)f.cache.queryCacheOperationForKey(k, image_cache::RIImageQueryDiskSync,
                                                    [](ImagePtr image, image_cache::Data, image_cache::RIImageCacheKind) { benchmark::DoNotOptimize(image); });
}
void DiskHit_raw(benchmark::State& state) {
    DiskFixture f;
    std::vector<std::string> paths;
    for (const auto& k : f.keys) paths.push_back(f.cache.defaultCachePathForKey(k));
    for (auto _ : state)
        for (const auto& p : paths) {
            int fd = ::open(p.c_str(), O_RDONLY);
            off_t size = ::lseek(fd, 0, SEEK_END);
            ::lseek(fd, 0, SEEK_SET);
            std::string bytes(static_cast<size_t>(size), '\0');
            ssize_t n = ::read(fd, bytes.data(), bytes.size());
            ::close(fd);
            bytes.resize(static_cast<size_t>(std::max<ssize_t>(0, n)));
            std::vector<uint8_t> out;
            rawJpeg(bytes, out);
            benchmark::DoNotOptimize(out.data());
        }
}

constexpr int kDownloads = 200;
constexpr long kConnections = 6;  // the session configuration's default per host, and the downloader's width

double callingThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds (user and system) used so far by this process's threads called `name`.
double namedThreadsCpuSeconds(const std::string& name) {
    double ticks = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        if (comm != name) continue;
        std::string stat;
        std::getline(std::ifstream(base + "/stat"), stat);
        // After the parenthesised name: utime and stime are fields 14 and 15.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14) ticks += std::stod(field);
    }
    closedir(tasks);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Serves /<n>.png: four distinct pictures in turn, so every URL is its own download.
net::testkit::LoopbackServer& pictureServer() {
    static auto& server = bench::keptForTheRun(std::make_unique<net::testkit::LoopbackServer>(
        [files = encoded(4, 64, 64, true)](const net::testkit::RecordedRequest& r) {
            net::testkit::Reply reply;
            reply.body = files[std::strtoul(r.target.c_str() + 1, nullptr, 10) % files.size()];
            reply.headers.emplace_back("Content-Type", "image/png");
            return reply;
        }));
    return server;
}

std::vector<std::string> downloadURLs() {
    std::vector<std::string> urls;
    for (int i = 0; i < kDownloads; ++i) urls.push_back(pictureServer().url("/" + std::to_string(i) + ".png"));
    return urls;
}

void Download_PNG_downloader(benchmark::State& state) {
    dispatch::RunLoop::setMainThread();
    auto downloader = image_cache::RIImageDownloader::create(net::URLSessionConfiguration::ephemeralConfiguration());
    auto urls = downloadURLs();
    const double cpuBefore = namedThreadsCpuSeconds("url-session");
    for (auto _ : state) {
        int done = 0;
        for (const auto& u : urls)
            downloader->downloadImageWithURL(net::URL::parse(u), 0, nullptr,
                                             [&done](ImagePtr image, image_cache::Data, std::optional<core::Error>, bool finished) {
                                                 if (!finished) return;
                                                 benchmark::DoNotOptimize(image);
                                                 ++done;
                                             });
        dispatch::RunLoop::main().runUntil([&] { return done == kDownloads; }, 60);
    }
    state.counters["net_cpu_us_per_image"] =
        1e6 * (namedThreadsCpuSeconds("url-session") - cpuBefore) / static_cast<double>(state.iterations() * kDownloads);
}

void Download_PNG_rawCurl(benchmark::State& state) {
    auto urls = downloadURLs();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnections);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 4 * kConnections);
    auto sink = +[](char* data, std::size_t size, std::size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
    };
    std::vector<std::string> bodies(urls.size());
    const double cpuBefore = callingThreadCpuSeconds();
    for (auto _ : state) {
        std::size_t added = 0;
        const auto add = [&] {
            CURL* easy = curl_easy_init();
            bodies[added].clear();
            curl_easy_setopt(easy, CURLOPT_URL, urls[added].c_str());
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, sink);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[added]);
            curl_easy_setopt(easy, CURLOPT_PRIVATE, &bodies[added]);
            curl_multi_add_handle(multi, easy);
            ++added;
        };
        while (added < urls.size() && added < static_cast<std::size_t>(kConnections)) add();
        std::size_t done = 0;
        while (done < urls.size()) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                CURL* easy = msg->easy_handle;
                std::string* body = nullptr;
                curl_easy_getinfo(easy, CURLINFO_PRIVATE, &body);
                curl_multi_remove_handle(multi, easy);
                curl_easy_cleanup(easy);
                png_image image{};
                image.version = PNG_IMAGE_VERSION;
                png_image_begin_read_from_memory(&image, body->data(), body->size());
                image.format = PNG_FORMAT_BGRA;
                std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
                png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
                benchmark::DoNotOptimize(out.data());
                ++done;
                if (added < urls.size()) add();
            }
            if (done < urls.size()) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    state.counters["net_cpu_us_per_image"] =
        1e6 * (callingThreadCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations() * kDownloads);
    curl_multi_cleanup(multi);
}

// A 15.7-megapixel progressive photo (4843 x 3248), fed to the still-image coder's progressive
// decoding in 32 KiB steps, the picture asked for after each (the last step finished) and held
// until a new one comes / one decode of the whole bytes by raw libjpeg-turbo to BGRA. `pictures`
// counts the distinct partial and final pictures the coder gave.
const std::string& progressivePhoto() {
    static const std::string jpeg =
        gfx::testkit::rgbJpeg(4843, 3248, [](int x, int y) {
            // The gradients with grain, so that the bytes are about a camera photo's per pixel.
            const uint32_t grain = (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) >> 27;
            return photoPixel(x, y, 4843, 3248, 1) ^ grain * 0x010101u;
        }, true);
    return jpeg;
}
void Progressive_15MP_JPEG_coderUpdates(benchmark::State& state) {
    const std::string& jpeg = progressivePhoto();
    constexpr size_t kStep = 32 * 1024;
    size_t pictures = 0;
    for (auto _ : state) {
        image_cache::RIImageImageIOCoder coder;
        image_cache::Data data = std::string();
        data->reserve(jpeg.size());
        ImagePtr shown;  // held until the next picture replaces it, as a view holds it
        for (size_t at = 0; at < jpeg.size(); at += kStep) {
            data->append(jpeg, at, kStep);
            ImagePtr image = coder.incrementallyDecodedImageWithData(data, data->size() == jpeg.size());
            if (image && image != shown) {
                ++pictures;
                shown = std::move(image);
            }
        }
    }
    state.counters["steps"] = static_cast<double>((jpeg.size() + kStep - 1) / kStep);
    state.counters["pictures"] = static_cast<double>(pictures) / static_cast<double>(state.iterations());
}
void Progressive_15MP_JPEG_raw(benchmark::State& state) { rawJpegEachIteration(state, progressivePhoto()); }


// The 48-megapixel photo decoded once more, for the most heap memory held at once during the
// decode (`peak_heap_bytes`, from bench/AllocationCounter): through the coders manager (the bytes
// passed as the coders' data, a copy, count) / raw libjpeg-turbo to BGRA.
template <class Decode>
void countPeakHeapBytes(benchmark::State& state, Decode decode) {
    (void)cameraJpeg();
    std::uint64_t peak = 0;
    for (auto _ : state) {
        bench::allocations::startCountingBytes();
        decode();
        peak = std::max(peak, bench::allocations::stopCountingBytes());
    }
    if (!bench::allocations::active()) state.SkipWithError("heap bytes are not counted under AddressSanitizer");
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}
void Peak_48MP_JPEG_coders(benchmark::State& state) {
    auto manager = image_cache::RIImageCodersManager::sharedInstance();
    countPeakHeapBytes(state, [&] { benchmark::DoNotOptimize(manager->decodedImageWithData(cameraJpeg())); });
}
void Peak_48MP_JPEG_raw(benchmark::State& state) {
    countPeakHeapBytes(state, [] {
        std::vector<uint8_t> out;
        rawJpeg(cameraJpeg(), out);
        benchmark::DoNotOptimize(out.data());
    });
}

// The 48-megapixel photo as a PNG with alpha (about 30 MB), made once.
const std::string& cameraPng() {
    static const std::string png = *noise(8000, 6000, true, 1)->pngData();
    return png;
}
const std::string& smallPng() {
    static const std::string png = *noise(64, 64, true, 1)->pngData();
    return png;
}

// Serves /<anything>.jpg as the photo JPEG, /small<anything> as the small PNG and the rest as the
// photo PNG.
net::testkit::LoopbackServer& photoServer() {
    static auto& server = bench::keptForTheRun(std::make_unique<net::testkit::LoopbackServer>([](const net::testkit::RecordedRequest& r) {
        net::testkit::Reply reply;
        const bool jpeg = r.target.find(".jpg") != std::string::npos;
        reply.body = jpeg ? cameraJpeg() : r.target.rfind("/small", 0) == 0 ? smallPng() : cameraPng();
        reply.headers.emplace_back("Content-Type", jpeg ? "image/jpeg" : "image/png");
        return reply;
    }));
    return server;
}

enum class Road { disk, download, progressive };

// One load of `bytes` through a new image manager per iteration (memory layer off, nothing stored
// on disk by downloads), counting the heap bytes held at once from the load to its last answer.
void peakThroughTheManager(benchmark::State& state, const std::string& bytes, const char* path, Road road, std::uint64_t pixels) {
    dispatch::RunLoop::setMainThread();
    core::testkit::TempHome home;
    (void)photoServer();
    auto cache = std::make_shared<image_cache::RIImageCache>("bench");
    cache->config().shouldCacheImagesInMemory = false;
    const auto url = net::URL::parse(photoServer().url(path));
    if (road == Road::disk) cache->storeImageDataToDisk(bytes, url->absoluteString());
    auto manager = image_cache::RIImageManager::create(cache, image_cache::RIImageDownloader::create(net::URLSessionConfiguration::ephemeralConfiguration()));
    const std::uint64_t options = road == Road::disk ? image_cache::RIImageFromCacheOnly
                                  : road == Road::download ? image_cache::RIImageCacheMemoryOnly
                                                           : image_cache::RIImageCacheMemoryOnly | image_cache::RIImageProgressiveLoad;
    std::uint64_t peak = 0;
    bool whole = true;
    for (auto _ : state) {
        bench::allocations::startCountingBytes();
        {
            bool done = false;
            ImagePtr last;
            manager->loadImageWithURL(url, options, nullptr,
                                      [&](ImagePtr image, image_cache::Data, std::optional<core::Error>, image_cache::RIImageCacheKind, bool finished,
                                          std::optional<net::URL>) {
                                          last = std::move(image);
                                          done = done || finished;
                                      });
            dispatch::RunLoop::main().runUntil([&] { return done && !manager->isRunning(); }, 120);
            whole = whole && last && static_cast<std::uint64_t>(last->pixelWidth()) * static_cast<std::uint64_t>(last->pixelHeight()) * 4 == pixels;
        }
        peak = std::max(peak, bench::allocations::stopCountingBytes());
    }
    if (!bench::allocations::active()) state.SkipWithError("heap bytes are not counted under AddressSanitizer");
    if (!whole) state.SkipWithError("the picture did not come whole");
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["pixels_bytes"] = static_cast<double>(pixels);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["peak_per_pixel_bytes"] = static_cast<double>(peak) / static_cast<double>(pixels);
}
constexpr std::uint64_t kPhotoPixelBytes = 8000ull * 6000ull * 4ull;
void Peak_48MP_JPEG_manager_disk(benchmark::State& state) { peakThroughTheManager(state, cameraJpeg(), "/photo.jpg", Road::disk, kPhotoPixelBytes); }
void Peak_48MP_JPEG_manager_download(benchmark::State& state) { peakThroughTheManager(state, cameraJpeg(), "/photo.jpg", Road::download, kPhotoPixelBytes); }
void Peak_48MP_JPEG_manager_progressive(benchmark::State& state) {
    peakThroughTheManager(state, cameraJpeg(), "/photo.jpg", Road::progressive, kPhotoPixelBytes);
}
void Peak_48MP_PNG_manager_disk(benchmark::State& state) { peakThroughTheManager(state, cameraPng(), "/photo.png", Road::disk, kPhotoPixelBytes); }
void Peak_48MP_PNG_manager_download(benchmark::State& state) { peakThroughTheManager(state, cameraPng(), "/photo.png", Road::download, kPhotoPixelBytes); }
void Peak_48MP_PNG_manager_progressive(benchmark::State& state) {
    peakThroughTheManager(state, cameraPng(), "/photo.png", Road::progressive, kPhotoPixelBytes);
}
void Peak_64px_PNG_manager_disk(benchmark::State& state) { peakThroughTheManager(state, smallPng(), "/small.png", Road::disk, 64 * 64 * 4); }
void Peak_64px_PNG_manager_download(benchmark::State& state) { peakThroughTheManager(state, smallPng(), "/small.png", Road::download, 64 * 64 * 4); }
void Peak_64px_PNG_manager_progressive(benchmark::State& state) {
    peakThroughTheManager(state, smallPng(), "/small.png", Road::progressive, 64 * 64 * 4);
}

// A 5000×4000 photo PNG with alpha, made once.
const std::string& twentyMegapixelPng() {
    static const std::string png = *noise(5000, 4000, true, 2)->pngData();
    return png;
}

// `bytes` fed to a new coder's progressive decoding in 4 KiB pieces, the picture asked for after
// each, the last piece marked as the end (counters: pieces, and the peak heap bytes of the run).
// The bytes so far grow in one buffer, room for all of them reserved first, so that only the
// coder's own work is counted.
void incrementallyIn4KiBPieces(benchmark::State& state, const std::string& bytes) {
    constexpr std::size_t kPiece = 4096;
    std::uint64_t peak = 0;
    for (auto _ : state) {
        image_cache::Data soFar = std::string();
        soFar->reserve(bytes.size());
        bench::allocations::startCountingBytes();
        {
            image_cache::RIImageImageIOCoder coder;
            for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
                soFar->append(bytes, at, kPiece);
                benchmark::DoNotOptimize(coder.incrementallyDecodedImageWithData(soFar, soFar->size() == bytes.size()));
            }
        }
        peak = std::max(peak, bench::allocations::stopCountingBytes());
    }
    state.counters["pieces"] = static_cast<double>((bytes.size() + kPiece - 1) / kPiece);
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}
void plainDecodePeak(benchmark::State& state, const std::string& bytes) {
    auto manager = image_cache::RIImageCodersManager::sharedInstance();
    std::uint64_t peak = 0;
    for (auto _ : state) {
        bench::allocations::startCountingBytes();
        benchmark::DoNotOptimize(manager->decodedImageWithData(bytes));
        peak = std::max(peak, bench::allocations::stopCountingBytes());
    }
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}
// An 8000×8000 photo JPEG (64 megapixels, within the pixel limit), made once.
const std::string& sixtyFourMegapixelJpeg() {
    static const std::string jpeg = *noise(8000, 8000, false, 3)->jpegData();
    return jpeg;
}

// `bytes` fed to a new coder in 4 KiB pieces, a picture asked for after each while the one before
// is still held (as an image view holds what it shows until the next comes), against one plain
// decode of the same bytes, the two alternating within each iteration so that a busy machine
// weighs on both alike. Counters: the median over iterations of each one's CPU time and of their
// ratio; the same pieces with no picture asked for before the end (`unseen_ms`, what the pictures
// add to); the distinct pictures given; the peak heap bytes of a run in pieces.
void heldPicturesIn4KiBPieces(benchmark::State& state, const std::string& bytes) {
    constexpr std::size_t kPiece = 4096;
    auto manager = image_cache::RIImageCodersManager::sharedInstance();
    std::vector<double> plain, pieces, unseen, ratios;
    std::uint64_t peak = 0;
    std::size_t pictures = 0;
    for (auto _ : state) {
        double start = callingThreadCpuSeconds();
        benchmark::DoNotOptimize(manager->decodedImageWithData(bytes));
        plain.push_back(callingThreadCpuSeconds() - start);
        image_cache::Data soFar = std::string();
        soFar->reserve(bytes.size());
        pictures = 0;
        bench::allocations::startCountingBytes();
        start = callingThreadCpuSeconds();
        {
            image_cache::RIImageImageIOCoder coder;
            ImagePtr shown;
            for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
                soFar->append(bytes, at, kPiece);
                ImagePtr image = coder.incrementallyDecodedImageWithData(soFar, soFar->size() == bytes.size());
                if (image && image != shown) {
                    ++pictures;
                    shown = std::move(image);
                }
            }
        }
        pieces.push_back(callingThreadCpuSeconds() - start);
        peak = std::max(peak, bench::allocations::stopCountingBytes());
        ratios.push_back(pieces.back() / plain.back());
        start = callingThreadCpuSeconds();
        {
            gfx::IncrementalDecoder decoder;
            for (std::size_t at = 0; at < bytes.size(); at += kPiece) decoder.append(std::string_view(bytes).substr(at, kPiece));
            benchmark::DoNotOptimize(decoder.image());
        }
        unseen.push_back(callingThreadCpuSeconds() - start);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    state.counters["plain_ms"] = 1e3 * median(plain);
    state.counters["pieces_ms"] = 1e3 * median(pieces);
    state.counters["unseen_ms"] = 1e3 * median(unseen);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["pictures"] = static_cast<double>(pictures);
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}
void IncrementalHeld_64MP_JPEG_4KiB(benchmark::State& state) { heldPicturesIn4KiBPieces(state, sixtyFourMegapixelJpeg()); }
void IncrementalHeld_20MP_PNG_4KiB(benchmark::State& state) { heldPicturesIn4KiBPieces(state, twentyMegapixelPng()); }

void Incremental_48MP_JPEG_4KiB_coder(benchmark::State& state) { incrementallyIn4KiBPieces(state, cameraJpeg()); }
void Incremental_48MP_JPEG_4KiB_plainDecode(benchmark::State& state) { plainDecodePeak(state, cameraJpeg()); }
void Incremental_20MP_PNG_4KiB_coder(benchmark::State& state) { incrementallyIn4KiBPieces(state, twentyMegapixelPng()); }
void Incremental_20MP_PNG_4KiB_plainDecode(benchmark::State& state) { plainDecodePeak(state, twentyMegapixelPng()); }

} // namespace

BENCHMARK(Decode_JPEG_coders)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_JPEG_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_PNG_coders)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_PNG_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_48MP_JPEG_coders)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_48MP_JPEG_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_GiantPNG_scaleDown_coders)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_GiantPNG_scaleDown_rawRows)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_HEIC_coders)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_HEIC_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryHit_cache)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemoryHit_map)->Unit(benchmark::kMicrosecond);
BENCHMARK(DiskHit_cache)->Unit(benchmark::kMillisecond);
BENCHMARK(DiskHit_cacheQueryDiskSync)->Unit(benchmark::kMillisecond);
BENCHMARK(DiskHit_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(Download_PNG_downloader)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Download_PNG_rawCurl)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Progressive_15MP_JPEG_coderUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(Progressive_15MP_JPEG_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(Peak_48MP_JPEG_coders)->Unit(benchmark::kMillisecond);
BENCHMARK(Peak_48MP_JPEG_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(Peak_48MP_JPEG_manager_disk)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Peak_48MP_JPEG_manager_download)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Peak_48MP_JPEG_manager_progressive)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Peak_48MP_PNG_manager_disk)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Peak_48MP_PNG_manager_download)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Peak_48MP_PNG_manager_progressive)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Peak_64px_PNG_manager_disk)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Peak_64px_PNG_manager_download)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Peak_64px_PNG_manager_progressive)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Incremental_48MP_JPEG_4KiB_coder)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Incremental_48MP_JPEG_4KiB_plainDecode)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Incremental_20MP_PNG_4KiB_coder)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Incremental_20MP_PNG_4KiB_plainDecode)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(IncrementalHeld_64MP_JPEG_4KiB)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(IncrementalHeld_20MP_PNG_4KiB)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
