/*
 * Loads a picture for a URL by joining a cache and a downloader. loadImageWithURL refuses empty or
 * blocked URLs, registers a combined operation in runningOperations_ and queries the cache.
 * cacheAnswered then either reports the cached picture or calls startDownload, and
 * downloadAnswered reports errors and records failures or hands the picture to deliverDownloaded,
 * which stores and reports it. The steps share one immutable Load and hold the manager weakly, so
 * a step after the manager is gone does nothing. Every answer goes through report, which runs the
 * completion on the main thread and drops it once the operation is cancelled.
 */
#include "image_cache/RIImageManager.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLError.h"

#include <algorithm>
#include <atomic>

namespace image_cache {

void ri_dispatch_main_async_safe(std::function<void()> block) {
    if (dispatch::RunLoop::isMainThread()) block();
    else dispatch::Queue::main()->async(std::move(block));
}

// Both parts are taken under lock_ and cancelled after it is released. Setting cancelled_ first
// lets startDownload, which checks it under the same lock, stop a download whose token arrives
// later.
void RIImageCombinedOperation::cancel() {
    std::shared_ptr<RIImageDownloadToken> token;
    std::shared_ptr<RIImageCacheOperation> cacheOperation;
    {
        core::MutexLock lock(lock_);
        cancelled_ = true;
        cacheOperation = std::move(cacheOperation_);
        cacheOperation_.reset();
        token = downloadToken_;
    }
    if (cacheOperation) cacheOperation->cancel();
    auto manager = manager_.lock();
    // With the manager gone there is no downloader to cancel through and no running list to leave.
    if (!manager) return;
    if (token) manager->imageDownloader()->cancel(token);
    manager->removeRunning(shared_from_this());
}

bool RIImageCombinedOperation::isCancelled() const {
    core::MutexLock lock(lock_);
    return cancelled_;
}

namespace {
// Which manager is the shared one, known without making it.
std::atomic<const RIImageManager*> sharedInstance{nullptr};
} // namespace

std::shared_ptr<RIImageManager> RIImageManager::sharedManager() {
    // sharedInstance is set here so downloadAnswered can tell the shared manager apart without
    // calling sharedManager().
    static const auto* manager = [] {
        auto m = create(RIImageCache::sharedImageCache(), RIImageDownloader::sharedDownloader());
        sharedInstance.store(m.get());
        return new std::shared_ptr<RIImageManager>(std::move(m));  // kept for the whole process
    }();
    return *manager;
}

std::shared_ptr<RIImageManager> RIImageManager::create(std::shared_ptr<RIImageCache> cache, std::shared_ptr<RIImageDownloader> downloader) {
    // The constructor is private, hence new instead of make_shared.
    std::shared_ptr<RIImageManager> manager(new RIImageManager());
    manager->imageCache_ = std::move(cache);
    manager->imageDownloader_ = std::move(downloader);
    return manager;
}

std::string RIImageManager::cacheKeyForURL(const std::optional<net::URL>& url) const {
    // No URL gives an empty key; a cacheKeyFilter, when set, replaces the absolute string.
    if (!url) return {};
    if (cacheKeyFilter) return cacheKeyFilter(*url);
    return url->absoluteString();
}

void RIImageManager::saveImageToCache(const ImagePtr& image, const std::optional<net::URL>& url) {
    if (image && url) imageCache_->storeImage(image, cacheKeyForURL(url), true, nullptr);
}

void RIImageManager::cachedImageExistsForURL(const std::optional<net::URL>& url, std::function<void(bool)> completion) {
    const std::string key = cacheKeyForURL(url);
    // A memory hit answers on the main queue; otherwise the answer comes from the cache's disk
    // check, on whatever thread that check calls back.
    if (imageCache_->imageFromMemoryCacheForKey(key)) {
        if (completion) dispatch::Queue::main()->async([completion] { completion(true); });
        return;
    }
    imageCache_->diskImageExistsWithKey(key, [completion](bool exists) {
        if (completion) completion(exists);
    });
}

void RIImageManager::diskImageExistsForURL(const std::optional<net::URL>& url, std::function<void(bool)> completion) {
    imageCache_->diskImageExistsWithKey(cacheKeyForURL(url), [completion](bool exists) {
        if (completion) completion(exists);
    });
}

void RIImageManager::cancelAll() {
    // Operations are cancelled from a copy, outside the lock, because cancel() calls
    // removeRunning, which takes runningOperationsLock_. Afterwards only the copied ones are
    // erased, so loads started meanwhile stay registered.
    std::vector<std::shared_ptr<RIImageCombinedOperation>> copy;
    {
        core::MutexLock lock(runningOperationsLock_);
        copy = runningOperations_;
    }
    for (auto& operation : copy) operation->cancel();
    core::MutexLock lock(runningOperationsLock_);
    std::erase_if(runningOperations_, [&](const auto& o) { return std::find(copy.begin(), copy.end(), o) != copy.end(); });
}

bool RIImageManager::isRunning() const {
    core::MutexLock lock(runningOperationsLock_);
    return !runningOperations_.empty();
}

bool RIImageManager::isFailedURL(const net::URL& url) const {
    core::MutexLock lock(failedURLsLock_);
    // URLs are matched by their absolute string, the same form rememberFailure inserts.
    return failedURLs_.count(url.absoluteString()) > 0;
}

void RIImageManager::removeRunning(const std::shared_ptr<RIImageCombinedOperation>& operation) {
    core::MutexLock lock(runningOperationsLock_);
    std::erase(runningOperations_, operation);
}

void RIImageManager::report(const std::shared_ptr<RIImageCombinedOperation>& operation, const RIInternalCompletionBlock& completion,
                            ImagePtr image, Data data, std::optional<core::Error> error, RIImageCacheKind kind, bool finished,
                            std::optional<net::URL> url) {
    // The check runs when the block runs, so an operation cancelled after the answer was queued
    // still gets no completion.
    ri_dispatch_main_async_safe([operation, completion, image, data = std::move(data), error = std::move(error), kind, finished, url]() mutable {
        if (operation && !operation->isCancelled() && completion) completion(image, std::move(data), error, kind, finished, url);
    });
}

bool RIImageManager::shouldBlock(const net::URL& url, const core::Error& error) {
    // A delegate's answer wins; without one, errors in the URL domain are blocked except for the
    // listed codes, and errors in any other domain are always blocked.
    if (auto d = delegate.lock())
        if (auto answer = d->shouldBlockFailedURL(*this, url, error)) return *answer;
    if (error.domain == net::kURLErrorDomain) {
        switch (error.code) {
        case -1009: case -999: case -1001: case -1018: case -1020: case -1003: case -1004: case -1005: return false;
        case -1011: {
            // A server that refused for a passing reason (timeout, too many requests, any 5xx) may
            // serve the picture later.
            const core::Value* status = error.userInfo.find("statusCode");
            // A missing status code counts as 0 and so blocks the URL.
            std::int64_t code = status ? status->asInt() : 0;
            return !(code == 408 || code == 429 || (code >= 500 && code < 600));
        }
        default: return true;
        }
    }
    return true;
}

// What one load hands from step to step: fixed when it starts, shared by its callbacks.
struct RIImageManager::Load {
    std::weak_ptr<RIImageCombinedOperation> operation;
    std::optional<net::URL> url;
    std::uint64_t options = 0;
    std::string key;
    RIImageDownloaderProgressBlock progress;
    RIInternalCompletionBlock completed;
};

std::shared_ptr<RIImageCombinedOperation> RIImageManager::loadImageWithURL(const std::optional<net::URL>& url, std::uint64_t options,
                                                                           RIImageDownloaderProgressBlock progress,
                                                                           RIInternalCompletionBlock completed) {
    auto operation = std::make_shared<RIImageCombinedOperation>();
    operation->manager_ = weak_from_this();
    bool failed = url && isFailedURL(*url);
    // A refused load is reported with a URL-domain error, is never registered as running, and
    // comes back with nothing to cancel.
    if (!url || url->absoluteString().empty() || (failed && !(options & RIImageRetryFailed))) {
        report(operation, completed, nullptr, std::nullopt, core::Error{std::string(net::kURLErrorDomain), -1100, "", {}},
               RIImageCacheKind::none, true, url);
        return operation;
    }
    {
        core::MutexLock lock(runningOperationsLock_);
        runningOperations_.push_back(operation);
    }
    // Load is fixed here and shared read-only by the cache and download callbacks.
    auto load = std::make_shared<const Load>(Load{operation, url, options, cacheKeyForURL(url), std::move(progress), std::move(completed)});
    std::weak_ptr<RIImageManager> weakSelf = weak_from_this();
    auto cacheOperation = imageCache_->queryCacheOperationForKey(
        load->key, queryOptionsOf(options), [weakSelf, load](ImagePtr cachedImage, Data cachedData, RIImageCacheKind kind) {
            if (auto self = weakSelf.lock()) self->cacheAnswered(load, std::move(cachedImage), std::move(cachedData), kind);
        });
    core::MutexLock lock(operation->lock_);
    operation->cacheOperation_ = cacheOperation;
    return operation;
}

void RIImageManager::cacheAnswered(const std::shared_ptr<const Load>& load, ImagePtr cachedImage, Data cachedData, RIImageCacheKind kind) {
    auto op = load->operation.lock();
    // A cancelled load only leaves the running list; nothing is reported.
    if (!op || op->isCancelled()) {
        if (op) removeRunning(op);
        return;
    }
    if (!needsDownload(*load, cachedImage)) {
        // Without a download, the answer is the cached picture, or nullptr with no error when
        // there is none (for example, a cache-only load that missed).
        if (cachedImage) report(op, load->completed, cachedImage, std::move(cachedData), std::nullopt, kind, true, load->url);
        else report(op, load->completed, nullptr, std::nullopt, std::nullopt, RIImageCacheKind::none, true, load->url);
        removeRunning(op);
        return;
    }
    const bool refreshingCached = cachedImage && (load->options & RIImageRefreshCached);
    // A refresh first reports the cached picture, then downloads anyway; downloadAnswered
    // suppresses a second answer if nothing new arrives.
    if (refreshingCached) report(op, load->completed, cachedImage, std::move(cachedData), std::nullopt, kind, true, load->url);
    startDownload(op, load, refreshingCached, cachedImage != nullptr);
}

bool RIImageManager::needsDownload(const Load& load, const ImagePtr& cachedImage) {
    // No cached picture and no flags: download. A cached picture with RIImageRefreshCached:
    // download. RIImageFromCacheOnly: never, whatever the cache held. The delegate can only veto
    // or allow a download already chosen.
    bool shouldDownload = !(load.options & RIImageFromCacheOnly) && (!cachedImage || (load.options & RIImageRefreshCached));
    if (shouldDownload)
        if (auto d = delegate.lock())
            if (auto answer = d->shouldDownloadImageForURL(*this, *load.url)) shouldDownload = *answer;
    return shouldDownload;
}

std::uint64_t RIImageManager::downloadOptionsFor(std::uint64_t options, bool refreshingCached) {
    // Each load flag maps to its downloader flag one by one; load flags without a downloader
    // counterpart are dropped.
    std::uint64_t download = 0;
    if (options & RIImageLowPriority) download |= RIImageDownloaderLowPriority;
    if (options & RIImageProgressiveLoad) download |= RIImageDownloaderProgressiveLoad;
    if (options & RIImageRefreshCached) download |= RIImageDownloaderUseURLCache;
    if (options & RIImageContinueInBackground) download |= RIImageDownloaderContinueInBackground;
    if (options & RIImageHandleCookies) download |= RIImageDownloaderHandleCookies;
    if (options & RIImageAllowInvalidCertificates) download |= RIImageDownloaderAllowInvalidCertificates;
    if (options & RIImageHighPriority) download |= RIImageDownloaderHighPriority;
    if (options & RIImageScaleDownLargeImages) download |= RIImageDownloaderScaleDownLargeImages;
    // A picture already shown is only refreshed: no partial frames over it, and no answer from
    // the URL cache that would bring the same bytes back.
    if (refreshingCached) {
        download &= ~static_cast<std::uint64_t>(RIImageDownloaderProgressiveLoad);
        download |= RIImageDownloaderIgnoreCachedResponse;
    }
    return download;
}

void RIImageManager::startDownload(const std::shared_ptr<RIImageCombinedOperation>& op, const std::shared_ptr<const Load>& load,
                                   bool refreshingCached, bool hadCached) {
    std::weak_ptr<RIImageManager> weakSelf = weak_from_this();
    auto token = imageDownloader_->downloadImageWithURL(
        load->url, downloadOptionsFor(load->options, refreshingCached), load->progress,
        [weakSelf, load, hadCached](ImagePtr image, Data data, std::optional<core::Error> error, bool finished) {
            if (auto self = weakSelf.lock()) self->downloadAnswered(load, hadCached, std::move(image), std::move(data), std::move(error), finished);
        });
    // Reading cancelled_ under the same lock that stores the token means a cancel() either sees
    // the token or is seen here.
    bool cancelledMeanwhile;
    {
        core::MutexLock lock(op->lock_);
        op->downloadToken_ = token;
        cancelledMeanwhile = op->cancelled_;
    }
    // Cancelled from another thread while the download was being set up: stop it too.
    if (cancelledMeanwhile) imageDownloader_->cancel(token);
}

void RIImageManager::downloadAnswered(const std::shared_ptr<const Load>& load, bool hadCached, ImagePtr image, Data data,
                                      std::optional<core::Error> error, bool finished) {
    auto op = load->operation.lock();
    if (!op || op->isCancelled()) {
        // A cancelled operation leaves the running list only on the final callback, not on
        // progressive ones.
        if (op && finished) removeRunning(op);
        return;
    }
    if (error) {
        report(op, load->completed, nullptr, std::nullopt, error, RIImageCacheKind::none, true, load->url);
        // The error is reported before the failure is recorded; report queues the completion, so
        // it does not wait on this.
        rememberFailure(*load->url, *error);
    } else {
        // A successful retry takes the URL off the blocked list.
        if (load->options & RIImageRetryFailed) {
            core::MutexLock lock(failedURLsLock_);
            failedURLs_.erase(load->url->absoluteString());
        }
        // The picture is rescaled for its key only when this manager is not the shared one and a
        // cacheKeyFilter is set.
        if (image && this != sharedInstance.load() && cacheKeyFilter) image = scaledImageForKey(load->key, image);
        // A refresh that brought nothing new adds no second answer.
        if (!((load->options & RIImageRefreshCached) && hadCached && !image)) deliverDownloaded(op, load, std::move(image), std::move(data), finished);
    }
    // Partial answers keep the operation running; only the last one removes it.
    if (finished) removeRunning(op);
}

void RIImageManager::rememberFailure(const net::URL& url, const core::Error& error) {
    if (!shouldBlock(url, error)) return;
    core::MutexLock lock(failedURLsLock_);
    failedURLs_.insert(url.absoluteString());
}

void RIImageManager::deliverDownloaded(const std::shared_ptr<RIImageCombinedOperation>& op, const std::shared_ptr<const Load>& load,
                                       ImagePtr image, Data data, bool finished) {
    // RIImageCacheMemoryOnly keeps the download off disk; the memory layer still stores it.
    const bool toDisk = !(load->options & RIImageCacheMemoryOnly);
    const std::string& key = load->key;
    const auto& url = load->url;
    auto d = delegate.lock();
    // The transform path runs when the delegate implements it, for still pictures always and for
    // animated ones only with RIImageTransformAnimatedImage.
    if (image && (image->images().empty() || (load->options & RIImageTransformAnimatedImage)) && d && d->implementsTransform()) {
        // The delegate's transform runs off the main thread; what it gives is stored and reported.
        std::weak_ptr<RIImageManagerDelegate> weakDelegate = d;
        auto self = shared_from_this();
        dispatch::Queue::global(dispatch::QoS::userInitiated)->async([self, op, load, image, data, toDisk, finished, weakDelegate] {
            auto delegateNow = weakDelegate.lock();
            ImagePtr transformed = delegateNow ? delegateNow->transformDownloadedImage(*self, image, *load->url) : image;
            if (transformed && finished) {
                // The downloaded bytes are stored only if the transform returned the same picture;
                // a new picture is stored with empty Data, since the bytes no longer describe it.
                Data stored = transformed == image ? data : Data{};
                if (self->cacheSerializer) stored = self->cacheSerializer(transformed, stored, *load->url);
                self->imageCache_->storeImage(transformed, stored, load->key, toDisk, nullptr);
            }
            // Partial answers are transformed and reported too, but only the finished one is
            // stored; the caller gets the downloaded bytes, not the stored ones.
            self->report(op, load->completed, transformed, data, std::nullopt, RIImageCacheKind::none, finished, load->url);
        });
        return;
    }
    if (image && finished) {
        if (cacheSerializer) {
            // The serializer runs off the calling thread, so the completion below may be reported
            // before the store finishes.
            dispatch::Queue::global(dispatch::QoS::userInitiated)->async([self = shared_from_this(), image, data, url, key, toDisk] {
                self->imageCache_->storeImage(image, self->cacheSerializer(image, data, *url), key, toDisk, nullptr);
            });
        } else {
            // Only the disk needs the bytes: the memory layer keeps the picture.
            imageCache_->storeImage(image, toDisk ? data : Data{}, key, toDisk, nullptr);
        }
    }
    // Partial progressive frames reach the caller with finished false and are never stored.
    report(op, load->completed, image, std::move(data), std::nullopt, RIImageCacheKind::none, finished, url);
}

} // namespace image_cache
