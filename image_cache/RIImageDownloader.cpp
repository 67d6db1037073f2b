#include "image_cache/RIImageDownloader.h"

#include "image_cache/RIImageCoderHelper.h"
#include "image_cache/RIImageCoders.h"

#include "platform/core/NotificationCenter.h"
#include "platform/net/URLError.h"
#include "platform/ui/Application.h"

#include <algorithm>

namespace image_cache {
namespace {

core::Error imageError(std::string description) { return core::Error{kRIImageErrorDomain, 0, std::move(description), {}}; }

std::string keyFor(const net::URLRequest& request) { return request.url ? request.url->absoluteString() : std::string(); }

// The session holds its delegate strongly; this one reaches the operations weakly, through a
// lookup: the downloader's table for its own session, the one operation for a session an
// operation made for itself. An event no operation takes gets the session's default answer.
class OperationForwarder final : public net::URLSessionDelegate {
public:
    using Lookup = std::function<std::shared_ptr<RIImageDownloaderOperationInterface>(const net::URLSessionTask&)>;
    explicit OperationForwarder(Lookup lookup) : lookup_(std::move(lookup)) {}
    using net::URLSessionDelegate::didReceiveChallenge;

    void didReceiveResponse(const Session& session, const DataTask& task, std::shared_ptr<const net::HTTPURLResponse> response,
                            std::function<void(net::ResponseDisposition)> completion) override {
        if (auto op = find(task, Callback::dataTaskDidReceiveResponse)) op->didReceiveResponse(session, task, std::move(response), std::move(completion));
        else completion(net::ResponseDisposition::allow);
    }
    void didReceiveData(const Session& session, const DataTask& task, const core::Bytes& data) override {
        if (auto op = find(task, Callback::dataTaskDidReceiveData)) op->didReceiveData(session, task, data);
    }
    void willCacheResponse(const Session& session, const DataTask& task, std::shared_ptr<const net::CachedURLResponse> proposed,
                           std::function<void(std::shared_ptr<const net::CachedURLResponse>)> completion) override {
        if (auto op = find(task, Callback::dataTaskWillCacheResponse)) op->willCacheResponse(session, task, std::move(proposed), std::move(completion));
        else completion(std::move(proposed));
    }
    void didCompleteWithError(const Session& session, const Task& task, const std::optional<core::Error>& error) override {
        if (auto op = find(task, Callback::taskDidComplete)) op->didCompleteWithError(session, task, error);
    }
    void willPerformHTTPRedirection(const Session& session, const Task& task, std::shared_ptr<const net::HTTPURLResponse> response,
                                    net::URLRequest newRequest, std::function<void(std::optional<net::URLRequest>)> completion) override {
        if (auto op = find(task, Callback::taskWillPerformHTTPRedirection))
            op->willPerformHTTPRedirection(session, task, std::move(response), std::move(newRequest), std::move(completion));
        else completion(std::move(newRequest));
    }
    void didReceiveChallenge(const Session& session, const Task& task, const net::URLAuthenticationChallenge& challenge,
                             net::ChallengeCompletion completion) override {
        if (auto op = find(task, Callback::taskDidReceiveChallenge)) op->didReceiveChallenge(session, task, challenge, std::move(completion));
        else completion(net::AuthChallengeDisposition::performDefaultHandling, std::nullopt);
    }
    bool wantsServerTrustChallenge(const Session& session, const Task& task, const std::string& host) override {
        auto op = find(task, Callback::taskDidReceiveChallenge);
        return op && op->wantsServerTrustChallenge(session, task, host);
    }

private:
    std::shared_ptr<RIImageDownloaderOperationInterface> find(const std::shared_ptr<net::URLSessionTask>& task, Callback callback) const {
        auto op = task ? lookup_(*task) : nullptr;
        return op && op->respondsTo(callback) ? op : nullptr;
    }
    Lookup lookup_;
};

// The room a body's buffer of `capacity` takes to hold `needed` bytes: twice what it had, as
// appending would take, but never past `limit`, and all of the limit at once when twice would
// pass half of it. Growing copies the bytes into the new room while the old still holds them:
// from past half the limit (256 MiB to the 289 MiB limit) the two together were 545 MiB, where
// from below half they stay within the limit.
std::size_t roomFor(std::size_t needed, std::size_t capacity, std::size_t limit) {
    std::size_t room = std::max(needed, 2 * capacity);
    if (room > limit / 2) room = std::max(needed, limit);
    return room;
}

// Gives `buffer` room for `room` bytes, keeping its bytes, in a new string: reserve() on one that
// holds bytes rounds up to twice its capacity (32 MiB for a 25 MB body).
void growTo(std::string& buffer, std::size_t room) {
    std::string grown;
    grown.reserve(room);
    grown.append(buffer);
    buffer.swap(grown);
}

bool isServerTrust(const net::URLAuthenticationChallenge& challenge) {
    return challenge.protectionSpace.authenticationMethod == net::kAuthenticationMethodServerTrust;
}

// Who registered for the downloader's start and stop notifications on behalf of the network
// activity indicator; replaced whenever the hook runs again.
struct ActivityHook {
    core::Mutex mutex;
    core::NotificationCenter::Token start GUARDED_BY(mutex);
    core::NotificationCenter::Token stop GUARDED_BY(mutex);
};

ActivityHook& activityHook() {
    static auto* hook = new ActivityHook;  // kept for the process: observers may fire during exit
    return *hook;
}
} // namespace

// The operation.

RIImageDownloaderOperation::RIImageDownloaderOperation(net::URLRequest request, std::shared_ptr<net::URLSession> session, std::uint64_t options)
    : request_(std::move(request)), unownedSession_(session), options_(options),
      coderQueue_(dispatch::Queue::serial("com.tarnwick.RIImageDownloaderOperationCoderQueue")) {}

RIImageDownloaderOperation::~RIImageDownloaderOperation() {
    // An operation let go before it ended still lets its own session go.
    if (ownedSession_) ownedSession_->invalidateAndCancel();
}

std::shared_ptr<RIImageDownloaderCallbacks> RIImageDownloaderOperation::addHandlersForProgress(RIImageDownloaderProgressBlock progress,
                                                                                               RIImageDownloaderCompletedBlock completed) {
    auto record = std::make_shared<RIImageDownloaderCallbacks>(RIImageDownloaderCallbacks{std::move(progress), std::move(completed)});
    core::MutexLock lock(lock_);
    if (answered_) return nullptr;
    callbackBlocks_.push_back(record);
    return record;
}

bool RIImageDownloaderOperation::canJoin() const {
    if (isFinished() || isCancelled()) return false;
    core::MutexLock lock(lock_);
    return !answered_;
}

bool RIImageDownloaderOperation::cancel(const std::shared_ptr<RIImageDownloaderCallbacks>& token) {
    bool none;
    {
        core::MutexLock lock(lock_);
        std::erase(callbackBlocks_, token);
        none = callbackBlocks_.empty();
    }
    if (none) cancel();
    return none;
}

std::shared_ptr<net::URLSessionDataTask> RIImageDownloaderOperation::dataTask() const {
    core::MutexLock lock(lock_);
    return dataTask_;
}

std::vector<RIImageDownloaderCallbacks> RIImageDownloaderOperation::callbacks() const {
    core::MutexLock lock(lock_);
    std::vector<RIImageDownloaderCallbacks> out;
    for (const auto& record : callbackBlocks_) out.push_back(*record);
    return out;
}

void RIImageDownloaderOperation::callProgress(std::int64_t received, std::int64_t expected) {
    for (const auto& c : callbacks())
        if (c.progress) c.progress(received, expected, request_.url);
}

void RIImageDownloaderOperation::completeCallers(ImagePtr image, Data data, std::optional<core::Error> error, bool finished) {
    std::vector<RIImageDownloaderCompletedBlock> blocks;
    {
        // The final answer closes the operation to new callers in the same step.
        core::MutexLock lock(lock_);
        if (finished && answered_) return;  // a cancel answered first
        if (finished) answered_ = true;
        for (const auto& record : callbackBlocks_)
            if (record->completed) blocks.push_back(record->completed);
    }
    if (blocks.empty()) return;
    dispatch::Queue::main()->async([blocks = std::move(blocks), image, data = std::move(data), error = std::move(error), finished]() mutable {
        // Each caller but the last gets a copy of the bytes; the last takes them.
        for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i](image, i + 1 < blocks.size() ? data : std::move(data), error, finished);
    });
}

