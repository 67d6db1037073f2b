/*
 * Evaluates a presented certificate chain with OpenSSL's verifier. evaluate builds a store from
 * the trust's own anchors, the default PEM bundle, or both. The bundle is read once per path and
 * shared under one mutex, together with the test override of that path. It adds the bundle's CRLs,
 * treats the presented certificates after the first as untrusted intermediates, and turns the
 * policies into verify flags, a purpose and an expected host. Under a revocation policy a missing
 * CRL does not fail verification: verifyCallback notes the depth, and checkOnline asks
 * revocation::check about those certificates once the chain is built. Certificates and public keys
 * each own one reference to their OpenSSL object.
 */
#include "platform/net/ServerTrust.h"

#include "platform/core/Digest.h"
#include "platform/net/Revocation.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include "platform/core/Mutex.h"

namespace net {

namespace {

// The certificates and CRLs of an anchors file, read once per file.
struct AnchorFile {
    // The path the file was read from, which loadAnchors compares to decide whether its cache
    // still applies.
    std::string path;
    std::vector<X509*> certificates;
    std::vector<X509_CRL*> crls;

    // Each entry carries one reference, taken in loadAnchors.
    ~AnchorFile() {
        for (X509* c : certificates) X509_free(c);
        for (X509_CRL* c : crls) X509_CRL_free(c);
    }
};

// Guards the cached anchor file and the test override path.
core::Mutex& anchorsMutex() {
    static core::Mutex mutex;
    return mutex;
}
std::optional<std::string>& testAnchorsFile() {
    static std::optional<std::string> path;
    return path;
}

// libcurl's compiled-in CA bundle, asked for once per process; if libcurl reports none, a fixed
// system path is used.
std::string curlDefaultBundle() {
    static const std::string path = [] {
        std::string found;
        curl_global_init(CURL_GLOBAL_DEFAULT);
        if (CURL* easy = curl_easy_init()) {
            char* info = nullptr;
            if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &info) == CURLE_OK && info) found = info;
            curl_easy_cleanup(easy);
        }
        return found.empty() ? std::string("/etc/ssl/certs/ca-certificates.crt") : found;
    }();
    return path;
}

std::shared_ptr<const AnchorFile> loadAnchors(const std::string& path) {
    // Only the most recently read file is cached. Asking for the same path returns it without
    // reading the file again, even if it changed; a different path replaces it. A missing or
    // unreadable file gives an empty object, which is cached too, and evaluation then has no
    // default anchors. The lock covers the read, so callers that arrive at the same time read a
    // file only once.
    static std::shared_ptr<const AnchorFile> cached;
    core::MutexLock lock(anchorsMutex());
    if (cached && cached->path == path) return cached;
    auto file = std::make_shared<AnchorFile>();
    file->path = path;
    if (BIO* bio = BIO_new_file(path.c_str(), "r")) {
        if (STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr)) {
            for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
                X509_INFO* info = sk_X509_INFO_value(infos, i);
                // References are taken before pop_free releases those held by the info entries, so
                // the certificates and CRLs survive it.
                if (info->x509 && X509_up_ref(info->x509)) file->certificates.push_back(info->x509);
                if (info->crl && X509_CRL_up_ref(info->crl)) file->crls.push_back(info->crl);
            }
            sk_X509_INFO_pop_free(infos, X509_INFO_free);
        }
        BIO_free(bio);
    }
    cached = file;
    return cached;
}

bool isIPAddress(const std::string& host) {
    // Sixteen bytes hold an IPv6 address, and an IPv4 address needs only four.
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Revocation without an answer for a certificate passes unless the policy asks for a positive one.
// Certificates the bundle's CRLs do not cover are noted by depth and asked about online once the
// chain is built (see checkOnline).
struct VerifyContext {
    bool requirePositiveResponse = false;
    bool revocation = false;
    unsigned long revocationFlags = 0;
    std::vector<int> unanswered; // depths in the chain
};

int verifyCallback(int ok, X509_STORE_CTX* ctx) {
    // OpenSSL calls this for each check; a passing result (ok nonzero) is returned unchanged.
    if (ok) return ok;
    auto* context = static_cast<VerifyContext*>(X509_STORE_CTX_get_app_data(ctx));
    // A missing CRL is forgiven only under a revocation policy: its depth is recorded, the error
    // is cleared and verification goes on. Every other error still fails.
    if (context && context->revocation && X509_STORE_CTX_get_error(ctx) == X509_V_ERR_UNABLE_TO_GET_CRL) {
        context->unanswered.push_back(X509_STORE_CTX_get_error_depth(ctx));
        X509_STORE_CTX_set_error(ctx, X509_V_OK);
        return 1;
    }
    return ok;
}

// The online answers for the certificates of a built chain (leaf first) that the bundle's CRLs
// left unanswered: X509_V_OK, or the reason the chain fails. An anchor above the leaf is not
// asked about (nothing vouches for it but itself); a leaf that is its own anchor needs an answer
// as any other leaf.
int checkOnline(const VerifyContext& context, const CertificateList& chain) {
    // Take a chain of leaf, intermediate and root (size 3) with unanswered {0, 2}. Depth 0 is
    // checked with chain[1] as issuer, and depth 2 is the top, so it is skipped. A lone
    // self-anchored leaf (size 1) has no issuer, so its status stays unknown and fails only when a
    // positive response is required. The first failing depth decides the result.
    for (int depth : context.unanswered) {
        const auto at = static_cast<std::size_t>(depth);
        revocation::Status status = revocation::Status::unknown;
        if (at + 1 < chain.size()) status = revocation::check(chain[at]->get(), chain[at + 1]->get(), context.revocationFlags);
        else if (chain.size() > 1) continue;
        if (status == revocation::Status::revoked) return X509_V_ERR_CERT_REVOKED;
        if (status == revocation::Status::unknown && context.requirePositiveResponse) return X509_V_ERR_UNABLE_TO_GET_CRL;
    }
    return X509_V_OK;
}

} // namespace

