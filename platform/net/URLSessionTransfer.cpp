// One leg of a URL session task over libcurl: a request and its response (a redirect or an
// authentication retry starts another leg). The easy handle's options, the header lines, what
// libcurl's callbacks receive, and how the leg ends.

#include "platform/net/URLSessionEngine.h"

#include "platform/core/Ascii.h"
#include "platform/core/Files.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/BodyLimit.h"
#include "platform/net/HTTPCaching.h"
#include "platform/net/ServerTrust.h"
#include "platform/net/URLError.h"

#include <cstdlib>

namespace net {

using core::ascii::equalsIgnoringCase;
using session::authOffer;
using session::errorCodeFor;
using session::hostKey;
using session::isRedirectStatus;
using session::Origin;
using session::originOf;

void SessionEngine::startLeg(const std::shared_ptr<URLSessionTask>& task, URLRequest request, int redirects,
                             std::shared_ptr<URLSessionTaskMetrics> metrics, double resourceDeadline,
                             LegAuth auth, std::shared_ptr<core::InputStream> bodyStream) {
    if (redirects > 0) {
        // The first leg's request is the task's current request already.
        core::MutexLock lock(task->mutex_);
        task->currentRequest_ = request;
    }
    const auto& requested = request.url;
    bool supported = requested && requested->scheme() && requested->host() && !requested->host()->empty() &&
                     (equalsIgnoringCase(*requested->scheme(), "http") || equalsIgnoringCase(*requested->scheme(), "https"));
    if (!supported) {
        finish(task, nullptr, makeURLError(URLErrorCode::unsupportedURL, requested));
        return;
    }
    if (auto field = session::unsendableHeaderField(configuration_.httpAdditionalHeaders, request.allHTTPHeaderFields)) {
        core::Error error = makeURLError(URLErrorCode::unknown, requested);
        error.description = session::unsendableHeaderFieldDescription(*field);
        finish(task, nullptr, std::move(error));
        return;
    }
    std::shared_ptr<const CachedURLResponse> revalidating;
    if (answerFromCache(task, request, redirects, auth, metrics, revalidating, resourceDeadline)) return;

    auto transfer = std::make_unique<Transfer>();
    Transfer& t = *transfer;
    t.engine = this;
    t.task = task;
    t.request = std::move(request);
    // The leg's request, and the response and metrics made from it, go back to this thread to be
    // freed (see URLSessionEvents.h), often as the last holders of the URL: so the URL they share
    // is made here, not shared with the caller's, which another thread made and would have to
    // take back.
    t.request.url = t.request.url->unsharedCopy();
    const auto& url = t.request.url;
    t.redirects = redirects;
    t.auth = std::move(auth);
    t.metrics = std::move(metrics);
    t.timeout = std::min(t.request.timeoutInterval, configuration_.timeoutIntervalForRequest);
    t.lastActivity = now();
    t.resourceDeadline = resourceDeadline > 0 ? resourceDeadline : t.lastActivity + configuration_.timeoutIntervalForResource;
    t.legStart = dispatch::absoluteTime();
    t.requestWallTime = dispatch::Clock::current().wallTime();
    t.revalidating = std::move(revalidating);
    if (t.metrics->transactionMetrics.empty()) t.metrics->taskInterval.startDate = t.legStart; // the task's first leg
    t.isDownload = dynamic_cast<URLSessionDownloadTask*>(task.get()) != nullptr;

    // An upload's body goes on every leg that keeps the task's method (a 307 or 308 redirect,
    // an authentication retry), not on one a redirect turned into a GET.
    auto* upload = dynamic_cast<URLSessionUploadTask*>(task.get());
    if (upload && (redirects == 0 || task->originalRequest()->method() == t.request.method())) {
        if (upload->bodyData()) {
            t.borrowedBody = &*upload->bodyData(); // the task keeps its bytes for as long as the transfer
        } else if (upload->isStreamed() && !bodyStream) {
            askForBodyStream(task, std::move(t.request), redirects, std::move(t.metrics), t.resourceDeadline, std::move(t.auth));
            return;
        } else {
            t.uploadBody = std::make_unique<UploadBody>(bodyStream ? std::move(bodyStream)
                                                                   : core::InputStream::withFile(upload->bodyFile()->path()));
            if (t.uploadBody->openError()) {
                finish(task, nullptr, makeURLError(upload->isStreamed() ? URLErrorCode::requestBodyStreamExhausted
                                                                        : URLErrorCode::unknown, url));
                return;
            }
        }
    } else if (t.request.httpBody && !upload) {
        t.borrowedBody = &*t.request.httpBody; // the transfer's own request keeps them
    }
    {
        core::MutexLock lock(task->mutex_);
        task->bytesExpectedToSend_ = t.uploadBody ? t.uploadBody->length() : static_cast<std::int64_t>(t.sentBody().size());
    }
    if (t.isDownload && !openDownloadFile(t)) {
        finish(task, nullptr, makeURLError(URLErrorCode::cannotCreateFile, url));
        return;
    }

    if (equalsIgnoringCase(*url->scheme(), "https")) {
        Origin origin = originOf(*url);
        auto session = session_.lock();
        auto d = delegate();
        if (session && d && d->wantsServerTrustChallenge(session, task, origin.host))
            t.trustSlot = std::make_shared<TrustSlot>(TrustSlot{std::move(origin.host), origin.port, false, {}, {}});
    }

    CURL* easy = curl_easy_init();
    t.easy = easy;
    t.hostKey = hostKey(*url);
    configure(t);
    transfers_[easy] = std::move(transfer);
    if (t.uploadBody) {
        t.uploadBody->setWakeUp([weak = weak_from_this(), easy, weakTask = std::weak_ptr(task)] {
            if (auto self = weak.lock()) self->post([self, easy, weakTask] { self->continueUpload(easy, weakTask.lock()); });
        });
    }
    attach(t);
    armTimeoutCheck();
}

// A streamed upload's body for the leg about to start comes from the delegate; the leg starts
// once it answers, and no stream ends the task.
void SessionEngine::askForBodyStream(const std::shared_ptr<URLSessionTask>& task, URLRequest request, int redirects,
                                     std::shared_ptr<URLSessionTaskMetrics> metrics, double deadline,
                                     LegAuth auth) {
    parked_[task->taskIdentifier()] = task;
    auto proceed = [self = shared_from_this(), task, request = std::move(request), redirects, metrics, deadline,
                    auth = std::move(auth)](std::shared_ptr<core::InputStream> stream) {
        self->post([=] {
            if (!self->parked_.erase(task->taskIdentifier())) return; // cancelled meanwhile
            if (task->state() == URLSessionTask::State::completed) return;
            if (!stream) {
                self->finish(task, nullptr, makeURLError(URLErrorCode::requestBodyStreamExhausted, request.url));
                return;
            }
            self->startLeg(task, request, redirects, metrics, deadline, auth, stream);
        });
    };
    if (!responds(Callback::taskNeedNewBodyStream)) {
        proceed(nullptr);
        return;
    }
    deliver([self = shared_from_this(), task, proceed] {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto completion = [proceed, answered](std::shared_ptr<core::InputStream> stream) {
            if (!answered->exchange(true)) proceed(std::move(stream));
        };
        if (auto d = self->delegate()) {
            d->needNewBodyStream(task->session(), task, completion);
        } else {
            completion(nullptr);
        }
    });
}

// A stream whose read paused the upload has bytes (or its end) now.
void SessionEngine::continueUpload(CURL* easy, const std::shared_ptr<URLSessionTask>& task) {
    auto it = transfers_.find(easy);
    if (!task || it == transfers_.end() || it->second->task != task || it->second->suspended || !it->second->inMulti) return;
    curl_easy_pause(easy, CURLPAUSE_CONT);
}

void SessionEngine::configure(Transfer& t) {
    CURL* easy = t.easy;
    const URLRequest& r = t.request;
    curl_easy_setopt(easy, CURLOPT_URL, r.url->absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.curlMessage);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &SessionEngine::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &SessionEngine::onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &SessionEngine::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    // Connections are checked for waiting bytes before a request is written on them (see
    // onBeforeRequest in URLSessionHostSlots.cpp).
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &SessionEngine::onSocketMade);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &SessionEngine::onSocketClosed);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &SessionEngine::onBeforeRequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);

    std::string method = r.method();
    if (t.uploadBody) {
        t.uploadBody->install(easy);
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || !t.sentBody().empty()) {
        if (!t.sentBody().empty() || method == "POST" || method == "PUT" || method == "PATCH") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.sentBody().size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.sentBody().empty() ? "" : reinterpret_cast<const char*>(t.sentBody().data()));
            // libcurl copies the bytes into its upload buffer and sends one buffer a loop turn.
            // Larger than its 64 KiB, a large body takes half the turns (and system calls); kept
            // below the allocator's mmap threshold, the buffer is heap memory the next leg
            // reuses rather than a fresh mapping that faults in page by page.
            if (t.sentBody().size() > kBytesUploadBuffer)
                curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kBytesUploadBuffer));
        }
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const std::string* acceptEncoding = nullptr;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList(t, acceptEncoding));
    // libcurl sends exactly this Accept-Encoding but decodes nothing: the session undoes the
    // codings it announced itself, at the pace its delegate takes the body (see onData()); a body
    // in any other coding goes through as it came (see headComplete()).
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING,
                     acceptEncoding ? acceptEncoding->c_str() : session::defaultAcceptEncoding().c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);

    if (configuration_.httpCookieStorage && configuration_.httpShouldSetCookies && t.request.httpShouldHandleCookies) {
        curl_easy_setopt(easy, CURLOPT_SHARE, configuration_.httpCookieStorage->shareHandle());
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }
    if (t.auth.credential) {
        // The server has asked for this scheme already: Basic goes with the request itself,
        // Digest and Negotiate answer the server's next 401 within the leg.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, t.auth.scheme);
        curl_easy_setopt(easy, CURLOPT_USERNAME, t.auth.credential->user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, t.auth.credential->password.c_str());
    }
    if (configuration_.proxy) {
        curl_easy_setopt(easy, CURLOPT_PROXY, configuration_.proxy->absoluteString().c_str());
        // The head of a tunnel's CONNECT is the proxy's, not the response's. Through a plain
        // proxy onHeader tells it by the server's TLS session, which does not exist yet; a proxy
        // spoken to over TLS has a session of its own, so libcurl keeps its head to itself.
        const auto proxyScheme = configuration_.proxy->scheme();
        if (proxyScheme && equalsIgnoringCase(*proxyScheme, "https")) curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        else t.viaTunnel = equalsIgnoringCase(*r.url->scheme(), "https");
        if (t.auth.proxyCredential) {
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, t.auth.proxyScheme);
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, t.auth.proxyCredential->user.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, t.auth.proxyCredential->password.c_str());
        }
    }
    if (t.isDownload && t.resumeOffset > 0) {
        // The rest, as a plain range: libcurl's own resuming fails on any answer but a 206,
        // where a 200 is the whole resource to start over with (see presentResponse).
        curl_easy_setopt(easy, CURLOPT_RANGE, (std::to_string(t.resumeOffset) + "-").c_str());
    }
    if (ServerTrust::defaultAnchorsReplaced()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, ServerTrust::defaultAnchorsFile().c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (t.trustSlot) {
        // The chain goes through onVerifyChain, which also checks the host unless the chain
        // was accepted. Connections of such legs are never shared with legs libcurl checks
        // alone (their host settings differ), and every new one shows its chain.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &SessionEngine::onSSLContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &t);
    }
}