void RIImageDownloaderOperation::post(const char* name) {
    // The operation is the sender; held until the post has gone out.
    dispatch::Queue::main()->async([name, sender = weak_from_this().lock()] { core::NotificationCenter::defaultCenter().post(name, sender); });
}

void RIImageDownloaderOperation::main() {
    auto& app = ui::Application::shared();
    auto backgroundTask = std::make_shared<std::atomic<ui::Application::BackgroundTaskIdentifier>>(ui::Application::kBackgroundTaskInvalid);
    if (options_ & RIImageDownloaderContinueInBackground) {
        std::weak_ptr<core::Object> weak = weak_from_this();
        backgroundTask->store(app.beginBackgroundTask([weak, backgroundTask] {
            if (auto self = std::static_pointer_cast<Operation>(weak.lock())) self->cancel();
            auto id = backgroundTask->exchange(ui::Application::kBackgroundTaskInvalid);
            if (id != ui::Application::kBackgroundTaskInvalid) ui::Application::shared().endBackgroundTask(id);
        }));
    }
    auto session = unownedSession_.lock();
    if (!session) {
        // The downloader's session is gone: one of our own, for this transfer only.
        auto configuration = net::URLSessionConfiguration::defaultConfiguration();
        configuration.timeoutIntervalForRequest = std::max(kOwnedSessionTimeout, request_.timeoutInterval);
        configuration.maximumBodyLength = RIImageDownloader::kDefaultMaximumBodyLength;
        std::weak_ptr<core::Object> weak = weak_from_this();
        session = net::URLSession::create(std::move(configuration), std::make_shared<OperationForwarder>([weak](const net::URLSessionTask&) {
            return std::static_pointer_cast<RIImageDownloaderOperationInterface>(weak.lock());
        }));
    }
    if (options_ & RIImageDownloaderIgnoreCachedResponse) {
        // What the URL cache holds now: a body equal to it brings nothing new.
        auto cache = session->configuration().urlCache ? session->configuration().urlCache : net::URLCache::shared();
        std::lock_guard cacheLock(*cache);
        if (auto stored = cache->cachedResponse(request_)) {
            core::MutexLock lock(lock_);
            cachedData_ = std::string(stored->data.begin(), stored->data.end());
        }
    }
    std::shared_ptr<net::URLSessionDataTask> task = session->dataTask(request_);
    {
        core::MutexLock lock(lock_);
        const std::int64_t limit = session->configuration().maximumBodyLength;
        bodyLimit_ = limit >= 0 ? static_cast<std::size_t>(limit) : SIZE_MAX;
        dataTask_ = task;
        if (session != unownedSession_.lock()) ownedSession_ = session;
    }
    if (!task) {
        completeCallers(nullptr, std::nullopt, core::Error{std::string(net::kURLErrorDomain), -1, "Task can't be initialized", {}}, true);
        done();
    } else {
        // Callers and observers hear of the start before any event of the transfer can reach
        // them: a stop posted ahead of its start would leave an activity indicator running.
        callProgress(0, -1);
        post(kRIImageDownloadStartNotification);
        if (options_ & RIImageDownloaderHighPriority) task->setPriority(net::URLSessionTask::kPriorityHigh);
        else if (options_ & RIImageDownloaderLowPriority) task->setPriority(net::URLSessionTask::kPriorityLow);
        task->resume();
    }
    auto id = backgroundTask->exchange(ui::Application::kBackgroundTaskInvalid);
    if (id != ui::Application::kBackgroundTaskInvalid) app.endBackgroundTask(id);
}

