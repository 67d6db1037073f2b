// The URL session's engine: its network thread, the loop that drives libcurl, and the commands
// callers send it for their tasks (resume, suspend, cancel, invalidation).

#include "platform/net/URLSessionEngine.h"

#include "platform/core/PropertyList.h"
#include "platform/core/ProcessInfo.h"
#include "platform/net/URLError.h"

#include <openssl/crypto.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>
#include <unordered_set>

namespace net {

namespace {

// Every session's network thread, so that none outlives the process's clean-up of OpenSSL.
//
// OpenSSL frees its global state at exit, in an exit handler of its own, and from then on
// forgets the thread-local state of threads still running. A network thread that ends after it
// (its session let go on a queue's worker while the main thread leaves main) leaves its random
// generators and error queue behind, and closes its TLS connections on freed state. So the
// process's exit first stops every network thread and waits until each has closed its
// connections and freed its OpenSSL state (see SessionEngine::startThread()). The hook is
// installed right after libcurl, and with it OpenSSL, is initialised, so that it runs before
// OpenSSL's handler: exit handlers run in reverse order of installation.
class NetworkThreads {
public:
    // Never destroyed: the exit hook uses it.
    static NetworkThreads& shared() {
        static auto* threads = new NetworkThreads;
        return *threads;
    }

    // `engine`'s thread is about to start.
    void starting(SessionEngine* engine) EXCLUDES(mutex_) {
        core::MutexLock lock(mutex_);
        running_.insert(engine);
        ++alive_;
    }
    // `engine`'s loop is over: it needs no stopping. Its thread lets go of it, except when the
    // process is exiting: then the loop was stopped under a session something still holds (a
    // process-wide one), and the engine stays here, reachable as its thread kept it, instead of
    // being torn down during the process's own clean-up.
    void loopEnded(std::shared_ptr<SessionEngine>& engine) EXCLUDES(mutex_) {
        core::MutexLock lock(mutex_);
        running_.erase(engine.get());
        if (exiting_) keptAtExit_.push_back(std::move(engine));
    }
    // The thread has nothing more to do with libcurl or OpenSSL.
    void ended() EXCLUDES(mutex_) {
        {
            core::MutexLock lock(mutex_);
            --alive_;
        }
        ended_.notify_all();
    }
    // At exit: stops every loop and waits for their threads (not for ever: an exit must end).
    void stopAll() EXCLUDES(mutex_) {
        if (::getpid() != pid_) return; // a forked child has none of its parent's threads
        core::MutexLock lock(mutex_);
        exiting_ = true;
        for (SessionEngine* engine : running_) engine->requestStop();
        const int self = onNetworkThread ? 1 : 0; // exit() called on a network thread
        lock.waitFor(ended_, std::chrono::seconds(10), [this, self]() REQUIRES(mutex_) { return alive_ <= self; });
    }

    static thread_local bool onNetworkThread;

private:
    const pid_t pid_ = ::getpid();
    core::Mutex mutex_;
    std::condition_variable ended_;
    std::unordered_set<SessionEngine*> running_ GUARDED_BY(mutex_);
    int alive_ GUARDED_BY(mutex_) = 0;
    bool exiting_ GUARDED_BY(mutex_) = false;
    std::vector<std::shared_ptr<SessionEngine>> keptAtExit_ GUARDED_BY(mutex_);
};

thread_local bool NetworkThreads::onNetworkThread = false;

void initCurlOnce() {
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        NetworkThreads::shared();
        std::atexit([] { NetworkThreads::shared().stopAll(); });
        // Bodies of up to several MiB grow on the network and delegate threads. glibc raises its
        // mmap threshold to the largest block freed (up to 32 MiB), after which such buffers are
        // carved from the threads' arenas, whose freed pages stay resident (malloc_trim does not
        // shrink an arena's top): each big body left 10-20 MiB behind. Fixing the threshold at its
        // default keeps them mapped on their own and handed back when freed.
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
        return true;
    }();
    (void)initialised;
}

// The User-Agent of a request that names none.
std::uint64_t nextCredentialSession() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

std::string defaultUserAgent() {
    auto info = core::Bundle::infoDictionary();
    const core::Value* name = info ? info->find(core::Bundle::kExecutable) : nullptr;
    return (name && name->isString() ? name->asString() : "quillora") + " (Linux) libcurl";
}

} // namespace

