// The steps of the default simplex fit that its driver (staged_fit.cpp)
// calls: the points' residuals for a simplex, the choice of the points to
// leave out, the noise per face and the heights of a simplex.
//
// Index conventions are those of simplex.h: points and vertices row-major, in
// the fit's frame (the points centred and divided by a power of 2, so that
// their coordinates lie within [-2, 2] and every square below is safe).
#ifndef QUARNEL_STAGED_FIT_H
#define QUARNEL_STAGED_FIT_H

#include <cstddef>

#include "simplex/simplex.h"

namespace quarnel {

// The constants of the default fit; bench/vertex holds the measurements
// behind them.
struct staged_constants {
    static constexpr double trim = 0.1;     // share of the points left out of the start
    static constexpr double first = 0.002;  // asymmetry of the first fit
    static constexpr double far = 1.0;      // outside by more than this: an outlier
    static constexpr double noise_cut = 3.0;  // noise deviations outside a face: left out
    // Points beyond a vertex within this many noise deviations of their
    // median in every coordinate lie together: its support when most do.
    static constexpr double support = 6.0;
    static constexpr double step = 0.5;       // factor of the falling asymmetries
    static constexpr int chunk = 20;          // passes per falling stage
    static constexpr int rounds = 5;          // fits at the last asymmetry
    static constexpr double largest = 0.02;   // the largest asymmetry from the noise
    static constexpr double fallback = 0.001;  // the last asymmetry without a noise
    // The smallest asymmetry from the points outside the faces (k = d + 1):
    // below it, points with no noise leave vertices free to run outwards.
    static constexpr double smallest_outside = 1e-5;
    static constexpr double off_hull_cut = 4.685;  // median hull distances / 0.6745
    static constexpr double huber_constant = 1.345;
    // The test for a sparse layer along a face (sparse_face_layer): bands
    // of coordinates at least layer_width wide and layer_noise_widths face
    // noises, all three within layer_reach of the face; points whose
    // largest other coordinate reaches layer_interior are left out of it.
    static constexpr double layer_width = 0.05;
    static constexpr double layer_noise_widths = 6.0;
    static constexpr double layer_reach = 0.5;
    static constexpr double layer_interior = 0.8;
    static constexpr double layer_ratio = 0.6;  // near band at most this share of the deep one
    static constexpr double layer_floor = 0.1;  // and at least this share
    static constexpr double layer_level = 0.4;  // the near band's outer half against its inner half
    static constexpr int layer_count = 20;      // the fewest points of a region's deep band
    // A denser layer: at most this share of the deep band, at least
    // dense_layer_floor of it in every region, its outer half at least
    // dense_layer_level times its inner half, and its share of the deep
    // band at most dense_layer_relative times that of every other face.
    static constexpr double dense_layer_ratio = 0.8;
    static constexpr double dense_layer_floor = 0.4;
    static constexpr double dense_layer_level = 0.7;
    static constexpr double dense_layer_relative = 0.7;
    // A direction in the hull whose spread is at most this many noise
    // variances holds nothing but noise: the first stage stops there. Such
    // a direction measures about 1 (0.97 to 1.03 on 2e4 points); a vertex
    // the points hold, a few noise variances or more (bench/vertex).
    static constexpr double noise_spread = 1.25;
    // The convergence tests of the stages before the last asymmetry's
    // rounds (when the caller's is not looser): their vertices move on in
    // the next stage. The falling stages' vertices choose the points left
    // out before the next one, so they go closer.
    static constexpr double huber_tolerance = 3e-4;
    static constexpr double falling_tolerance = 1e-4;
    // The pure points of a vertex (move_to_pure_points), in noise
    // deviations sigma: the points within sigma (sqrt(d) + pure_reach) of
    // the vertex start the search; a cluster is the points within
    // sigma (sqrt(d) + pure_radius) of its mean, made pure_rounds times,
    // of at least pure_fewest points, spread as the noise, and more than
    // pure_inner times those of the same ball 2 radii farther in; the
    // vertex moves when the cluster's mean lies off it at the chi-square
    // level pure_level.
    static constexpr double pure_reach = 6.0;
    static constexpr double pure_radius = 3.0;
    static constexpr int pure_rounds = 3;
    static constexpr int pure_fewest = 5;
    static constexpr double pure_inner = 2.0;
    static constexpr double pure_spread = 1.5;  // mean squared distance / (d sigma^2), at most
    static constexpr double pure_level = 0.999;
    // Many points: the stages before the rounds at the last asymmetry run
    // on a fixed sample of about sample_points of them, one from every
    // `stride` consecutive rows, when the stride is at least
    // sample_least_stride (below it the sample saves too little). The
    // rounds, their exclusions and the outputs take every point.
    static constexpr int sample_points = 100000;
    static constexpr int sample_least_stride = 4;
    // The jumps of run_extrapolated_passes: when the vertices' moves shrink
    // by a ratio r in [jump_least_ratio, jump_most_ratio) twice in a row
    // (the two within jump_ratio_agreement r of each other), point the
    // same way (cosine at least jump_cosine) and the pass changed them by
    // at most jump_largest_change (simplex_fit's relative change), the
    // vertices go min(r / (1 - r), jump_most_factor) moves further.
    static constexpr double jump_least_ratio = 0.5;
    static constexpr double jump_most_ratio = 0.99;
    static constexpr double jump_ratio_agreement = 0.1;
    static constexpr double jump_cosine = 0.95;
    static constexpr double jump_most_factor = 16.0;
    static constexpr double jump_largest_change = 1e-3;
};

// What the pure-point stage did.
struct pure_point_counts {
    int vertices_moved;  // vertices moved to the mean of their pure points
    int points;          // the points of those means
};

// The pure-point stage: each vertex c of `vertices` (k x d, framed) that
// has a cluster of points about it moves to the cluster's mean. sigma2 is
// the noise variance per dimension (hull_noise_variance), > 0; only points
// of weight above 0 count (weights, n, may be null: 1), and a mean is
// weighted by them. With R = sigma (sqrt(d) + pure_radius): the points
// within sigma (sqrt(d) + pure_reach) of vertex c give a first mean; then,
// pure_rounds times, the points within R of the mean give the next one.
// The m points of the last ball are vertex c's pure points when m >=
// pure_fewest, their weighted mean squared distance from the ball's centre
// is at most pure_spread d sigma2 (the noise's; a cluster of the mixture
// wider than the ball fills it), m > pure_inner times the points within R of the ball moved
// 2 R towards the mean of the vertices (a mixture thins out towards a
// vertex, pure points gather at it), and m |mean - V_c|^2 / sigma2 is
// above the chi-square quantile pure_level with d degrees of freedom (the
// mean is not the vertex's own noise). Every vertex is judged from the
// vertices as given; the moved ones are written at the end. scratch:
// (k + 3) d doubles. O(n d k).
void move_to_pure_points(int n_points, int n_dims, int n_vertices, const double* points,
                         const double* weights, double sigma2, double* vertices,
                         double* scratch, pure_point_counts* counts);

// What one choice of excluded points did beyond its reasons.
struct exclusion_counts {
    int kept_support;    // points kept beyond a vertex as its support
    int vertices_moved;  // vertices moved to their support
    int kept_previous;   // 1: the choice left out too many, `previous` stands
};

// The choice of the points a fit leaves out, for the vertices `vertices`
// (k x d) of the problem's points:
//   an outlier is outside by more than `far` in coordinates
//   (QUARNEL_SFIT_EXCLUDED_OUTSIDE) or, when d >= k, farther from the affine
//   hull than off_hull_cut times the median distance over 0.6745
//   (QUARNEL_SFIT_EXCLUDED_OFF_HULL); when the outliers alone would be more
//   than half the points they are all kept (with face_noise only).
// With face_noise (k, may be null) each face c has the limit
// limit_c = face_offset(asymmetry, k, face_noise[c]) + noise_cut face_noise[c]
// (beyond where `asymmetry` puts the face, and beyond its noise). A point
// whose coordinate c is below -limit_c for exactly one face, and not above
// 1 + limit_t for its largest coordinate t (the first of equals), is left
// out (QUARNEL_SFIT_EXCLUDED_NOISE): it would only push that face outwards.
// A point below the limits of two or more faces, or above 1 + limit_t,
// lies beyond vertex t. Of the points beyond a vertex t, those within
// `support` face noises of their coordinate-wise median in every coordinate
// lie together: when they are more than half of them they are kept as the
// vertex's support and the others beyond t are left out; vertex t then
// moves to the supporters' coordinate-wise median position when that
// position's coordinate t is above 1 + limit_t. When they are not more than
// half, every point beyond t is left out (QUARNEL_SFIT_EXCLUDED_NOISE). With
// priors (problem.prior_weights not null) no point lies beyond a vertex:
// every point below a face's limit goes and no vertex moves.
// When the whole choice would leave out more than half the points,
// `previous` (n reasons, may be null: every point kept) is the choice and
// the vertices stay. Moved vertices are written into `vertices`.
// keep receives n reasons (QUARNEL_SFIT_KEPT or an excluded reason); it may
// not be `previous`. scratch: k d + 2 k + d + 1 doubles, members: n ints
// (both used with face_noise only). counts (may be null) receives what the choice did. The
// problem must have anchor_mode 0. Afterwards work.point_coords hold the
// points' coordinates and, when d >= k, their hull distances (entry k) for
// the vertices as they were given. False when the poll said stop (nothing
// moved). O(n k (k + d)) beyond the coordinates, plus selections.
// This is the one place where the rule lives: a new rule replaces this
// function's body.
bool choose_excluded(const fit_problem& problem, const fit_workspace& work, double* vertices,
                     const double* face_noise, double asymmetry, const unsigned char* previous,
                     unsigned char* keep, double* scratch, int* members, exclusion_counts* counts);

// How far inside the noise-free faces a fit at `asymmetry` puts them, in
// coordinates, for points of uniform density near a face with noise s per
// coordinate: sqrt(max(0, 2 asymmetry / (k (k - 1)) - s^2)).
double face_offset(double asymmetry, int n_vertices, double s);

// sigma^2 of measure_face_noise: the weighted lower median of the squared
// hull distances in work.point_coords (weights `weights`, n, may be null:
// 1) over the median of a chi-square with d - k + 1 degrees of freedom;
// NaN when k > d, no point has weight or it is not above (1e-6 extent)^2.
// scratch: 2 n doubles.
double hull_noise_variance(const fit_problem& problem, const fit_workspace& work,
                           const double* weights, double extent, double* scratch);

// True when the points (coordinates in work.point_coords for `vertices`,
// k x d, as compute_coordinates leaves them; weights `weights`, n, may be
// null) spread within the affine hull of the vertices in some direction
// with a weighted variance at most `factor` times hull_noise_variance: a
// direction of the simplex that holds only noise, which one vertex fewer
// would leave off the hull at no cost. False when k < 2, k >= d (one
// direction off the hull measures the noise too loosely to tell) or no
// noise is measured. scratch: 3 (k - 1)^2 + k doubles; noise_scratch: 2 n.
// O(n k^2 + k^3 + k^2 d).
bool spread_within_noise(const fit_problem& problem, const fit_workspace& work,
                         const double* vertices, const double* weights, double extent,
                         double factor, double* scratch, double* noise_scratch);

// With no direction off the hull (k = d + 1), the noise per face in
// coordinates from the points outside the faces: outside amounts e of a
// noise s behind a face of even density have density proportional to
// P(N(0, s^2) > e), so E[e^2] = (2/3) s^2. Returns 3/2 times the mean over
// the faces of the weighted mean square of the negative coordinates
// (point_coords: n rows of `stride` values, the k coordinates first;
// weights may be null: 1, only weights above 0 count), an estimate of the
// mean of s_c^2; NaN when no point is outside any face.
double outside_noise_square(int n, int k, const double* point_coords, std::ptrdiff_t stride,
                            const double* weights);

// The noise per face in coordinates, sigma / h_c (k values into
// face_noise), sigma^2 the weighted lower median of the squared hull
// distances in work.point_coords (as choose_excluded leaves them) with
// weights `weights` (n, may be null: 1) over the median of a chi-square with
// d - k + 1 degrees of freedom. False when k > d, when sigma^2 is not above
// (1e-6 extent)^2 or a height is not above 0: then no noise is measured.
// scratch: 2 n doubles; heights_scratch: simplex_heights's.
bool measure_face_noise(const fit_problem& problem, const fit_workspace& work,
                        const double* vertices, const double* weights, double extent,
                        double* scratch, double* heights_scratch, double* face_noise);

// The face (0 to k - 1) along which the points make a sparse layer in
// front of denser ones farther in, or -1: the sign of points just outside
// that face which the fit took in, which the points alone cannot tell from
// a face of low density. point_coords: n rows of `stride` values, the k
// coordinates first (as compute_coordinates leaves them: stride d + 1); only
// points of weight above 0 (weights may be null: 1) count. With w =
// layer_band_width (no test, -1, unless 3 w <= layer_reach), the points of
// each face c whose largest other coordinate, at vertex t, is below
// layer_interior are tallied by t: n_ct with coordinate c in [0, w), m_ct in
// [2 w, 3 w), and o_c, i_c those of all regions in [0, w / 2) and
// [w / 2, w). Face c has the layer when for every t != c, m_ct >=
// layer_count, and either layer_floor m_ct <= n_ct <= layer_ratio m_ct and
// o_c >= layer_level i_c (a level layer, not the edge of a cluster farther
// in), or dense_layer_floor m_ct <= n_ct <= dense_layer_ratio m_ct, o_c
// >= dense_layer_level i_c and, with N_c and M_c the sums of n_ct and m_ct
// over t, N_c M_o <= dense_layer_relative N_o M_c for every other face o
// with M_o >= layer_count. The first such face is returned. tallies:
// 2 k^2 + 2 k ints. O(n k + k^3).
int sparse_face_layer(int n_points, int n_vertices, const double* point_coords,
                      std::ptrdiff_t stride, const double* weights, const double* face_noise,
                      int* tallies);

// The width w of the layer test's bands: max(layer_width,
// layer_noise_widths max_c face_noise[c]) (k values).
double layer_band_width(int n_vertices, const double* face_noise);

// The bins of face_layer_edge.
constexpr int layer_edge_bins = 48;

// Where the layer along `face` ends inside, in coordinates: the points of
// sparse_face_layer's tallies with coordinate `face` in [0, 3 w) (w =
// `width`) are counted in layer_edge_bins bins of width w / 16, and the
// edge is the bin border b w / 16 (1 <= b < 48) that best splits the
// counts into a lower level before it and a higher one after it (least
// squares; the first of equals); 0 when no border has the lower level
// first. A layer of points just outside the true face ends where the
// true face lies. bins: layer_edge_bins ints. O(n k).
double face_layer_edge(int n_points, int n_vertices, const double* point_coords,
                       std::ptrdiff_t stride, const double* weights, int face, double width,
                       int* bins);

// Leaves out (QUARNEL_SFIT_EXCLUDED_LAYER in keep, n reasons) every kept
// point whose coordinate `face` (in point_coords, rows of `stride`) is
// below `edge`, and returns how many; nothing and 0 when there are none
// or fewer than half the points would stay kept.
int leave_out_face_layer(int n_points, const double* point_coords, std::ptrdiff_t stride,
                         int face, double edge, unsigned char* keep);

// The stride of the early stages' sample of n_points points
// (n_points / sample_points), or 0 when they run on every point.
int point_sample_stride(int n_points);

// The points in that sample: n_points / stride, or 0 without one.
int point_sample_size(int n_points);

// The row that the sample takes from block b of `stride` rows (rows
// b stride to (b + 1) stride - 1): an offset within the block that is a
// fixed function of b, so that the sample is the same for every call and
// follows no period of the rows' order.
int point_sample_row(int stride, int b);

// The sample of the n_points row-major points (n_dims each) into
// sample_points (point_sample_size(n_points) rows, in the order of the
// blocks) and, when point_weights is not null, their weights into
// sample_weights. Only for n_points with a sample.
void take_point_sample(int n_points, int n_dims, const double* points, const double* point_weights,
                       double* sample_points, double* sample_weights);

// run_passes (simplex.h) with jumps: after a pass that did not meet the
// test and was not the last, when the last three passes' moves of the
// vertices (new - old, k x d) shrank by ratios r and r' that agree and
// point the same way, and the last change was small
// (staged_constants::jump_*), the vertices move min(r' / (1 - r'),
// jump_most_factor) times the last move further, where a slow linear
// convergence would take them, unless the guard refuses that position.
// A jump is not a pass; the moves after it count anew. When the move of
// the pass after a jump is not shorter than the one before it, the run
// makes no more jumps.
// extent must not be null; moves: 2 k d doubles of scratch. The bits
// depend on nothing but the passes, as run_passes's.
pass_loop_end run_extrapolated_passes(const fit_problem& problem, const fit_workspace& work,
                                      double* vertices, const runaway_guard* guard,
                                      const points_extent* extent, double tolerance, int max_iter,
                                      int verbose, pass_poll* poll, int done_before,
                                      double* moves);

// The distance of every vertex c from the affine hull of the others (k
// values into heights); scratch holds (k + 1) d doubles.
void simplex_heights(int n_dims, int n_vertices, const double* vertices, double* scratch,
                     double* heights);

// The p quantile (0 < p < 1) of the chi-square distribution with `degrees`
// >= 1 degrees of freedom, to within a few ulps.
double chi_square_quantile(int degrees, double p);

// The median of the chi-square distribution with `degrees` >= 1 degrees of
// freedom, to within a few ulps.
double chi_square_median(int degrees);

}  // namespace quarnel

#endif
