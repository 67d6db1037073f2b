// The image cache: file names, queries and their kinds, lookups, memory warnings, cleanup and
// the application events that start it.

#include "image_cache/RIImageCache.h"

#include "platform/core/Digest.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/testing/TempHome.h"
#include "platform/gfx/testing/LargePictures.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

namespace image_cache {
namespace {

ImagePtr opaque(int w, int h, uint32_t pixel = 0xff204060) {
    return std::make_shared<gfx::Image>(w, h, 1, std::vector<uint32_t>(static_cast<size_t>(w) * h, pixel), false);
}

class image_cache_Cache : public ::testing::Test {
protected:
    void SetUp() override { dispatch::RunLoop::setMainThread(); }
    // Waits for every queued disk step and its main-queue completion.
    void drain(RIImageCache& cache) {
        (void)cache.diskImageDataExistsWithKey(std::string("flush"));
        dispatch::RunLoop::main().pump();
    }
    core::testkit::TempHome home;
};

// Each expected name is the MD5 hex of the whole key plus the key's extension. The extension is
// kept only while digest, dot and extension fit in 255 bytes, so the name never passes that limit.
TEST(image_cache_FileNames, DigestOfTheKeyAndItsExtensionWhenItFits) {
    const std::string url = "http://example.com/icons/tag.png";
    // suffix is what must follow the 32-digit digest; an empty suffix means the extension was
    // dropped or there was none.
    struct Case {
        std::string key;
        std::string suffix;
    };
    // Query and fragment go before the extension is taken, and only the last one counts (".gz"
    // from archive.tar.gz?x=1#top). A leading-dot name has none. With 300 x's, 32 + 1 + 300 = 333
    // bytes is too long; with 222 x's, 32 + 1 + 222 = 255 just fits. The last key is built with an
    // explicit length of 24, so its NUL byte stays in the key, and that extension is dropped.
    const Case cases[] = {
        {url, ".png"},
        {"http://example.com/icons/tag", ""},
        {"http://example.com/a/archive.tar.gz?x=1#top", ".gz"},
        {"plain/path/photo.jpeg", ".jpeg"},
        {"http://example.com/.hidden", ""},
        {"http://example.com/a." + std::string(300, 'x'), ""},  // would pass 255 bytes
        {"http://example.com/a." + std::string(222, 'x'), "." + std::string(222, 'x')},
        {std::string("http://example.com/a.p\0g", 24), ""},
    };
    for (const auto& c : cases) {
        std::string name = RIImageCache::cachedFileNameForKey(c.key);
        // Only the first 40 characters are printed, so the 300-character keys do not flood a
        // failure message.
        EXPECT_EQ(name, core::md5Hex(c.key) + c.suffix) << c.key.substr(0, 40);
        // The 255-byte ceiling is checked for every case, including those whose extension was
        // kept.
        EXPECT_LE(name.size(), 255u);
    }
}

TEST_F(image_cache_Cache, StoreThenQueryReportsWhereTheImageCameFrom) {
    RIImageCache cache("test");
    // The disk folder is derived from the cache's name: the platform cache home, then "/test",
    // then a namespaced folder that again ends in the same name.
    EXPECT_EQ(cache.diskCachePath(), core::paths::cacheHome() + "/test/com.tarnwick.RIImageCache.test");
    const std::string key = "http://example.com/a.jpg";
    bool stored = false;
    // The completion arrives through the main run loop, so the test spins it until the flag flips
    // before checking that the file landed where defaultCachePathForKey says.
    cache.storeImage(opaque(4, 4), key, [&] { stored = true; });
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return stored; }));
    EXPECT_TRUE(core::files::exists(cache.defaultCachePathForKey(key)));

    // kind is the kind the callback must report; image and data say whether it receives them;
    // operation says whether the query call returns an operation object.
    struct Query {
        const char* name;
        std::optional<std::string> key;
        unsigned options;
        bool clearMemory;
        RIImageCacheKind kind;
        bool image, data, operation;
    };
    // A memory hit with no options answers with the image only and no operation. Asking for data
    // in memory, or any disk lookup, returns an operation, even for a missing key, which reports
    // kind disk and nothing else. A nil key reports none and returns no operation.
    const Query queries[] = {
        {"nil key", std::nullopt, 0, false, RIImageCacheKind::none, false, false, false},
        {"memory", key, 0, false, RIImageCacheKind::memory, true, false, false},
        {"memory with its data", key, RIImageQueryDataInMemory, false, RIImageCacheKind::memory, true, true, true},
        {"disk", key, 0, true, RIImageCacheKind::disk, true, true, true},
        {"disk, synchronously", key, RIImageQueryDiskSync, true, RIImageCacheKind::disk, true, true, true},
        {"missing", std::string("http://example.com/none.png"), 0, false, RIImageCacheKind::disk, false, false, true},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.name);
        // Emptying memory first forces the two disk rows to read the file rather than find the
        // image stored above.
        if (q.clearMemory) cache.clearMemory();
        bool called = false;
        // The callback captures q and called by reference; it may run only once the run loop is
        // pumped below.
        auto op = cache.queryCacheOperationForKey(q.key, q.options, [&](ImagePtr image, Data data, RIImageCacheKind kind) {
            called = true;
            EXPECT_EQ(kind, q.kind);
            EXPECT_EQ(image != nullptr, q.image);
            EXPECT_EQ(data.has_value(), q.data);
        });
        // A null operation means the query was settled without a queued step.
        EXPECT_EQ(op != nullptr, q.operation);
        ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return called; }));
    }
    // A disk hit is in memory afterwards.
    EXPECT_NE(cache.imageFromMemoryCacheForKey(key), nullptr);
}

