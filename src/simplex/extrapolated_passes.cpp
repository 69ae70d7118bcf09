// The pass loop of the default fit's long stages: run_passes with a jump
// along the vertices' move once the passes settle into a steady geometric
// decline (run_extrapolated_passes).
#include <cmath>
#include <cstddef>
#include <limits>

#include "simplex/progress.h"
#include "simplex/simplex.h"
#include "simplex/staged_fit.h"

namespace quarnel {

pass_loop_end run_extrapolated_passes(const fit_problem& problem, const fit_workspace& work,
                                      double* vertices, const runaway_guard* guard,
                                      const points_extent* extent, double tolerance, int max_iter,
                                      int verbose, pass_poll* poll, int done_before,
                                      double* moves) {
    using constants = staged_constants;
    const int k = problem.n_vertices, d = problem.n_dims;
    const std::ptrdiff_t entries = static_cast<std::ptrdiff_t>(k) * d;
    double* move = moves;              // this pass's new - old
    double* last_move = moves + entries;  // the pass's before
    // The lengths of the last two moves since the start or the last jump,
    // (0: none yet), and the ratio of the two before.
    double last_length = 0.0, last_ratio = 0.0;
    // The move's length before the last jump (0: no jump yet, or the pass
    // after it measured), and whether jumps may still be made: a jump after
    // which the move grew ends them for the run.
    double before_jump = 0.0;
    bool jumps = true;
    for (std::ptrdiff_t e = 0; e < entries; ++e) last_move[e] = 0.0;
    pass_loop_end end = {0, 0, std::numeric_limits<double>::quiet_NaN(), false, false, {}};
    for (int pass = 0; pass < max_iter; ++pass) {
        const double* new_vertices =
            pass_step(problem, work, vertices, guard, poll, done_before + pass, &end);
        if (!new_vertices) break;
        // run_passes's change, with the move kept.
        double num = 0.0, length = 0.0, along = 0.0;
        for (std::ptrdiff_t e = 0; e < entries; ++e) {
            const double change = std::ldexp(vertices[e] - new_vertices[e], -extent->exponent);
            num += change * change;
            move[e] = new_vertices[e] - vertices[e];
            length += move[e] * move[e];
            along += move[e] * last_move[e];
            vertices[e] = new_vertices[e];
        }
        const double ratio = extent_change_ratio(num, k, *extent);
        record_pass(&end, ratio, pass, verbose, extent_change_label);
        if (tolerance * tolerance > ratio) {
            end.converged = 1;
            break;
        }
        // The moves shrink by r a pass along one direction: the fixed point
        // lies about r / (1 - r) moves ahead. Jump there when two ratios in
        // a row agree, the moves point the same way and are small (a slow
        // settling, not the large moves of a fit still finding its place);
        // the jump is not a pass, and the next passes measure where it
        // landed (none after the last pass: the fit ends on a pass's
        // vertices).
        length = std::sqrt(length);
        if (before_jump > 0.0) {
            if (!(length < before_jump)) jumps = false;
            before_jump = 0.0;
        }
        const double shrink = last_length > 0.0 ? length / last_length : 0.0;
        const double cosine = last_length > 0.0 && length > 0.0
                                  ? along / length / last_length
                                  : 0.0;
        bool jumped = false;
        if (jumps && pass + 1 < max_iter && end.last_change <= constants::jump_largest_change &&
            last_ratio > 0.0 && shrink >= constants::jump_least_ratio &&
            shrink < constants::jump_most_ratio &&
            std::fabs(shrink - last_ratio) <= constants::jump_ratio_agreement * shrink &&
            cosine >= constants::jump_cosine) {
            double factor = shrink / (1.0 - shrink);
            if (factor > constants::jump_most_factor) factor = constants::jump_most_factor;
            double* jump = last_move;  // free: the moves start anew after a jump
            for (std::ptrdiff_t e = 0; e < entries; ++e) {
                const double step = factor * move[e];
                jump[e] = vertices[e] + step;
            }
            if (!guard || vertices_sound(*guard, jump, k, d)) {
                for (std::ptrdiff_t e = 0; e < entries; ++e) vertices[e] = jump[e];
                jumped = true;
                before_jump = length;
            }
        }
        if (jumped) {
            last_length = 0.0;
            last_ratio = 0.0;
            for (std::ptrdiff_t e = 0; e < entries; ++e) last_move[e] = 0.0;
        } else {
            last_ratio = shrink;
            last_length = length;
            double* swap = move;
            move = last_move;
            last_move = swap;
        }
    }
    return end;
}

}  // namespace quarnel
