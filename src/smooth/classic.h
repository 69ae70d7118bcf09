// The classic computation of the smoother, as its entry points reach it.
#ifndef QUARNEL_SMOOTH_CLASSIC_H
#define QUARNEL_SMOOTH_CLASSIC_H

namespace quarnel {

// loexp's computation: its checks, codes and bits (quarnel.h).
int loexp_run(int n_points, const double* y, const double* point_weights, int degree,
              double bandwidth, double asymmetry, double robust_constant, double tolerance,
              int max_iter, double* fitted, double* weights_out);

}  // namespace quarnel

#endif
