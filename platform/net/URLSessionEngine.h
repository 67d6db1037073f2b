#pragma once
// The engine of a URL session (an internal part of the session): the network thread, its libcurl
// multi handle and every transfer in flight.
//
// Its parts live in files of their own: the thread and the task commands (URLSessionEngine.cpp),
// delivery to the delegate and the end of a task (URLSessionDelivery.cpp), one leg's libcurl
// transfer (URLSessionTransfer.cpp), connections per host (URLSessionHostSlots.cpp), redirects
// (URLSessionRedirects.cpp), authentication and server-trust challenges
// (URLSessionChallenges.cpp), downloads (URLSessionDownloads.cpp), time-outs
// (URLSessionTimeouts.cpp) and the URL cache (URLSessionCaching.cpp). Everything but the public calls runs on the network
// thread, and runBatch() and bodyDelivered() on the delegate queue.

#include "platform/core/Mutex.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/net/BodyDecoder.h"
#include "platform/net/StreamConnections.h"
#include "platform/net/URLSession.h"
#include "platform/net/URLSessionEvents.h"
#include "platform/net/URLSessionHelpers.h"
#include "platform/net/UploadBody.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace net {

class CacheRevalidator;

// The credentials a leg sends, to the server and to the proxy, each with its scheme (a
// CURLAUTH_ value), and how many challenges of each the task has answered with one.
// A credential that is to outlive its request (forSession, permanent) goes into the credential
// storage, for its protection space, once a response shows it worked.
struct LegAuth {
    std::optional<URLCredential> credential;
    long scheme = CURLAUTH_BASIC;
    int failures = 0;
    std::optional<URLProtectionSpace> keepFor;
    std::optional<URLCredential> proxyCredential;
    long proxyScheme = CURLAUTH_BASIC;
    int proxyFailures = 0;
    std::optional<URLProtectionSpace> proxyKeepFor;
};

// The allocator's mmap threshold, which the first engine fixes (see initCurlOnce()): blocks from
// this size up are mappings of their own, handed back to the system when freed.
inline constexpr std::size_t kMmapThreshold = 128 * 1024;

class SessionEngine : public std::enable_shared_from_this<SessionEngine> {
public:
    using Callback = URLSessionDelegate::Callback;

    SessionEngine(const URLSessionConfiguration& configuration, std::shared_ptr<URLSessionDelegate> delegate,
                  std::shared_ptr<dispatch::OperationQueue> queue);
    ~SessionEngine();

    void startThread();
    void setSession(std::weak_ptr<URLSession> session);
    std::shared_ptr<URLSessionDelegate> delegate() const;

    // Runs `command` on the network thread.
    void post(std::function<void()> command);
    void resume(const std::shared_ptr<URLSessionTask>& task);
    void suspend(const std::shared_ptr<URLSessionTask>& task);
    void cancel(const std::shared_ptr<URLSessionTask>& task, std::function<void(std::optional<core::Bytes>)> resumeData);
    void invalidate(bool cancelTasks);
    // Asks the network thread to leave its loop (any thread); shutdown() also waits for it.
    void requestStop();
    void shutdown();

    const std::shared_ptr<StreamConnections>& streams() const { return streams_; }

private:
    // What a leg's handshake found of a chain the session has no answer for yet.
    struct TrustSlot {
        std::string host;
        int port = 0;
        bool challenged = false;
        std::vector<core::Bytes> chain; // DER, leaf first, as presented
        std::string key;                // of the answer: host, port and the chain's digest
    };
    // What a connection's chain check needs. Owned by the transfer that opened the connection: a
    // connection checks its chain only in its handshake, while that transfer is in libcurl.
    struct TrustProbe {
        SessionEngine* engine;
        std::shared_ptr<TrustSlot> slot;
    };

