// Working storage that is obtained without throwing and freed on every return.
#ifndef QUARNEL_STORAGE_H
#define QUARNEL_STORAGE_H

#include <climits>
#include <cstdint>
#include <memory>
#include <new>

namespace quarnel {

// Null when the count is negative, does not fit a 32-bit int, or the storage
// cannot be obtained. Sizes are formed in 64 bits by the callers, so a count
// past INT_MAX arrives here intact and is refused.
template <typename T>
std::unique_ptr<T[]> allocate_array(std::int64_t count) {
    if (count < 0 || count > INT_MAX) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[count > 0 ? count : 1]);
}

}  // namespace quarnel

#endif
