// The frame that the fits reading R's column-major matrices work in: the
// points centred on the midpoint of each column's range and divided by a
// power of 2, in one row-major copy. Shared by simplex_fit_default and
// simplex_fit_single, so that both put a matrix in the same frame, bit for
// bit.
//
// Index conventions: `points`, `given` and `out` of the column-major
// functions hold element (i, j) of an n x d (or k x d) matrix at i + j * n;
// the framed rows are row-major, as simplex.h's.
#ifndef QUARNEL_FIT_FRAME_H
#define QUARNEL_FIT_FRAME_H

#include "quarnel.h"

namespace quarnel {

// The frame: centre the midpoint of each column's range, scale the power
// of 2 nearest to the largest half range (1 when every column is constant).
// The halves keep the differences finite up to the largest doubles; the
// power of 2 divides without rounding.
struct point_frame {
    double* centre;  // d
    double scale;
    double extent;  // the largest column range in the frame
};

// The frame's scale and extent from the largest half range of its columns
// (>= 0); the centre is left as it is.
void scale_frame(double largest_half, point_frame* frame);

// The frame of the n x d column-major points (n >= 1), its centre written
// into `centre` (d doubles). False, with the frame unset, when a point is
// not finite. One pass over the points. framed_box (2 d doubles, may be
// null) receives the smallest and the largest framed value of every column
// (lows, then highs): the framing is monotone, so they are the framed
// column bounds, exactly those of the framed copy's columns. largest_range
// (may be null) receives the largest high - low of a column, in the units of
// the points (+Inf when one overflows).
bool make_frame(int n, int d, const double* points, double* centre, point_frame* frame,
                double* framed_box = nullptr, double* largest_range = nullptr);

// What simplex_fit_single reports beside its own outputs to a host that
// made no pass over the points (R's glue), and the default it takes from
// them: with default_singular_tolerance the settings' singular_tolerance
// is not read, and the fit takes 1e-10 times the largest column range.
// centre (d doubles, may be null), scale and singular_tolerance (in the
// units of the points) are written where the fit writes its vertices.
struct single_fit_frame {
    bool default_singular_tolerance;
    double* centre;
    double scale;
    double singular_tolerance;
};

// simplex_fit_single with the host's frame (may be null: the entry itself).
int simplex_fit_single_framed(const quarnel_simplex_single_settings* settings, int n_points,
                              int n_dims, const double* points, const double* point_weights,
                              int n_vertices, const double* start, const double* prior_weights,
                              const double* prior_vertices, double* vertices_out,
                              double* coordinates_out, double* start_out,
                              quarnel_sfit_single_report* report, single_fit_frame* host);

// The points in the frame as the core's row-major rows (n d doubles into
// out): (x - centre) / scale. column_sums (d doubles, may be null) receives
// the sum of every framed column, the rows added in index order from 0: the
// sums of the starting-vertex selection's mean, bit for bit.
void frame_points(int n, int d, const double* points, const point_frame& frame, double* out,
                  double* column_sums = nullptr);

// Column `column` (n values) of a column-major matrix: its low and high;
// false when a value is not finite.
bool column_bounds(int n, const double* column, double* low, double* high);

// A k x d column-major matrix in data units into the frame, row-major.
void vertices_to_frame(int k, int d, const double* given, const point_frame& frame, double* out);

// Positions from the frame to data units, column-major: scaled, then moved.
void vertices_from_frame(int k, int d, const double* rows, const point_frame& frame, double* out);

// Anchor form (anchor_directions, simplex.h) from the frame to data units,
// column-major: row 0, a position, scaled and moved; rows 1 to k - 1, unit
// directions, as they are.
void anchored_vertices_from_frame(int k, int d, const double* rows, const point_frame& frame,
                                  double* out);

}  // namespace quarnel

#endif
