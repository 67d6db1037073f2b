/*
 * Builds throwaway P-256 certificates in process with OpenSSL. makeCertificate is the one builder.
 * pem and der serialize its results, and identity turns a certificate and key into a TestIdentity,
 * freeing both. TestCertificates makes one authority, leaves it signs, a self-signed leaf and a
 * CRL revoking one leaf. RevocationAuthority keeps its own key and certificate to issue leaves
 * naming OCSP and CRL URLs and to sign answers on demand. InstalledTestCertificates writes the
 * authority and CRL bundle into a new temporary folder and makes ServerTrust read its default
 * anchors from it until destruction.
 */
#include "platform/net/testing/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/net/ServerTrust.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <stdexcept>

namespace net::testkit {

namespace {

// The caller owns the key and must free it, either through identity or, for RevocationAuthority,
// its destructor.
EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("cannot make a test key");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    // The issuer is set in the context so "keyid:always" can copy the issuer's subject key
    // identifier. X509_add_ext stores its own copy, which is why the local extension is freed.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension) throw std::runtime_error("bad test certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key`, signed by `issuerKey` as `issuer` (itself when none), with any further
// extensions `more` adds before it is signed.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, long serial, long notBeforeDays, long notAfterDays,
                      const char* subjectAltName, bool authority, X509* issuer, EVP_PKEY* issuerKey,
                      const std::function<void(X509* certificate, X509* signer)>& more = nullptr) {
    X509* certificate = X509_new();
    // Version 2 is X.509 v3 (zero based), which extensions need. Days become seconds from now, so
    // from -30 to -1 gives a certificate that ended a day ago.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), notBeforeDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate), notAfterDays * 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quillora tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer the certificate names itself as issuer and is signed with its own key, making
    // it self-signed.
    X509* signer = issuer ? issuer : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    addExtension(certificate, signer, NID_subject_key_identifier, "hash");
    if (issuer) addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
    if (authority) {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
        addExtension(certificate, signer, NID_subject_alt_name, subjectAltName);
    }
    // This runs before signing, so the extra extensions are covered by the signature.
    if (more) more(certificate, signer);
    X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256());
    return certificate;
}

std::string pem(X509* certificate) {
    // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into the string
    // before BIO_free.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

core::Bytes der(X509* certificate) {
    // With a null output pointer, i2d_X509 allocates the n-byte buffer itself, and it is released
    // with OPENSSL_free.
    unsigned char* out = nullptr;
    int n = i2d_X509(certificate, &out);
    core::Bytes bytes(out, out + n);
    OPENSSL_free(out);
    return bytes;
}

// A CRL of `issuer` listing `serials`, from an hour ago for `validDays`.
X509_CRL* makeCRL(X509* issuer, EVP_PKEY* issuerKey, const std::vector<long>& serials, long validDays) {
    X509_CRL* crl = X509_CRL_new();
    // Version 1 means a v2 CRL. lastUpdate is an hour back so that a verifier's clock running
    // slightly behind still accepts it.
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer));
    ASN1_TIME* now = X509_gmtime_adj(nullptr, -3600);
    ASN1_TIME* next = X509_gmtime_adj(nullptr, validDays * 86400);
    X509_CRL_set1_lastUpdate(crl, now);
    X509_CRL_set1_nextUpdate(crl, next);
    for (long number : serials) {
        X509_REVOKED* entry = X509_REVOKED_new();
        ASN1_INTEGER* serial = ASN1_INTEGER_new();
        ASN1_INTEGER_set(serial, number);
        // The entry takes a copy of the serial, so the local one is freed below. add0 hands the
        // entry itself to the CRL.
        X509_REVOKED_set_serialNumber(entry, serial);
        X509_REVOKED_set_revocationDate(entry, now);
        X509_CRL_add0_revoked(crl, entry);
        ASN1_INTEGER_free(serial);
    }
    ASN1_TIME_free(now);
    ASN1_TIME_free(next);
    // This orders the entries by serial before the signature is computed over them.
    X509_CRL_sort(crl);
    X509_CRL_sign(crl, issuerKey, EVP_sha256());
    return crl;
}

TestIdentity identity(X509* certificate, EVP_PKEY* key, X509* issuer) {
    // The chain PEM is the certificate followed by its issuer's. The issuer is not freed: the
    // caller still needs it.
    TestIdentity id{pem(certificate) + (issuer ? pem(issuer) : std::string()), pem(key), der(certificate)};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return id;
}

} // namespace

