#pragma once
// The chunks of PNG data, walked from after the signature without decoding anything.

#include <functional>
#include <string_view>

namespace gfx {

// Calls `visit(type, data)` for each chunk up to and including IEND (or the end of the data, when
// it ends between chunks without IEND), or until `visit` answers false. Answers false when a chunk
// declares more bytes than follow its header (or the data ends inside a header) before the walk
// stops; true otherwise.
bool walkPngChunks(std::string_view png, const std::function<bool(std::string_view type, std::string_view data)>& visit = {});

} // namespace gfx
