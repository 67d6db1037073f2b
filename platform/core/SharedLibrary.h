#pragma once
// A shared library opened at run time, for a feature that the app can do without (HEIC pictures,
// web pages): when the library or one of its functions is missing, the feature is off and the log
// says why, instead of the program failing to start.
//
// A library once opened stays open for the process (its threads and types may outlive any caller).
// Use from one thread at a time; the usual pattern fills a table of function pointers once, inside
// a function-local static.

#include <string>
#include <string_view>

namespace core {

class SharedLibrary {
public:
    // Opens `fileName`. On failure logs "<what> could not be loaded: <reason>; <consequence>".
    SharedLibrary(const char* fileName, std::string_view what, std::string_view consequence);

    bool opened() const { return handle_ != nullptr; }
    // Sets `pointer` to the function `name` of the library. A missing one is logged as "<what> lacks
    // <name>; <consequence>", leaves `pointer` null and makes complete() false.
    template <typename Function>
    void resolve(Function*& pointer, const char* name) {
        pointer = reinterpret_cast<Function*>(symbol(name));
    }
    // Opened, and every function asked for was found.
    bool complete() const { return opened() && complete_; }

private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    std::string what_;
    std::string consequence_;
    bool complete_ = true;
};

}  // namespace core
