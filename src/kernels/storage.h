// Working storage that is obtained without throwing and freed on every return.
#ifndef QUARNEL_STORAGE_H
#define QUARNEL_STORAGE_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace quarnel {

// Uninitialised storage of `bytes` bytes, or null when it cannot be obtained.
// Blocks of 2 MiB or more start on a 2 MiB boundary and are offered to the
// system as candidates for huge pages where it has them, so that a call does
// not pay a page fault for every 4 KiB of a large workspace. Never throws.
void* obtain_storage(std::size_t bytes) noexcept;

// Offers the whole 2 MiB pages within a block obtained elsewhere (an R
// vector about to be written for the first time) to the system as
// candidates for huge pages, where it has them. Advice only; never fails.
void advise_huge_pages(void* block, std::size_t bytes) noexcept;

// Gives back what obtain_storage returned; null is ignored.
void release_storage(void* block) noexcept;

struct storage_release {
    void operator()(void* block) const noexcept { release_storage(block); }
};

template <typename T>
using storage = std::unique_ptr<T[], storage_release>;

// Null when the count is negative, does not fit a 32-bit int, or the storage
// cannot be obtained. Sizes are formed in 64 bits by the callers, so a count
// past INT_MAX arrives here intact and is refused. The elements are left
// uninitialised, as by new T[count].
template <typename T>
storage<T> allocate_array(std::int64_t count) {
    static_assert(std::is_trivial<T>::value, "storage holds plain numbers");
    if (count < 0 || count > INT_MAX) return nullptr;
    const std::size_t elements = count > 0 ? static_cast<std::size_t>(count) : 1;
    return storage<T>(static_cast<T*>(obtain_storage(elements * sizeof(T))));
}

}  // namespace quarnel

#endif
