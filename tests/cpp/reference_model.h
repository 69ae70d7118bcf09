// A second implementation of every computation of the library, written from
// the description of the steps alone and kept deliberately plain: it
// allocates freely, keeps its arrays in std::vector and follows each step in
// the order in which it is described, so that the comparison tests can demand
// the library's bits from it. The only thing it shares with the library is
// the constant coefficient table of the smoother's filter, used as data.
//
// Arguments and results mirror the library's functions of the same names.
#ifndef QUARNEL_REFERENCE_MODEL_H
#define QUARNEL_REFERENCE_MODEL_H

#include <string>
#include <vector>

namespace quarnel_reference {

// Weighted median by the partitioning selection: the pairs are rearranged as
// the selection moves them, so the arrays can be compared too. count < 1
// gives NaN.
double weighted_median(int count, double* values, double* weights, double total_weight,
                       double target_weight);

// The reflector of x[0..m-1], made in place; returns its coefficient.
double householder_make(int m, double* x);

// y[0..m-1] <- H y; nothing when m < 1 or beta < DBL_MIN.
void householder_apply(int m, const double* x, double beta, double* y);

// Row count of the moment buffer for a finite bandwidth whose count fits.
int moment_buffer_rows(int n_points, double bandwidth);

// Coefficient row for a bandwidth that is not a NaN.
int filter_row(double bandwidth);

// The two passes over a buffer of `rows` rows of 8 channels whose leading
// rows hold zeros; `coefficients` is B, a1, a2, a3.
void smooth_moment_buffer(double* buffer, int rows, int n_points, const double* coefficients);

// The smoother, with the library's result codes 0 to 5 and 7 (5 only for
// sizes beyond the 32-bit range: an allocation cannot fail here). When `sums` is given it receives
// the weighted residual sum of squares S of every completed iteration, so that a test can place the
// tolerance exactly on the convergence boundary.
int loexp(int n_points, const double* y, const double* point_weights, int degree, double bandwidth,
          double asymmetry, double robust_constant, double tolerance, int max_iter, double* fitted,
          double* weights_out, std::vector<double>* sums = nullptr);

// The simplex fit. The progress lines that the library writes to the
// standard error stream are appended to *progress instead (nothing when it
// is null); `change_ratios`, when given, receives num / den of every pass,
// the quantity that the convergence test compares with tolerance squared.
// Values that are not finite where the fit cannot use them give -4.
int sfit0(int n_points, int n_dims, const double* points, const double* point_weights,
          int n_vertices, int init_vertices, double* vertices, double* prior_weights,
          double* prior_vertices, double* coordinates, double exponent, double asymmetry,
          int robust_type, double robust_constant, int anchor_mode, int verbose, double tolerance,
          int max_iter, double singular_tolerance, std::string* progress,
          std::vector<double>* change_ratios = nullptr);

// Starting vertices chosen from the data.
void initial_simplex(int n_points, int n_dims, const double* points, int n_vertices, double shrink,
                     double* vertices);

}  // namespace quarnel_reference

#endif