// The header list of a transfer (see session::headerLines). Accept-Encoding is left to libcurl,
// which sends exactly that value (set in `acceptEncoding`).
//
// Most requests of a session carry the same fields, so the lists are kept and shared by every
// transfer with the same lines, up to kSharedHeaderLists of them; building one costs the
// network thread more than a small request's whole exchange with libcurl's engine.
curl_slist* SessionEngine::headerList(Transfer& t, const std::string*& acceptEncoding) {
    std::string& lines = headerLines_; // one line after another, each ended by a NUL
    session::headerLines(configuration_.httpAdditionalHeaders, t.request.allHTTPHeaderFields, defaultUserAgent_, lines,
                         acceptEncoding);
    if (auto shared = headerLists_.find(lines); shared != headerLists_.end()) return shared->second;
    curl_slist* list = nullptr;
    for (std::size_t at = 0; at < lines.size(); at = lines.find('\0', at) + 1) list = curl_slist_append(list, lines.c_str() + at);
    if (headerLists_.size() < kSharedHeaderLists) {
        headerLists_.emplace(lines, list);
    } else {
        t.headerList = list; // the transfer's own, freed with it
    }
    return list;
}

std::string_view SessionEngine::acceptEncodingOf(const Transfer& t) const {
    const std::string* announced = t.request.allHTTPHeaderFields.find("Accept-Encoding");
    if (!announced) announced = configuration_.httpAdditionalHeaders.find("Accept-Encoding");
    return announced ? *announced : session::defaultAcceptEncoding();
}

