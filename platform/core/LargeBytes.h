#pragma once
// Room for large buffers that are filled at once (an encoded body, a copy of one, the pixels of a
// picture being decoded).
//
// The network layer fixes the allocator's mmap threshold (see URLSessionEngine.cpp), so every buffer
// from 128 KiB up is a fresh mapping whose pages fault in one by one when first written, and on a
// virtual machine a fault can cost 10 µs or more: filling a new 8 MiB buffer took about 22 ms
// instead of 0.3 ms. Room reserved here faults in 2 MiB at a time where the system offers
// transparent huge pages on request (its "madvise" or "always" mode); elsewhere it is ordinary
// room. Either way the buffer is freed like any other, and a mapped one goes back to the system.

#include "platform/core/Value.h"

#include <cstddef>
#include <type_traits>
#include <vector>

namespace core {

namespace large_room {
// The bytes to reserve for `size` bytes of large room, and the huge-page advice over it.
std::size_t roundedUp(std::size_t size);
void adviseHugePages(const void* data, std::size_t size, std::size_t capacity);
inline constexpr std::size_t kFrom = 1024 * 1024;
} // namespace large_room

// Makes room for at least `count` elements in `items`, which keeps its content (bytes, or pixel
// words of a picture being decoded). From 1 MiB up the room is rounded up to whole 2 MiB pages
// and backed by huge pages: a buffer may then hold up to 2 MiB more than it uses, until it is
// freed.
template <class T> void reserveLarge(std::vector<T>& items, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && 24 % sizeof(T) == 0, "plain elements of 1, 2, 4 or 8 bytes");
    if (count <= items.capacity()) return;
    const std::size_t size = count * sizeof(T);
    if (size < large_room::kFrom) return items.reserve(count);
    items.reserve(large_room::roundedUp(size) / sizeof(T));
    large_room::adviseHugePages(items.data(), size, items.capacity() * sizeof(T));
}

// A copy of `bytes` in room reserved by reserveLarge(), with room for at least `spare` more.
Bytes copyLarge(const Bytes& bytes, std::size_t spare = 0);

} // namespace core