SessionEngine::SessionEngine(const URLSessionConfiguration& configuration, std::shared_ptr<URLSessionDelegate> delegate,
                             std::shared_ptr<dispatch::OperationQueue> queue)
    : configuration_(configuration), credentialSession_(nextCredentialSession()), defaultUserAgent_(defaultUserAgent()),
      delegate_(std::move(delegate)),
      queue_(std::move(queue)) {
    initCurlOnce();
    multi_ = curl_multi_init();
    // The limit of connections per host is kept by the engine itself (see attach()), not by
    // libcurl: a transfer libcurl holds back for want of a connection is not always resumed
    // when one comes free, and would then wait for the next unrelated event.
    //
    // libcurl sizes its cache of idle connections by the transfers it holds; as the engine
    // hands it only a few at a time, the cache is given room for the connections of a few
    // hosts instead, so that a burst of requests does not close connections the next burst
    // would reuse.
    if (configuration_.httpMaximumConnectionsPerHost > 0)
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 4L * configuration_.httpMaximumConnectionsPerHost);
}

SessionEngine::~SessionEngine() {
    releaseCurl(); // done by the network thread as it ended, unless it never ran
    for (auto& [lines, list] : headerLists_) curl_slist_free_all(list);
    batch_.reset();
    spareBatches_.clear();
    home_->list.close();
}

// Closes every transfer and connection. On the network thread as its loop ends, so that its
// TLS connections go while it can still free its own OpenSSL state.
void SessionEngine::releaseCurl() {
    for (auto& [easy, transfer] : transfers_) {
        if (transfer->inMulti && multi_) curl_multi_remove_handle(multi_, easy);
        transfer->inMulti = false;
        cleanup(*transfer);
    }
    CURLM* multi = nullptr;
    {
        core::MutexLock lock(wakeMutex_);
        multi = std::exchange(multi_, nullptr);
    }
    if (multi) curl_multi_cleanup(multi);
}

// The thread ends having closed its connections (run()), let go of the engine and freed what
// OpenSSL keeps for it (its random generators, its error queue), all before the process's exit
// can clean OpenSSL up (see NetworkThreads).
void SessionEngine::startThread() {
    auto self = shared_from_this();
    streams_ = std::make_shared<StreamConnections>(streamHost());
    auto& threads = NetworkThreads::shared();
    threads.starting(this);
    try {
        thread_ = std::thread([self]() mutable {
            NetworkThreads::onNetworkThread = true;
            self->run();
            NetworkThreads::shared().loopEnded(self);
            self.reset(); // the engine may end here, with what it holds
            OPENSSL_thread_stop();
            NetworkThreads::shared().ended();
        });
    } catch (...) {
        threads.loopEnded(self);
        threads.ended();
        throw;
    }
}

void SessionEngine::setSession(std::weak_ptr<URLSession> session) { session_ = std::move(session); }

std::shared_ptr<URLSessionDelegate> SessionEngine::delegate() const {
    core::MutexLock lock(delegateMutex_);
    return delegate_;
}

// Runs `command` on the network thread.
void SessionEngine::post(std::function<void()> command) { post(Command{nullptr, nullptr, std::move(command)}); }

void SessionEngine::post(Command command) {
    bool wake;
    {
        core::MutexLock lock(mutex_);
        if (stopping_) {
            // The loop will never run it, and kept here it would hold its task, the task its
            // session and the session this engine: a cycle nothing frees. It goes once the lock
            // is let go, since what it holds may end the session, which stops the engine.
            lock.unlock();
            return;
        }
        // Whoever queued the first waiting command has woken the thread already, and the
        // thread takes all waiting commands at once: one wake-up per batch is enough.
        wake = commands_.empty();
        commands_.push_back(std::move(command));
    }
    if (wake) this->wake();
}