    struct Transfer {
        SessionEngine* engine = nullptr;
        std::shared_ptr<URLSessionTask> task;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;      // a header list of its own, when not a shared one
        std::string hostKey; // the host whose connections it shares: scheme, host and port
        bool inMulti = false; // false while it waits for a connection of its host to come free
        // The kept connection libcurl chose had bytes waiting before the request was written: it
        // was closed, and the leg goes again on a new connection (see onBeforeRequest).
        bool strayBytes = false;
        URLRequest request;
        std::unique_ptr<UploadBody> uploadBody; // a file's or stream's body, read as it is sent
        // Bytes sent without a copy: an upload task's, or the request's body (held by `request`).
        const core::Bytes* borrowedBody = nullptr;
        const core::Bytes& sentBody() const {
            static const core::Bytes kNone;
            return borrowedBody ? *borrowedBody : kNone;
        }
        int redirects = 0;
        double timeout = 60;
        double lastActivity = 0;
        double resourceDeadline = 0; // monotonic time by which the whole task must be done
        double legStart = 0;
        bool suspended = false;
        bool legRecorded = false;
        std::size_t legMetrics = 0; // 1 + the index of this leg's entry in the metrics, once recorded
        // The response being read.
        int status = 0;
        std::string httpVersion;
        HTTPHeaders headers;
        bool headComplete = false;
        // An https leg through the proxy: the head of its tunnel's CONNECT comes first, on a new
        // connection, and is kept apart from the response's.
        bool viaTunnel = false;
        bool inConnectHead = false;
        HTTPHeaders connectHeaders;
        char curlMessage[CURL_ERROR_SIZE] = {}; // libcurl's own words for a failure
        // The codings of this response's body, which the session undoes (see onData()); none for a
        // body taken as it came. libcurl's own decoding is off for every transfer.
        std::unique_ptr<session::BodyDecoder> decoder;
        // Of the piece libcurl hands over again after a pause, the coded bytes decoded before it.
        std::size_t codedTaken = 0;
        bool decodeFailed = false; // the body's bytes are not what its codings say
        // A redirect or challenge is held until the delegate has said whether it is the task's
        // answer. Its body waits unread meanwhile (see heldPiece()).
        bool holdingRedirect = false;
        bool holdingChallenge = false;          // a 401 (or a proxy's 407) offering authentication
        std::optional<session::AuthOffer> challengeOffer;
        bool challengeFromProxy = false;
        bool challengeOfTunnel = false;         // the proxy refused an https tunnel's CONNECT: no response of the server's
        bool awaitingAnswer = false;            // its body has begun and the delegate is asked about it
        // Set once the delegate has followed the redirect or answered the challenge: the body is
        // read and dropped (up to kMostSkippedBody), and `next` starts the task's next leg once
        // the transfer has ended.
        std::function<void()> next;
        std::size_t skipped = 0;
        core::Bytes redirectBody;               // a followed redirect's body in no coding, for the URL cache
        bool announcedTooLong = false;          // its head announced a body past the limit: refused unread
        // Paused until the delegate has taken what waits for it (see holdBack()), or has answered
        // about a held response (awaitingAnswer); not idle meanwhile on the network's account.
        bool heldBack = false;
        bool waitsForDelegate() const { return heldBack || awaitingAnswer; }
        // Server trust: set on a leg that raises a challenge for a chain the session has no answer for.
        std::shared_ptr<TrustSlot> trustSlot;
        std::vector<std::unique_ptr<TrustProbe>> trustProbes; // one per connection it opened
        LegAuth auth;
        std::shared_ptr<const HTTPURLResponse> response;
        std::int64_t uploaded = 0;
        // Downloads.
        bool isDownload = false;
        std::FILE* file = nullptr;
        std::string filePath;
        std::int64_t resumeOffset = 0;
        bool resumeRefused = false; // the server would not continue from resumeOffset
        // Metrics of finished legs (redirects) and of this one.
        std::shared_ptr<URLSessionTaskMetrics> metrics; // shared by all legs; set when the leg starts
        // The URL cache.
        std::shared_ptr<const CachedURLResponse> revalidating; // the stored response the request asks about
        bool notModified = false; // the server confirmed `revalidating` (304): its body is the answer
        bool storing = false;     // the body is kept in cacheBody, to be offered to the cache
        std::size_t cacheLimit = 0; // the largest body kept for the cache
        core::Bytes cacheBody;
        double requestWallTime = 0;  // when the leg started and its head came, wall seconds
        double responseWallTime = 0;
    };