void SessionEngine::cleanup(Transfer& t) {
    if (t.easy) curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    if (t.headerList) curl_slist_free_all(t.headerList);
    t.headerList = nullptr;
    if (t.file) std::fclose(t.file);
    t.file = nullptr;
}

std::size_t SessionEngine::onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    t.lastActivity = now();
    if (t.viaTunnel && line.rfind("HTTP/", 0) == 0) {
        // Before the server's TLS session exists, a head is the proxy's answer to the CONNECT.
        curl_tlssessioninfo* tls = nullptr;
        t.inConnectHead = curl_easy_getinfo(t.easy, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && (!tls || !tls->internals);
        if (t.inConnectHead) t.connectHeaders = HTTPHeaders();
    }
    if (t.inConnectHead) {
        if (core::ascii::trimmed(line).empty()) t.inConnectHead = false;
        else if (auto colon = line.find(':'); colon != std::string_view::npos)
            t.connectHeaders.add(core::ascii::trimmed(line.substr(0, colon)), core::ascii::trimmed(line.substr(colon + 1)));
        return n;
    }
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response head (an interim 1xx one is followed by the real one; a 401 that
        // libcurl answers itself with Digest or Negotiate, by its next try).
        t.headers = HTTPHeaders();
        t.headComplete = false;
        t.holdingRedirect = t.holdingChallenge = false;
        t.decoder.reset();
        t.codedTaken = 0;
        auto space = line.find(' ');
        t.httpVersion = core::ascii::trimmed(line.substr(0, space));
        t.status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    } else if (core::ascii::trimmed(line).empty()) {
        if (t.status >= 200) t.engine->headComplete(t);
        // A count other than the line's ends the transfer with a write error (see transferDone).
        if (t.announcedTooLong) return 0;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        const std::string_view name = core::ascii::trimmed(line.substr(0, colon)), value = core::ascii::trimmed(line.substr(colon + 1));
        t.headers.add(name, value);
    }
    return n;
}

