/*
 * Decides whether a certificate is revoked by asking the OCSP responders and CRL distribution
 * points named in it, fetched over HTTP(S) with libcurl and checked with OpenSSL. check picks the
 * order of the two methods. byOCSP and byCRL each first look in a process-wide store of earlier
 * answers, guarded by one mutex, and fetch only when nothing current is kept and network access is
 * allowed. A fetched answer counts only when it verifies against the issuer and its time window
 * includes now, within a five-minute allowance. OCSP answers are kept by certificate ID and CRLs
 * by URL, each until its next update.
 */
#include "platform/net/Revocation.h"

#include "platform/core/Mutex.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/ServerTrust.h"

#include <curl/curl.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace net::revocation {

namespace {

// A source gets this long to connect and this long in all: a check runs while a challenge waits.
constexpr long kConnectTimeoutMs = 2000;
// Both limits are in milliseconds and apply to each fetch, so a check that tries several sources
// can wait up to four seconds for each of them.
constexpr long kTimeoutMs = 4000;
// The largest body collect accepts is 4 MiB; anything larger aborts the transfer.
constexpr std::size_t kLargestAnswer = 4 * 1024 * 1024;
// Clocks of the sources and ours may differ by this much.
constexpr double kClockSkew = 300;

// Wall-clock seconds, compared with the timegm values that secondsOf returns.
double now() { return dispatch::Clock::current().wallTime(); }

// ASN1_TIME_to_tm yields UTC fields, so timegm, not mktime, keeps the local time zone out of the
// result. A null time (an absent optional field) or an unparsable one gives nothing.
std::optional<double> secondsOf(const ASN1_TIME* time) {
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
    return static_cast<double>(timegm(&tm));
}

// ---- the answers kept ----

struct KeptCRL {
    // Owns one reference to the CRL and frees it in the destructor; copying is deleted so that no
    // second copy frees it again.
    X509_CRL* crl;
    double until;
    explicit KeptCRL(X509_CRL* c, double u) : crl(c), until(u) {}
    ~KeptCRL() { X509_CRL_free(crl); }
    KeptCRL(const KeptCRL&) = delete;
    KeptCRL& operator=(const KeptCRL&) = delete;
};

// An OCSP verdict and the time it holds until, in seconds; readOCSP puts 0 there when the answer
// names no next update, and such answers are never kept.
struct KeptOCSP {
    Status status;
    double until;
};

// CRLs are held through shared_ptr, so a check that took one from the map keeps it alive even if
// another thread erases or replaces the entry, or forgetAnswers clears the map.
struct Kept {
    core::Mutex mutex;
    std::map<std::string, KeptOCSP> ocsp GUARDED_BY(mutex);                       // by the DER of the certificate's ID
    std::map<std::string, std::shared_ptr<const KeptCRL>> crls GUARDED_BY(mutex); // by URL
};

Kept& kept() {
    // Allocated once and never destroyed, so the maps stay usable until the process ends.
    static auto* answers = new Kept; // kept for the process
    return *answers;
}

// ---- fetching ----

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    // This is libcurl's write callback, appending each chunk to the string given as
    // CURLOPT_WRITEDATA. Returning CURL_WRITEFUNC_ERROR makes curl_easy_perform fail, so fetch
    // returns nothing. For example, with 4 MiB minus 10 bytes already collected, a 16-byte chunk
    // aborts the transfer.
    auto& body = *static_cast<std::string*>(user);
    const std::size_t n = size * count;
    if (body.size() + n > kLargestAnswer) return CURL_WRITEFUNC_ERROR;
    body.append(data, n);
    return n;
}

