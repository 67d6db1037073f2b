/*
 * Keeps credentials per protection space in two maps guarded by one mutex: each space's list of
 * entries, and its default entry. A storage made with keepsPermanentOnDisk also mirrors its
 * permanent credentials into a single keychain item, held as a binary property list. credentials,
 * defaultCredential and setCredential each call loadIfNeeded first, which fills the maps from that
 * item once. setCredential rewrites the whole item through savePermanent whenever a permanent
 * credential is added or replaced. removeSessionCredentials changes memory only, dropping the
 * entries tagged with a session number.
 */
#include "platform/net/URLCredentialStorage.h"

#include "platform/core/Keychain.h"
#include "platform/core/Log.h"
#include "platform/core/PropertyList.h"

#include <algorithm>

namespace net {

namespace {

// Every permanent credential lives in one keychain item: a property list of records.
core::Dictionary keychainItem() {
    // The same three attributes both find the item and, with the data added, create it, so
    // loadIfNeeded and savePermanent always address one item.
    return core::Dictionary{{core::keychain::kClass, core::keychain::kClassGenericPassword},
                            {core::keychain::kAttrService, "quillora.url-credentials"},
                            {core::keychain::kAttrAccount, "permanent"}};
}

// Writes one record per credential. Realm and proxyType are written only when present, so
// loadIfNeeded reads their absence back as nullopt.
core::Value record(const URLProtectionSpace& space, const URLCredential& credential, bool isDefault) {
    core::Dictionary fields{{"host", space.host},
                            {"port", space.port},
                            {"protocol", space.protocol},
                            {"method", space.authenticationMethod},
                            {"user", credential.user},
                            {"password", credential.password},
                            {"default", isDefault}};
    if (space.realm) fields.set("realm", *space.realm);
    if (space.proxyType) fields.set("proxyType", *space.proxyType);
    return core::Value(std::move(fields));
}

} // namespace

std::shared_ptr<URLCredentialStorage> URLCredentialStorage::shared() {
    // The shared_ptr is allocated on the heap and never deleted, so the shared storage is not
    // destroyed during static destruction at exit.
    static auto* storage = new std::shared_ptr<URLCredentialStorage>(create(/*keepsPermanentOnDisk=*/true));
    return *storage;
}

// Reads the permanent credentials kept by earlier processes, once, on first use.
void URLCredentialStorage::loadIfNeeded() const {
    if (loaded_ || !onDisk_) return;
    // loaded_ is set before the read, so a missing item or an unreadable list is never tried again
    // by later calls.
    loaded_ = true;
    core::Dictionary query = keychainItem();
    query.set(core::keychain::kReturnData, true);
    core::Bytes bytes;
    // Any status other than kSuccess, including the case where no item exists yet, leaves the maps
    // empty and logs nothing.
    if (core::keychain::copyMatching(query, &bytes) != core::keychain::kSuccess) return;
    auto parsed = core::plist::read(bytes);
    const core::Array* records = parsed ? parsed->value.array() : nullptr;
    if (!records) {
        core::log("Stored credentials could not be read; they are ignored");
        return;
    }
    for (const core::Value& r : *records) {
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const core::Value* v = r.find(key);
            return v && v->isString() ? std::optional(v->asString()) : std::nullopt;
        };
        const core::Value* port = r.find("port");
        const core::Value* isDefault = r.find("default");
        auto host = text("host"), protocol = text("protocol"), method = text("method"), user = text("user"),
             password = text("password");
        // A record that lacks any required string or an integer port is skipped without a log;
        // realm and proxyType stay optional.
        if (!host || !protocol || !method || !user || !password || !port || !port->isInteger()) continue;
        URLProtectionSpace space{*host, static_cast<int>(port->asInt()), *protocol, text("realm"), *method, text("proxyType")};
        // Loaded entries belong to no session (0) and are marked permanent, since only permanent
        // credentials are ever written.
        Entry entry{URLCredential{*user, *password, URLCredentialPersistence::permanent}, 0};
        credentials_[space].push_back(entry);
        // A record flagged default also becomes its space's default; when several records are
        // flagged, the last one read wins.
        if (isDefault && isDefault->isBool() && isDefault->asBool()) defaults_[space] = entry;
    }
}

