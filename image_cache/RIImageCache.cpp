/*
 * Caches decoded images in a named memory cache and their encoded bytes in files under one
 * directory per namespace, each file named by the MD5 hex of its key plus the key's extension.
 * File work runs on one serial I/O queue through syncIO and asyncIO, which mark the running thread
 * with the cache it serves, so that a syncIO made from inside that cache's own queue work runs
 * inline instead of waiting on itself. Lookups try memory, then the default path, then the same
 * path without extension, then each read-only custom path in turn. Completions of asynchronous
 * calls are posted to the main queue. Old files go by age and then by total size, on termination,
 * on entering the background or on request.
 */
#include "image_cache/RIImageCache.h"

#include "image_cache/RIImageCoderHelper.h"
#include "image_cache/RIImageCoders.h"

#include "platform/core/Digest.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/dispatch/Clock.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <future>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace image_cache {
namespace {

// Starts both the memory cache's name and the last directory of the disk path, followed by the
// namespace.
const char* const kNamespacePrefix = "com.tarnwick.RIImageCache.";
// Per thread, the cache whose queue block is running on that thread right now; null outside any
// block.
thread_local const RIImageCache* currentIOCache = nullptr;

// The extension of the key read as a URL (its path) or else as a plain path.
std::string pathExtension(const std::string& key) {
    std::string path = key;
    if (auto scheme = key.find("://"); scheme != std::string::npos) {
        auto slash = key.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : key.substr(slash);
        path = path.substr(0, path.find_first_of("?#"));
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    auto dot = last.rfind('.');
    // "b" (no dot) and ".png" (dot first, a hidden name) both give no extension.
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

// "/c/abc.png" gives "/c/abc"; "/c.d/abc" stays whole because its only dot comes before the last
// slash.
std::string withoutExtension(const std::string& path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// lstat sees the entry itself, so a link counts as present even when its target is gone.
bool existsNoFollow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Reads a regular file, never through a symbolic link, as the reading options say.
Data readFile(const std::string& path, uint64_t options) {
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link, whatever the
    // options.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // A directory or other non-regular file gives no data; an empty regular file gives an empty
    // string, which is data.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    void* mapped = MAP_FAILED;
    // Mapping is tried only for a non-empty file, since a mapping of length zero fails; a failed
    // mapping falls back to reading.
    if ((options & (RIImageCacheReadingMappedIfSafe | RIImageCacheReadingMappedAlways)) && !out.empty())
        mapped = ::mmap(nullptr, out.size(), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
        // A file cut short meanwhile would fault past its end: copy only what it still holds.
        struct stat now {};
        // The second fstat clamps the copy: a file 10000 bytes long at the first fstat and 4000
        // now copies 4000. A failing fstat copies nothing.
        done = ::fstat(fd, &now) == 0 ? std::min(out.size(), static_cast<size_t>(std::max<off_t>(0, now.st_size))) : 0;
        std::memcpy(out.data(), mapped, done);
        ::munmap(mapped, out.size());
    } else {
        // Reads until the size seen at open; a short read continues, and an error or end of file
        // stops with what was read so far.
        while (done < out.size()) {
            ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    // Drops the file's pages from the page cache once its bytes are copied.
    if (options & RIImageCacheReadingUncached) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    // The result holds only the bytes obtained, so a file that shrank comes back shorter.
    out.resize(done);
    return out;
}

// Writes a cache file as the writing options say; false when nothing was written.
bool writeFile(const std::string& path, const std::string& bytes, uint64_t options) {
    // A link at the path, even a dangling one, counts as an existing file and stops the write.
    if ((options & RIImageCacheWritingWithoutOverwriting) && existsNoFollow(path)) return false;
    if (options & RIImageCacheWritingAtomic) return static_cast<bool>(core::files::writeAtomically(path, bytes));
    // In place: a reader may see the file half written, as the option asks.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | ((options & RIImageCacheWritingWithoutOverwriting) ? O_EXCL : O_TRUNC);
    // Without overwriting, O_EXCL still fails if a file appeared after the check above; otherwise
    // the file is truncated. O_NOFOLLOW refuses a link in the last component.
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; any other error or a zero-byte write stops the loop and
        // the call returns false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && done == bytes.size();
}

// One listed file: modified in seconds with a fraction, allocated as disk blocks times 512, size
// as the logical length. The size limit is judged on allocated and the reported size on size.
struct FileEntry {
    std::string path;
    double modified;
    uint64_t allocated;
    uint64_t size;
};

// Every regular file under `root`, skipping hidden entries and never following links.
void listFiles(const std::string& root, std::vector<FileEntry>& out, std::size_t* entries = nullptr) {
    // A directory that cannot be opened adds nothing and is not reported.
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // The count takes every name but "." and "..", hidden names and directories included, at
        // every level.
        if (entries) ++*entries;
        if (name[0] == '.') continue;
        std::string path = root + "/" + name;
        struct stat st {};
        // lstat keeps links unfollowed: a link is never a directory here, so it is listed with its
        // own stats.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            listFiles(path, out, entries);
            continue;
        }
        // st_mtim as seconds plus nanoseconds over 1e9, e.g. 100 s and 500000000 ns give 100.5.
        double modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
        out.push_back({path, modified, static_cast<uint64_t>(st.st_blocks) * 512, static_cast<uint64_t>(st.st_size)});
    }
    ::closedir(dir);
}

} // namespace

std::shared_ptr<RIImageCache> RIImageCache::sharedImageCache() {
    // Never destroyed: destroyed at exit it would wait for its I/O queue after the queues'
    // per-thread state is gone. Instead an exit handler waits for the queued file work. It is
    // registered after the digest library and the queue threads are up, so it runs before they
    // are torn down (exit handlers run in reverse order).
    static const auto* cache = [] {
        // The shared_ptr is made on the heap and never deleted, so every call returns a copy of
        // the same cache even during exit.
        auto* shared = new std::shared_ptr<RIImageCache>(std::make_shared<RIImageCache>());
        (void)(*shared)->cachedFileNameForKey("");
        (*shared)->syncIO([] {});
        // Waits at most 5 seconds; the result is ignored, so exit goes on even with file work
        // still queued.
        std::atexit([] { (void)sharedImageCache()->waitForQueuedFileWork(5); });
        return shared;
    }();
    return *cache;
}

// The directory comes from the namespace and the constructor below appends the prefix and the
// namespace again: namespace "x" gives cacheHome + "/x/" + kNamespacePrefix + "x".
RIImageCache::RIImageCache(const std::string& ns) : RIImageCache(ns, makeDiskCachePath(ns)) {}

// An empty directory argument falls back to the same directory makeDiskCachePath would give.
RIImageCache::RIImageCache(const std::string& ns, const std::string& diskCacheDirectory)
    : diskCachePath_((diskCacheDirectory.empty() ? makeDiskCachePath(ns) : diskCacheDirectory) + "/" + kNamespacePrefix + ns),
      ioQueue_(dispatch::Queue::serial("com.tarnwick.RIImageCache")) {
    memCache_.setName(kNamespacePrefix + ns);
    auto& center = core::NotificationCenter::defaultCenter();
    // Both observers capture this; their tokens are reset first in the destructor.
    willTerminate_ = center.addObserver(ui::Application::kWillTerminateNotification, [this](const core::Notification&) { deleteOldFiles(); });
    didEnterBackground_ = center.addObserver(ui::Application::kDidEnterBackgroundNotification,
                                             [this](const core::Notification&) { backgroundDeleteOldFiles(); });
}

RIImageCache::~RIImageCache() {
    willTerminate_.reset();
    didEnterBackground_.reset();
    // Work already queued refers to this cache: let it finish.
    syncIO([] {});
}

// An empty block enqueued behind the current work marks when that work is done, as the queue is
// serial. On timeout it returns false; the marker runs later and the shared promise keeps it
// valid.
bool RIImageCache::waitForQueuedFileWork(double seconds) {
    auto done = std::make_shared<std::promise<void>>();
    auto ran = done->get_future();
    ioQueue_->async([done] { done->set_value(); });
    return ran.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

void RIImageCache::syncIO(const std::function<void()>& block) {
    // Already inside this cache's queue work: a sync onto the same serial queue would wait for the
    // block that is making it, so the block runs here.
    if (currentIOCache == this) {
        block();
        return;
    }
    ioQueue_->sync([this, &block] {
        // The outer value is restored afterwards, so a block that reaches another cache's queue
        // leaves the marking as it found it.
        const RIImageCache* outer = currentIOCache;
        currentIOCache = this;
        block();
        currentIOCache = outer;
    });
}

void RIImageCache::asyncIO(std::function<void()> block) {
    // The block is moved into the task and runs with the same marking as in syncIO.
    ioQueue_->async([this, block = std::move(block)] {
        const RIImageCache* outer = currentIOCache;
        currentIOCache = this;
        block();
        currentIOCache = outer;
    });
}

std::string RIImageCache::makeDiskCachePath(const std::string& ns) { return core::paths::cacheHome() + "/" + ns; }

// A path already listed is not added again; the mutex guards the list against searches running on
// the I/O queue.
void RIImageCache::addReadOnlyCachePath(const std::string& path) {
    core::MutexLock lock(customPathsMutex_);
    if (std::find(customPaths_.begin(), customPaths_.end(), path) == customPaths_.end()) customPaths_.push_back(path);
}

// Returns a copy so that a search walks the paths without holding the lock.
std::vector<std::string> RIImageCache::customPathsCopy() const {
    core::MutexLock lock(customPathsMutex_);
    return customPaths_;
}

std::string RIImageCache::cachedFileNameForKey(const std::string& key) {
    std::string name = core::md5Hex(key);
    std::string ext = pathExtension(key);
    // A name longer than a file system allows could never be written.
    if (!ext.empty() && ext.find('\0') == std::string::npos && name.size() + 1 + ext.size() <= 255) name += "." + ext;
    return name;
}

std::string RIImageCache::cachePathForKey(const std::string& key, const std::string& path) const {
    return path + "/" + cachedFileNameForKey(key);
}

std::string RIImageCache::defaultCachePathForKey(const std::string& key) const { return cachePathForKey(key, diskCachePath_); }

// A null image or empty key stores nothing, and the completion then runs at once on the caller's
// thread.
void RIImageCache::storeImage(ImagePtr image, Data imageData, const std::string& key, bool toDisk, NoParamsBlock completion) {
    if (!image || key.empty()) {
        if (completion) completion();
        return;
    }
    // The memory store happens at once on the caller's thread; only the disk write waits for the
    // I/O queue.
    if (config_.shouldCacheImagesInMemory) memCache_.setObject(key, image, RIMemoryCache::costForImage(image));
    if (!toDisk) {
        if (completion) completion();
        return;
    }
    asyncIO([this, image, data = std::move(imageData), key, completion = std::move(completion)]() mutable {
        // Without bytes from the caller the image is encoded: PNG when it has alpha, JPEG
        // otherwise.
        if (!data) {
            RIImageFormat format = image->hasAlpha() ? RIImageFormat::PNG : RIImageFormat::JPEG;
            data = RIImageCodersManager::sharedInstance()->encodedDataWithImage(image, format);
        }
        // Called directly, as this block already runs on the I/O queue.
        storeImageDataToDiskOnIOQueue(data, key);
        if (completion) dispatch::Queue::main()->async(std::move(completion));
    });
}

// Blocks the caller until the write has run on the I/O queue, or runs it inline when called from
// there.
void RIImageCache::storeImageDataToDisk(const Data& imageData, const std::string& key) {
    if (!imageData || key.empty()) return;
    syncIO([&] { storeImageDataToDiskOnIOQueue(imageData, key); });
}

void RIImageCache::storeImageDataToDiskOnIOQueue(const Data& imageData, const std::string& key) {
    // The directory is made on each write, so a removed directory comes back with the next store.
    if (!imageData || key.empty()) return;
    (void)core::files::createDirectories(diskCachePath_);
    // Errors are ignored: a failed write leaves no file and the next load downloads again.
    (void)writeFile(defaultCachePathForKey(key), *imageData, config_.diskCacheWritingOptions);
}

// A missing key answers with no image and kind none. A memory hit answers at once unless the data
// was asked for too. Either way no operation is returned, so there is nothing to cancel.
std::shared_ptr<RIImageCacheOperation> RIImageCache::queryCacheOperationForKey(const std::optional<std::string>& key, unsigned options, QueryDone done) {
    if (!key) {
        if (done) done(nullptr, std::nullopt, RIImageCacheKind::none);
        return nullptr;
    }
    ImagePtr memory = imageFromMemoryCacheForKey(*key);
    if (memory && !(options & RIImageQueryDataInMemory)) {
        if (done) done(memory, std::nullopt, RIImageCacheKind::memory);
        return nullptr;
    }
    auto operation = std::make_shared<RIImageCacheOperation>();
    const bool sync = options & RIImageQueryDiskSync;
    auto step = [this, operation, memory, key = *key, done, sync] {
        // An operation cancelled before the disk step runs never calls done.
        if (operation->isCancelled()) return;
        Data data = diskImageDataBySearchingAllPathsForKey(key);
        ImagePtr image = memory;
        RIImageCacheKind kind = RIImageCacheKind::disk;
        // A memory image wins over the file, but the file is still read so that its bytes can go
        // with the answer.
        if (memory) {
            kind = RIImageCacheKind::memory;
        } else if (data) {
            // Only a file decoded here enters the memory cache; a failed decode answers with a
            // null image and kind disk.
            image = decodedDiskImage(key, data);
            if (image && config_.shouldCacheImagesInMemory) memCache_.setObject(key, image, RIMemoryCache::costForImage(image));
        }
        // Without done the step still fills the memory cache.
        if (!done) return;
        // The file's bytes travel on without a copy.
        if (sync) done(image, std::move(data), kind);
        // Cancelled after the disk step ran but before the answer is delivered: still silent.
        else dispatch::Queue::main()->async([operation, done, image, data = std::move(data), kind]() mutable {
            if (!operation->isCancelled()) done(image, std::move(data), kind);
        });
    };
    // With RIImageQueryDiskSync the step runs on the caller's thread, outside the I/O queue, and
    // done is called before the return.
    if (sync) step();
    else asyncIO(std::move(step));
    return operation;
}

ImagePtr RIImageCache::imageFromMemoryCacheForKey(const std::string& key) { return memCache_.objectForKey(key); }

// Reads and decodes on the caller's thread, not through the I/O queue.
ImagePtr RIImageCache::imageFromDiskCacheForKey(const std::string& key) {
    ImagePtr image = diskImageForKey(key);
    if (image && config_.shouldCacheImagesInMemory) memCache_.setObject(key, image, RIMemoryCache::costForImage(image));
    return image;
}

ImagePtr RIImageCache::imageFromCacheForKey(const std::string& key) {
    if (ImagePtr image = imageFromMemoryCacheForKey(key)) return image;
    return imageFromDiskCacheForKey(key);
}

// The first candidate that gives data wins; an empty file gives empty data and so ends the search.
Data RIImageCache::diskImageDataBySearchingAllPathsForKey(const std::string& key) const {
    const std::string path = defaultCachePathForKey(key);
    const uint64_t options = config_.diskCacheReadingOptions;
    if (Data data = readFile(path, options)) return data;
    if (Data data = readFile(withoutExtension(path), options)) return data;
    for (const auto& custom : customPathsCopy()) {
        const std::string p = cachePathForKey(key, custom);
        if (Data data = readFile(p, options)) return data;
        if (Data data = readFile(withoutExtension(p), options)) return data;
    }
    return std::nullopt;
}

ImagePtr RIImageCache::diskImageForKey(const std::string& key) {
    Data data = diskImageDataBySearchingAllPathsForKey(key);
    return decodedDiskImage(key, data);
}

// Works on a copy, so the caller's bytes stay as they are.
ImagePtr RIImageCache::diskImageForKey(const std::string& key, const Data& data) {
    // Decompression may replace the bytes it is given: the caller's stay as they are.
    Data copy = data;
    return decodedDiskImage(key, copy);
}

ImagePtr RIImageCache::decodedDiskImage(const std::string& key, Data& data) {
    if (!data) return nullptr;
    // A picture over the decoders' limit cannot come whole: it comes scaled down rather than not
    // at all. Pictures within the limit come whole.
    const auto declared = gfx::Image::declaredPixelCount(*data);
    // An unknown pixel count counts as within the limit and is decoded whole.
    const bool overTheLimit = declared && *declared > gfx::Image::decodePixelLimit();
    ImagePtr image = RIImageCodersManager::sharedInstance()->decodedImageWithData(data, {overTheLimit});
    image = scaledImageForKey(key, image);
    // Decompression receives the bytes too and may replace them.
    if (config_.shouldDecompressImages) image = RIImageCodersManager::sharedInstance()->decompressedImageWithImage(image, data, {false});
    return image;
}

// Checks only the default directory, under either name; a link counts as present.
bool RIImageCache::diskImageDataExistsOnIOQueue(const std::string& key) const {
    const std::string path = defaultCachePathForKey(key);
    return existsNoFollow(path) || existsNoFollow(withoutExtension(path));
}

void RIImageCache::diskImageExistsWithKey(const std::optional<std::string>& key, CheckCompletion completion) {
    // A missing key answers false; the answer is posted to the main queue.
    asyncIO([this, key, completion = std::move(completion)] {
        bool exists = key && diskImageDataExistsOnIOQueue(*key);
        if (completion) dispatch::Queue::main()->async([completion, exists] { completion(exists); });
    });
}

bool RIImageCache::diskImageDataExistsWithKey(const std::optional<std::string>& key) {
    // A missing key answers false without waiting for the I/O queue.
    if (!key) return false;
    bool exists = false;
    syncIO([&] { exists = diskImageDataExistsOnIOQueue(*key); });
    return exists;
}

// A missing key does nothing, and the completion never runs.
void RIImageCache::removeImageForKey(const std::optional<std::string>& key, bool fromDisk, NoParamsBlock completion) {
    if (!key) return;
    if (config_.shouldCacheImagesInMemory) memCache_.removeObjectForKey(*key);
    if (!fromDisk) {
        if (completion) completion();
        return;
    }
    asyncIO([this, key = *key, completion = std::move(completion)] {
        ::unlink(defaultCachePathForKey(key).c_str());
        if (completion) dispatch::Queue::main()->async(completion);
    });
}

void RIImageCache::clearDiskOnCompletion(NoParamsBlock completion) {
    asyncIO([this, completion = std::move(completion)] {
        std::error_code ignored;
        // The directory is made again at once, so later stores and listings find it.
        std::filesystem::remove_all(diskCachePath_, ignored);  // removes links, never what they point to
        (void)core::files::createDirectories(diskCachePath_);
        if (completion) dispatch::Queue::main()->async(completion);
    });
}

void RIImageCache::deleteOldFilesWithCompletionBlock(NoParamsBlock completion) {
    asyncIO([this, completion = std::move(completion)] {
        deleteOldFilesOnIOQueue();
        if (completion) dispatch::Queue::main()->async(completion);
    });
}

void RIImageCache::deleteOldFilesOnIOQueue() {
    std::vector<FileEntry> files;
    listFiles(diskCachePath_, files);
    // With a wall time of 1000000 and maxCacheAge 604800, files modified at or before 395200 are
    // deleted.
    const double expiration = dispatch::Clock::current().wallTime() - static_cast<double>(config_.maxCacheAge);
    uint64_t total = 0;
    std::vector<FileEntry> kept;
    for (const auto& f : files) {
        // True exactly when modified is at or before expiration.
        if (std::max(f.modified, expiration) == expiration) {
            ::unlink(f.path.c_str());
        } else {
            total += f.allocated;
            kept.push_back(f);
        }
    }
    // maxCacheSize 0 turns the size pass off; e.g. a limit of 100 MB with 130 MB kept deletes the
    // oldest files until less than 50 MB remains.
    if (config_.maxCacheSize > 0 && total > config_.maxCacheSize) {
        const uint64_t target = config_.maxCacheSize / 2;
        std::sort(kept.begin(), kept.end(), [](const FileEntry& a, const FileEntry& b) { return a.modified < b.modified; });
        for (const auto& f : kept) {
            // A file that fails to unlink does not lower the total.
            if (::unlink(f.path.c_str()) == 0) {
                total -= f.allocated;
                if (total < target) break;
            }
        }
    }
}

void RIImageCache::backgroundDeleteOldFiles() {
    auto& app = ui::Application::shared();
    // The task ends from its completion or, if time runs out first, from its expiry handler.
    auto task = std::make_shared<std::atomic<ui::Application::BackgroundTaskIdentifier>>(ui::Application::kBackgroundTaskInvalid);
    auto end = [task] {
        auto id = task->exchange(ui::Application::kBackgroundTaskInvalid);
        if (id != ui::Application::kBackgroundTaskInvalid) ui::Application::shared().endBackgroundTask(id);
    };
    task->store(app.beginBackgroundTask(end));
    deleteOldFilesWithCompletionBlock(end);
}

// Sums logical sizes of the non-hidden entries listed, waiting for the I/O queue.
std::size_t RIImageCache::getSize() {
    std::size_t size = 0;
    syncIO([&] {
        std::vector<FileEntry> files;
        listFiles(diskCachePath_, files);
        for (const auto& f : files) size += f.size;
    });
    return size;
}

// Counts every entry the listing visits, hidden ones and directories included, so it can exceed
// the number of files.
std::size_t RIImageCache::getDiskCount() {
    std::size_t count = 0;
    syncIO([&] {
        std::vector<FileEntry> files;
        listFiles(diskCachePath_, files, &count);
    });
    return count;
}

// The count passed here is that of the listed entries, hidden ones excluded, which can differ from
// getDiskCount.
void RIImageCache::calculateSizeWithCompletionBlock(CalculateSizeBlock completion) {
    asyncIO([this, completion = std::move(completion)] {
        std::vector<FileEntry> files;
        listFiles(diskCachePath_, files);
        std::size_t size = 0;
        for (const auto& f : files) size += f.size;
        if (completion) dispatch::Queue::main()->async([completion, count = files.size(), size] { completion(count, size); });
    });
}

} // namespace image_cache