// A 48-megapixel photo (8000 x 6000) read from the disk cache comes out whole, as JPEG and PNG.
TEST_F(image_cache_Cache, CameraSizePicturesDecodeWhole) {
    RIImageCache cache("test");
    const struct {
        const char* key;
        std::string bytes;
    } cases[] = {
        {"photo.jpg", gfx::testkit::solidJpeg(8000, 6000)},
        {"photo.png", gfx::testkit::largePng(8000, 6000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The raw encoded bytes go straight to disk, so the lookup below must decode them rather
        // than find a decoded picture in memory.
        cache.storeImageDataToDisk(c.bytes, c.key);
        ImagePtr image = cache.imageFromDiskCacheForKey(c.key);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 8000);
        EXPECT_EQ(image->pixelHeight(), 6000);
        // The bottom-right pixel's low byte must be within 2 of 0x80, allowing for JPEG rounding,
        // so the last row and column were really decoded, not just sized.
        EXPECT_NEAR(static_cast<int>(image->pixel(7999, 5999) & 0xff), 0x80, 2);
        // This drops the decoded picture, 8000 × 6000 pixels at four bytes each (192 MB), before
        // the next case is decoded.
        cache.clearMemory();
    }
}

TEST_F(image_cache_Cache, ACancelledQueryStaysSilent) {
    RIImageCache cache("test");
    // The bytes are only on disk, so the query must queue a disk step and return an operation that
    // can still be cancelled.
    cache.storeImageDataToDisk(*opaque(2, 2)->jpegData(), "k.jpg");
    bool called = false;
    auto op = cache.queryCacheOperationForKey(std::string("k.jpg"), [&](ImagePtr, Data, RIImageCacheKind) { called = true; });
    ASSERT_TRUE(op);
    // Cancelling right after queueing, before the main loop runs, must keep the callback from ever
    // being called, even once drain flushes the queued step.
    op->cancel();
    drain(cache);
    EXPECT_FALSE(called);
}

TEST_F(image_cache_Cache, FilesWithoutExtensionAndInReadOnlyFoldersAreFound) {
    RIImageCache cache("test");
    const std::string key = "http://example.com/b.png";
    // The file is written under the bare digest, without the ".png" extension the cache would add,
    // to show that lookups also find extensionless files.
    const std::string bare = cache.diskCachePath() + "/" + core::md5Hex(key);
    ASSERT_TRUE(core::files::createDirectories(cache.diskCachePath()).ok());
    ASSERT_TRUE(core::files::writeAtomically(bare, *opaque(3, 3)->pngData()).ok());
    EXPECT_TRUE(cache.diskImageDataExistsWithKey(key));
    EXPECT_NE(cache.imageFromDiskCacheForKey(key), nullptr);

    const std::string custom = home.path() + "/bundled";
    const std::string other = "http://example.com/c.png";
    ASSERT_TRUE(core::files::createDirectories(custom).ok());
    // cachePathForKey gives the name the cache would use for this key inside another folder, so
    // the file sits where a read-only path lookup will search.
    ASSERT_TRUE(core::files::writeAtomically(cache.cachePathForKey(other, custom), *opaque(5, 5)->pngData()).ok());
    // Before the folder is registered, the lookup must miss.
    EXPECT_EQ(cache.diskImageForKey(other), nullptr);
    cache.addReadOnlyCachePath(custom);
    // The same folder is added twice; the lookup that follows must still succeed.
    cache.addReadOnlyCachePath(custom);
    auto found = cache.diskImageForKey(other);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pixelWidth(), 5);
    EXPECT_FALSE(cache.diskImageDataExistsWithKey(other));  // the existence check looks only in its own folder
    bool exists = true;
    // The asynchronous existence check also sees only the cache's own folder, so it reports false
    // for the read-only file.
    cache.diskImageExistsWithKey(other, [&](bool e) { exists = e; });
    drain(cache);
    EXPECT_FALSE(exists);

    int removed = 0;
    // A nil key does not call its completion while a real key does; two calls end with the counter
    // at 1.
    cache.removeImageForKey(std::nullopt, [&] { ++removed; });
    cache.removeImageForKey(key, [&] { ++removed; });
    drain(cache);
    EXPECT_EQ(removed, 1);
}

