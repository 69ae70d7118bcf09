// Working storage: large blocks on huge-page boundaries, and clean refusals
// when the address space runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernels/storage.h"
#include "quarnel.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARNEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUARNEL_SANITIZED 1
#endif
#endif

namespace {

TEST(Storage, LargeBlocksStartOnHugePageBoundaries) {
    for (std::int64_t count : {std::int64_t{1} << 18, (std::int64_t{1} << 20) + 3}) {
        auto block = quarnel::allocate_array<double>(count);
        ASSERT_TRUE(block);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % (std::uintptr_t{1} << 21), 0u);
        block[count - 1] = 1.0;  // the whole block is there
    }
    EXPECT_TRUE(quarnel::allocate_array<int>(0));
    EXPECT_TRUE(quarnel::allocate_array<int>(7));
    EXPECT_FALSE(quarnel::allocate_array<double>(-1));
}

#if defined(__linux__) && !defined(QUARNEL_SANITIZED)
// In a child whose address space is capped a little above what it already
// maps, calls that need a large workspace report NO_MEMORY and leave the
// caller's arrays as they were.
void run_with_capped_address_space() {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    if (pages <= 0) _exit(3);
    const int n = 1000000, d = 10, k = 4;
    std::vector<double> y(n, 1.0), fitted(n, -7.0), points(static_cast<std::size_t>(n) * d, 0.5),
        vertices(k * d, -7.0);
    for (int c = 0; c < k; ++c) vertices[c * d + c] = 1.0;
    const std::vector<double> fitted_before = fitted, vertices_before = vertices;
    const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{16} << 20);
    const rlimit limit = {cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);

    const int smooth_code = loexp(n, y.data(), nullptr, 1, 10.0, 0.5, 4.685, 1e-8, 5,
                                  fitted.data(), nullptr);
    const int fit_code = sfit(n, d, points.data(), nullptr, k, 0, vertices.data(), nullptr, 1.0,
                              0.5, 0, -1.0, 0, 0, 1e-8, 5, 1e-12);
    if (smooth_code != QUARNEL_LOEXP_NO_MEMORY) _exit(10 + smooth_code);
    if (fit_code != QUARNEL_SFIT_NO_MEMORY) _exit(30 - fit_code);
    if (fitted != fitted_before || vertices != vertices_before) _exit(5);
    _exit(0);
}

TEST(Storage, RunningOutOfAddressSpaceIsReportedAndWritesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_with_capped_address_space(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
