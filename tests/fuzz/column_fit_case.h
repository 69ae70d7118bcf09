// The arrays of one fit that reads R's column-major matrices
// (simplex_fit_default, simplex_fit_single) decoded from fuzz input, with
// the copies that show whether a call wrote into them.
#ifndef QUARNEL_FUZZ_COLUMN_FIT_CASE_H
#define QUARNEL_FUZZ_COLUMN_FIT_CASE_H

#include <cstddef>
#include <vector>

#include "fuzz_support.h"

namespace fuzz {

struct column_fit_arrays {
    int n, d, k;             // as decoded: -1 and 0 among them
    std::size_t un, ud, uk;  // the same, 0 where negative
    guarded<double> points, weights, start, prior_weights, prior_vertices;
    bool weighted, started, priors;  // whether the call is given each
    std::vector<double> points_before, weights_before, start_before, prior_weights_before,
        prior_vertices_before;

    // Reads, in this order: n (up to max_points), d (up to max_dims), k (up
    // to max_dims + 2), the points, the three flags, then the weights (each
    // given or 1), the start and the priors where flagged.
    column_fit_arrays(input& in, int max_points, int max_dims)
        : n(in.count(max_points, {-1, 0})),
          d(in.count(max_dims, {-1, 0})),
          k(in.count(max_dims + 2, {-1, 0})),
          un(n > 0 ? n : 0),
          ud(d > 0 ? d : 0),
          uk(k > 0 ? k : 0),
          points(un * ud),
          weights(un),
          start(uk * ud),
          prior_weights(uk),
          prior_vertices(uk * ud) {
        in.fill(points.data(), points.size());
        weighted = in.flag();
        started = in.flag();
        priors = in.flag();
        if (weighted)
            for (std::size_t i = 0; i < un; ++i) weights[i] = in.flag() ? in.value() : 1.0;
        if (started) in.fill(start.data(), start.size());
        if (priors) {
            in.fill(prior_weights.data(), prior_weights.size());
            in.fill(prior_vertices.data(), prior_vertices.size());
        }
        points_before = points.copy();
        weights_before = weights.copy();
        start_before = start.copy();
        prior_weights_before = prior_weights.copy();
        prior_vertices_before = prior_vertices.copy();
    }

    // Every array holds the bits it was decoded with.
    bool as_decoded() const {
        return points.same_bits(points_before) && weights.same_bits(weights_before) &&
               start.same_bits(start_before) && prior_weights.same_bits(prior_weights_before) &&
               prior_vertices.same_bits(prior_vertices_before);
    }

    // Nothing written around any array.
    bool bands_intact() const {
        return points.bands_intact() && weights.bands_intact() && start.bands_intact() &&
               prior_weights.bands_intact() && prior_vertices.bands_intact();
    }
};

}  // namespace fuzz

#endif
