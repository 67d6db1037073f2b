#include "platform/core/UserDefaults.h"

#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace core {

namespace {

std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<UserDefaults>& standardSlot() {
    static auto* slot = new std::unique_ptr<UserDefaults>;
    return *slot;
}

std::atomic<int> mainThreadWrites{0};

// The process that made the standard defaults (and so owns its writer thread).
pid_t standardOwner = 0;

// A normal exit waits for the standard defaults' pending write, so nothing set before it is lost.
// The defaults object itself is never destroyed, so the writer may stay parked until the process
// ends. A forked child that exits normally has no writer thread: it leaves the file to its parent.
void synchronizeStandardAtExit() {
    std::lock_guard lock(standardMutex());
    if (auto& slot = standardSlot(); slot && standardOwner == ::getpid()) slot->synchronize();
}

// What the file's XML takes for a dictionary: an empty one is written whole, a non-empty one as
// its frame plus one part per entry, each written alike wherever it stands. Entry sizes are so
// added up without writing the whole file at every change.
std::size_t encodedLength(const Dictionary& values) {
    auto bytes = plist::write(Value(values), plist::Format::Xml);
    return bytes ? bytes->size() : 0;
}

std::size_t emptyFileLength() {
    static const std::size_t length = encodedLength(Dictionary());
    return length;
}

// The frame of a non-empty dictionary: two entries of one size less twice one of them.
std::size_t frameLength() {
    static const std::size_t length =
        2 * encodedLength(Dictionary{{"a", ""}}) - encodedLength(Dictionary{{"a", ""}, {"b", ""}});
    return length;
}

std::size_t entryLength(std::string_view key, const Value& value) {
    return encodedLength(Dictionary{{std::string(key), value}}) - frameLength();
}

} // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex());
    auto& slot = standardSlot();
    if (!slot) {
        static const bool registered = std::atexit(synchronizeStandardAtExit) == 0;
        (void)registered;
        standardOwner = ::getpid();
        slot = std::make_unique<UserDefaults>(paths::configHome() + "/preferences.plist");
    }
    return *slot;
}

void UserDefaults::resetStandardForTesting() {
    std::lock_guard lock(standardMutex());
    standardSlot().reset();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {}

UserDefaults::~UserDefaults() {
    {
        std::unique_lock lock(mutex_);
        waitForWriterLocked(lock);
        if (dirty_) { // the last write failed: one more try before the values are gone
            scheduleWriteLocked();
            waitForWriterLocked(lock);
        }
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
}

int UserDefaults::mainThreadWritesForTesting() { return mainThreadWrites.load(); }

void UserDefaults::loadLocked() {
    if (loaded_) return;
    loaded_ = true;
    // What writers killed mid-write left beside the file (files::removeStaleTemporaries).
    const auto slash = path_.rfind('/');
    if (slash != std::string::npos) {
        if (int n = files::removeStaleTemporaries(path_.substr(0, slash), path_.substr(slash + 1)))
            log("Settings: removed " + std::to_string(n) + " temporary files left by writes that did not end");
    }
    if (!files::exists(path_)) return;
    auto bytes = files::read(path_, 0, kMaxFileLength);
    std::string problem;
    if (!bytes) {
        if (bytes.error().code == EACCES || bytes.error().code == EPERM) {
            // Nothing is wrong with the file itself: keep it for the user to set right, and never
            // write over it in this run.
            inMemoryOnly_ = true;
            log("Settings file " + path_ + " cannot be read (" + bytes.error().description +
                "); it is left in place and settings are kept in memory only for this run");
            return;
        }
        problem = bytes.error().description;
    } else {
        auto parsed = plist::read(*bytes);
        if (!parsed) {
            problem = parsed.error().description;
        } else if (!parsed->value.isDictionary()) {
            problem = "the top level is not a dictionary";
        } else {
            values_ = parsed->value.asDictionary();
            return;
        }
    }
    auto moved = files::moveAside(path_);
    log("Settings file " + path_ + " could not be read (" + problem + "); " +
        (moved ? "kept as " + *moved : "it could not be moved aside: " + moved.error().description) +
        "; starting with empty settings");
}

void UserDefaults::scheduleWriteLocked() {
    if (inMemoryOnly_) return;
    writeRequested_ = true; // a write already pending takes this change along
    if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
    changed_.notify_all();
}

void UserDefaults::waitForWriterLocked(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !writeRequested_ && !writing_; });
}

