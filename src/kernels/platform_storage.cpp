// The one place where working storage meets the platform: large blocks on
// 2 MiB boundaries with transparent huge pages advised on Linux, plain
// malloc elsewhere. The numbers computed do not depend on where the storage
// lies; only the cost of touching it for the first time does.
#include <cstdint>
#include <cstdlib>

#include "kernels/storage.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define QUARNEL_ALIGNED_STORAGE 1
#endif

namespace quarnel {

namespace {

constexpr std::size_t huge_page_bytes = std::size_t{1} << 21;

}  // namespace

void* obtain_storage(std::size_t bytes) noexcept {
#if defined(QUARNEL_ALIGNED_STORAGE)
    if (bytes >= huge_page_bytes && bytes <= SIZE_MAX - huge_page_bytes) {
        // Whole huge pages, so that the tail of the block can be one too.
        const std::size_t rounded = (bytes + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
        void* block = nullptr;
        if (posix_memalign(&block, huge_page_bytes, rounded) != 0) return nullptr;
#if defined(MADV_HUGEPAGE)
        // Advice only: the block is usable whether or not it is taken.
        (void)madvise(block, rounded, MADV_HUGEPAGE);
#endif
        return block;
    }
#endif
    return std::malloc(bytes);
}

void release_storage(void* block) noexcept {
    std::free(block);
}

void advise_huge_pages(void* block, std::size_t bytes) noexcept {
#if defined(QUARNEL_ALIGNED_STORAGE) && defined(MADV_HUGEPAGE)
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    if (bytes < 2 * huge_page_bytes || start > UINTPTR_MAX - bytes) return;
    const std::uintptr_t first = (start + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    const std::uintptr_t last = (start + bytes) & ~(huge_page_bytes - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace quarnel
