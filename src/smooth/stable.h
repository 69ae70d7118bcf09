// The stable computation of the smoother, as the glue and the tests reach it.
#ifndef QUARNEL_SMOOTH_STABLE_H
#define QUARNEL_SMOOTH_STABLE_H

#include "quarnel.h"
#include "smooth/smooth.h"

namespace quarnel {

// The blocks of the stable computation for a bandwidth: 2 max(8, rint(bw))
// samples each, the first starting at sample 0, so that every abscissa lies
// within about one kernel width of its origin.
block_layout stable_blocks(double bandwidth);

// loexp_stable with the blocks given instead of stable_blocks(bandwidth)
// (blocks.length >= 3, or 0 for one block); the tests move the boundaries
// with it.
int loexp_stable_with_blocks(int n_points, const double* y, const double* point_weights, int degree,
                             double bandwidth, double asymmetry, double robust_constant,
                             double tolerance, int max_iter, double* fitted, double* weights_out,
                             double* convergence, quarnel_poll poll, void* poll_context,
                             const block_layout& blocks);

// call_loexp_stable with a poll, for a host that has one (R's glue).
int call_loexp_stable_polled(int* int_params, const double* double_params, const double* y,
                             const double* point_weights, double* fitted, double* weights_out,
                             double* convergence, quarnel_poll poll, void* poll_context);

}  // namespace quarnel

#endif