void UserDefaults::writerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return writeRequested_ || stopping_; });
        if (!writeRequested_) return;
        writeRequested_ = false;
        writing_ = true;
        Dictionary snapshot = values_;
        lock.unlock();
        std::optional<std::string> problem = writeFile(snapshot);
        lock.lock();
        dirty_ = problem.has_value();
        if (problem) { // said once the store knows, so a set that follows the line retries it
            lock.unlock();
            log(*problem);
            lock.lock();
        }
        writing_ = false;
        changed_.notify_all();
    }
}

std::optional<std::string> UserDefaults::writeFile(const Dictionary& values) {
    if (::getpid() == ::gettid()) {
        ++mainThreadWrites;
        log("Settings written on the main thread");
    }
    auto bytes = plist::write(Value(values), plist::Format::Xml);
    if (!bytes) return "Settings could not be encoded: " + bytes.error().description;
    // Never a file the next launch would refuse to read (setObject keeps the values within it).
    if (bytes->size() > kMaxFileLength)
        return "Settings not saved: " + std::to_string(bytes->size()) + " bytes is past the " +
               std::to_string(kMaxFileLength) + " a settings file may have";
    auto written = files::writeAtomically(path_, *bytes, 0600);
    if (!written) return "Settings could not be saved: " + written.error().description;
    return std::nullopt;
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    if (const Value* v = values_.find(key)) return *v;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) {
    auto v = objectForKey(key);
    if (v && v->isString()) return v->asString();
    return std::nullopt;
}

bool UserDefaults::setObject(const Value& value, std::string_view key) {
    if (!plist::isValid(value)) {
        log("Attempt to set a non-property-list object " + std::string(key) + " in the settings");
        return false;
    }
    std::lock_guard lock(mutex_);
    loadLocked();
    if (const Value* stored = values_.find(key); stored && *stored == value) {
        // Nothing to write, unless an earlier write failed and the file is behind the values.
        if (dirty_) scheduleWriteLocked();
        return !inMemoryOnly_;
    }
    if (!encodedLength_) encodedLength_ = encodedLength(values_);
    const Value* stored = values_.find(key);
    const std::size_t rest = values_.empty() ? 0 : *encodedLength_ - frameLength() - (stored ? entryLength(key, *stored) : 0);
    const std::size_t length = frameLength() + rest + entryLength(key, value);
    if (length > kMaxFileLength) {
        if (!budgetLogged_) {
            budgetLogged_ = true;
            log("Setting " + std::string(key) + " is not stored: the settings file would have " + std::to_string(length) +
                " bytes, past the " + std::to_string(kMaxFileLength) + " it may have");
        }
        return false;
    }
    encodedLength_ = length;
    values_.set(std::string(key), value);
    scheduleWriteLocked();
    return !inMemoryOnly_;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    const Value* stored = values_.find(key);
    if (!stored) return;
    if (encodedLength_) *encodedLength_ -= entryLength(key, *stored);
    values_.erase(key);
    if (values_.empty()) encodedLength_ = emptyFileLength();
    scheduleWriteLocked();
}

bool UserDefaults::synchronize() {
    std::unique_lock lock(mutex_);
    loadLocked();
    if (inMemoryOnly_) return true; // nothing is written in this run, so nothing is pending
    waitForWriterLocked(lock);
    if (dirty_) { // the last write failed: try again, on the writer as always
        scheduleWriteLocked();
        waitForWriterLocked(lock);
    }
    return !dirty_;
}

Dictionary UserDefaults::dictionaryRepresentation() {
    std::lock_guard lock(mutex_);
    loadLocked();
    return values_;
}

} // namespace core