bool RIImageDownloaderOperation::respondsTo(Callback callback) const {
    switch (callback) {
    case Callback::dataTaskDidReceiveResponse:
    case Callback::dataTaskDidReceiveData:
    case Callback::dataTaskWillCacheResponse:
    case Callback::taskDidComplete:
    case Callback::taskDidReceiveChallenge: return true;
    default: return false;
    }
}

bool RIImageDownloaderOperation::wantsServerTrustChallenge(const Session&, const Task&, const std::string&) {
    return (options_ & RIImageDownloaderAllowInvalidCertificates) != 0;
}

void RIImageDownloaderOperation::didReceiveChallenge(const Session&, const Task&, const net::URLAuthenticationChallenge& challenge,
                                                     net::ChallengeCompletion completion) {
    using D = net::AuthChallengeDisposition;
    if (isServerTrust(challenge)) {
        if ((options_ & RIImageDownloaderAllowInvalidCertificates) && challenge.serverTrust)
            completion(D::useCredential, net::URLChallengeCredential{std::nullopt, challenge.serverTrust});
        else
            completion(D::performDefaultHandling, std::nullopt);
        return;
    }
    // The operation's own credential, once; without one, or once it has failed, the challenge is
    // cancelled (the session's stored credentials are not asked).
    if (credential && challenge.previousFailureCount == 0) completion(D::useCredential, net::URLChallengeCredential{credential, nullptr});
    else completion(D::cancelAuthenticationChallenge, std::nullopt);
}