TEST_F(image_cache_Cache, FilesAreReadAndWrittenAsTheOptionsSay) {
    RIImageCache cache("test");
    const std::string key = "http://example.com/options.png";
    const std::string first = *opaque(4, 3)->pngData();
    const std::string second = *opaque(5, 2, 0xff102030)->pngData();
    const std::string path = cache.defaultCachePathForKey(key);
    // The file's inode, or 0 if the file is absent. A new inode after the second write means the
    // file was replaced by renaming over it; the same inode means it was written in place or not
    // at all.
    const auto inode = [&path] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    struct Case {
        const char* name;
        uint64_t writing;
        bool replaced;       // the second write lands
        bool sameFile;       // ... in the file that was there (in place, not renamed over it)
    };
    // Without-overwriting wins over atomic: with both flags the second write is skipped and the
    // first bytes and inode remain.
    const Case writes[] = {
        {"atomic", RIImageCacheWritingAtomic, true, false},
        {"in place", 0, true, true},
        {"never over a file", RIImageCacheWritingWithoutOverwriting, false, true},
        {"atomic, never over a file", RIImageCacheWritingAtomic | RIImageCacheWritingWithoutOverwriting, false, true},
    };
    for (const auto& c : writes) {
        SCOPED_TRACE(c.name);
        // Each case starts from an atomic write of the first bytes, which also replaces whatever
        // the previous case left, so every case sees a file to overwrite.
        cache.config().diskCacheWritingOptions = RIImageCacheWritingAtomic;
        cache.storeImageDataToDisk(first, key);
        const auto before = inode();
        cache.config().diskCacheWritingOptions = c.writing;
        cache.storeImageDataToDisk(second, key);
        EXPECT_EQ(cache.diskImageDataBySearchingAllPathsForKey(key), c.replaced ? second : first);
        EXPECT_EQ(inode() == before, c.sameFile);
    }
    // Every reading option, alone or combined, must return the same bytes and decode to the first
    // picture (4 × 3).
    const uint64_t reads[] = {0, RIImageCacheReadingMappedIfSafe, RIImageCacheReadingMappedAlways, RIImageCacheReadingUncached,
                              RIImageCacheReadingMappedAlways | RIImageCacheReadingUncached};
    for (uint64_t options : reads) {
        SCOPED_TRACE(options);
        cache.config().diskCacheReadingOptions = options;
        EXPECT_EQ(cache.diskImageDataBySearchingAllPathsForKey(key), first);
        ImagePtr image = cache.imageFromDiskCacheForKey(key);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 4);
    }
    // An empty file reads as empty bytes whichever way.
    ASSERT_TRUE(core::files::writeAtomically(path, std::string()));
    cache.config().diskCacheReadingOptions = RIImageCacheReadingMappedAlways;
    // Mapping an empty file must still give an empty string rather than no data.
    EXPECT_EQ(cache.diskImageDataBySearchingAllPathsForKey(key), std::string());
}