// Any thread: wakes the network thread from its poll, if its loop still runs.
void SessionEngine::wake() {
    core::MutexLock lock(wakeMutex_);
    if (multi_) curl_multi_wakeup(multi_);
}

// The network thread holds the engine for as long as it runs commands: a task's call needs no
// hold of its own.
void SessionEngine::resume(const std::shared_ptr<URLSessionTask>& task) { post(Command{&SessionEngine::resumeOnThread, task, nullptr}); }

void SessionEngine::suspend(const std::shared_ptr<URLSessionTask>& task) { post(Command{&SessionEngine::suspendOnThread, task, nullptr}); }

void SessionEngine::cancel(const std::shared_ptr<URLSessionTask>& task, std::function<void(std::optional<core::Bytes>)> resumeData) {
    {
        // From now on nothing more of this task reaches the delegate but its completion.
        core::MutexLock lock(task->mutex_);
        if (task->state_ == URLSessionTask::State::completed) {
            if (!task->responseDecided_) {
                // The transfer is over but the delegate refused its response: the data held
                // back is dropped, and the metrics and the completion (now "cancelled") go on.
                task->error_ = makeURLError(URLErrorCode::cancelled, task->currentRequest_ ? task->currentRequest_->url : std::nullopt);
                releaseHeld(task->held_, /*onlyKept=*/true);
                task->responseDecided_ = true;
            }
            if (resumeData) queue_->addOperation([resumeData] { resumeData(std::nullopt); });
            return;
        }
        task->state_ = URLSessionTask::State::canceling;
        for (std::unique_ptr<session::Event>& event : task->held_) {
            event->releaseFunction(); // what it holds goes here, its memory back home
            giveBack(std::move(event));
        }
        task->held_.clear();
        task->responseDecided_ = true;
    }
    auto self = shared_from_this();
    post([self, task, resumeData = std::move(resumeData)] { self->cancelOnThread(task, resumeData); });
}

void SessionEngine::invalidate(bool cancelTasks) {
    {
        core::MutexLock lock(mutex_);
        if (invalidated_) return;
        invalidated_ = true;
    }
    // Its credentials end with it: no later challenge is answered with them (what a task still
    // running stores meanwhile goes when the invalidation is done).
    if (configuration_.urlCredentialStorage) configuration_.urlCredentialStorage->removeSessionCredentials(credentialSession_);
    auto self = shared_from_this();
    post([self, cancelTasks] {
        self->invalidating_ = true;
        self->endRevalidations(cancelTasks);
        if (cancelTasks) {
            std::vector<std::shared_ptr<URLSessionTask>> tasks;
            for (auto& [easy, t] : self->transfers_) tasks.push_back(t->task);
            for (auto& [id, t] : self->parked_) tasks.push_back(t);
            for (auto& t : self->streams_->tasks()) tasks.push_back(t);
            for (auto& t : tasks) self->cancel(t, nullptr);
        }
        self->finishInvalidationIfIdle();
    });
}

void SessionEngine::requestStop() {
    {
        core::MutexLock lock(mutex_);
        stopping_ = true;
    }
    wake();
}