// ---- keys and certificates ----

PublicKey::~PublicKey() { EVP_PKEY_free(key_); }

// EVP_PKEY_eq returns 1 only for equal keys; keys of different types give a negative value, which
// counts as unequal.
bool PublicKey::operator==(const PublicKey& other) const { return EVP_PKEY_eq(key_, other.key_) == 1; }

// Takes over the caller's reference, which the destructor frees, and caches the DER; if encoding
// fails, the DER stays empty.
Certificate::Certificate(X509* certificate) : x509_(certificate) {
    unsigned char* out = nullptr;
    int length = i2d_X509(x509_, &out);
    if (length > 0) der_.assign(out, out + length);
    OPENSSL_free(out);
}

Certificate::~Certificate() { X509_free(x509_); }

std::shared_ptr<const Certificate> Certificate::fromDER(const core::Bytes& der) {
    const unsigned char* at = der.data();
    X509* x509 = d2i_X509(nullptr, &at, static_cast<long>(der.size()));
    if (!x509) return nullptr;
    // Two concatenated certificates are one example: the first parses and at stops where the
    // second begins, so the whole input is refused.
    if (at != der.data() + der.size()) { // trailing bytes: not one certificate
        X509_free(x509);
        return nullptr;
    }
    return std::make_shared<const Certificate>(x509);
}

std::shared_ptr<const PublicKey> Certificate::publicKey() const {
    // X509_get_pubkey returns a new reference, which the PublicKey then owns and frees.
    EVP_PKEY* key = X509_get_pubkey(x509_);
    return key ? std::make_shared<const PublicKey>(key) : nullptr;
}

// ---- the trust ----

ServerTrust::ServerTrust(CertificateList chain, std::vector<TrustPolicy> policies)
    : presented_(std::move(chain)), policies_(std::move(policies)) {}

std::shared_ptr<ServerTrust> ServerTrust::create(CertificateList chain, std::vector<TrustPolicy> policies) {
    // publicKey and evaluate read presented_.front() and rely on this refusal of an empty chain or
    // a null entry.
    if (chain.empty()) return nullptr;
    for (const auto& c : chain) {
        if (!c) return nullptr;
    }
    return std::make_shared<ServerTrust>(std::move(chain), std::move(policies));
}

void ServerTrust::setPolicies(std::vector<TrustPolicy> policies) { policies_ = std::move(policies); }

void ServerTrust::setAnchorCertificates(CertificateList anchors) {
    // Setting anchors also limits evaluation to them. To use the default bundle as well,
    // setAnchorCertificatesOnly(false) must come after this call.
    anchors_ = std::move(anchors);
    anchorsOnly_ = true;
}

void ServerTrust::setAnchorCertificatesOnly(bool only) { anchorsOnly_ = only; }

std::shared_ptr<const Certificate> ServerTrust::certificateAtIndex(std::size_t index) const {
    const auto& c = chain();
    // An index out of range gives null instead of throwing.
    return index < c.size() ? c[index] : nullptr;
}

std::shared_ptr<const PublicKey> ServerTrust::publicKey() const { return presented_.front()->publicKey(); }