void RIImageDownloaderOperation::didReceiveResponse(const Session&, const DataTask&, std::shared_ptr<const net::HTTPURLResponse> response,
                                                    std::function<void(net::ResponseDisposition)> completion) {
    std::int64_t expected = response ? std::max<std::int64_t>(0, response->expectedContentLength()) : 0;
    int status = response ? response->statusCode() : 0;
    bool valid;
    {
        core::MutexLock lock(lock_);
        // A 304 stands for the cached body, so it is an answer only when there is one.
        valid = !response || (status < 400 && (status != 304 || cachedData_));
        expectedSize_ = expected;
        if (!valid) refusedStatus_ = status;
    }
    if (valid) callProgress(0, expected);
    post(kRIImageDownloadReceiveResponseNotification);
    completion(valid ? net::ResponseDisposition::allow : net::ResponseDisposition::cancel);
}

void RIImageDownloaderOperation::didReceiveData(const Session&, const DataTask&, const core::Bytes& data) {
    std::int64_t expected, received;
    bool decodePartial = false;
    {
        core::MutexLock lock(lock_);
        if (!receivedData_) {
            // The announced length is only a hint: a huge one must not reserve memory up front.
            imageData_.reserve(std::min({static_cast<std::size_t>(std::max<std::int64_t>(0, expectedSize_)), kMaxInitialCapacity, bodyLimit_}));
            receivedData_ = true;
        }
        const std::size_t now = lentBytes_ + imageData_.size() + data.size();
        const std::size_t needed = imageData_.size() + data.size();
        if (needed > imageData_.capacity()) {
            // The buffer grows here, never by append(), whose doubling passed the body limit
            // (512 MiB of room for a body the session ends at 289 MiB).
            //
            // Once the body has come at least half way, room for all of its announced length is
            // taken at once: growing by doubling would reserve up to twice the body, and hold the
            // old buffer beside the new one while it copies. While a decode has the bytes before,
            // this room lets them join the ones since in place, unless theirs has room for all
            // already.
            const auto announced = static_cast<std::uint64_t>(std::max<std::int64_t>(0, expectedSize_));
            if (announced > 0 && announced >= now && announced <= 2 * static_cast<std::uint64_t>(now) &&
                (lentBytes_ == 0 || lentCapacity_ < announced))
                growTo(imageData_, std::max(needed, std::min(static_cast<std::size_t>(announced), bodyLimit_)));
            else
                growTo(imageData_, roomFor(needed, imageData_.capacity(), bodyLimit_));
        }
        imageData_.append(reinterpret_cast<const char*>(data.data()), data.size());
        expected = expectedSize_;
        received = static_cast<std::int64_t>(now);
        if ((options_ & RIImageDownloaderProgressiveLoad) && expected > 0) {
            // Pending partial decodes coalesce: the coder queue copies the newest bytes when it
            // gets to them (a copy per arriving piece cost the whole body so far each time).
            decodePartial = !partialPending_;
            partialPending_ = true;
        }
    }
    if (decodePartial) {
        std::weak_ptr<core::Object> weak = weak_from_this();
        coderQueue_->async([weak, expected] {
            auto self = std::static_pointer_cast<RIImageDownloaderOperation>(weak.lock());
            if (!self) return;
            // The body so far is lent to the decode rather than copied (a copy a decode cost the
            // whole body each time, and held it twice); bytes that arrive meanwhile gather on
            // their own and join it when it comes back.
            Data bytes;
            {
                core::MutexLock lock(self->lock_);
                self->partialPending_ = false;
                if (self->imageData_.empty()) return;
                bytes = std::exchange(self->imageData_, std::string());
                self->lentBytes_ = bytes->size();
                self->lentCapacity_ = bytes->capacity();
            }
            self->decodePartialPicture(bytes, expected);
            core::MutexLock lock(self->lock_);
            std::string& since = self->imageData_;
            const std::size_t joined = bytes->size() + since.size();
            if (bytes->capacity() < joined && since.capacity() >= joined) {
                since.insert(0, *bytes);
            } else {
                if (bytes->capacity() < joined) growTo(*bytes, roomFor(joined, bytes->capacity(), self->bodyLimit_));
                bytes->append(since);
                since = std::move(*bytes);
            }
            self->lentBytes_ = 0;
        });
    }
    callProgress(received, expected);
}