void SessionEngine::shutdown() {
    requestStop();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void SessionEngine::run() {
    networkThread_ = std::this_thread::get_id();
    // Named so that a profiler or debugger can tell it from the queues' workers.
    pthread_setname_np(pthread_self(), "url-session");
    int ready = 0;     // sockets the last poll found ready
    int gathered = 0;  // turns whose events wait in the batch
    for (;;) {
        drainReturns();
        // The command list is read at the top of every turn, so after every poll: a poll that
        // takes post()'s wake-up without sleeping (see below) cannot leave a command waiting.
        {
            core::MutexLock lock(mutex_);
            if (stopping_) break;
            takenCommands_.swap(commands_);
        }
        for (Command& c : takenCommands_) c.taskCall ? (this->*c.taskCall)(c.task) : c.function();
        takenCommands_.clear();
        continueYielded();
        int running = 0;
        // libcurl sends a transfer one piece of its body per call. When a piece went out the
        // socket most likely takes the next one at once: up to kPiecesPerTurn pieces go before
        // the thread polls, instead of a poll (a system call) for each.
        std::uint64_t sent = piecesSent_;
        curl_multi_perform(multi_, &running);
        for (int more = 1; more < kPiecesPerTurn && piecesSent_ != sent; ++more) {
            sent = piecesSent_;
            curl_multi_perform(multi_, &running);
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg == CURLMSG_DONE) transferDone(msg->easy_handle, msg->data.result);
        }
        // When more than one socket was ready, more are likely to be ready by the time this turn
        // is done: its events wait for the next turn, polled without sleeping, and up to
        // kTurnsPerBatch turns' events go to the delegate queue in one submission, which wakes
        // its worker once instead of once a turn. So do events that may wait (an upload's
        // progress, a turn for each piece sent) when nothing more pressing joined them. Events
        // never wait through a sleep (nor, so, past libcurl's next timer): a turn that finds
        // nothing ready hands them over at once.
        const bool gather = batch_ && !batch_->events.empty() && (ready > 1 || !batch_->urgent) && ++gathered < kTurnsPerBatch;
        if (!gather) {
            flushBatch();
            gathered = 0;
        }
        // Sleeps until a socket is ready, libcurl's next timer is due or post() wakes the
        // thread; nothing else can give it work, so there is no periodic turn to hide a missed
        // wake-up behind.
        // Stream tasks' sockets are waited on with libcurl's.
        waitFds_.clear();
        streams_->addWaitFds(waitFds_);
        ready = 0;
        // A transfer that yielded its turn goes on at the next without a sleep.
        const bool goOn = gather || !yielded_.empty();
        curl_multi_poll(multi_, waitFds_.data(), unsigned(waitFds_.size()), goOn ? 0 : std::numeric_limits<int>::max(), &ready);
        streams_->afterPoll(waitFds_);
        if (gather && ready == 0) {
            flushBatch();
            gathered = 0;
        }
    }
    // Commands that never ran are dropped: a function holds the engine, so keeping them would
    // keep the engine, and its delegate, alive for ever.
    std::vector<Command> dropped;
    {
        core::MutexLock lock(mutex_);
        dropped.swap(commands_);
    }
    dropped.clear();
    // Whatever is still running ends with the session.
    for (auto& [easy, transfer] : transfers_) {
        core::MutexLock lock(transfer->task->mutex_);
        transfer->task->state_ = URLSessionTask::State::completed;
        transfer->task->error_ = makeURLError(URLErrorCode::cancelled, transfer->request.url);
    }
    streams_->shutdown();
    releaseCurl();
}

void SessionEngine::resumeOnThread(const std::shared_ptr<URLSessionTask>& task) {
    if (auto stream = std::dynamic_pointer_cast<URLSessionStreamTask>(task)) return streams_->resume(stream, invalidating_);
    const auto resumption = task->markRunning();
    if (resumption == URLSessionTask::Resumption::ended) return;
    if (resumption == URLSessionTask::Resumption::again) {
        // Continue a paused transfer. Not under the task's lock: unpausing hands libcurl's buffered
        // body to the write callback at once, and that takes the same lock.
        std::vector<std::string> hosts;
        std::vector<CURL*> paused;
        for (auto& [easy, t] : transfers_) {
            if (t->task == task && t->suspended) {
                t->suspended = false;
                t->lastActivity = now();
                if (t->inMulti) paused.push_back(easy); else hosts.push_back(t->hostKey);
            }
        }
        for (CURL* easy : paused) continueTransfer(easy);
        for (const auto& host : hosts) attachWaiting(host);
        armTimeoutCheck();
        return;
    }
    if (invalidating_) {
        finish(task, nullptr, makeURLError(URLErrorCode::cancelled, urlOf(*task)));
        return;
    }
    auto request = task->currentRequest();
    if (!request) {
        finish(task, nullptr, makeURLError(URLErrorCode::badURL));
        return;
    }
    startLeg(task, std::move(*request), 0, session::makeReturned<URLSessionTaskMetrics>(home_));
}