// libcurl keeps a piece refused with a pause, with the rest of the network read it came in, and
// hands it over again, from its first byte, once unpaused. Its decoding is off, so that is at most
// one read of the body as it came.
std::size_t SessionEngine::onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (t.holdingRedirect || t.holdingChallenge) return t.engine->heldPiece(t, data, n);
    if (t.engine->holdBack(t)) return CURL_WRITEFUNC_PAUSE;
    t.lastActivity = now();
    if (t.decoder) return t.engine->decodeReceived(t, data, n);
    return t.engine->received(t, data, n) ? n : CURL_WRITEFUNC_ERROR;
}

// The body of a held redirect or challenge is not read until the delegate has said whether the
// response is the task's answer: its first piece is refused with a pause (libcurl keeps it, and
// reads nothing more) and the delegate is asked (askAboutHeld()). Answered, the transfer goes on
// (answerHeld()): the answer's body comes as any body, through received(); a followed redirect's
// or answered challenge's is dropped as it comes, undecoded, and past kMostSkippedBody refused,
// which ends the transfer and closes its connection, a body not read to its end. So such a body
// costs one network read however long it is or whatever it inflates to.
std::size_t SessionEngine::heldPiece(Transfer& t, const char* data, std::size_t n) {
    if (!t.next) {
        if (!t.awaitingAnswer) {
            t.awaitingAnswer = true;
            post(Command{&SessionEngine::askAboutHeld, t.task, nullptr});
        }
        return CURL_WRITEFUNC_PAUSE;
    }
    t.lastActivity = now();
    t.skipped += n;
    if (t.skipped > kMostSkippedBody) return CURL_WRITEFUNC_ERROR;
    if (t.holdingRedirect && !t.decoder) t.redirectBody.insert(t.redirectBody.end(), data, data + n);
    return n;
}

// Network thread: the body of `task`'s held response has begun.
void SessionEngine::askAboutHeld(const std::shared_ptr<URLSessionTask>& task) {
    Transfer* t = findTransfer(task);
    if (!t || !t->awaitingAnswer) return; // ended meanwhile
    if (t->holdingRedirect) askAboutRedirect(*t);
    else askAboutChallenge(*t);
}

void SessionEngine::answerHeld(const std::shared_ptr<URLSessionTask>& task, std::function<void()> next) {
    Transfer* t = findTransfer(task);
    if (!t || !t->awaitingAnswer) return; // ended meanwhile
    t->awaitingAnswer = false;
    t->lastActivity = now();
    if (next) {
        t->next = std::move(next);
    } else {
        // The task's answer: from here on its body is any body, bound by the limit.
        t->holdingRedirect = t->holdingChallenge = false;
        if (announcesBodyPastLimit(configuration_, t->isDownload, *t->response, t->request.method(), t->decoder != nullptr)) {
            finish(task, t, makeURLError(URLErrorCode::dataLengthExceedsMaximum, t->request.url));
            return;
        }
        presentResponse(*t, t->response);
    }
    if (!t->suspended && t->inMulti) continueTransfer(t->easy);
    armTimeoutCheck();
}

// A piece of a coded body, decoded a piece of kDecodedPiece bytes at a time. Between two, the
// delegate may have enough waiting (holdBack()), or the call may have made kMostDecodedPerCall:
// the piece is then refused with a pause, so that libcurl keeps it and reads nothing more, and
// `codedTaken` says how much of it was decoded already. That is all that waits besides the
// pieces made for the delegate and the decoders' state, however much the rest would inflate to.
// The network thread never waits for the delegate: held back, the transfer goes on once the
// delegate has caught up (continueBody()); yielding, at the next turn (continueYielded()).
std::size_t SessionEngine::decodeReceived(Transfer& t, const char* data, std::size_t n) {
    const std::size_t skipped = std::min(t.codedTaken, n);
    std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(data) + skipped, n - skipped);
    if (decoded_.size() < kDecodedPiece) decoded_.resize(kDecodedPiece);
    std::size_t made = 0;
    for (;;) {
        const std::size_t piece = t.decoder->decode(in, decoded_);
        if (t.decoder->failed()) {
            t.decodeFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (piece > 0 && !received(t, reinterpret_cast<const char*>(decoded_.data()), piece)) return CURL_WRITEFUNC_ERROR;
        made += piece;
        // A piece short of full: the decoder took all of `in` and has nothing more of it.
        if (piece < decoded_.size()) break;
        const bool yielding = made >= kMostDecodedPerCall;
        if (yielding || holdBack(t)) {
            t.codedTaken += n - skipped - in.size();
            if (yielding) yielded_.push_back(t.easy);
            return CURL_WRITEFUNC_PAUSE;
        }
    }
    t.codedTaken -= skipped;
    return n;
}