void RIImageDownloaderOperation::willCacheResponse(const Session&, const DataTask&, std::shared_ptr<const net::CachedURLResponse> proposed,
                                                   std::function<void(std::shared_ptr<const net::CachedURLResponse>)> completion) {
    completion((options_ & RIImageDownloaderUseURLCache) ? std::move(proposed) : nullptr);
}

void RIImageDownloaderOperation::didCompleteWithError(const Session&, const Task&, const std::optional<core::Error>& sessionError) {
    std::optional<core::Error> error = sessionError;
    bool anyCompletion = false;
    {
        core::MutexLock lock(lock_);
        dataTask_.reset();
        if (refusedStatus_ != 0) {
            core::Dictionary info;
            info.set("statusCode", static_cast<std::int64_t>(refusedStatus_));
            error = core::Error{std::string(net::kURLErrorDomain), static_cast<long long>(net::URLErrorCode::badServerResponse),
                                "The server refused the request with status " + std::to_string(refusedStatus_) + ".", info};
        }
        // Nothing arrives after the end; the bytes stay until the answer takes them on the coder
        // queue, after any partial decode queued before it has given them back.
        for (const auto& record : callbackBlocks_) anyCompletion = anyCompletion || static_cast<bool>(record->completed);
        stopPosted_ = true;
    }
    post(kRIImageDownloadStopNotification);
    if (!error) post(kRIImageDownloadFinishNotification);
    // Every answer goes through the coder queue, behind any partial decode already queued.
    auto self = std::static_pointer_cast<RIImageDownloaderOperation>(shared_from_this());
    coderQueue_->async([self, error, anyCompletion] {
        std::string data;
        bool unchanged = false;
        {
            core::MutexLock lock(self->lock_);
            data = std::move(self->imageData_);
            unchanged = (self->options_ & RIImageDownloaderIgnoreCachedResponse) && self->cachedData_ && !data.empty() && data == *self->cachedData_;
        }
        if (error) {
            self->completeCallers(nullptr, std::nullopt, error, true);
        } else if (anyCompletion) {
            if (unchanged) {
                // The picture the caller has already: nothing new to report.
                self->completeCallers(nullptr, std::nullopt, std::nullopt, true);
            } else if (data.empty()) {
                self->completeCallers(nullptr, std::nullopt, imageError("Image data is nil"), true);
            } else {
                Data bytes = std::move(data);
                auto manager = RIImageCodersManager::sharedInstance();
                const RIImageCoderOptions decoding{(self->options_ & RIImageDownloaderScaleDownLargeImages) != 0};
                ImagePtr decoded = self->finishedPictureFor(bytes, decoding);
                if (!decoded) decoded = manager->decodedImageWithData(bytes, decoding);
                ImagePtr image = scaledImageForKey(keyFor(self->request_), decoded);
                if (image && image->images().empty() && self->shouldDecompressImages)
                    image = manager->decompressedImageWithImage(image, bytes, decoding);
                if (!image || image->pixelWidth() == 0 || image->pixelHeight() == 0)
                    self->completeCallers(nullptr, std::nullopt, imageError("Downloaded image has 0 pixels"), true);
                else
                    self->completeCallers(image, std::move(bytes), std::nullopt, true);
            }
        }
        self->done();
    });
}

void RIImageDownloaderOperation::decodePartialPicture(const Data& bytes, std::int64_t expected) {
    if (isFinished()) return;
    bool finished = static_cast<std::int64_t>(bytes->size()) >= expected;
    if (!progressiveCoder_) {
        // The first progressive coder in the list that takes these bytes; a new one of its
        // class, so that this download's state is its own.
        for (const auto& coder : RIImageCodersManager::sharedInstance()->coders()) {
            auto progressive = std::dynamic_pointer_cast<RIImageProgressiveCoder>(coder);
            if (progressive && progressive->canIncrementallyDecodeFromData(bytes)) {
                progressiveCoder_ = progressive->newInstance();
                break;
            }
        }
    }
    if (!progressiveCoder_) return;
    ImagePtr image = progressiveCoder_->incrementallyDecodedImageWithData(bytes, finished);
    if (finished) {
        finishedPicture_ = image;
        finishedPictureBytes_ = bytes->size();
    }
    if (!image) return;
    image = scaledImageForKey(keyFor(request_), image);
    if (shouldDecompressImages) {
        Data none;
        image = RIImageCodersManager::sharedInstance()->decompressedImageWithImage(image, none, {false});
    }
    completeCallers(image, std::nullopt, std::nullopt, false);
}