std::string ServerTrust::chainDigest(const std::vector<const core::Bytes*>& ders) {
    std::string all;
    for (const core::Bytes* der : ders) {
        // Each DER is prefixed with its length as four big-endian bytes; 300, for example, is
        // written as 0, 0, 1, 44. This keeps different splits of the same bytes apart: ["ab", "c"]
        // and ["a", "bc"] concatenate alike but get the prefixes 0,0,0,2 and 0,0,0,1.
        const auto n = static_cast<std::uint32_t>(der->size());
        const char length[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
        all.append(length, 4);
        all.append(reinterpret_cast<const char*>(der->data()), der->size());
    }
    return core::sha256Hex(all);
}

std::string ServerTrust::presentedChainDigest() const {
    std::vector<const core::Bytes*> ders;
    for (const auto& c : presented_) ders.push_back(&c->der());
    return chainDigest(ders);
}

std::string ServerTrust::defaultAnchorsFile() {
    {
        core::MutexLock lock(anchorsMutex());
        // The test override wins. The lock is released before curlDefaultBundle, whose one-time
        // initialization does not need it.
        if (testAnchorsFile()) return *testAnchorsFile();
    }
    return curlDefaultBundle();
}

void ServerTrust::setDefaultAnchorsFileForTesting(std::optional<std::string> path) {
    core::MutexLock lock(anchorsMutex());
    testAnchorsFile() = std::move(path);
}

bool ServerTrust::defaultAnchorsReplaced() {
    core::MutexLock lock(anchorsMutex());
    return testAnchorsFile().has_value();
}

bool ServerTrust::expectHost(X509_VERIFY_PARAM* param, const std::string& host) {
    // An IP literal is matched against the certificate's IP addresses and anything else against
    // its names. A false return makes evaluate fail with status -1.
    if (isIPAddress(host)) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    return X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

ServerTrust::Evaluation ServerTrust::evaluate() {
    Evaluation evaluation;
    // The chain is cleared first, so a failed evaluation never leaves the chain of an earlier one.
    built_.clear();
    const auto defaults = loadAnchors(defaultAnchorsFile());
    X509_STORE* store = X509_STORE_new();
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    // If allocation fails, the status is -1 and no result is set.
    if (!store || !untrusted || !ctx) {
        evaluation.status = -1;
        X509_STORE_CTX_free(ctx);
        sk_X509_free(untrusted);
        X509_STORE_free(store);
        return evaluation;
    }
    if (anchors_) {
        for (const auto& anchor : *anchors_) {
            if (anchor) X509_STORE_add_cert(store, anchor->get());
        }
    }
    // Default anchors are used when no own anchors were set, or when they were set and
    // anchorsOnly_ was turned off afterwards.
    if (!anchors_ || !anchorsOnly_) {
        for (X509* anchor : defaults->certificates) X509_STORE_add_cert(store, anchor);
    }
    // The bundle's CRLs are always added, but OpenSSL consults them only when the CRL flags below
    // are set.
    for (X509_CRL* crl : defaults->crls) X509_STORE_add_crl(store, crl);
    // Index 0 is the leaf being verified; the rest may serve as intermediates but are not trusted
    // as anchors.
    for (std::size_t i = 1; i < presented_.size(); ++i) sk_X509_push(untrusted, presented_[i]->get());

    VerifyContext context;
    bool ok = X509_STORE_CTX_init(ctx, store, presented_.front()->get(), untrusted) == 1;
    if (ok) {
        X509_STORE_CTX_set_app_data(ctx, &context);
        X509_STORE_CTX_set_verify_cb(ctx, verifyCallback);
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        // A pinned certificate or an intermediate can be an anchor of its own.
        unsigned long flags = X509_V_FLAG_PARTIAL_CHAIN;
        // Policies are applied in order, so a later revocation policy replaces the settings of an
        // earlier one. A host that cannot be set turns ok false.
        for (const auto& policy : policies_) {
            switch (policy.kind) {
            case TrustPolicy::Kind::sslServer:
                X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
                if (policy.host) ok = ok && expectHost(param, *policy.host);
                break;
            case TrustPolicy::Kind::revocation:
                // CRL_CHECK_ALL checks every certificate of the chain, not only the leaf, and each
                // missing CRL reaches verifyCallback.
                flags |= X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
                context.requirePositiveResponse = (policy.revocationFlags & TrustPolicy::kRevocationRequirePositiveResponse) != 0;
                context.revocation = true;
                context.revocationFlags = policy.revocationFlags;
                break;
            case TrustPolicy::Kind::basicX509: break;
            }
        }
        X509_VERIFY_PARAM_set_flags(param, flags);
    }
    if (!ok) {
        evaluation.status = -1;
    } else if (X509_verify_cert(ctx) == 1) {
        evaluation.result = Result::unspecified;
        // get1_chain returns a stack holding its own references. Each certificate gets one more
        // reference for its Certificate before the stack and its references are freed.
        if (STACK_OF(X509)* chain = X509_STORE_CTX_get1_chain(ctx)) {
            for (int i = 0; i < sk_X509_num(chain); ++i) {
                X509* c = sk_X509_value(chain, i);
                if (X509_up_ref(c)) built_.push_back(std::make_shared<const Certificate>(c));
            }
            sk_X509_pop_free(chain, X509_free);
        }
        // Even when OpenSSL has accepted the chain, an online revoked answer or a missing required
        // answer turns the result into a failure and drops the built chain.
        if (const int revoked = checkOnline(context, built_); revoked != X509_V_OK) {
            evaluation.result = Result::recoverableTrustFailure;
            evaluation.verifyError = revoked;
            built_.clear();
        }
    } else {
        evaluation.result = Result::recoverableTrustFailure;
        // The error of the check that stopped verification.
        evaluation.verifyError = X509_STORE_CTX_get_error(ctx);
    }
    // Freeing the store drops its references to the anchors and CRLs. The untrusted stack is freed
    // without its certificates, which presented_ still owns.
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    // A failed check leaves its reasons in this thread's error queue, where nothing reads them and
    // a later OpenSSL call on the thread (a queue's worker) would take them for its own.
    ERR_clear_error();
    return evaluation;
}

} // namespace net
