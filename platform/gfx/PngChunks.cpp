#include "platform/gfx/PngChunks.h"

#include <cstdint>

namespace gfx {

bool walkPngChunks(std::string_view png, const std::function<bool(std::string_view type, std::string_view data)>& visit) {
    std::size_t at = 8;  // the signature
    while (true) {
        // Data that ends between two chunks is whole as far as its chunks go, IEND or not.
        if (at == png.size()) return true;
        if (at > png.size() || png.size() - at < 8) return false;
        std::uint32_t length = 0;
        for (std::size_t i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(png[at + i]);
        const std::string_view type = png.substr(at + 4, 4);
        // The data and its 4-byte CRC must be there.
        if (static_cast<std::uint64_t>(length) + 4 > png.size() - at - 8) return false;
        if (visit && !visit(type, png.substr(at + 8, length))) return true;
        if (type == "IEND") return true;
        at += 12 + static_cast<std::size_t>(length);
    }
}

} // namespace gfx
