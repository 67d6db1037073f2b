#pragma once
// User names and passwords for protection spaces (host, port, protocol, realm).
//
// How long a credential is kept is its persistence: a session keeps a credential that worked
// for the session (forSession, until the session is invalidated) or for good (permanent); one
// with none is used for its request only. A storage made to keep credentials on disk (the
// shared one) writes its permanent credentials to the keychain and finds them again in a new
// process; any other keeps them in memory. A credential given to the storage directly with none
// is kept in memory for as long as the storage lives.
//
// Threads: any; one mutex guards both tables (the credentials of each space and the defaults).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/Mutex.h"

namespace net {

struct URLProtectionSpace {
    std::string host;
    int port = 0;
    std::string protocol;            // "http", "https"
    std::optional<std::string> realm;
    std::string authenticationMethod; // "default", "basic", "digest", "negotiate", "servertrust"
    std::optional<std::string> proxyType = std::nullopt; // a proxy's space: its scheme ("http", "https")

    bool isProxy() const { return proxyType.has_value(); }
    auto key() const { return std::tie(host, port, protocol, realm, proxyType); }
    bool operator<(const URLProtectionSpace& o) const { return key() < o.key(); }
};

enum class URLCredentialPersistence { none, forSession, permanent };

struct URLCredential {
    std::string user;
    std::string password;
    URLCredentialPersistence persistence = URLCredentialPersistence::none;
};

class URLCredentialStorage {
public:
    // The process's storage, which keeps permanent credentials on disk.
    static std::shared_ptr<URLCredentialStorage> shared();
    static std::shared_ptr<URLCredentialStorage> create(bool keepsPermanentOnDisk = false) {
        return std::make_shared<URLCredentialStorage>(keepsPermanentOnDisk);
    }
    explicit URLCredentialStorage(bool keepsPermanentOnDisk = false) : onDisk_(keepsPermanentOnDisk) {}

    std::vector<URLCredential> credentials(const URLProtectionSpace& space) const;
    std::optional<URLCredential> defaultCredential(const URLProtectionSpace& space) const;
    // Keeps the credential for the space (replacing one of the same user). `session` names the
    // session a forSession credential belongs to (0: none, kept while the storage lives).
    void setCredential(const URLCredential& credential, const URLProtectionSpace& space, bool asDefault = false,
                       std::uint64_t session = 0);
    // Forgets the forSession credentials of an invalidated session.
    void removeSessionCredentials(std::uint64_t session);

private:
    struct Entry {
        URLCredential credential;
        std::uint64_t session = 0;
    };
    void loadIfNeeded() const REQUIRES(mutex_);
    void savePermanent() const REQUIRES(mutex_);

    const bool onDisk_;
    mutable core::Mutex mutex_;
    mutable bool loaded_ GUARDED_BY(mutex_) = false;
    mutable std::map<URLProtectionSpace, std::vector<Entry>> credentials_ GUARDED_BY(mutex_);
    mutable std::map<URLProtectionSpace, Entry> defaults_ GUARDED_BY(mutex_);
};

} // namespace net
