// The stable computation's backward pass with its quadratic fits in
// four-lane vectors, for processors with AVX2, chosen at run time: the code
// of backward_pass_with_quadratic_fits compiled for AVX2, each lane
// computing what the two-lane code computes, operation for operation (AVX2
// without FMA, and contraction off as everywhere), so the bits are the same.
// Four lanes halve the fits' instructions, which then fit beside the
// recursion's chain. Only where the compiler optimises (the function below
// is flattened, so that the pass and its fits are one loop of AVX2 code).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__OPTIMIZE__)
#define QUARNEL_FOUR_LANE_FITS 1
// g++ notes, where the header's helpers are instantiated for four lanes,
// that their vectors would pass differently with and without AVX (a note,
// left as it is: a pragma to silence it is not portable). None crosses from
// the AVX2 function below into code of the baseline: it passes only
// pointers, and what it does not inline is compiled, with all it calls,
// for the baseline alike.
#endif

#include <cstdint>

#include "smooth/iterations.h"

namespace quarnel {

#if defined(QUARNEL_FOUR_LANE_FITS)

namespace {

typedef double double_quad __attribute__((vector_size(32)));

// The caller's stop(), as backward_pass asks it.
struct erased_stop {
    bool (*ask)(void*);
    void* context;
    bool operator()() const { return ask(context); }
};

}  // namespace

bool four_lane_fits_available() {
    return __builtin_cpu_supports("avx2");
}

__attribute__((target("avx2"), flatten)) bool backward_quadratic_fits_four_lanes(
    const smoother_call& c, const detail::iteration_kind& kind, double* terms, double* previous,
    std::int64_t* first_singular, std::int64_t* lowest_fitted, bool (*stop)(void*),
    void* stop_context) {
    return detail::backward_pass_with_quadratic_fits<true, double_quad>(
        c, kind, stable_geometry(), terms, previous, first_singular, lowest_fitted,
        erased_stop{stop, stop_context});
}

#else

bool four_lane_fits_available() {
    return false;
}

bool backward_quadratic_fits_four_lanes(const smoother_call&, const detail::iteration_kind&,
                                        double*, double*, std::int64_t*, std::int64_t*,
                                        bool (*)(void*), void*) {
    return false;
}

#endif

}  // namespace quarnel