TEST_F(image_cache_Cache, AMemoryWarningKeepsImagesThatAreStillHeld) {
    RIImageCache cache("test");
    auto held = opaque(2, 2);
    // Only held is kept alive by the test through its own pointer; the second picture has no owner
    // outside the cache.
    cache.storeImage(held, "held", false, nullptr);
    cache.storeImage(opaque(2, 2), "dropped", false, nullptr);
    ui::Application::shared().didReceiveMemoryWarning();
    // The warning empties the memory layer's count, yet the held picture is still found by lookup
    // while the unowned one is gone.
    EXPECT_EQ(cache.memCache().count(), 0u);
    EXPECT_EQ(cache.imageFromMemoryCacheForKey("held"), held);
    EXPECT_EQ(cache.imageFromMemoryCacheForKey("dropped"), nullptr);
    // Limits forward to the memory layer.
    cache.setMaxMemoryCountLimit(1);
    cache.storeImage(opaque(2, 2), "another", false, nullptr);
    // With a count limit of 1, storing a third picture leaves exactly one entry.
    EXPECT_EQ(cache.memCache().count(), 1u);
    EXPECT_EQ(cache.maxMemoryCountLimit(), 1u);
}

// utimes takes access time then modification time; both are set to now minus secondsAgo, keeping
// the microseconds of now.
void setAge(const std::string& path, double secondsAgo) {
    timeval now{};
    gettimeofday(&now, nullptr);
    timeval times[2] = {now, now};
    times[1].tv_sec -= static_cast<time_t>(secondsAgo);
    times[0] = times[1];
    utimes(path.c_str(), times);
}

TEST_F(image_cache_Cache, CleanupDeletesExpiredFilesThenTheOldestUntilBelowHalfTheLimit) {
    RIImageCache cache("test");
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        std::string key = "k" + std::to_string(i);
        cache.storeImageDataToDisk(std::string(500, 'x'), key);
        paths.push_back(cache.defaultCachePathForKey(key));
    }
    setAge(paths[0], 8 * 24 * 3600);  // past the seven days
    // The fresh files are 90, 80, 70 and 60 seconds old, so paths[1] is the oldest and paths[4]
    // the newest.
    for (int i = 1; i < 5; ++i) setAge(paths[static_cast<size_t>(i)], 100 - i * 10);
    struct stat st {};
    ASSERT_EQ(stat(paths[1].c_str(), &st), 0);
    // Space on disk for one file, in 512-byte blocks. The size limit is set in these units, while
    // getSize below reports plain file sizes (5 × 500 = 2500).
    const uint64_t allocated = static_cast<uint64_t>(st.st_blocks) * 512;
    EXPECT_EQ(cache.getSize(), 2500u);  // file sizes
    EXPECT_EQ(cache.getDiskCount(), 5u);
    // Four fresh files pass the limit; the oldest go until the total is below half of it.
    cache.config().maxCacheSize = 3 * allocated + 1;
    bool done = false;
    cache.deleteOldFilesWithCompletionBlock([&] { done = true; });
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return done; }));
    std::vector<bool> left;
    for (const auto& p : paths) left.push_back(core::files::exists(p));
    EXPECT_EQ(left, (std::vector<bool>{false, false, false, false, true}));

    // Starting both at 99 shows the callback really overwrote them.
    std::size_t count = 99, size = 99;
    cache.calculateSizeWithCompletionBlock([&](std::size_t c, std::size_t s) { count = c; size = s; });
    drain(cache);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(size, 500u);
}

TEST_F(image_cache_Cache, TheAppEndingOrLeavingStartsCleanup) {
    RIImageCache cache("test");
    auto& app = ui::Application::shared();
    // The first pass ends the app, the second sends it to the background; each must delete an
    // eight-day-old file.
    for (bool background : {false, true}) {
        SCOPED_TRACE(background);
        cache.storeImageDataToDisk(std::string(10, 'x'), "old");
        const std::string path = cache.defaultCachePathForKey("old");
        setAge(path, 8 * 24 * 3600);
        if (background) {
            app.didEnterBackground();
            // Entering the background starts at least one background task while cleanup runs; the
            // loop below waits until every task has ended.
            EXPECT_GE(app.backgroundTaskCount(), 1u);
        } else {
            app.willTerminate();
        }
        drain(cache);
        EXPECT_FALSE(core::files::exists(path));
        EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return app.backgroundTaskCount() == 0; }));
    }
    // Clearing the disk leaves an empty folder.
    cache.storeImageDataToDisk(std::string(10, 'x'), "a");
    bool cleared = false;
    // The disk is cleared asynchronously; afterwards the file count is 0.
    cache.clearDiskOnCompletion([&] { cleared = true; });
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return cleared; }));
    EXPECT_EQ(cache.getDiskCount(), 0u);
}

} // namespace
} // namespace image_cache