// The body of a 200 answer to a GET of `url`, or to a POST of an OCSP request; nothing otherwise.
std::optional<std::string> fetch(const std::string& url, const std::string* ocspRequest) {
    // The function-local static runs curl_global_init exactly once, on the first fetch, and C++
    // makes that initialization thread-safe.
    static const bool initialized = (curl_global_init(CURL_GLOBAL_DEFAULT), true);
    (void)initialized;
    CURL* easy = curl_easy_init();
    if (!easy) return std::nullopt;
    std::string body;
    curl_slist* fields = nullptr;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // NOSIGNAL keeps libcurl from using signals for its time-outs, because checks run on any
    // thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are allowed, both for the first request and for up to three redirects.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // When tests have replaced the default anchors, https sources are verified against the same
    // file that the trusts use.
    if (ServerTrust::defaultAnchorsReplaced()) curl_easy_setopt(easy, CURLOPT_CAINFO, ServerTrust::defaultAnchorsFile().c_str());
    // A request body turns the transfer into a POST of the DER OCSP request. POSTFIELDS does not
    // copy, so the caller's string has to outlive curl_easy_perform.
    if (ocspRequest) {
        fields = curl_slist_append(fields, "Content-Type: application/ocsp-request");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ocspRequest->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, ocspRequest->data());
    }
    long status = 0;
    // A transport error, a failed status read or any status but 200 (after redirects) gives
    // nothing, and any partly collected body is dropped.
    const bool ok = curl_easy_perform(easy) == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                    status == 200;
    curl_easy_cleanup(easy);
    curl_slist_free_all(fields);
    if (!ok) return std::nullopt;
    return body;
}

// ---- OCSP ----

template <class T, class F>
std::string derOf(T* object, F encode) {
    // Given a null output pointer, the i2d function allocates its own buffer; the bytes are copied
    // out and the buffer is freed. A failed encoding gives an empty string, which byOCSP treats as
    // failure.
    unsigned char* out = nullptr;
    const int n = encode(object, &out);
    std::string der = n > 0 ? std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n)) : std::string();
    OPENSSL_free(out);
    return der;
}

// The status an OCSP answer gives for `id`, when it is a valid, signed answer from the issuer
// (or a responder the issuer named), and until when it holds (0: no next update, not kept).
std::optional<KeptOCSP> readOCSP(const std::string& answer, OCSP_CERTID* id, X509* issuer) {
    // d2i advances the pointer it is given, so it gets a copy rather than the answer's own data
    // pointer.
    const auto* at = reinterpret_cast<const unsigned char*>(answer.data());
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &at, static_cast<long>(answer.size()));
    OCSP_BASICRESP* basic = nullptr;
    X509_STORE* store = nullptr;
    STACK_OF(X509)* signers = nullptr;
    std::optional<KeptOCSP> found;
    // The rest needs a parsed answer with a successful response status and a basic response. Any
    // failed step leaves found empty, and the frees below cover whichever objects were created,
    // since each free accepts null.
    if (response && OCSP_response_status(response) == OCSP_RESPONSE_STATUS_SUCCESSFUL && (basic = OCSP_response_get1_basic(response))) {
        store = X509_STORE_new();
        signers = sk_X509_new_null();
        // The issuer is the only certificate in the store and the only extra signer.
        // OCSP_TRUSTOTHER lets a signature by a certificate in signers stand without building a
        // chain for it.
        if (store && signers && X509_STORE_add_cert(store, issuer) == 1 && sk_X509_push(signers, issuer) > 0) {
            // The issuer vouches for itself, or for a responder certificate it issued for OCSP.
            X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
            int status = -1;
            int reason = -1;
            ASN1_GENERALIZEDTIME* revokedAt = nullptr;
            ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
            ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
            // OCSP_resp_find_status returns 1 only when the answer has an entry for this
            // certificate ID. An answer about other certificates gives nothing, and byOCSP then
            // tries the next responder.
            if (OCSP_basic_verify(basic, signers, store, OCSP_TRUSTOTHER) > 0 &&
                OCSP_resp_find_status(basic, id, &status, &reason, &revokedAt, &thisUpdate, &nextUpdate) == 1) {
                const double t = now();
                const auto from = secondsOf(thisUpdate);
                const auto until = secondsOf(nextUpdate);
                // The answer must already be issued and not yet past its next update, each with
                // the allowance. With now at 10000, a thisUpdate of 10250 passes (the limit is
                // 10300), and a nextUpdate of 9750 passes (the limit is 9700). An answer without a
                // next update always passes this test.
                if (from && *from <= t + kClockSkew && (!nextUpdate || (until && *until >= t - kClockSkew))) {
                    const Status said = status == V_OCSP_CERTSTATUS_GOOD      ? Status::good
                                        : status == V_OCSP_CERTSTATUS_REVOKED ? Status::revoked
                                                                               : Status::unknown;
                    found = KeptOCSP{said, until.value_or(0)};
                }
            }
        }
    }
    sk_X509_free(signers);
    X509_STORE_free(store);
    OCSP_BASICRESP_free(basic);
    OCSP_RESPONSE_free(response);
    return found;
}

