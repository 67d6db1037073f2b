/*
 * Turns the raw flags of a platform reachability reference into a status (unknown, not reachable,
 * or reachable over WWAN or Ethernet/Wi-Fi) and passes changes of those flags to a listener.
 * beginMonitoring() calls shared_from_this(), so it needs the manager to be held by a shared_ptr.
 * It gives the platform a callback and the listener queue, and endMonitoring() takes both back. A
 * lock guards the queue, the listener and the last reported flags.
 */
#include "Libs/HTTPLayer/NetworkReachabilityManager.h"

#include <netinet/in.h>

namespace http {

std::shared_ptr<NetworkReachabilityManager> NetworkReachabilityManager::create(const std::string& host) {
    auto reachability = net::NetworkReachability::withHostName(host);
    if (!reachability) return nullptr;
    return std::make_shared<NetworkReachabilityManager>(std::move(reachability));
}

// Only the address family is set; every other field stays zero, so the reference covers the
// network as a whole rather than one host.
std::shared_ptr<NetworkReachabilityManager> NetworkReachabilityManager::create() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    auto reachability = net::NetworkReachability::withAddress(reinterpret_cast<const sockaddr*>(&address));
    if (!reachability) return nullptr;
    return std::make_shared<NetworkReachabilityManager>(std::move(reachability));
}

NetworkReachabilityManager::NetworkReachabilityManager(std::shared_ptr<net::NetworkReachability> reachability)
    : reachability_(std::move(reachability)) {}

// The qualified call runs this class's endMonitoring, so the platform drops the callback and queue
// before the reference member is released.
NetworkReachabilityManager::~NetworkReachabilityManager() { NetworkReachabilityManager::endMonitoring(); }

std::shared_ptr<dispatch::Queue> NetworkReachabilityManager::listenerQueue() const {
    core::MutexLock lock(lock_);
    return listenerQueue_;
}
void NetworkReachabilityManager::setListenerQueue(std::shared_ptr<dispatch::Queue> queue) {
    core::MutexLock lock(lock_);
    listenerQueue_ = std::move(queue);
}
NetworkReachabilityManager::Listener NetworkReachabilityManager::listener() const {
    core::MutexLock lock(lock_);
    return listener_;
}
void NetworkReachabilityManager::setListener(Listener listener) {
    core::MutexLock lock(lock_);
    listener_ = std::move(listener);
}
std::uint32_t NetworkReachabilityManager::previousFlags() const {
    core::MutexLock lock(lock_);
    return previousFlags_;
}
void NetworkReachabilityManager::setPreviousFlags(std::uint32_t flags) {
    core::MutexLock lock(lock_);
    previousFlags_ = flags;
}

std::optional<std::uint32_t> NetworkReachabilityManager::currentFlags() const { return reachability_->flags(); }

// When the platform gives no flags the status is unknown, and the reachableVia checks and
// reachableNow() then all answer false.
NetworkReachabilityManager::NetworkReachabilityStatus NetworkReachabilityManager::currentStatus() const {
    auto flags = currentFlags();
    return flags ? status(*flags) : NetworkReachabilityStatus::unknown();
}

bool NetworkReachabilityManager::reachableViaWWAN() const {
    return currentStatus() == NetworkReachabilityStatus::reachable(ConnectionType::wwan);
}
bool NetworkReachabilityManager::reachableViaEthernetOrWiFi() const {
    return currentStatus() == NetworkReachabilityStatus::reachable(ConnectionType::ethernetOrWiFi);
}
bool NetworkReachabilityManager::reachableNow() const { return reachableViaWWAN() || reachableViaEthernetOrWiFi(); }

// The host counts as not reachable when the reachable bit is clear, when a connection is required
// and none starts by itself on traffic or on demand, or when one would start by itself but the
// intervention bit is set. For example, the reachable, connection-required and on-demand bits
// without the intervention bit give reachable, and the WWAN bit then picks wwan.
NetworkReachabilityManager::NetworkReachabilityStatus NetworkReachabilityManager::status(std::uint32_t flags) {
    using namespace net;
    const bool reachable = flags & kReachabilityReachable;
    const bool required = flags & kReachabilityConnectionRequired;
    const bool automatic = flags & (kReachabilityConnectionOnTraffic | kReachabilityConnectionOnDemand);
    const bool intervention = flags & kReachabilityInterventionRequired;
    if (!reachable) return NetworkReachabilityStatus::notReachable();
    if (!automatic && required) return NetworkReachabilityStatus::notReachable();
    if (automatic && required && intervention) return NetworkReachabilityStatus::notReachable();
    return NetworkReachabilityStatus::reachable((flags & kReachabilityIsWWAN) ? ConnectionType::wwan : ConnectionType::ethernetOrWiFi);
}

bool NetworkReachabilityManager::beginMonitoring() {
    std::weak_ptr<NetworkReachabilityManager> weakSelf = weak_from_this();
    const bool callbackSet = reachability_->setCallback([weakSelf](std::uint32_t flags) {
        if (auto self = weakSelf.lock()) self->reportFlags(flags);
    });
    auto queue = listenerQueue();
    const bool queueSet = reachability_->setDispatchQueue(queue);
    // The first report holds a strong pointer, so the manager lives until it runs. Resetting
    // previousFlags to 0 makes it report any non-zero current flags, and missing flags count as 0,
    // so in that case nothing is reported.
    queue->async([self = shared_from_this()] {
        self->setPreviousFlags(0);
        self->reportFlags(self->currentFlags().value_or(0));
    });
    return callbackSet && queueSet;
}

void NetworkReachabilityManager::endMonitoring() {
    reachability_->setCallback(nullptr);
    reachability_->setDispatchQueue(nullptr);
}

void NetworkReachabilityManager::reportFlags(std::uint32_t flags) {
    Listener call;
    {
        core::MutexLock lock(lock_);
        // Flags equal to the last reported ones return without a call. The listener is copied
        // under the lock and called after the lock is released, so it runs without the lock held.
        if (flags == previousFlags_) return;
        previousFlags_ = flags;
        call = listener_;
    }
    if (call) call(status(flags));
}

} // namespace http
