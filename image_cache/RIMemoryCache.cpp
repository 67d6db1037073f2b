/*
 * A cost-limited image cache mirrored by a weak table. Every image stored is also recorded weakly.
 * A miss in the cost-limited part looks in the weak table and puts any image still alive back with
 * its computed cost.
 */
#include "image_cache/RIMemoryCache.h"

#include "platform/ui/Application.h"

#include <algorithm>

namespace image_cache {

RIMemoryCache::RIMemoryCache() {
    memoryWarning_ = core::NotificationCenter::defaultCenter().addObserver(
        ui::Application::kDidReceiveMemoryWarningNotification, [this](const core::Notification&) { didReceiveMemoryWarning(); });
}

std::size_t RIMemoryCache::costForImage(const gfx::ImagePtr& image) {
    if (!image) return 0;
    gfx::Size size = image->size();
    // Example: a 100 by 50 point image at scale 2 costs 100 × 50 × 2 × 2 = 20000.
    return static_cast<std::size_t>(size.height * size.width * image->scale() * image->scale());
}

void RIMemoryCache::setObject(const std::string& key, gfx::ImagePtr image, std::size_t cost) {
    Base::setObject(key, image, cost);
    if (!image) return;
    core::MutexLock lock(weakCacheLock_);
    weakCache_[key] = image;
    // Sweeps dead entries, then sets the next sweep at twice the live count, never below 64. For
    // example, 100 live entries move it to 200, and 20 live entries set it to 64.
    if (weakCache_.size() >= pruneAt_) {
        std::erase_if(weakCache_, [](const auto& entry) { return entry.second.expired(); });
        pruneAt_ = std::max<std::size_t>(64, weakCache_.size() * 2);
    }
}

gfx::ImagePtr RIMemoryCache::objectForKey(const std::string& key) {
    if (auto hit = Base::object(key)) return *hit;
    gfx::ImagePtr found;
    {
        core::MutexLock lock(weakCacheLock_);
        auto it = weakCache_.find(key);
        if (it == weakCache_.end()) return nullptr;
        found = it->second.lock();
        // An expired entry is dropped, so later lookups for that key miss at once.
        if (!found) weakCache_.erase(it);
    }
    // The image is put back with its computed cost, so the next lookup hits the cost-limited part.
    if (found) Base::setObject(key, found, costForImage(found));
    return found;
}

void RIMemoryCache::removeObjectForKey(const std::string& key) {
    Base::removeObject(key);
    core::MutexLock lock(weakCacheLock_);
    weakCache_.erase(key);
}

void RIMemoryCache::removeAllObjects() {
    Base::removeAllObjects();
    core::MutexLock lock(weakCacheLock_);
    weakCache_.clear();
}

// Only the cost-limited part is emptied, so objectForKey can still refill it from the weak table.
void RIMemoryCache::didReceiveMemoryWarning() { Base::removeAllObjects(); }

} // namespace image_cache