// The still-image coder's progressive decoding ends with the picture its plain decode gives for the
// same bytes; when that coder also decodes them whole here, and the picture needs no scaling down,
// the completion takes it instead of decoding the bytes again.
ImagePtr RIImageDownloaderOperation::finishedPictureFor(const Data& bytes, const RIImageCoderOptions& decoding) {
    ImagePtr picture = std::exchange(finishedPicture_, nullptr);
    if (!picture || !bytes || finishedPictureBytes_ != bytes->size() || !std::dynamic_pointer_cast<RIImageImageIOCoder>(progressiveCoder_)) return nullptr;
    if (decoding.scaleDownLargeImages &&
        static_cast<std::uint64_t>(picture->pixelWidth()) * static_cast<std::uint64_t>(picture->pixelHeight()) > gfx::Image::decodePixelBudget())
        return nullptr;
    for (const auto& coder : RIImageCodersManager::sharedInstance()->coders())
        if (coder->canDecodeFromData(bytes)) return std::dynamic_pointer_cast<RIImageImageIOCoder>(coder) ? picture : nullptr;
    return nullptr;
}

void RIImageDownloaderOperation::cancel() {
    if (isFinished()) return;
    dispatch::Operation::cancel();
    std::shared_ptr<net::URLSessionDataTask> task;
    bool postStop = false;
    {
        core::MutexLock lock(lock_);
        task = std::move(dataTask_);
        dataTask_.reset();
        postStop = task && !stopPosted_;
        stopPosted_ = stopPosted_ || postStop;
    }
    if (task) task->cancel();
    if (postStop) post(kRIImageDownloadStopNotification);
    // Callers that cancelled their tokens are gone from the list and hear nothing. Any still
    // listed did not ask for this (the downloader cancelled its downloads or replaced its
    // session, or the background time ran out): they hear that it was cancelled, once.
    completeCallers(nullptr, std::nullopt, net::makeURLError(net::URLErrorCode::cancelled, request_.url), true);
    reset();
    if (isExecuting()) done();
}

void RIImageDownloaderOperation::done() {
    finish();
    reset();
}

void RIImageDownloaderOperation::reset() {
    std::shared_ptr<net::URLSession> owned;
    {
        core::MutexLock lock(lock_);
        callbackBlocks_.clear();
        dataTask_.reset();
        owned = std::move(ownedSession_);
        ownedSession_.reset();
    }
    if (owned) owned->invalidateAndCancel();
}

void RIImageDownloadToken::cancel() {
    if (auto op = downloadOperation.lock(); op && downloadOperationCancelToken) op->cancel(downloadOperationCancelToken);
}

// The downloader.

std::shared_ptr<RIImageDownloader> RIImageDownloader::sharedDownloader() {
    static const auto* downloader = [] {
        auto* shared = new std::shared_ptr<RIImageDownloader>(create());  // kept for the whole process
        (*shared)->isShared_ = true;
        return shared;
    }();
    return *downloader;
}

void RIImageDownloader::initialize() {
    auto indicator = std::dynamic_pointer_cast<RINetworkActivityIndicatorInterface>(
        core::ClassRegistry::create(kRINetworkActivityIndicatorClassName));
    auto& hook = activityHook();
    core::NotificationCenter::Token start, stop;
    if (indicator) {
        auto& center = core::NotificationCenter::defaultCenter();
        start = center.addObserver(kRIImageDownloadStartNotification, [indicator](const core::Notification&) { indicator->startActivity(); });
        stop = center.addObserver(kRIImageDownloadStopNotification, [indicator](const core::Notification&) { indicator->stopActivity(); });
    }
    core::MutexLock lock(hook.mutex);
    // The tokens replaced here go at the end of the scope, with the lock already released.
    std::swap(hook.start, start);
    std::swap(hook.stop, stop);
}

std::shared_ptr<RIImageDownloader> RIImageDownloader::create(net::URLSessionConfiguration configuration) {
    static std::once_flag initialized;
    std::call_once(initialized, &RIImageDownloader::initialize);
    std::shared_ptr<RIImageDownloader> downloader(new RIImageDownloader());
    downloader->downloadQueue_ = dispatch::OperationQueue::create("com.tarnwick.RIImageDownloader");
    downloader->downloadQueue_->setMaxConcurrentOperationCount(6);
    auto session = downloader->makeSession(std::move(configuration));
    core::MutexLock lock(downloader->sessionLock_);
    downloader->session_ = std::move(session);
    return downloader;
}