// Whether the transfer pauses rather than take another piece of the body: while
// kMostBodyWaiting bytes or more wait for the delegate. Without it a delegate slower than the
// network had the whole body queued for it (about 200 MB behind for a 600 MB body). Only the
// pieces made into delegate events count, so a download, a held redirect or a delegate that
// takes no data never pauses.
//
// The pause is handed over without a lock: this thread sets the task's flag and then reads the
// count again; the delegate's side takes bytes off the count and then exchanges the flag. So if
// the count read here is still at kBodyResumeBelow or more, the delivery that brings it below
// comes later and finds the flag set, and asks for continueBody(). If it is already below, the
// flag is taken back here (or was taken by that delivery, whose continueBody() then finds the
// transfer running) and the piece is taken now: no wake-up is lost and none unpauses twice.
bool SessionEngine::holdBack(Transfer& t) {
    URLSessionTask& task = *t.task;
    if (task.bodyWaiting_.load() < kMostBodyWaiting) {
        t.heldBack = false;
        return false;
    }
    task.bodyHeldBack_.store(true);
    if (task.bodyWaiting_.load() >= kBodyResumeBelow) {
        t.heldBack = true;
        return true;
    }
    task.bodyHeldBack_.exchange(false);
    t.heldBack = false;
    return false;
}

// Network thread, at the top of each loop turn: transfers that yielded their turn within a
// piece of a coded body go on with it (unpausing hands libcurl's kept piece to the write callback
// at once, which may yield or pause again). One held back meanwhile, suspended or ended is left
// as it is: what continues it then does so.
void SessionEngine::continueYielded() {
    continuing_.swap(yielded_);
    for (CURL* easy : continuing_) {
        const auto it = transfers_.find(easy);
        if (it == transfers_.end()) continue;
        const Transfer& t = *it->second;
        if (!t.heldBack && !t.suspended && t.inMulti) continueTransfer(easy);
    }
    continuing_.clear();
}

int SessionEngine::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto& t = *static_cast<Transfer*>(user);
    if (ulnow > t.uploaded) {
        ++t.engine->piecesSent_;
        std::int64_t sent = ulnow - t.uploaded;
        t.uploaded = ulnow;
        t.lastActivity = now();
        {
            core::MutexLock lock(t.task->mutex_);
            t.task->bytesSent_ = ulnow;
        }
        SessionEngine* engine = t.engine;
        if (engine->responds(Callback::taskDidSendBodyData)) {
            auto task = t.task;
            std::int64_t total = ultotal > 0 ? ultotal
                                 : t.uploadBody ? t.uploadBody->length()
                                                : static_cast<std::int64_t>(t.sentBody().size());
            // Sending a large body takes a loop turn per piece: the delegate queue hears a few
            // pieces' progress at once instead of being woken for each.
            std::unique_ptr<session::Event> event = session::makeEvent([engine = engine->shared_from_this(), task, sent, ulnow, total] {
                if (auto d = engine->delegate()) d->didSendBodyData(task->session(), task, sent, ulnow, total);
            });
            event->mayWait = true;
            engine->holdOrDeliver(task, std::move(event));
        }
    }
    return 0;
}