    // ---- delivery to the delegate (URLSessionDelivery.cpp) ----

    // Queues a delegate event now: on the network thread into this turn's batch, from elsewhere
    // straight to the delegate queue.
    template <class F>
    void deliver(F&& event) {
        if (std::this_thread::get_id() == networkThread_) return deliverEvent(session::makeEvent(std::forward<F>(event)));
        queue_->addOperation(std::function<void()>(std::forward<F>(event)));
    }
    // Queues an event that must come after the delegate's answer to the response (network
    // thread); `payload` is handed to the event's function when it runs (see URLSessionEvents.h).
    template <class F>
    void deliverAfterResponse(const std::shared_ptr<URLSessionTask>& task, F&& event, bool keepOnCancel = false,
                              core::Bytes payload = {}) {
        holdOrDeliver(task, session::makeEvent(std::forward<F>(event), std::move(payload), keepOnCancel));
    }
    void deliverEvent(std::unique_ptr<session::Event> event);
    void holdOrDeliver(const std::shared_ptr<URLSessionTask>& task, std::unique_ptr<session::Event> event);
    void releaseHeld(std::vector<std::unique_ptr<session::Event>>& held, bool onlyKept);
    void flushBatch();
    std::unique_ptr<session::Batch> takeBatch();
    void submit(std::unique_ptr<session::Batch> batch);
    static void runBatch(session::Batch* batch);
    // Back-pressure on a data task's body. The network thread counts each piece it makes into an
    // event for the delegate; holdBack() (libcurl's write callback) pauses the transfer while
    // kMostBodyWaiting bytes or more wait; bodyDelivered() (the thread that ran the event) takes
    // them off and, once fewer than kBodyResumeBelow wait, has continueBody() unpause it. No lock:
    // the task's two atomics hand the pause over (see the comments in holdBack()). A coded body
    // is decoded a piece at a time and held back the same way, between two pieces
    // (decodeReceived()); one that has made kMostDecodedPerCall in one call gives the other
    // transfers their turn and goes on at the next (continueYielded()).
    bool holdBack(Transfer& t);
    std::size_t decodeReceived(Transfer& t, const char* data, std::size_t n);
    void continueYielded();
    void bodyDelivered(URLSessionTask& task, std::size_t bytes);
    void continueBody(const std::shared_ptr<URLSessionTask>& task);
    void continueTransfer(CURL* easy);
    void giveBack(std::unique_ptr<session::Spent> spent);
    void drainReturns();
    bool responds(Callback c) const;

    // ---- the thread and the task commands (URLSessionEngine.cpp) ----

    void run();
    void resumeOnThread(const std::shared_ptr<URLSessionTask>& task);
    void suspendOnThread(const std::shared_ptr<URLSessionTask>& task);
    void cancelOnThread(const std::shared_ptr<URLSessionTask>& task, const std::function<void(std::optional<core::Bytes>)>& resumeData);
    Transfer* findTransfer(const std::shared_ptr<URLSessionTask>& task);
    static double now() { return dispatch::Clock::current().monotonicTime(); }
    static std::optional<URL> urlOf(const URLSessionTask& task) {
        auto request = task.currentRequest();
        return request ? request->url : std::nullopt;
    }
    StreamConnections::Host streamHost();

    // ---- one leg: a request and its response (URLSessionTransfer.cpp) ----