Status byOCSP(X509* certificate, X509* issuer, bool network) {
    // The ID holds hashes of the issuer's name and key plus the serial number. Its DER is the
    // cache key, so the same certificate under the same issuer always finds the same entry.
    OCSP_CERTID* id = OCSP_cert_to_id(nullptr, certificate, issuer);
    if (!id) return Status::unknown;
    const std::string key = derOf(id, i2d_OCSP_CERTID);
    {
        Kept& k = kept();
        core::MutexLock lock(k.mutex);
        // A kept answer past its next update is erased and the responders are asked again. The
        // lock is released before any fetch, so other checks do not wait on the network.
        if (auto it = k.ocsp.find(key); it != k.ocsp.end()) {
            if (it->second.until >= now()) {
                OCSP_CERTID_free(id);
                return it->second.status;
            }
            k.ocsp.erase(it);
        }
    }
    Status status = Status::unknown;
    // With network access disabled there is no list, and sk_OPENSSL_STRING_num returns -1 for
    // null. The loop then does not run, so only a kept answer could have settled the check.
    STACK_OF(OPENSSL_STRING)* responders = network ? X509_get1_ocsp(certificate) : nullptr;
    for (int i = 0; i < sk_OPENSSL_STRING_num(responders); ++i) {
        // Each responder gets its own request, built from a copy of the ID, because adding an ID
        // hands it to the request, which frees it.
        OCSP_REQUEST* request = OCSP_REQUEST_new();
        OCSP_CERTID* asked = OCSP_CERTID_dup(id);
        std::string body;
        if (request && asked && OCSP_request_add0_id(request, asked)) {
            asked = nullptr; // the request owns it now
            body = derOf(request, i2d_OCSP_REQUEST);
        }
        OCSP_CERTID_free(asked);
        OCSP_REQUEST_free(request);
        // An empty body means the request could not be encoded, and then nothing is fetched.
        auto answer = body.empty() ? std::nullopt : fetch(sk_OPENSSL_STRING_value(responders, i), &body);
        auto read = answer ? readOCSP(*answer, id, issuer) : std::nullopt;
        // A responder that cannot be reached or gives an unusable answer is skipped. The first
        // verified answer ends the search, even one that says unknown.
        if (!read) continue; // the next responder
        status = read->status;
        // An answer without a next update (until 0) is used for this check only and is not kept.
        if (read->until > 0) {
            Kept& k = kept();
            core::MutexLock lock(k.mutex);
            k.ocsp[key] = *read;
        }
        break;
    }
    // X509_email_free is the OpenSSL function that frees a list of strings such as the one
    // X509_get1_ocsp returns; it accepts null.
    X509_email_free(responders);
    OCSP_CERTID_free(id);
    return status;
}

// ---- CRLs ----

std::vector<std::string> distributionPoints(X509* certificate) {
    std::vector<std::string> urls;
    // Without the extension this is null, so the count is -1, the loop does not run and pop_free
    // does nothing.
    auto* points = static_cast<STACK_OF(DIST_POINT)*>(X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr));
    for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points, i);
        if (!point->distpoint || point->distpoint->type != 0) continue; // only full names
        const GENERAL_NAMES* names = point->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
            if (name->type != GEN_URI) continue;
            const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
            // The URI is copied with its stated length, because ASN.1 strings need not end in a
            // zero byte.
            urls.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)), static_cast<std::size_t>(ASN1_STRING_length(uri)));
        }
    }
    sk_DIST_POINT_pop_free(points, DIST_POINT_free);
    return urls;
}

// Whether `crl` is the issuer's, signed by it and current.
bool holds(const X509_CRL* crl, X509* issuer) {
    // The CRL must name the issuer's subject as its issuer, carry a signature by the issuer's key,
    // and have a window that includes now within the allowance. A CRL with no next update never
    // holds, and byCRL relies on that when it reads the next update without checking it.
    const double t = now();
    const auto from = secondsOf(X509_CRL_get0_lastUpdate(crl));
    const auto until = secondsOf(X509_CRL_get0_nextUpdate(crl));
    return X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) == 0 &&
           X509_CRL_verify(const_cast<X509_CRL*>(crl), X509_get0_pubkey(issuer)) == 1 && from && *from <= t + kClockSkew && until &&
           *until >= t - kClockSkew;
}

