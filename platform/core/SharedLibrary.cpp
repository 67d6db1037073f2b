/*
 * Opens the library with every symbol bound at once and kept local to it, logging a failed open or
 * a missing function in the caller's words; a missing function also clears complete_.
 */
#include "platform/core/SharedLibrary.h"

#include "platform/core/Log.h"

#include <dlfcn.h>

namespace core {

SharedLibrary::SharedLibrary(const char* fileName, std::string_view what, std::string_view consequence)
    : handle_(::dlopen(fileName, RTLD_NOW | RTLD_LOCAL)), what_(what), consequence_(consequence) {
    if (handle_) return;
    const char* why = ::dlerror();
    log(what_ + " could not be loaded: " + (why ? why : fileName) + "; " + consequence_);
}

void* SharedLibrary::symbol(const char* name) {
    void* found = handle_ ? ::dlsym(handle_, name) : nullptr;
    if (!found && handle_) {
        log(what_ + " lacks " + name + "; " + consequence_);
        complete_ = false;
    }
    return found;
}

}  // namespace core