void SessionEngine::headComplete(Transfer& t) {
    if (t.headComplete) return;
    t.headComplete = true;
    // The fields move into the response; from here on they are read there.
    auto response = session::makeReturned<const HTTPURLResponse>(home_, *t.request.url, t.status, std::move(t.httpVersion),
                                                                 std::move(t.headers));
    t.response = response;
    t.responseWallTime = dispatch::Clock::current().wallTime();
    if (t.auth.keepFor || t.auth.proxyKeepFor) keepCredentialsThatWorked(t);
    if (t.revalidating && t.status == 304) {
        // The stored response holds: it is the answer, with the fields the server refreshed.
        const HTTPURLResponse& stored = *t.revalidating->response;
        t.response = std::make_shared<const HTTPURLResponse>(stored.url(), stored.statusCode(), stored.httpVersion(),
                                                             caching::mergedFields(stored.allHeaderFields(), response->allHeaderFields()));
        t.notModified = true;
        if (isRedirectStatus(t.response->statusCode()) && t.response->allHeaderFields().contains("Location")) {
            // A stored redirect: followed or refused as one from the server, with its stored body.
            t.holdingRedirect = true;
            t.redirectBody = t.revalidating->data;
            return;
        }
        presentResponse(t, t.response);
        return;
    }
    // A body in codings the request did not ask for, or that the session cannot undo, goes to the
    // caller as it came (a transfer coding's body then ends at the connection's close unless
    // chunked comes last), every field kept in the response.
    if (auto codings = session::codingsToUndo(acceptEncodingOf(t), response->allHeaderFields()); codings && !codings->empty())
        t.decoder = std::make_unique<session::BodyDecoder>(*codings);
    const HTTPHeaders& fields = response->allHeaderFields();
    // Downloads take the same roads as data tasks: a redirect and a challenge are held, and
    // the file gets the final answer's body. A held response's announced length counts only
    // once it is the answer (answerHeld()).
    if (isRedirectStatus(t.status) && fields.contains("Location")) {
        // Whether this response is followed is decided once its body begins or it has ended.
        t.holdingRedirect = true;
        return;
    }
    const bool fromProxy = t.status == 407 && configuration_.proxy;
    if (t.status == 401 || fromProxy) {
        const auto field = fields.value(fromProxy ? "Proxy-Authenticate" : "WWW-Authenticate");
        if (auto offer = field ? authOffer(*field) : std::nullopt) {
            // Whether the request is sent again with a credential is decided once its body begins
            // or it has ended.
            t.holdingChallenge = true;
            t.challengeOffer = std::move(offer);
            t.challengeFromProxy = fromProxy;
            return;
        }
    }
    if (announcesBodyPastLimit(configuration_, t.isDownload, *response, t.request.method(), t.decoder != nullptr)) {
        // Refused before a byte of the body is read: onHeader ends the transfer, which ends the
        // task with dataLengthExceedsMaximum, as reading past the limit would.
        t.announcedTooLong = true;
        return;
    }
    decideStoring(t);
    presentResponse(t, response);
}

void SessionEngine::presentResponse(Transfer& t, const std::shared_ptr<const HTTPURLResponse>& response) {
    auto task = t.task;
    {
        core::MutexLock lock(task->mutex_);
        task->response_ = response;
    }
    if (t.isDownload) {
        const auto answer = t.resumeOffset > 0 ? session::resumeAnswer(t.status, response->allHeaderFields(), t.resumeOffset)
                                               : session::ResumeAnswer::continues;
        if (answer == session::ResumeAnswer::startsOver) {
            // The server sent the whole body again: start the file over.
            if (t.file && std::freopen(t.filePath.c_str(), "wb", t.file) == nullptr) t.file = nullptr;
            t.resumeOffset = 0;
        } else if (answer == session::ResumeAnswer::refused) {
            t.resumeRefused = true; // its body is not the rest; the leg ends with the refusal
        } else if (t.resumeOffset > 0 && responds(Callback::downloadTaskDidResume)) {
            auto downloadTask = std::static_pointer_cast<URLSessionDownloadTask>(task);
            std::int64_t offset = t.resumeOffset;
            std::int64_t total = response->expectedContentLength() >= 0 ? offset + response->expectedContentLength() : -1;
            deliver([self = shared_from_this(), downloadTask, offset, total] {
                if (auto d = self->delegate()) d->didResumeAtOffset(downloadTask->session(), downloadTask, offset, total);
            });
        }
        return;
    }
    if (!responds(Callback::dataTaskDidReceiveResponse)) return;
    {
        core::MutexLock lock(task->mutex_);
        if (task->state_ == URLSessionTask::State::canceling) return;
        task->responseDecided_ = false;
    }
    auto dataTask = std::static_pointer_cast<URLSessionDataTask>(task);
    auto self = shared_from_this();
    deliver([self, dataTask, response] {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto completion = [self, dataTask, answered](ResponseDisposition disposition) {
            if (answered->exchange(true)) return;
            if (disposition == ResponseDisposition::cancel) {
                self->cancel(dataTask, nullptr);
                return;
            }
            core::MutexLock lock(dataTask->mutex_);
            dataTask->responseDecided_ = true;
            self->releaseHeld(dataTask->held_, /*onlyKept=*/false);
        };
        if (auto d = self->delegate()) {
            d->didReceiveResponse(dataTask->session(), dataTask, response, completion);
        } else {
            completion(ResponseDisposition::allow);
        }
    });
}