TestCertificates::TestCertificates() {
    EVP_PKEY* caKey = newKey();
    // The authority has serial 1, starts a day ago and lasts 30 days. The leaves take serials 2 to
    // 6.
    X509* ca = makeCertificate(caKey, "Quillora test authority", 1, -1, 30, nullptr, true, nullptr, nullptr);

    // Captures ca and caKey by reference. Both must outlive every leaf, so the authority is turned
    // into an identity last.
    auto leaf = [&](const char* name, long serial, long from, long to, const char* altName) {
        EVP_PKEY* key = newKey();
        X509* certificate = makeCertificate(key, name, serial, from, to, altName, false, ca, caKey);
        return identity(certificate, key, ca);
    };
    localhost = leaf("127.0.0.1", 2, -1, 30, "IP:127.0.0.1");
    otherHost = leaf("other.test", 3, -1, 30, "DNS:other.test");
    expired = leaf("127.0.0.1", 4, -30, -1, "IP:127.0.0.1");
    revoked = leaf("127.0.0.1", 5, -1, 30, "IP:127.0.0.1");
    {
        EVP_PKEY* key = newKey();
        X509* certificate = makeCertificate(key, "127.0.0.1", 6, -1, 30, "IP:127.0.0.1", false, nullptr, nullptr);
        selfSigned = identity(certificate, key, nullptr);
    }

    // The authority's CRL lists the revoked leaf (serial 5).
    X509_CRL* crl = makeCRL(ca, caKey, {5}, 30);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_CRL(bio, crl);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    crlPEM.assign(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    X509_CRL_free(crl);

    authority = identity(ca, caKey, nullptr);
}

RevocationAuthority::RevocationAuthority() : key_(newKey()) {
    certificate_ = makeCertificate(key_, "Quillora revocation authority", 1, -1, 30, nullptr, true, nullptr, nullptr);
    // Built without identity because identity would free the key and certificate this object still
    // signs with.
    authority = TestIdentity{pem(certificate_), pem(key_), der(certificate_)};
}

RevocationAuthority::~RevocationAuthority() {
    X509_free(certificate_);
    EVP_PKEY_free(key_);
}

TestIdentity RevocationAuthority::issue(long serial, const std::string& ocspURL, const std::string& crlURL) const {
    EVP_PKEY* key = newKey();
    // An empty URL leaves out its extension. The temporary URL strings live until addExtension
    // returns.
    X509* certificate = makeCertificate(key, "127.0.0.1", serial, -1, 30, "IP:127.0.0.1", false, certificate_, key_,
                                        [&](X509* made, X509* signer) {
                                            if (!ocspURL.empty()) addExtension(made, signer, NID_info_access, ("OCSP;URI:" + ocspURL).c_str());
                                            if (!crlURL.empty()) addExtension(made, signer, NID_crl_distribution_points, ("URI:" + crlURL).c_str());
                                        });
    return identity(certificate, key, certificate_);
}

std::string RevocationAuthority::ocspResponse(const std::string& request, const std::function<Answer(long)>& answer,
                                              long validSeconds) const {
    const auto* at = reinterpret_cast<const unsigned char*>(request.data());
    // A request that fails to parse leaves `asked` null. The loop is then skipped and a signed,
    // successful response with no statuses comes back.
    OCSP_REQUEST* asked = d2i_OCSP_REQUEST(nullptr, &at, static_cast<long>(request.size()));
    OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
    ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
    ASN1_TIME* next = X509_gmtime_adj(nullptr, validSeconds);
    for (int i = 0; asked && i < OCSP_request_onereq_count(asked); ++i) {
        OCSP_CERTID* id = OCSP_onereq_get0_id(OCSP_request_onereq_get0(asked, i));
        ASN1_INTEGER* serial = nullptr;
        OCSP_id_get0_info(nullptr, nullptr, nullptr, &serial, id);
        // Each certificate ID's serial decides its status. Only a revoked status gets a reason and
        // a revocation time, both "now". thisUpdate is now and nextUpdate is now plus
        // validSeconds, for example 3600.
        const Answer said = answer(ASN1_INTEGER_get(serial));
        const int status = said == Answer::good ? V_OCSP_CERTSTATUS_GOOD : said == Answer::revoked ? V_OCSP_CERTSTATUS_REVOKED
                                                                                                     : V_OCSP_CERTSTATUS_UNKNOWN;
        OCSP_basic_add1_status(basic, id, status, said == Answer::revoked ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : -1,
                               said == Answer::revoked ? now : nullptr, now, next);
    }
    // The authority signs its own answers, acting as the responder for the leaves it issued.
    OCSP_basic_sign(basic, certificate_, key_, EVP_sha256(), nullptr, 0);
    OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
    unsigned char* out = nullptr;
    const int n = i2d_OCSP_RESPONSE(response, &out);
    // A negative length from i2d becomes an empty string.
    std::string bytes(reinterpret_cast<const char*>(out), static_cast<std::size_t>(std::max(n, 0)));
    OPENSSL_free(out);
    OCSP_RESPONSE_free(response);
    ASN1_TIME_free(next);
    ASN1_TIME_free(now);
    OCSP_BASICRESP_free(basic);
    OCSP_REQUEST_free(asked);
    return bytes;
}

std::string RevocationAuthority::crl(const std::vector<long>& revokedSerials) const {
    // The CRL is valid for one day, from an hour ago.
    X509_CRL* list = makeCRL(certificate_, key_, revokedSerials, 1);
    unsigned char* out = nullptr;
    const int n = i2d_X509_CRL(list, &out);
    std::string bytes(reinterpret_cast<const char*>(out), static_cast<std::size_t>(std::max(n, 0)));
    OPENSSL_free(out);
    X509_CRL_free(list);
    return bytes;
}

void TestCertificates::writeBundle(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // authority.certificatePEM holds only the authority, since it has no issuer, so the file holds
    // one certificate followed by the CRL.
    out << authority.certificatePEM << crlPEM;
}

InstalledTestCertificates::InstalledTestCertificates() {
    // mkdtemp replaces the trailing XXXXXX in the writable buffer and creates the folder with
    // owner-only permissions.
    const auto base = std::filesystem::temp_directory_path() / "quillora-certificates-XXXXXX";
    std::string pattern = base.string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for test certificates");
    folder_ = pattern;
    writeBundle(folder_ + "/anchors.pem");
    // The anchors are switched only after the bundle file exists.
    ServerTrust::setDefaultAnchorsFileForTesting(folder_ + "/anchors.pem");
}

InstalledTestCertificates::~InstalledTestCertificates() {
    // The default anchors are restored before the folder goes. The error_code overload keeps the
    // destructor from throwing.
    ServerTrust::setDefaultAnchorsFileForTesting(std::nullopt);
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
}

} // namespace net::testkit