void SessionEngine::suspendOnThread(const std::shared_ptr<URLSessionTask>& task) {
    if (auto stream = std::dynamic_pointer_cast<URLSessionStreamTask>(task)) return streams_->suspend(stream);
    {
        core::MutexLock lock(task->mutex_);
        if (task->state_ != URLSessionTask::State::running) return;
        task->state_ = URLSessionTask::State::suspended;
    }
    for (auto& [easy, t] : transfers_) {
        if (t->task == task) {
            t->suspended = true;
            // One still waiting for a connection just stays back until it is resumed.
            if (t->inMulti) curl_easy_pause(easy, CURLPAUSE_ALL);
        }
    }
}

// The delegate has taken enough of the body that waited for it: the transfer holdBack() paused
// goes on, unless the app suspended it meanwhile (its resume continues it) or it has ended.
// Unpausing hands libcurl's kept piece to the write callback at once, which may pause again.
void SessionEngine::continueBody(const std::shared_ptr<URLSessionTask>& task) {
    Transfer* t = findTransfer(task);
    if (!t || !t->heldBack) return;
    t->heldBack = false;
    t->lastActivity = now();
    if (!t->suspended && t->inMulti) continueTransfer(t->easy);
    armTimeoutCheck();
}

// Unpauses a transfer. libcurl hands the piece it kept to the write callback at once, and a
// refusal there (the body limit, bytes that do not decode) is told only by this call's result:
// when the rest of the body had been read already, libcurl would end the transfer as a success.
// So the transfer ends here with it (and may be gone afterwards). Other results say nothing of
// the transfer (one with no connection yet has nothing to unpause).
void SessionEngine::continueTransfer(CURL* easy) {
    if (curl_easy_pause(easy, CURLPAUSE_CONT) == CURLE_WRITE_ERROR) transferDone(easy, CURLE_WRITE_ERROR);
}

void SessionEngine::cancelOnThread(const std::shared_ptr<URLSessionTask>& task, const std::function<void(std::optional<core::Bytes>)>& resumeData) {
    if (auto stream = std::dynamic_pointer_cast<URLSessionStreamTask>(task)) return streams_->cancel(stream);
    Transfer* transfer = findTransfer(task);
    std::optional<core::Bytes> data;
    if (transfer && resumeData) data = makeResumeData(*transfer);
    if (transfer) {
        if (data) transfer->filePath.clear(); // keep the partial file for the continuation
        finish(task, transfer, makeURLError(URLErrorCode::cancelled, transfer->request.url,
                                            data ? core::Dictionary{{kDownloadTaskResumeDataKey, *data}} : core::Dictionary{}));
    } else if (parked_.erase(task->taskIdentifier()) || !task->started_) {
        // A task waiting for the answer to the offer to cache has its whole exchange behind it.
        auto metrics = cachingMetrics_.find(task->taskIdentifier());
        if (metrics != cachingMetrics_.end()) {
            metrics->second->taskInterval.duration = dispatch::absoluteTime() - metrics->second->taskInterval.startDate;
            finishTask(task, metrics->second, makeURLError(URLErrorCode::cancelled, urlOf(*task)));
        } else {
            finish(task, nullptr, makeURLError(URLErrorCode::cancelled, urlOf(*task)));
        }
    }
    if (resumeData) deliver([resumeData, data] { resumeData(data); });
}

SessionEngine::Transfer* SessionEngine::findTransfer(const std::shared_ptr<URLSessionTask>& task) {
    for (auto& [easy, t] : transfers_) {
        if (t->task == task) return t.get();
    }
    return nullptr;
}

// What the stream tasks' part of the session may use of it.
StreamConnections::Host SessionEngine::streamHost() {
    std::weak_ptr<SessionEngine> weakSelf = shared_from_this();
    return {
        [weakSelf](std::function<void()> command) {
            if (auto self = weakSelf.lock()) self->post(std::move(command));
        },
        [this](std::function<void()> event) { deliver(std::move(event)); },
        [this](const std::shared_ptr<URLSessionTask>& task, std::optional<core::Error> error) {
            finish(task, nullptr, std::move(error));
        },
        [this] { return delegate(); },
    };
}

} // namespace net