RIImageDownloader::~RIImageDownloader() {
    if (downloadQueue_) downloadQueue_->cancelAllOperations();
    if (session_) session_->invalidateAndCancel();
}

std::shared_ptr<net::URLSession> RIImageDownloader::makeSession(net::URLSessionConfiguration configuration) {
    if (configuration.maximumBodyLength < 0) configuration.maximumBodyLength = kDefaultMaximumBodyLength;
    {
        core::MutexLock lock(sessionLock_);
        configuration_ = configuration;
    }
    std::weak_ptr<RIImageDownloader> weak = weak_from_this();
    return net::URLSession::create(std::move(configuration), std::make_shared<OperationForwarder>([weak](const net::URLSessionTask& task) {
        auto self = weak.lock();
        return self ? self->operationWithTask(task.taskIdentifier()) : nullptr;
    }));
}

std::shared_ptr<net::URLSession> RIImageDownloader::currentSession() const {
    core::MutexLock lock(sessionLock_);
    return session_;
}

net::URLSessionConfiguration RIImageDownloader::sessionConfiguration() const {
    core::MutexLock lock(sessionLock_);
    return session_ ? session_->configuration() : configuration_;
}

double RIImageDownloader::requestTimeout() const { return downloadTimeout == 0 ? kDefaultDownloadTimeout : downloadTimeout; }

void RIImageDownloader::createNewSessionWithConfiguration(net::URLSessionConfiguration configuration) {
    cancelAllDownloads();
    std::shared_ptr<net::URLSession> old;
    {
        core::MutexLock lock(sessionLock_);
        old = std::move(session_);
        session_.reset();
    }
    if (old) old->invalidateAndCancel();
    configuration.timeoutIntervalForRequest = requestTimeout();
    auto session = makeSession(std::move(configuration));
    core::MutexLock lock(sessionLock_);
    session_ = std::move(session);
}

void RIImageDownloader::invalidateSessionAndCancel(bool cancelPendingOperations) {
    if (isShared_) return;
    std::shared_ptr<net::URLSession> session;
    {
        core::MutexLock lock(sessionLock_);
        session = std::move(session_);
        session_.reset();
    }
    if (!session) return;
    // Running tasks hold the session until they end.
    if (cancelPendingOperations) session->invalidateAndCancel();
    else session->finishTasksAndInvalidate();
}

void RIImageDownloader::setOperationClass(std::optional<RIImageDownloaderOperationClass> operationClass) {
    core::MutexLock lock(operationsLock_);
    if (operationClass && operationClass->make) operationClass_ = std::move(operationClass);
    else operationClass_.reset();
}

RIImageDownloaderOperationClass RIImageDownloader::operationClass() const {
    core::MutexLock lock(operationsLock_);
    return operationClass_ ? *operationClass_ : RIImageDownloaderOperationClass::of<RIImageDownloaderOperation>();
}

// Steps 3 and 4 of starting a download: the request and its operation.
std::shared_ptr<RIImageDownloaderOperationInterface> RIImageDownloader::makeOperation(const net::URL& url, std::uint64_t options) {
    double timeout = requestTimeout();
    net::URLRequest request(url,
                            (options & RIImageDownloaderUseURLCache) ? net::CachePolicy::useProtocolCachePolicy
                                                                      : net::CachePolicy::reloadIgnoringLocalCacheData,
                            timeout);
    request.httpShouldHandleCookies = (options & RIImageDownloaderHandleCookies) != 0;
    auto headers = allHTTPHeaderFields();
    if (headersFilter) headers = headersFilter(url, headers);
    for (const auto& [field, value] : headers) request.setValue(value, field);
    auto operation = operationClass().make(std::move(request), currentSession(), options);
    operation->shouldDecompressImages = shouldDecompressImages;
    if (urlCredential) operation->credential = urlCredential;
    else if (username && password)
        operation->credential = net::URLCredential{*username, *password, net::URLCredentialPersistence::forSession};
    return operation;
}