bool SessionEngine::received(Transfer& t, const char* data, std::size_t n) {
    if (t.resumeRefused) return true; // not the rest of the file: dropped
    auto task = t.task;
    std::int64_t total;
    {
        core::MutexLock lock(task->mutex_);
        task->bytesReceived_ += static_cast<std::int64_t>(n);
        total = task->bytesReceived_;
    }
    if (passesBodyLimit(configuration_, t.isDownload, total)) return false;
    if (t.storing) {
        if (t.cacheBody.size() + n > t.cacheLimit) {
            t.storing = false; // too large to keep
            core::Bytes().swap(t.cacheBody);
        } else {
            t.cacheBody.insert(t.cacheBody.end(), data, data + n);
        }
    }
    if (t.isDownload) {
        if (!t.file || std::fwrite(data, 1, n, t.file) != n) return false;
        if (responds(Callback::downloadTaskDidWriteData)) {
            auto downloadTask = std::static_pointer_cast<URLSessionDownloadTask>(task);
            std::int64_t expected = t.response && t.response->expectedContentLength() >= 0
                                        ? t.resumeOffset + t.response->expectedContentLength() : -1;
            std::int64_t written = t.resumeOffset + total;
            std::int64_t chunk = static_cast<std::int64_t>(n);
            deliver([self = shared_from_this(), downloadTask, chunk, written, expected] {
                if (auto d = self->delegate()) d->didWriteData(downloadTask->session(), downloadTask, chunk, written, expected);
            });
        }
        return true;
    }
    if (responds(Callback::dataTaskDidReceiveData)) {
        auto dataTask = std::static_pointer_cast<URLSessionDataTask>(task);
        core::Bytes chunk(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + n);
        auto event = session::makeEvent(
            [self = shared_from_this(), dataTask](const core::Bytes& bytes) {
                if (auto d = self->delegate()) d->didReceiveData(dataTask->session(), dataTask, bytes);
            },
            std::move(chunk));
        // Counted until the delegate has had it (see holdBack()).
        event->bodyOf = task.get();
        task->bodyWaiting_.fetch_add(n);
        holdOrDeliver(task, std::move(event));
    }
    return true;
}

void SessionEngine::transferDone(CURL* easy, CURLcode code) {
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) return;
    Transfer& t = *it->second;
    if (code == CURLE_ABORTED_BY_CALLBACK && retryOnNewConnection(t)) return;
    if (t.trustSlot && t.trustSlot->challenged) {
        raiseTrustChallenge(t);
        return;
    }
    recordLegMetrics(t);
    t.legRecorded = true;
    if (t.next) {
        // The body of a followed redirect or answered challenge is behind (or was left): the
        // next leg goes.
        if (code == CURLE_OK && t.holdingRedirect) keepRedirect(t);
        const auto next = std::move(t.next);
        handOverRequest(t);
        dropLegFile(t);
        auto finished = takeOut(t);
        next();
        return;
    }
    if (code == CURLE_OK && t.decoder && !t.holdingRedirect && !t.holdingChallenge && t.decoder->started() &&
        !t.decoder->complete()) {
        // The transfer ended before the coded stream did: what came is not the whole body,
        // though what the delegate had of it stays delivered.
        finish(t.task, &t, makeURLError(URLErrorCode::cannotDecodeContentData, t.request.url));
        return;
    }
    if (code == CURLE_OK && t.holdingRedirect) {
        redirect(t);
        return;
    }
    if ((code == CURLE_OK && t.holdingChallenge) || (code != CURLE_OK && proxyRefusedTunnel(t))) {
        challenge(t);
        return;
    }
    if (t.resumeRefused) {
        refuseResume(t);
        return;
    }
    if (code == CURLE_OK) {
        if (!t.response) {
            finish(t.task, &t, makeURLError(URLErrorCode::badServerResponse, t.request.url));
            return;
        }
        if (t.isDownload) {
            finishDownload(t);
            return;
        }
        if (endWithCaching(t)) return;
        finish(t.task, &t, std::nullopt);
        return;
    }
    if (code == CURLE_WRITE_ERROR && t.decodeFailed) {
        finish(t.task, &t, makeURLError(URLErrorCode::cannotDecodeContentData, t.request.url));
        return;
    }
    if (code == CURLE_WRITE_ERROR && !t.isDownload) {
        // Only the body limit refuses a data task's bytes, or a head that announces a body past it.
        finish(t.task, &t, makeURLError(URLErrorCode::dataLengthExceedsMaximum, t.request.url));
        return;
    }
    if (t.uploadBody && t.uploadBody->readFailed()) {
        finish(t.task, &t, makeURLError(URLErrorCode::requestBodyStreamExhausted, t.request.url));
        return;
    }
    if (!t.headComplete && session::headerTooLarge(code, t.curlMessage)) {
        core::Error error = makeURLError(URLErrorCode::cannotParseResponse, t.request.url);
        error.description = session::kHeaderTooLargeDescription;
        finish(t.task, &t, std::move(error));
        return;
    }
    long verify = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    finish(t.task, &t, makeURLError(errorCodeFor(code, verify), t.request.url));
}