    void startLeg(const std::shared_ptr<URLSessionTask>& task, URLRequest request, int redirects,
                  std::shared_ptr<URLSessionTaskMetrics> metrics, double resourceDeadline = 0,
                  LegAuth auth = {}, std::shared_ptr<core::InputStream> bodyStream = nullptr);
    void askForBodyStream(const std::shared_ptr<URLSessionTask>& task, URLRequest request, int redirects,
                          std::shared_ptr<URLSessionTaskMetrics> metrics, double deadline,
                          LegAuth auth);
    void continueUpload(CURL* easy, const std::shared_ptr<URLSessionTask>& task);
    void configure(Transfer& t);
    curl_slist* headerList(Transfer& t, const std::string*& acceptEncoding);
    // The Accept-Encoding the transfer sent: the request's, else the session's, else the default.
    std::string_view acceptEncodingOf(const Transfer& t) const;
    void cleanup(Transfer& t);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user);
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow);
    void headComplete(Transfer& t);
    void presentResponse(Transfer& t, const std::shared_ptr<const HTTPURLResponse>& response);
    bool received(Transfer& t, const char* data, std::size_t n);
    // A held redirect's or challenge's body, while the delegate decides about it and after it has
    // followed or answered it (see Transfer::next).
    std::size_t heldPiece(Transfer& t, const char* data, std::size_t n);
    void askAboutHeld(const std::shared_ptr<URLSessionTask>& task);
    // The delegate's answer about the held response of `task`'s transfer: `next` starts the next
    // leg once the body is behind; none makes the response the task's answer.
    void answerHeld(const std::shared_ptr<URLSessionTask>& task, std::function<void()> next);
    void transferDone(CURL* easy, CURLcode code);
    void endWithHeldResponse(const std::shared_ptr<URLSessionTask>& task, std::shared_ptr<const HTTPURLResponse> response,
                             const core::Bytes& body, std::shared_ptr<URLSessionTaskMetrics> metrics);
    void endDownloadWithHeldResponse(Transfer& t, const core::Bytes& body);
    // Before a download leg whose answer is not the task's is taken out: its file goes (a
    // continued download's partial file stays).
    void dropLegFile(Transfer& t);
    void recordLegMetrics(Transfer& t);
    static void handOverRequest(Transfer& t);

    // ---- connections per host (URLSessionHostSlots.cpp) ----

    void attach(Transfer& t);
    void detach(Transfer& t);
    std::unique_ptr<Transfer> takeOut(Transfer& t);
    void attachWaiting(const std::string& host);
    // A kept connection with bytes waiting before a request is written on it (an answer nobody
    // asked for) is closed, and the request goes out on a new one. The sockets of the session's
    // connections are known from their making (onSocketMade) to their closing (onSocketClosed);
    // libcurl's pre-request callback names the connection by its addresses and ports.
    static int onSocketMade(void* engine, curl_socket_t fd, curlsocktype purpose);
    static int onSocketClosed(void* engine, curl_socket_t fd);
    static int onBeforeRequest(void* transfer, char* peerIp, char* localIp, int peerPort, int localPort);
    bool retryOnNewConnection(Transfer& t);

    // ---- redirects (URLSessionRedirects.cpp) ----

    // A redirect whose whole body is in (none, or a stored redirect's the server confirmed): the
    // leg is taken out, then the delegate asked.
    void redirect(Transfer& t);
    static URLRequest redirectingRequest(const Transfer& t);
    // A redirect whose body has begun: the delegate is asked while the body waits.
    void askAboutRedirect(Transfer& t);
    // Asks the delegate whether the redirect `response` to `request` is followed; `decided`
    // gets the next leg's request, or nothing when the response is the answer, on the network
    // thread, unless the task has ended meanwhile.
    void askRedirect(const std::shared_ptr<URLSessionTask>& task, const URLRequest& request,
                     std::shared_ptr<const HTTPURLResponse> response, int redirects,
                     std::function<void(std::optional<URLRequest>)> decided);
    // What a redirect keeps of the leg for the next: the proxy's credential, not the server's.
    static LegAuth proxyAuthOf(const LegAuth& auth);

    // ---- authentication and server-trust challenges (URLSessionChallenges.cpp) ----

    // A challenge whose whole body is in (none; or a tunnel's refusal, which has no body of the
    // server's): the leg is taken out, then the delegate asked.
    void challenge(Transfer& t);
    // A challenge whose body has begun: the delegate is asked while the body waits.
    void askAboutChallenge(Transfer& t);
    URLAuthenticationChallenge challengeOf(const Transfer& t) const;
    // The credentials of the next leg after the delegate's answer to a challenge of `t`'s, or
    // none: the response is the answer.
    std::optional<LegAuth> authAfter(const LegAuth& auth, bool proxy, const URLAuthenticationChallenge& challenge,
                                     AuthChallengeDisposition disposition, const std::optional<URLChallengeCredential>& answer) const;
    // Stores the credentials of the leg that a response has shown to work (see LegAuth).
    void keepCredentialsThatWorked(Transfer& t);
    // After a failed leg: whether the proxy refused its tunnel with a 407 offering a scheme the
    // session answers; the challenge is then set up as for a plain request's 407.
    bool proxyRefusedTunnel(Transfer& t);
    void askChallenge(const std::shared_ptr<URLSessionTask>& task, URLAuthenticationChallenge challenge, std::optional<URL> url,
                      ChallengeCompletion proceed);
    static CURLcode onSSLContext(CURL*, void* sslContext, void* user);
    static int onVerifyChain(X509_STORE_CTX* ctx, void* user);
    void raiseTrustChallenge(Transfer& t);

    // ---- downloads (URLSessionDownloads.cpp) ----

    bool openDownloadFile(Transfer& t);
    std::optional<core::Bytes> makeResumeData(Transfer& t);
    // A download that failed part way keeps its file and puts resume data into the error when
    // the server can be asked for the rest of the same resource.
    void keepForResuming(Transfer& t, core::Error& error);
    void finishDownload(Transfer& t);
    // Ends a continued download the server would not continue: it fails, saying why, and keeps
    // its resume data and partial file for another try.
    void refuseResume(Transfer& t);

    // ---- the URL cache (URLSessionCaching.cpp) ----

    // Before a leg: answers the task from the cache (true), or leaves the leg to go out, made
    // conditional when the stored response is to be revalidated (`revalidating` then set).
    bool answerFromCache(const std::shared_ptr<URLSessionTask>& task, URLRequest& request, int redirects, const LegAuth& auth,
                         const std::shared_ptr<URLSessionTaskMetrics>& metrics,
                         std::shared_ptr<const CachedURLResponse>& revalidating, double resourceDeadline);
    void serveStored(const std::shared_ptr<URLSessionTask>& task, const URLRequest& request, int redirects,
                     const std::shared_ptr<const CachedURLResponse>& stored, const std::shared_ptr<URLSessionTaskMetrics>& metrics,
                     double resourceDeadline);
    // Asks the server about a stale stored response that answered a task already, unless such a
    // request for its URL is on its way.
    void revalidateInBackground(const URLRequest& keyed);
    void endRevalidations(bool cancel);
    // Stores a redirect the task follows, with its body when that came whole and in no coding
    // (a body left unread, or undecoded, is not stored), when HTTP allows keeping it.
    void keepRedirect(Transfer& t);
    // At a final response's head: whether its body is kept for the cache.
    void decideStoring(Transfer& t);
    // At the end of a whole answer: invalidation by unsafe methods, the stored body of a 304, and
    // the offer to the cache. True when it took the end of the task over.
    bool endWithCaching(Transfer& t);
    void offerToCache(Transfer& t, std::shared_ptr<const CachedURLResponse> proposed);
    void cachingAnswered(const std::shared_ptr<URLSessionDataTask>& task, const std::shared_ptr<const CachedURLResponse>& answer,
                         const URLRequest& keyed, bool authorized, const std::shared_ptr<URLSessionTaskMetrics>& metrics);
    void storeAnswer(const std::shared_ptr<const CachedURLResponse>& answer, const URLRequest& keyed, bool authorized);
    // The task's current request with the session's header fields, as the cache matches it.
    URLRequest cacheRequestOf(const URLSessionTask& task) const;
    static bool carriesAuthorization(const Transfer& t);

    // ---- the end of a task (URLSessionDelivery.cpp) ----

    void finish(const std::shared_ptr<URLSessionTask>& task, Transfer* transfer, std::optional<core::Error> error,
                bool attached = true);
    void finishTask(const std::shared_ptr<URLSessionTask>& task, std::shared_ptr<URLSessionTaskMetrics> metrics,
                    std::optional<core::Error> error);
    void completeOnQueue(const std::shared_ptr<URLSessionTask>& task, const std::optional<core::Error>& error);
    void finishInvalidationIfIdle();
    void deliverInvalidationWhenDue();

    // ---- time-outs on the app's clock (URLSessionTimeouts.cpp) ----

    void armTimeoutCheck();
    void checkTimeouts();

    // The most of a followed redirect's or answered challenge's body read through (and
    // dropped) so that its connection can carry the next request; a longer body is left unread
    // and its connection closed.
    static constexpr std::size_t kMostSkippedBody = 64 * 1024;
    // The most of a data task's body that waits for a slow delegate (made into events, queued
    // or held for the response's answer) before the transfer is paused, and the level it must
    // drain below for the transfer to go on: a few megabytes, whatever the body's size.
    static constexpr std::size_t kMostBodyWaiting = std::size_t(4) << 20;
    static constexpr std::size_t kBodyResumeBelow = std::size_t(1) << 20;
    // A coded body is decoded into pieces of kDecodedPiece bytes; one call of libcurl's write
    // callback makes at most kMostDecodedPerCall bytes of them before the transfer yields its
    // turn (a few kilobytes of zstd decode to hundreds of megabytes).
    static constexpr std::size_t kDecodedPiece = 64 * 1024;
    static constexpr std::size_t kMostDecodedPerCall = std::size_t(1) << 20;
    // libcurl's upload buffer for a body of bytes (see configure()).
    static constexpr std::size_t kBytesUploadBuffer = kMmapThreshold - 8 * 1024;

    const URLSessionConfiguration configuration_;
    // Names this session's forSession credentials in the credential storage.
    const std::uint64_t credentialSession_;
    const std::string defaultUserAgent_; // for requests that name none, made once: the bundle does not change
    // The delegate has a lock of its own: every event asks for it, on the network thread and on
    // the delegate queue, and should not wait behind callers queueing commands.
    mutable core::Mutex delegateMutex_;
    std::shared_ptr<URLSessionDelegate> delegate_ GUARDED_BY(delegateMutex_); // released on invalidation
    mutable core::Mutex mutex_;
    // A command for the network thread: one of its calls for a task, or any function. A task's
    // call is kept without a function object. Such an object is a block of the caller's making
    // freed on the network thread: that thread's malloc cache then hands the block to its next
    // allocation of that size, and every later free or realloc of it there takes the caller's
    // arena lock, which the caller (the main thread, mostly) holds often. Resuming every task
    // through one made the network thread wait for the main thread's arena about once in six
    // requests.
    struct Command {
        void (SessionEngine::*taskCall)(const std::shared_ptr<URLSessionTask>&) = nullptr;
        std::shared_ptr<URLSessionTask> task;
        std::function<void()> function;
    };
    void post(Command command);
    std::vector<Command> commands_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
    bool invalidated_ GUARDED_BY(mutex_) = false;
    const std::shared_ptr<dispatch::OperationQueue> queue_;
    std::weak_ptr<URLSession> session_;
    // Set before the thread starts and emptied by it as its loop ends, under wakeMutex_, so that
    // other threads wake the loop only while it runs (wake()).
    core::Mutex wakeMutex_;
    CURLM* multi_ = nullptr;
    void wake() EXCLUDES(wakeMutex_);
    void releaseCurl() EXCLUDES(wakeMutex_);
    std::thread thread_;

    // Network thread only.
    std::atomic<std::thread::id> networkThread_{};
    std::vector<Command> takenCommands_; // the commands of this turn (their room kept)
    // When the poll finds more than one socket ready, or the events may wait, the events of up to
    // kTurnsPerBatch turns go to the delegate queue together (see run()).
    static constexpr int kTurnsPerBatch = 4;
    // How many pieces of upload bodies one loop turn sends at the most (see run()).
    static constexpr int kPiecesPerTurn = 4;
    std::uint64_t piecesSent_ = 0; // pieces of upload bodies sent so far, counted by onProgress()
    std::unique_ptr<session::Batch> batch_;    // events of this turn of the loop, in order
    std::vector<std::uint8_t> decoded_;  // decodeReceived()'s piece, made once
    std::vector<CURL*> yielded_;         // paused to give the others their turn: go on at the next
    std::vector<CURL*> continuing_;      // continueYielded()'s list (its room kept)
    static constexpr std::size_t kSpareBatches = 8;
    std::vector<std::unique_ptr<session::Batch>> spareBatches_; // came back, kept for the next turns
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_; // in libcurl or waiting for a connection
    struct HostSlots {
        int active = 0;                 // transfers of the host in libcurl
        std::deque<Transfer*> waiting;  // in the order they came to wait
    };
    std::unordered_map<std::string, HostSlots> hosts_;
    // Every socket libcurl holds for the session, by descriptor: its ends once a request has
    // gone on it, and whether it carries several requests at once (HTTP/2, whose frames may
    // come at any time).
    struct ConnectionSocket {
        bool known = false;
        bool multiplexed = false;
        int localPort = 0;
        int peerPort = 0;
        std::string localIp;
        std::string peerIp;
    };
    std::unordered_map<curl_socket_t, ConnectionSocket> sockets_;
    std::vector<curl_socket_t> socketsWithoutEnds_; // made, their connection's ends not yet known
    std::unordered_map<std::uint64_t, std::shared_ptr<URLSessionTask>> parked_; // waiting on a redirect or challenge answer
    // The metrics of tasks parked for the delegate's answer to the offer to cache: a cancel
    // meanwhile still delivers them.
    std::unordered_map<std::uint64_t, std::shared_ptr<URLSessionTaskMetrics>> cachingMetrics_;
    // The delegate's answers to server-trust challenges, by host, port and chain: accepted (true)
    // or checked by default (false).
    std::unordered_map<std::string, bool> trustAnswers_;
    static constexpr std::size_t kSharedHeaderLists = 32;
    std::unordered_map<std::string, curl_slist*> headerLists_; // by their lines (see headerList())
    std::string headerLines_;
    bool invalidating_ = false;
    double scheduledCheck_ = std::numeric_limits<double>::infinity(); // when the pending time-out check is due
    std::uint64_t checkGeneration_ = 0;
    std::shared_ptr<StreamConnections> streams_; // made before the thread starts
    // A session without a delegate of its own that sends the background revalidations, and
    // what it is asking about; made at first need.
    std::shared_ptr<CacheRevalidator> revalidator_;
    std::shared_ptr<URLSession> revalidationSession_;
    std::vector<curl_waitfd> waitFds_;
    // Any thread.
    // What other threads are done with, to be freed here; closed when the engine goes.
    const std::shared_ptr<session::ReturnHome> home_ = std::make_shared<session::ReturnHome>();
    static constexpr std::size_t kPromptReturnBytes = 256 * 1024;
    std::atomic<std::size_t> returnedBytes_{0}; // of the events in home_
    std::atomic<int> pendingCompletions_{0}; // completions queued or held, not yet delivered
    std::atomic<bool> invalidationReady_{false};
    std::atomic<bool> invalidationDelivered_{false};
};

} // namespace net