// A CRL as served: DER, or PEM.
X509_CRL* parseCRL(const std::string& bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    // DER is tried first; if that fails, the same bytes are read again as PEM through a memory
    // buffer.
    if (X509_CRL* crl = d2i_X509_CRL(nullptr, &at, static_cast<long>(bytes.size()))) return crl;
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    X509_CRL* crl = bio ? PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return crl;
}

Status byCRL(X509* certificate, X509* issuer, bool network) {
    // Distribution points are tried in order, and the first one with a current list from this
    // issuer decides.
    for (const std::string& url : distributionPoints(certificate)) {
        std::shared_ptr<const KeptCRL> list;
        {
            Kept& k = kept();
            core::MutexLock lock(k.mutex);
            if (auto it = k.crls.find(url); it != k.crls.end()) {
                // A kept list stays usable until its next update plus the allowance, the same
                // limit holds applies. An older list is erased and fetched again if the network is
                // allowed.
                if (it->second->until >= now() - kClockSkew) list = it->second;
                else k.crls.erase(it);
            }
        }
        if (!list && network) {
            auto bytes = fetch(url, nullptr);
            X509_CRL* crl = bytes ? parseCRL(*bytes) : nullptr;
            // A list that fails to parse, belongs to another issuer, is badly signed or is out of
            // date is freed, and the next point is tried. A parse failure gives null, which
            // X509_CRL_free accepts.
            if (crl && holds(crl, issuer)) {
                // holds has just confirmed that a next update exists, so secondsOf returns a value
                // here.
                list = std::make_shared<const KeptCRL>(crl, *secondsOf(X509_CRL_get0_nextUpdate(crl)));
                Kept& k = kept();
                core::MutexLock lock(k.mutex);
                k.crls[url] = list;
            } else {
                X509_CRL_free(crl);
            }
        }
        // A kept list may be another issuer's that shares the URL, or have run out meanwhile.
        if (!list || !holds(list->crl, issuer)) continue;
        X509_REVOKED* entry = nullptr;
        // Only a result of 1, meaning the certificate is listed, counts as revoked; any other
        // result counts as good.
        return X509_CRL_get0_by_cert(list->crl, &entry, certificate) == 1 ? Status::revoked : Status::good;
    }
    // Reached when no point is named, none can be fetched, or none gave a valid list.
    return Status::unknown;
}

} // namespace

Status check(X509* certificate, X509* issuer, unsigned long flags) {
    bool useOCSP = (flags & TrustPolicy::kRevocationOCSPMethod) != 0;
    bool useCRL = (flags & TrustPolicy::kRevocationCRLMethod) != 0;
    // If neither method bit is set, both methods are used.
    if (!useOCSP && !useCRL) useOCSP = useCRL = true;
    const bool network = (flags & TrustPolicy::kRevocationNetworkAccessDisabled) == 0;
    const bool crlFirst = (flags & TrustPolicy::kRevocationPreferCRL) != 0;
    Status status = Status::unknown;
    for (int pass = 0; pass < 2 && status == Status::unknown; ++pass) {
        // With kRevocationPreferCRL, pass 0 uses CRLs and pass 1 uses OCSP; without it, OCSP comes
        // first. A pass whose method is not allowed does nothing. The second pass runs only while
        // the status is still unknown, so a good or revoked answer from the first method stands.
        const bool crlPass = (pass == 0) == crlFirst;
        if (crlPass && useCRL) status = byCRL(certificate, issuer, network);
        else if (!crlPass && useOCSP) status = byOCSP(certificate, issuer, network);
    }
    return status;
}

// Later checks fetch again. A CRL that a running check still holds stays alive through its
// shared_ptr.
void forgetAnswers() {
    Kept& k = kept();
    core::MutexLock lock(k.mutex);
    k.ocsp.clear();
    k.crls.clear();
}

} // namespace net::revocation
