/*
 * Loads a list of URLs ahead of use through an image manager, keeping no more loads in flight than
 * the downloader's width and starting the next one each time a final answer comes back.
 * prefetchURLs cancels any earlier run, stores the list, the blocks and a start time, then starts
 * the first batch. Each final answer goes through finishedOne, which counts it and reports it to
 * the progress block and the delegate. finishedOne then either queues the next index on
 * prefetcherQueue or, once every requested load has answered, reports the totals. One lock guards
 * the list, the counters and the blocks, and every block is called with that lock released.
 */
#include "image_cache/RIImagePrefetcher.h"

#include <algorithm>
#include <chrono>

namespace image_cache {

// The prefetcher is built on the first call. A function-local static is initialised once even when
// several threads call at the same time, and the pointer is never deleted.
std::shared_ptr<RIImagePrefetcher> RIImagePrefetcher::sharedImagePrefetcher() {
    static const auto* prefetcher = new std::shared_ptr<RIImagePrefetcher>(create());  // kept for the whole process
    return *prefetcher;
}

std::shared_ptr<RIImagePrefetcher> RIImagePrefetcher::create() {
    return create(RIImageManager::create(RIImageCache::sharedImageCache(), RIImageDownloader::sharedDownloader()));
}

std::shared_ptr<RIImagePrefetcher> RIImagePrefetcher::create(std::shared_ptr<RIImageManager> manager) {
    // The constructor is private, so plain new is used here, since make_shared cannot reach it.
    std::shared_ptr<RIImagePrefetcher> prefetcher(new RIImagePrefetcher());
    prefetcher->manager_ = std::move(manager);
    // This is the width of the manager's downloader, the shared one included.
    prefetcher->setMaxConcurrentDownloads(3);
    return prefetcher;
}

void RIImagePrefetcher::prefetchURLs(std::vector<std::optional<net::URL>> urls, RIImagePrefetcherProgressBlock progress,
                                     RIImagePrefetcherCompletionBlock completed) {
    // Clears the list and zeroes the counters before the new list goes in, so the new run's counts
    // start from zero.
    cancelPrefetching();
    std::size_t count;
    {
        core::MutexLock lock(lock_);
        // Seconds since the epoch as a double, as later read through startedTime().
        startedTime_ = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        prefetchURLs_ = std::move(urls);
        completionBlock_ = std::move(completed);
        progressBlock_ = std::move(progress);
        count = prefetchURLs_.size();
    }
    // An empty list finishes at once: the completion gets (0, 0) on the calling thread, and
    // nothing is loaded.
    if (count == 0) {
        RIImagePrefetcherCompletionBlock done;
        {
            core::MutexLock lock(lock_);
            done = completionBlock_;
        }
        if (done) done(0, 0);
        return;
    }
    // Starts the first batch, one index per pass. With 10 URLs and a width of 3, indexes 0, 1 and
    // 2 start here. A negative width is clamped to 0 and starts nothing, and a list shorter than
    // the width stops at its end.
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(std::max(0, maxConcurrentDownloads())) && requestedCount() < count; ++i)
        startPrefetchingAtIndex(i);
}

void RIImagePrefetcher::startPrefetchingAtIndex(std::uint64_t index) {
    std::optional<net::URL> url;
    {
        core::MutexLock lock(lock_);
        // An index past the list, for example after a cancel cleared it, is dropped without being
        // counted.
        if (index >= prefetchURLs_.size()) return;
        url = prefetchURLs_[index];
        // The URL is counted as requested before its load starts, so the next start, which reads
        // this count as its index, moves on to the following URL.
        ++requestedCount_;
    }
    std::weak_ptr<RIImagePrefetcher> weakSelf = weak_from_this();
    manager_->loadImageWithURL(url, options, nullptr,
                               [weakSelf, url](ImagePtr image, Data, std::optional<core::Error>, RIImageCacheKind, bool finished,
                                               std::optional<net::URL>) {
                                   auto self = weakSelf.lock();
                                   // Only the final answer counts, so answers with finished false
                                   // are ignored. The weak pointer keeps a pending load from
                                   // holding the prefetcher alive.
                                   if (!self || !finished) return;
                                   self->finishedOne(url, image != nullptr);
                               });
}

void RIImagePrefetcher::finishedOne(const std::optional<net::URL>& url, bool hadImage) {
    std::uint64_t finished, total, requested, skipped;
    RIImagePrefetcherProgressBlock progress;
    {
        core::MutexLock lock(lock_);
        ++finishedCount_;
        // A final answer without an image counts as skipped, whatever the error.
        if (!hadImage) ++skippedCount_;
        finished = finishedCount_;
        total = prefetchURLs_.size();
        progress = progressBlock_;
    }
    if (progress) progress(finished, total);
    auto d = delegate.lock();
    if (d) d->didPrefetchURL(*this, url, finished, total);
    {
        // The counts are read again because the progress block and the delegate ran without the
        // lock.
        core::MutexLock lock(lock_);
        requested = requestedCount_;
        skipped = skippedCount_;
        finished = finishedCount_;
    }
    if (total > requested) {
        // The index is read when the start runs: two answers before it would otherwise both start
        // the same URL and leave a later one unloaded.
        std::weak_ptr<RIImagePrefetcher> weakSelf = weak_from_this();
        prefetcherQueue->async([weakSelf] {
            if (auto self = weakSelf.lock()) self->startPrefetchingAtIndex(self->requestedCount());
        });
    } else if (finished == requested) {
        if (d) d->didFinishWithTotalCount(*this, total - skipped, skipped);
        RIImagePrefetcherCompletionBlock done;
        {
            core::MutexLock lock(lock_);
            // Both blocks are taken out and cleared, so this run's completion fires once and
            // neither block is held afterwards.
            done = std::move(completionBlock_);
            completionBlock_ = nullptr;
            progressBlock_ = nullptr;
        }
        if (done) done(finished, skipped);
    }
}

void RIImagePrefetcher::cancelPrefetching() {
    {
        core::MutexLock lock(lock_);
        prefetchURLs_.clear();
        skippedCount_ = 0;
        requestedCount_ = 0;
        finishedCount_ = 0;
    }
    manager_->cancelAll();
}

std::uint64_t RIImagePrefetcher::requestedCount() const {
    core::MutexLock lock(lock_);
    return requestedCount_;
}
std::uint64_t RIImagePrefetcher::finishedCount() const {
    core::MutexLock lock(lock_);
    return finishedCount_;
}
std::uint64_t RIImagePrefetcher::skippedCount() const {
    core::MutexLock lock(lock_);
    return skippedCount_;
}
double RIImagePrefetcher::startedTime() const {
    core::MutexLock lock(lock_);
    return startedTime_;
}

} // namespace image_cache
