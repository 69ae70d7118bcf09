// What the steps of the simplex fit share: the fixed description of a fit,
// the views into its one workspace block, the outside lists that a coordinate
// step leaves for the update, and the starting-vertex selection on storage
// that the caller has already obtained.
//
// Index conventions: points, vertices and coordinates are row-major (element
// (i, j) of an n x d matrix at i * d + j); n = n_points, d = n_dims,
// k = n_vertices, 1 <= k <= d + 1.
#ifndef QUARNEL_SIMPLEX_H
#define QUARNEL_SIMPLEX_H

#include <cstdint>

#include "quarnel.h"

namespace quarnel {

// Status of the internal routines, matching the fit's result codes.
constexpr int simplex_ok = 0;
constexpr int simplex_bad_argument = -1;
constexpr int simplex_no_memory = -2;
constexpr int simplex_interrupted = -3;

// A point's weight: entry i of point_weights, or 1 when the array is absent.
inline double point_weight(const double* point_weights, int i) {
    return point_weights ? point_weights[i] : 1.0;
}

// The robust factor of a residual of size a against a scale s > 0: Huber
// (robust_type 1) 1 below the scale and s/a from it on; any other type the
// Tukey biweight (1 - (a/s)^2)^2 up to the scale and 0 beyond it. The caller
// decides whether the factor applies at all (non-zero type, positive scale).
inline double robust_factor(int robust_type, double a, double s) {
    if (robust_type == 1) return s > a ? 1.0 : s / a;
    if (a > s) return 0.0;
    const double t = a / s;
    const double v = 1.0 - t * t;
    return v * v;
}

// The caller's poll as the steps of a pass see it: asked once per pass by
// the driver and every poll_rows points by the steps, with the passes done
// so far and max_iter. Once it has said stop, it is not asked again.
struct pass_poll {
    quarnel_poll poll;  // never null here: no poll is a null pass_poll*
    void* context;
    int done;
    int total;
    bool stopped;
};

constexpr int poll_rows = 4096;

// Asks the poll; true when the call is to stop.
inline bool poll_says_stop(pass_poll* poll) {
    if (!poll->stopped && poll->poll(poll->context, poll->done, poll->total) != 0)
        poll->stopped = true;
    return poll->stopped;
}

// Every poll_rows rows of a long loop: true when the call is to stop.
inline bool poll_row(pass_poll* poll, int i) {
    return poll && (i % poll_rows) == poll_rows - 1 && poll_says_stop(poll);
}

// Everything about a fit that stays fixed over its passes.
struct fit_problem {
    int n_points;
    int n_dims;
    int n_vertices;
    const double* points;         // n x d, read only
    const double* point_weights;  // n, null: 1 for every point
    double exponent;
    double asymmetry;
    int robust_type;
    double robust_constant;  // after the default for a negative constant
    int anchor_mode;
    double singular_tolerance;
    const double* prior_weights;   // k, null unless the priors are active
    const double* prior_vertices;  // k x d positions, null unless the priors are active
    pass_poll* poll;               // null: never asked
    int n_threads;                 // threads of each step (pass_threads); 0 acts as 1
};

// Views into the fit's single block, in the order they are laid out. The
// block holds (d+1)(k+n) + 2k^2 + k + 4n doubles for the arrays below, plus
// the scratch slots of a step: pass_slots(pass_threads(n, n_threads),
// pass_blocks(n)) slots of scratch_width(d, k) columns of scratch_rows(n)
// doubles, one row per point of a block, so that the pass loop
// allocates nothing although k, d and the thread count are runtime values.
struct fit_workspace {
    double* edge_factors;      // k rows of d + 1: edges and their factors;
                               // reused as new_vertices (k x d) in the update
                               // and for the edge lengths in anchor mode
    double* point_coords;      // n rows of d + 1: coordinates 0..k-1, distance at k
    double* coord_means;       // k x k
    double* coord_weights;     // k x k
    double* residual_weights;  // k
    double* outside_amounts;   // n: main list from the front, anchor list from the back
    double* outside_weights;   // n, parallel to outside_amounts
    double* distances;         // n, by point
    double* distance_weights;  // n, by point
    double* scratch;           // the slots, scratch_width(d, k) columns each
    int threads;               // pass_threads(n, n_threads) workers per step
};

// The columns of a slot: for the update, a block's coordinates,
// memberships, coordinate factors and memberships times the residual
// factor (k columns each) and its residuals (d); the coordinate step uses
// the first.
inline std::int64_t scratch_width(int n_dims, int n_vertices) {
    return 4 * static_cast<std::int64_t>(n_vertices) + n_dims;
}
std::int64_t scratch_rows(int n_points);

// The block's element count in 64 bits, or -1 when one of its terms alone
// already exceeds INT_MAX (so the sum cannot overflow). Counts must be >= 0.
std::int64_t fit_block_doubles(int n_points, int n_dims, int n_vertices, int n_threads = 1);

// Carves a block of fit_block_doubles(n, d, k, n_threads) doubles into its
// views.
fit_workspace make_fit_workspace(double* block, int n_points, int n_dims, int n_vertices,
                                 int n_threads = 1);

// Counts and weight totals of the lists left by a coordinate step. The main
// list is outside_amounts[0 .. main_count-1], the anchor list
// outside_amounts[n - anchor_count .. n-1]; distances are indexed by point
// and present only when d >= k.
struct outside_lists {
    int main_count;
    int anchor_count;
    double main_total;
    double anchor_total;
    double distance_total;
    bool stopped;  // the poll said stop: nothing else here is complete
};

// Householder QR of the edges V_l - V_0 in place: row l (l = 1..k-1) of
// factors (k rows of d + 1) keeps beta_l in entry 0, column l of R in
// entries 1..l and the reflector's vector in entries l+1..d; row 0 is unused.
void factor_edges(int n_dims, int n_vertices, const double* vertices, double* factors);

// Entries 1..d of coords <- Q'(x - V_0) with the reflectors of factor_edges.
void reflect_point(int n_dims, int n_vertices, const double* factors, const double* x,
                   const double* v0, double* coords);

// Back substitution on entries 1..k-1 of a reflected point, then
// lambda_0 = 1 - the others in entry 0: the affine coordinates, with a
// coordinate 0 where |R(l,l)| <= singular_tolerance.
void solve_coordinates(int n_dims, int n_vertices, const double* factors, double singular_tolerance,
                       double* coords);

// Coordinate step of one pass: factorises the edges V_c - V_0, then gives
// every point its barycentric coordinates, its outside amount and, when
// d >= k, its distance from the affine hull. O(n k (k + d)). With a poll
// that says stop, it returns with lists.stopped set and the rows unfinished.
outside_lists compute_coordinates(const fit_problem& problem, const double* vertices,
                                  const fit_workspace& work);

// Update step of one pass: robust scales from the lists (which it reorders),
// weights, and the new vertices, prior blend included, in work.new_vertices
// (the storage of edge_factors, k x d). vertices are those the coordinates
// were computed from. False when the poll said stop (new_vertices unfinished).
bool update_vertices(const fit_problem& problem, const double* vertices, const fit_workspace& work,
                     const outside_lists& lists);

// The fitted k x d row-major vertices into anchor form, in place: row 0
// stays, row c >= 1 becomes the unit direction from it to vertex c, and
// lengths[c] (k doubles, [0] not written) the distance. A vertex equal to
// vertex 0 has length 0 and gives a non-finite direction.
void anchor_directions(int k, int d, double* vertices, double* lengths);

// Storage of the starting-vertex selection: the point order (n ints) and a
// block of n + 2d + n d doubles, whose count this returns in 64 bits for
// counts >= 0 (allocate_array refuses it beyond INT_MAX).
std::int64_t selection_block_doubles(int n_points, int n_dims);

// initial_simplex on caller-provided storage (order: n ints; block:
// selection_block_doubles doubles). Requires n >= 1, d >= 1 and
// 1 <= k <= min(n, d + 1); writes the k rows of vertices. Returns true when
// the points hold fewer than k distinct rows (coordinates compared with ==),
// so that some rows of vertices repeat a point.
// column_sums (d doubles, may be null: summed here) are the sums of the
// columns of the points, added in index order from 0. The loops over the
// points that keep a running maximum go to up to `threads` workers, with
// the same result on every thread count.
bool select_initial_simplex(int n_points, int n_dims, const double* points, int n_vertices,
                            double shrink, double* vertices, int* order, double* block,
                            const double* column_sums = nullptr, int threads = 1);

// initial_simplex with a status: simplex_ok with the vertices written,
// simplex_bad_argument or simplex_no_memory with nothing written.
// few_distinct (may be null) receives select_initial_simplex's flag (0 or 1)
// when the vertices are written.
int initial_simplex_status(int n_points, int n_dims, const double* points, int n_vertices,
                           double shrink, double* vertices, int* few_distinct = nullptr);

// What the fit adds to sfit0's arguments: the guard against vertices that
// run away, the poll and the report. sfit0 runs with no guard, no poll and
// no report.
struct fit_controls {
    double runaway_factor;  // 0: no guard
    quarnel_poll poll;      // null: never asked
    void* poll_context;
    quarnel_sfit_report* report;  // null: not written
    int n_threads;                // threads of each step; 0 acts as 1
    // false: the classic test, relative to |X|_F; true: simplex_fit's,
    // relative to the extent of the points (points_extent).
    bool extent_test = false;
    // true: a runaway_factor that is not > 0 is refused with
    // QUARNEL_SFIT_BAD_ARGUMENT (simplex_fit and the fits built on it); false: it
    // means no guard (the classic entry points).
    bool guard_required = false;
};

// The classic entry points' controls: no guard, no poll, no report, one
// thread.
constexpr fit_controls classic_controls = {0.0, nullptr, nullptr, nullptr, 1, false, false};

// The extent of the points that simplex_fit's test measures changes by, in
// a form that survives any power-of-2 scaling: the half diagonal E of the
// box that holds the finite coordinates of the points is scaled * 2^exponent.
// `exponent` is that of the largest half range h (h = m 2^exponent with
// 0.5 <= m < 1) and scaled = sqrt(sum_j (h_j 2^-exponent)^2) lies in
// [0.5, sqrt(d)); both are 0 when the box is a point (or empty). Data scaled
// by 2^s (without leaving the normal range) give the same `scaled` and an
// exponent larger by s.
struct points_extent {
    int exponent;
    double scaled;
};
points_extent measure_extent(int n_points, int n_dims, const double* points);
// The same extent with the columns' half ranges (into halves, n_dims
// doubles) shared out to `threads` workers, one column a task: the bits
// of the one above on every thread count.
points_extent measure_extent(int n_points, int n_dims, const double* points, int threads,
                             double* halves);

// measure_extent of points whose finite columns j lie within [low[j],
// high[j]] and reach both ends (finite, low[j] <= high[j]), in O(d): the
// same extent, bit for bit, without a pass over the points.
points_extent extent_of_box(int n_dims, const double* low, const double* high);

// simplex_fit's relative change from num, the sum of the squared changes
// of the k x d vertex entries each scaled by 2^-exponent:
// num / (k scaled^2), the square of |Delta X|_F / (sqrt(k) E). 0 when
// nothing moved (also when E = 0), +Inf when something moved and E = 0,
// NaN when num is.
double extent_change_ratio(double num, int n_vertices, const points_extent& extent);

// The region the vertices must stay in when the guard is on: a ball about
// the centre of the box that holds the points, the starting vertices and the
// active prior vertices, of radius runaway_factor times the box's half
// diagonal (or 2^-26 of the centre's length where that is larger, so that
// data that are one point still allow rounding). Values that are not
// numbers are left out of the box.
struct runaway_guard {
    double* centre;  // d
    double limit;
};

// The guard for the problem's points and priors and the starting vertices;
// storage holds 2 d doubles and keeps the centre. An infinite factor
// leaves only the test for finite entries.
runaway_guard make_guard(const fit_problem& problem, const double* vertices, double factor,
                         double* storage);

// make_guard for a caller that knows the box of the points: storage holds
// its lower corner (d doubles) and then its upper corner (d), the smallest
// and the largest value of every column of problem.points; the guard is
// make_guard's, without the pass over the points.
runaway_guard guard_from_point_box(const fit_problem& problem, const double* vertices,
                                   double factor, double* storage);

// True when every new vertex is finite and within the guard's ball.
bool vertices_sound(const runaway_guard& guard, const double* vertices, int k, int d);

// How a run of passes ended: the passes kept, whether the last met the
// test, its relative change (NaN when none was kept), and whether the
// guard stopped the run (the vertices are then those before the pass that
// ran away) or the poll did.
struct pass_loop_end {
    int passes;
    int converged;
    double last_change;
    bool ran_away;
    bool interrupted;
    // The changes of the last min(passes, tail_length) kept passes, oldest
    // first.
    static constexpr int tail_length = 8;
    double tail[tail_length];
};

// One pass's steps before its vertices are kept, as the pass loops make
// them: the poll (may be null) asked with `done` passes, the coordinates
// and the update. Returns the new vertices (in work.edge_factors), or null
// after marking `end` interrupted (the poll said stop, or a step did) or,
// when the guard (may be null) refuses them, ran away.
const double* pass_step(const fit_problem& problem, const fit_workspace& work,
                        const double* vertices, const runaway_guard* guard, pass_poll* poll,
                        int done, pass_loop_end* end);

// A kept pass of relative change sqrt(ratio) in `end` (its count, last
// change and tail), shown as pass `pass` under `label` when verbose > 0.
void record_pass(pass_loop_end* end, double ratio, int pass, int verbose, const char* label);

// Up to max_iter passes on `vertices` (k x d, rewritten after every kept
// pass): the pass loop of every fit. guard null: none; extent null: the
// classic test relative to |X|_F, else simplex_fit's. The poll (may be
// null; the problem's own is the one asked within the steps) is asked
// before every pass with done_before + the passes of this run. After the
// run, work.point_coords hold the coordinates with respect to the vertices
// before the last update.
pass_loop_end run_passes(const fit_problem& problem, const fit_workspace& work, double* vertices,
                         const runaway_guard* guard, const points_extent* extent,
                         double tolerance, int max_iter, int verbose, pass_poll* poll,
                         int done_before);

// The fit of the simplex's vertices to the points: sfit0's body and
// simplex_fit's; returns QUARNEL_SFIT_*.
int fit_vertices(int n_points, int n_dims, const double* points, const double* point_weights,
                 int n_vertices, int init_vertices, double* vertices, double* prior_weights,
                 double* prior_vertices, double* coordinates, double exponent, double asymmetry,
                 int robust_type, double robust_constant, int anchor_mode, int verbose,
                 double tolerance, int max_iter, double singular_tolerance,
                 const fit_controls& controls);

// simplex_coordinates' rows: the fully constrained coordinates of the
// points, with a poll (may be null), asked with the points
// done and n_points before the first point and every poll_rows points
// after it. Returns simplex_ok, simplex_bad_argument, simplex_no_memory, or
// simplex_interrupted when the poll says stop: then the rows of the points
// before the stop are written and the others untouched. counts (may be
// null) receives the rows written and how many of them were outside the
// simplex (status not set).
int constrained_coordinates_on(int n_points, int n_dims, const double* points, int n_vertices,
                               const double* vertices, double singular_tolerance,
                               double* coordinates, quarnel_poll poll, void* poll_context,
                               quarnel_coordinates_report* counts = nullptr);

}  // namespace quarnel

#endif
