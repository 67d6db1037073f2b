/*
 * Keeps Object's default log text and a process-wide table from class name to factory, guarded by
 * one mutex. Registering a name again replaces its factory; creation copies the factory out under
 * the lock and calls it after letting go.
 */
#include "platform/core/Object.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace core {

std::string Object::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + ">";
}

namespace {

struct Registry {
    std::mutex mutex;
    // std::less<> lets find() take a string_view without building a std::string.
    std::map<std::string, ClassRegistry::Factory, std::less<>> factories;
};

Registry& registry() {
    static Registry* r = new Registry; // never destroyed: classes may be created during exit
    return *r;
}

} // namespace

void ClassRegistry::registerClass(std::string_view name, Factory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.factories[std::string(name)] = std::move(factory);
}

bool ClassRegistry::exists(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.factories.find(name) != r.factories.end();
}

ClassRegistry::Factory ClassRegistry::factory(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.factories.find(name);
    return it == r.factories.end() ? Factory() : it->second;
}

std::shared_ptr<Object> ClassRegistry::create(std::string_view name) {
    // Calling the copy outside the lock lets a factory that registers or looks up classes run
    // without deadlocking on the mutex.
    Factory found = factory(name);
    return found ? found() : nullptr;
}

} // namespace core