// A redirect the delegate refused, or a challenge answered with no credential: the held
// response is the task's answer (a download's file gets its body).
void SessionEngine::endWithHeldResponse(const std::shared_ptr<URLSessionTask>& task, std::shared_ptr<const HTTPURLResponse> response,
                                        const core::Bytes& body, std::shared_ptr<URLSessionTaskMetrics> metrics) {
    Transfer t;
    t.engine = this;
    t.task = task;
    t.request = *task->currentRequest();
    t.metrics = std::move(metrics);
    t.status = response->statusCode();
    t.response = response;
    t.isDownload = dynamic_cast<URLSessionDownloadTask*>(task.get()) != nullptr;
    if (t.isDownload) {
        endDownloadWithHeldResponse(t, body);
        return;
    }
    presentResponse(t, response);
    if (!body.empty()) received(t, reinterpret_cast<const char*>(body.data()), body.size());
    finish(task, &t, std::nullopt, /*attached=*/false);
}

// A download's answer that was held (a refused redirect, a challenge without a credential): it
// goes to a file as any answer. A continued download keeps its partial file and fails, as for
// any answer that is not the rest (refuseResume).
void SessionEngine::endDownloadWithHeldResponse(Transfer& t, const core::Bytes& body) {
    const auto close = [&t] {
        if (t.file) std::fclose(t.file);
        t.file = nullptr;
    };
    if (!openDownloadFile(t)) {
        close();
        finish(t.task, &t, makeURLError(URLErrorCode::cannotCreateFile, t.request.url));
        return;
    }
    presentResponse(t, t.response);
    if (t.resumeRefused) {
        close();
        refuseResume(t);
        return;
    }
    if (!body.empty() && !received(t, reinterpret_cast<const char*>(body.data()), body.size())) {
        close();
        (void)core::files::remove(t.filePath);
        finish(t.task, &t, makeURLError(URLErrorCode::cannotWriteToFile, t.request.url));
        return;
    }
    finishDownload(t);
}

// A download leg whose answer is not the task's (a redirect followed, a challenge answered with
// a credential) leaves no file behind: a fresh leg's own file goes; a continued download's
// partial file stays for the next leg, which appends to it.
void SessionEngine::dropLegFile(Transfer& t) {
    if (!t.isDownload) return;
    if (t.file) std::fclose(t.file);
    t.file = nullptr;
    if (t.resumeOffset == 0 && !t.filePath.empty()) (void)core::files::remove(t.filePath);
    t.filePath.clear();
}

// Records the timings of the leg that has just ended. Its request joins them when the transfer
// is done with it (handOverRequest): a copy of every request would cost the network thread
// more than the timings themselves.
void SessionEngine::recordLegMetrics(Transfer& t) {
    URLSessionTaskTransactionMetrics m;
    auto at = [&](CURLINFO info) -> std::optional<double> {
        curl_off_t micros = 0;
        if (curl_easy_getinfo(t.easy, info, &micros) != CURLE_OK || micros <= 0) return std::nullopt;
        return t.legStart + static_cast<double>(micros) / 1e6;
    };
    m.fetchStartDate = t.legStart;
    m.domainLookupStartDate = t.legStart;
    m.domainLookupEndDate = at(CURLINFO_NAMELOOKUP_TIME_T);
    m.connectStartDate = m.domainLookupEndDate;
    m.connectEndDate = at(CURLINFO_CONNECT_TIME_T);
    if (auto tls = at(CURLINFO_APPCONNECT_TIME_T)) {
        m.secureConnectionStartDate = m.connectEndDate;
        m.connectEndDate = tls;
    }
    m.requestStartDate = at(CURLINFO_PRETRANSFER_TIME_T);
    m.responseStartDate = at(CURLINFO_STARTTRANSFER_TIME_T);
    m.responseEndDate = at(CURLINFO_TOTAL_TIME_T);
    long connects = 0;
    curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
    m.reusedConnection = connects == 0;
    long version = 0;
    curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
    m.networkProtocolName = version == CURL_HTTP_VERSION_2_0 ? "h2" : version == CURL_HTTP_VERSION_1_0 ? "http/1.0" : "http/1.1";
    t.metrics->transactionMetrics.push_back(std::move(m));
    t.legMetrics = t.metrics->transactionMetrics.size();
    t.metrics->redirectCount = t.redirects;
}

// Moves a finished leg's request into its metrics; the transfer's request is empty afterwards.
void SessionEngine::handOverRequest(Transfer& t) {
    if (t.legMetrics > 0) t.metrics->transactionMetrics[t.legMetrics - 1].request = std::move(t.request);
}

} // namespace net