std::shared_ptr<RIImageDownloadToken> RIImageDownloader::downloadImageWithURL(const std::optional<net::URL>& url, std::uint64_t options,
                                                                              RIImageDownloaderProgressBlock progress,
                                                                              RIImageDownloaderCompletedBlock completed) {
    if (!url) {
        if (completed) completed(nullptr, std::nullopt, std::nullopt, false);
        return nullptr;
    }
    const std::string key = url->absoluteString();
    std::shared_ptr<RIImageDownloaderOperationInterface> operation;
    bool created = false;
    // An operation that finished or was cancelled but is still listed would never answer.
    const auto joinable = [this, &key]() REQUIRES(operationsLock_) -> std::shared_ptr<RIImageDownloaderOperationInterface> {
        auto it = URLOperations_.find(key);
        return it != URLOperations_.end() && it->second->canJoin() ? it->second : nullptr;
    };
    {
        core::MutexLock lock(operationsLock_);
        operation = joinable();
    }
    if (!operation) {
        // Made without the lock: the header filter and the operation class are the caller's code.
        auto made = makeOperation(*url, options);
        core::MutexLock lock(operationsLock_);
        operation = joinable();  // another caller may have listed one meanwhile
        if (!operation) {
            operation = std::move(made);
            if (options & RIImageDownloaderHighPriority) operation->setQueuePriority(dispatch::Operation::high);
            else if (options & RIImageDownloaderLowPriority) operation->setQueuePriority(dispatch::Operation::low);
            std::weak_ptr<RIImageDownloader> weak = weak_from_this();
            std::weak_ptr<RIImageDownloaderOperationInterface> weakOp = operation;
            operation->setCompletionBlock([weak, weakOp, key] {
                auto self = weak.lock();
                if (!self) return;
                core::MutexLock inner(self->operationsLock_);
                auto found = self->URLOperations_.find(key);
                if (found != self->URLOperations_.end() && found->second == weakOp.lock()) self->URLOperations_.erase(found);
            });
            URLOperations_[key] = operation;
            created = true;
            std::erase_if(made_, [](const auto& w) { return w.expired(); });
            made_.push_back(operation);
            if (executionOrder == RIImageExecutionOrder::lastInFirstOut) {
                if (auto last = lastAddedOperation_.lock()) last->addDependency(operation);
                lastAddedOperation_ = operation;
            }
        }
    }
    auto record = operation->addHandlersForProgress(progress, completed);
    if (!record) {
        // It answered its callers between the lookup and now: this caller gets a new transfer.
        {
            core::MutexLock lock(operationsLock_);
            if (auto it = URLOperations_.find(key); it != URLOperations_.end() && it->second == operation) URLOperations_.erase(it);
        }
        return downloadImageWithURL(url, options, std::move(progress), std::move(completed));
    }
    // Queued only once the first caller listens, so it hears every event from the start.
    if (created) downloadQueue_->addOperation(operation);
    auto token = std::make_shared<RIImageDownloadToken>();
    token->url = url;
    token->downloadOperationCancelToken = record;
    token->downloadOperation = operation;
    return token;
}

void RIImageDownloader::cancel(const std::shared_ptr<RIImageDownloadToken>& token) {
    if (!token || !token->url) return;
    const std::string key = token->url->absoluteString();
    // The token's own operation: the one listed under the URL may already be a newer one.
    auto operation = token->downloadOperation.lock();
    if (!operation) return;
    // Cancelling finishes the operation, whose completion action takes the lock itself.
    if (!operation->cancel(token->downloadOperationCancelToken)) return;
    core::MutexLock lock(operationsLock_);
    if (auto it = URLOperations_.find(key); it != URLOperations_.end() && it->second == operation) URLOperations_.erase(it);
}

void RIImageDownloader::setValue(std::optional<std::string> value, const std::string& field) {
    core::MutexLock lock(headersLock_);
    if (value) HTTPHeaders_[field] = *value;
    else HTTPHeaders_.erase(field);
}

std::optional<std::string> RIImageDownloader::valueForHTTPHeaderField(const std::optional<std::string>& field) const {
    if (!field) return std::nullopt;
    core::MutexLock lock(headersLock_);
    auto it = HTTPHeaders_.find(*field);
    if (it == HTTPHeaders_.end()) return std::nullopt;
    return it->second;
}

std::map<std::string, std::string> RIImageDownloader::allHTTPHeaderFields() const {
    core::MutexLock lock(headersLock_);
    return HTTPHeaders_;
}

std::shared_ptr<RIImageDownloaderOperationInterface> RIImageDownloader::operationWithTask(std::uint64_t taskIdentifier) const {
    core::MutexLock lock(operationsLock_);
    for (const auto& weak : made_) {
        auto op = weak.lock();
        if (!op) continue;
        auto task = op->dataTask();
        if (task && task->taskIdentifier() == taskIdentifier) return op;
    }
    return nullptr;
}

} // namespace image_cache
