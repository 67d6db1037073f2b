#pragma once
// What a download does with its destination before moving the finished file there. A value; any
// thread.

#include "Libs/HTTPLayer/OptionSet.h"

#include <cstdint>

namespace http {

class DownloadOptions : public OptionSet<DownloadOptions, std::uint32_t> {
public:
    using OptionSet::OptionSet;

    // Create the destination's parent folder (with intermediate folders) before the move.
    static constexpr RawValue createParentDirectories = 1;
    // Remove a file already at the destination before the move. Without it, a download whose
    // destination is taken fails and leaves the file there as it was.
    static constexpr RawValue replaceExistingFile = 2;
};

} // namespace http
