// Selections in one long list (a weighted median, a median, an order
// statistic) shared out to the workers of a step, with the value that one
// thread selects, bit for bit, on every thread count.
//
// The list is narrowed on the workers to the values within a window that
// holds the answer (its edges read from a sorted sample of the list), and
// the one-thread selection then runs on what is left; lists selected
// together are narrowed by one group of workers. This gives the
// one-thread value whenever no sum can round: every weight a whole number,
// their total below 2^52 (and, for a weighted median, equal to the
// caller's total), and no value a NaN or -0, the one value that equals
// another with other bits. Lists that fail a test, lists shorter than
// threaded_select_min and calls with one thread go to the one-thread
// selection whole, as they come. In every case the arrays are scratch
// afterwards: pairs may be lost or repeated.
#ifndef QUARNEL_THREADED_SELECT_H
#define QUARNEL_THREADED_SELECT_H

namespace quarnel {

// Lists shorter than this are selected on the caller's thread.
constexpr int threaded_select_min = 1 << 15;

// The window's sample: the pair at the middle of each of this many equal
// stretches of the list, at position (2 m + 1) count / (2 threaded_sample)
// for m = 0 .. threaded_sample - 1.
constexpr int threaded_sample = 2048;

// weighted_median(count, values, weights, total_weight, target_weight)
// (kernels.h) on up to `threads` workers. count >= 1.
double threaded_weighted_median(int count, double* values, double* weights, double total_weight,
                                double target_weight, int threads);

// One list of threaded_weighted_medians: weighted_median's arguments.
struct weighted_list {
    int count;  // >= 1
    double* values;
    double* weights;
    double total_weight;
    double target_weight;
};

// threaded_weighted_median of each of the n_lists lists (at most
// max_threaded_lists) into medians[l], the lists narrowed together by one
// group of workers. selected (n_lists, may be null) receives the number of
// pairs that the one-thread selection of each list ran on: its count when
// the list was not narrowed.
constexpr int max_threaded_lists = 4;
void threaded_weighted_medians(int n_lists, const weighted_list* lists, int threads,
                               double* medians, int* selected = nullptr);

// The median of the count values as R's median() gives it (the mean of
// the two middle values for an even count), on up to `threads` workers.
// count >= 1. selected (may be null): as threaded_weighted_medians'.
double threaded_median(int count, double* values, int threads, int* selected = nullptr);

// The value of 0-based rank `rank` (0 <= rank < count) among the values in
// ascending order, the one std::nth_element puts at position rank, on up to
// `threads` workers. selected (may be null): as threaded_weighted_medians'.
double threaded_order_statistic(int count, double* values, int rank, int threads,
                                int* selected = nullptr);

}  // namespace quarnel

#endif