// Writes every permanent credential (the whole item, replacing the one before).
void URLCredentialStorage::savePermanent() const {
    core::Array records;
    for (const auto& [space, list] : credentials_) {
        for (const auto& entry : list) {
            // Only permanent entries are written; forSession entries and entries with no
            // persistence stay in memory.
            if (entry.credential.persistence != URLCredentialPersistence::permanent) continue;
            auto d = defaults_.find(space);
            // Flags a record as default only when the default's user matches and the default
            // itself is permanent, so a forSession default with the same user is not saved as the
            // default.
            const bool isDefault = d != defaults_.end() && d->second.credential.user == entry.credential.user &&
                                   d->second.credential.persistence == URLCredentialPersistence::permanent;
            records.push_back(record(space, entry.credential, isDefault));
        }
    }
    auto bytes = core::plist::write(core::Value(std::move(records)), core::plist::Format::Binary);
    // When serialization fails, the item already in the keychain stays as it was.
    if (!bytes) return;
    core::Dictionary item = keychainItem();
    // Tries to update first; only kItemNotFound leads to adding a new item, and any other failure
    // is dropped.
    if (core::keychain::update(item, core::Dictionary{{core::keychain::kValueData, *bytes}}) == core::keychain::kItemNotFound) {
        item.set(core::keychain::kValueData, *bytes);
        (void)core::keychain::add(item);
    }
}

std::vector<URLCredential> URLCredentialStorage::credentials(const URLProtectionSpace& space) const {
    core::MutexLock lock(mutex_);
    loadIfNeeded();
    std::vector<URLCredential> out;
    if (auto it = credentials_.find(space); it != credentials_.end()) {
        for (const auto& entry : it->second) out.push_back(entry.credential);
    }
    return out;
}

std::optional<URLCredential> URLCredentialStorage::defaultCredential(const URLProtectionSpace& space) const {
    core::MutexLock lock(mutex_);
    loadIfNeeded();
    auto it = defaults_.find(space);
    if (it == defaults_.end()) return std::nullopt;
    return it->second.credential;
}

void URLCredentialStorage::setCredential(const URLCredential& credential, const URLProtectionSpace& space, bool asDefault,
                                         std::uint64_t session) {
    core::MutexLock lock(mutex_);
    loadIfNeeded();
    // Only forSession credentials carry the session number; others get 0, which
    // removeSessionCredentials never matches.
    const Entry entry{credential, credential.persistence == URLCredentialPersistence::forSession ? session : 0};
    const auto same = [&](const Entry& e) {
        return e.credential.user == credential.user && e.credential.password == credential.password &&
               e.credential.persistence == credential.persistence && e.session == entry.session;
    };
    auto& list = credentials_[space];
    // Kept already, as asked (a stored credential that answered again): nothing to write.
    if (std::any_of(list.begin(), list.end(), same)) {
        auto d = defaults_.find(space);
        // Returns early only when no default is asked for or the current default is already this
        // same entry; otherwise the list is rewritten and the default is set.
        if (!asDefault || (d != defaults_.end() && same(d->second))) return;
    }
    bool replaced = false;
    bool wasPermanent = false;
    // Overwrites every entry with the same user, whatever its password or persistence.
    // wasPermanent records that a permanent entry was replaced, so the keychain is rewritten even
    // when the new credential is forSession, which drops the old one from disk.
    for (auto& e : list) {
        if (e.credential.user == credential.user) {
            wasPermanent = wasPermanent || e.credential.persistence == URLCredentialPersistence::permanent;
            e = entry;
            replaced = true;
        }
    }
    if (!replaced) list.push_back(entry);
    if (asDefault) defaults_[space] = entry;
    if (onDisk_ && (wasPermanent || credential.persistence == URLCredentialPersistence::permanent)) savePermanent();
}

void URLCredentialStorage::removeSessionCredentials(std::uint64_t session) {
    // 0 tags credentials that belong to no session, so returning here keeps them from ever being
    // removed.
    if (session == 0) return;
    core::MutexLock lock(mutex_);
    for (auto it = credentials_.begin(); it != credentials_.end();) {
        std::erase_if(it->second, [&](const Entry& e) { return e.session == session; });
        // A space left with no entries is erased from the map.
        it = it->second.empty() ? credentials_.erase(it) : std::next(it);
    }
    // Defaults are removed by their own session tag, separately from the lists.
    std::erase_if(defaults_, [&](const auto& d) { return d.second.session == session; });
}

} // namespace net
