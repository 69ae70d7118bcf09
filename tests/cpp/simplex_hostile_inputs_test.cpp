// The simplex fit on values that are not finite, through every entry point:
// a table of hostile inputs with the code each must give. A refusal
// (QUARNEL_SFIT_NOT_FINITE) leaves every array of the caller as it was, bit
// for bit, and a zero report; an accepted non-finite scalar gives the bits
// of the finite call that the header says it acts as.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "quarnel.h"

namespace {

using matrix = std::vector<double>;
// A NaN compares unequal to everything, itself included, so the checks below use bit comparison or
// std::isnan where one may be present.
const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
// Fills the coordinates before a call: an entry that still holds it was not
// written.
const double unwritten = -0x1.5p+7;

// Compares the stored bytes, not the values: a NaN matches a NaN with the same bits, which ==
// would deny, and 0.0 differs from -0.0, which == would miss. The sizes are compared first so that
// memcmp stays inside both arrays, and empty arrays skip it because their data() may be null.
bool same_bits(const matrix& a, const matrix& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// data() of an empty vector need not be null, so an absent array is turned into a null pointer
// here. The pointer refers to the vector's own storage and holds only until that vector is resized
// or destroyed.
double* or_null(matrix& m) {
    return m.empty() ? nullptr : m.data();
}

// One fit; empty arrays are passed as null pointers.
struct fit_inputs {
    // k = 3 is the largest simplex for d = 2, namely d + 1 vertices; the case of too many vertices
    // lowers d to 1 to pass that limit.
    int n = 6, d = 2, k = 3;
    // Row by row: coordinate j of point i is at i * d + j, so points[7] is the second coordinate
    // of point 3, the value 0.3. Against the start triangle a point (x, y) has the coordinates 1 -
    // x - y, x and y; point 4, (-0.1, 0.5), gives 0.6, -0.1 and 0.5 and so lies outside.
    matrix points = {0.1, 0.1, 0.9, 0.2, 0.2, 0.8, 0.4, 0.3, -0.1, 0.5, 0.45, -0.05};
    matrix point_weights = {1.0, 0.5, 2.0, 1.0, 1.5, 1.0};
    // The vertices (0, 0), (1, 0) and (0, 1), again row by row.
    matrix start = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0};
    // The middle weight is 0 while the others are positive, so the priors as a whole are active
    // although vertex 1 has no weight of its own. The case with +Inf at prior_vertices[2], the
    // first coordinate of vertex 1, depends on this.
    matrix prior_weights = {0.5, 0.0, 2.0};
    matrix prior_vertices = {-0.1, -0.1, 1.1, 0.0, 0.0, 1.1};
    // 0 takes the start from the caller's vertices; the cases that set 1 have it chosen from the
    // data.
    int init_vertices = 0;
    double exponent = 1.5, asymmetry = 0.2;
    int robust_type = 2;
    double robust_constant = -1.0;
    int anchor_mode = 0;
    double tolerance = 1e-9;
    int max_iter = 20;
    double singular_tolerance = 1e-12;
};

// What a call left: its code, the report (simplex_fit only) and every array that a call may write.
struct fit_outcome {
    // A filler, replaced when the entry's lambda stores the code that the call returned.
    int code = -99;
    // Set by the simplex_fit entry alone; the checks of the report are skipped while it is false.
    bool reports = false;
    // Fillers that differ from the report of a refusal, which has 0 passes and a NaN last change,
    // so the checks pass only if the call wrote the report.
    quarnel_sfit_report report = {-9, -9, -9, -9.0};
    matrix points, point_weights, vertices, coordinates, prior_weights, prior_vertices;
};

// Room for the coordinates: n x k, or one entry for counts that are refused.
size_t coordinate_room(const fit_inputs& c) {
    // n is widened before the multiplication, so the product is not formed in int. The default 6
    // points and 3 vertices give 18; n = -1 or k = 0 gives 1, which still leaves a real element
    // for the call to point at and for the test to inspect.
    return c.n > 0 && c.k > 0 ? static_cast<size_t>(c.n) * c.k : 1;
}

// One entry point, called on copies of the inputs. with_priors false: the
// entry takes no prior arrays.
struct entry {
    const char* name;
    bool with_priors;
    // Scalars are read from the inputs, arrays from the copies in the outcome, which is also where
    // the code goes. A lambda that passed an array of the inputs instead would hide writes from
    // the checks.
    std::function<void(fit_inputs&, fit_outcome&)> call;
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. The order matters: the last test of this group picks simplex_fit by its index, 4.
const std::vector<entry>& entries() {
    static const std::vector<entry> table = {
        {"sfit0", true,
         [](fit_inputs& c, fit_outcome& o) {
             // The literal 0 between anchor_mode and tolerance is in the place that the wrappers
             // fill with verbose.
             o.code = sfit0(c.n, c.d, o.points.data(), or_null(o.point_weights), c.k,
                            c.init_vertices, o.vertices.data(), or_null(o.prior_weights),
                            or_null(o.prior_vertices), o.coordinates.data(), c.exponent,
                            c.asymmetry, c.robust_type, c.robust_constant, c.anchor_mode, 0,
                            c.tolerance, c.max_iter, c.singular_tolerance);
         }},
        {"Rwrapper_sfit0", true,
         [](fit_inputs& c, fit_outcome& o) {
             // The wrapper takes its scalars by address, so the flag has to be a named object. Its
             // argument order also differs from sfit0: vertices and coordinates follow the scalars
             // and the priors come last. Several neighbours are pointers to double, so a swap
             // would still compile.
             const int verbose = 0;
             o.code = Rwrapper_sfit0(
                 &c.n, &c.d, o.points.data(), or_null(o.point_weights), &c.k, &c.init_vertices,
                 &c.exponent, &c.asymmetry, &c.robust_type, &c.robust_constant, &c.anchor_mode,
                 &verbose, &c.tolerance, &c.max_iter, &c.singular_tolerance, o.vertices.data(),
                 o.coordinates.data(), or_null(o.prior_weights), or_null(o.prior_vertices));
         }},
        {"sfit", false,
         [](fit_inputs& c, fit_outcome& o) {
             // There is no place for priors in this call; run() has already emptied them for such
             // entries.
             o.code = sfit(c.n, c.d, o.points.data(), or_null(o.point_weights), c.k,
                           c.init_vertices, o.vertices.data(), o.coordinates.data(), c.exponent,
                           c.asymmetry, c.robust_type, c.robust_constant, c.anchor_mode, 0,
                           c.tolerance, c.max_iter, c.singular_tolerance);
         }},
        {"Rwrapper_sfit", false,
         [](fit_inputs& c, fit_outcome& o) {
             const int verbose = 0;
             o.code = Rwrapper_sfit(&c.n, &c.d, o.points.data(), or_null(o.point_weights), &c.k,
                                    &c.init_vertices, &c.exponent, &c.asymmetry, &c.robust_type,
                                    &c.robust_constant, &c.anchor_mode, &verbose, &c.tolerance,
                                    &c.max_iter, &c.singular_tolerance, o.vertices.data(),
                                    o.coordinates.data());
         }},
        {"simplex_fit", true,
         [](fit_inputs& c, fit_outcome& o) {
             // Tells expect_untouched and the accepted cases that this outcome holds a report
             // worth checking.
             o.reports = true;
             // Filled by position, so a change in the order of the struct's fields would shift
             // values without an error wherever the types convert. The 100.0 is the runaway
             // factor, which must be above 0 for the call to get as far as looking at the data.
             const quarnel_simplex_settings settings = {
                 c.init_vertices, c.exponent, c.asymmetry, c.robust_type, c.robust_constant,
                 c.anchor_mode,   0,          c.tolerance, c.max_iter,    c.singular_tolerance,
                 100.0,           2,          nullptr,     nullptr};
             o.code = simplex_fit(&settings, c.n, c.d, o.points.data(), or_null(o.point_weights),
                                  c.k, o.vertices.data(), or_null(o.prior_weights),
                                  or_null(o.prior_vertices), o.coordinates.data(), &o.report);
         }},
    };
    return table;
}

// The inputs come in by value, so what is cleared here does not reach the caller, whose own copy
// stays the reference for the comparison after the call.
fit_outcome run(const entry& e, fit_inputs c) {
    // For an entry without prior arrays the copies in the outcome end up empty too, which is why
    // expect_untouched needs to know with_priors.
    if (!e.with_priors) c.prior_weights.clear(), c.prior_vertices.clear();
    fit_outcome o;
    // The call works on these copies and may overwrite them. The start goes into vertices because
    // the same array carries the start in and the fitted vertices out.
    o.points = c.points;
    o.point_weights = c.point_weights;
    o.vertices = c.start;
    // Every entry is marked before the call, so one that was written shows up as a change of bits.
    o.coordinates.assign(coordinate_room(c), unwritten);
    o.prior_weights = c.prior_weights;
    o.prior_vertices = c.prior_vertices;
    e.call(c, o);
    return o;
}

// Every array as the caller gave it, and the report of a call that made no
// pass.
void expect_untouched(const fit_inputs& given, bool with_priors, const fit_outcome& o) {
    // The given arrays often hold the NaN under test, so only a comparison of bits can show that
    // they are unchanged.
    EXPECT_TRUE(same_bits(o.points, given.points));
    EXPECT_TRUE(same_bits(o.point_weights, given.point_weights));
    EXPECT_TRUE(same_bits(o.vertices, given.start));
    // The expected array is rebuilt from the given counts, the same ones run() used, so both sides
    // have the same size even for refused counts.
    EXPECT_TRUE(same_bits(o.coordinates, matrix(coordinate_room(given), unwritten)));
    // Without priors the outcome's copies are empty while the given arrays still hold 3 and 6
    // values, so comparing them would fail for no fault of the call.
    if (with_priors) {
        EXPECT_TRUE(same_bits(o.prior_weights, given.prior_weights));
        EXPECT_TRUE(same_bits(o.prior_vertices, given.prior_vertices));
    }
    if (o.reports) {
        EXPECT_EQ(o.report.passes, 0);
        EXPECT_EQ(o.report.converged, 0);
        EXPECT_EQ(o.report.few_distinct, 0);
        // With no pass made there is no change to report, and NaN says so where 0 could be read as
        // a perfect convergence.
        EXPECT_TRUE(std::isnan(o.report.last_change));
    }
}

// One hostile change to the default inputs and the answer expected. The change is applied to fresh
// inputs, so cases do not build on each other.
struct refusal_case {
    const char* name;
    std::function<void(fit_inputs&)> change;
    int code_with_priors;  // the entries without prior arrays: see below
    bool priors_matter;    // true: without priors the fit is accepted
};

// Inputs that would make the vertices not numbers, and the counts that are
// checked before them.
TEST(SimplexHostileInputs, RefusedWithEveryArrayUntouched) {
    const int refused = QUARNEL_SFIT_NOT_FINITE;
    const std::vector<refusal_case> cases = {
        // The fault that made every vertex NaN (and the guarded fit say RUNAWAY).
        {"NaN coordinate of a point", [](fit_inputs& c) { c.points[7] = nan_value; }, refused,
         false},
        {"+Inf coordinate of a point", [](fit_inputs& c) { c.points[0] = inf; }, refused, false},
        {"-Inf coordinate of the last point", [](fit_inputs& c) { c.points[11] = -inf; }, refused,
         false},
        {"NaN point, start from the data",
         [](fit_inputs& c) {
             // The start is to be derived from the points here, so the refusal has to come before
             // that choice is stored in vertices.
             c.points[4] = nan_value;
             c.init_vertices = 1;
         },
         refused, false},
        {"NaN point, no pass",
         [](fit_inputs& c) {
             c.points[2] = nan_value;
             // With no pass allowed, the NaN could not reach the vertices through an update; the
             // call is refused all the same, so the check does not depend on max_iter.
             c.max_iter = 0;
         },
         refused, false},
        {"NaN point of weight 0",
         [](fit_inputs& c) {
             // points[6] and points[7] belong to point 3, whose weight is set to 0 on the next
             // line. A zero weight does not cancel the value, as 0 times NaN is still NaN.
             c.points[6] = nan_value;
             c.point_weights[3] = 0.0;
         },
         refused, false},
        {"NaN point weight", [](fit_inputs& c) { c.point_weights[2] = nan_value; }, refused, false},
        {"+Inf point weight", [](fit_inputs& c) { c.point_weights[5] = inf; }, refused, false},
        {"-Inf point weight", [](fit_inputs& c) { c.point_weights[0] = -inf; }, refused, false},
        {"NaN in the start", [](fit_inputs& c) { c.start[3] = nan_value; }, refused, false},
        {"-Inf in the start", [](fit_inputs& c) { c.start[0] = -inf; }, refused, false},
        {"NaN in an active prior vertex", [](fit_inputs& c) { c.prior_vertices[4] = nan_value; },
         refused, true},
        // Weight 0: the prior is not blended, but the priors are active.
        {"+Inf in the prior of a vertex of weight 0",
         [](fit_inputs& c) { c.prior_vertices[2] = inf; }, refused, true},
        {"NaN prior displacement, anchor mode 1",
         [](fit_inputs& c) {
             c.anchor_mode = 1;
             // Index 5 is the second coordinate of vertex 2, which has the prior weight 2.0.
             c.prior_vertices[5] = nan_value;
         },
         refused, true},
        {"NaN asymmetry", [](fit_inputs& c) { c.asymmetry = nan_value; }, refused, false},
        {"+Inf asymmetry", [](fit_inputs& c) { c.asymmetry = inf; }, refused, false},
        {"-Inf asymmetry", [](fit_inputs& c) { c.asymmetry = -inf; }, refused, false},
        {"-Inf exponent", [](fit_inputs& c) { c.exponent = -inf; }, refused, false},
        // The counts are checked first.
        {"NaN point and a negative count",
         [](fit_inputs& c) {
             c.points[1] = nan_value;
             // Two faults at once: the code for the bad count must win over the one for the NaN.
             // The room for the coordinates falls back to one entry.
             c.n = -1;
         },
         QUARNEL_SFIT_BAD_ARGUMENT, false},
        {"NaN point and too many vertices",
         [](fit_inputs& c) {
             c.points[1] = nan_value;
             // d = 1 and n = 12 still describe exactly the 12 stored coordinates, while k = 3
             // exceeds d + 1 = 2.
             c.d = 1;
             c.n = 12;
             c.k = 3;
             // Three vertices in one dimension need 3 values, so the start is cut from 6 to match.
             c.start.resize(3);
         },
         QUARNEL_SFIT_BAD_ARGUMENT, false},
    };
    for (const refusal_case& rc : cases) {
        fit_inputs given;
        rc.change(given);
        for (const entry& e : entries()) {
            SCOPED_TRACE(std::string(rc.name) + ", " + e.name);
            const fit_outcome o = run(e, given);
            // run() has dropped the prior arrays, and with them the only hostile value, so the fit
            // goes ahead. It may then write its outputs, and the check for untouched arrays is
            // skipped.
            if (!e.with_priors && rc.priors_matter) {
                EXPECT_EQ(o.code, QUARNEL_SFIT_OK);
                continue;
            }
            EXPECT_EQ(o.code, rc.code_with_priors);
            expect_untouched(given, e.with_priors, o);
        }
    }
}

// A zero count returns at once without reading anything, NaN or not.
TEST(SimplexHostileInputs, ZeroCountReadsNothing) {
    fit_inputs given;
    given.points[0] = nan_value;
    given.asymmetry = nan_value;
    // Unlike the negative count above, which is a bad argument, a count of 0 is a success with
    // nothing to do. simplex_fit must still fill in its report with no passes and a NaN last
    // change.
    given.k = 0;
    for (const entry& e : entries()) {
        SCOPED_TRACE(e.name);
        const fit_outcome o = run(e, given);
        EXPECT_EQ(o.code, QUARNEL_SFIT_OK);
        expect_untouched(given, e.with_priors, o);
    }
}

// simplex_fit refuses a runaway factor that is not > 0 before it looks at
// the data.
TEST(SimplexHostileInputs, StatusChecksTheGuardFirst) {
    fit_inputs c;
    // On its own this would give QUARNEL_SFIT_NOT_FINITE, so getting the bad argument code instead
    // shows which check comes first.
    c.points[3] = nan_value;
    // 18 is 6 points times 3 vertices. The vertices are a copy, so that c.start remains for the
    // comparison.
    matrix vertices = c.start, coordinates(18, unwritten);
    quarnel_sfit_report report = {-9, -9, -9, -9.0};
    // The nan_value is in the place of the runaway factor. NaN > 0 is false, so a guard written as
    // "not > 0" catches it, where a test for <= 0 would let it through.
    const quarnel_simplex_settings settings = {
        0,         c.exponent, c.asymmetry, c.robust_type, c.robust_constant,
        0,         0,          c.tolerance, c.max_iter,    c.singular_tolerance,
        nan_value, 1,          nullptr,     nullptr};
    EXPECT_EQ(simplex_fit(&settings, c.n, c.d, c.points.data(), nullptr, c.k, vertices.data(),
                          nullptr, nullptr, coordinates.data(), &report),
              QUARNEL_SFIT_BAD_ARGUMENT);
    EXPECT_TRUE(same_bits(vertices, c.start));
    EXPECT_TRUE(same_bits(coordinates, matrix(18, unwritten)));
}

// Both changes start from the same default inputs, so a pair differs only in what the two
// functions set.
struct accepted_case {
    const char* name;
    std::function<void(fit_inputs&)> change;      // the hostile input
    std::function<void(fit_inputs&)> equivalent;  // the finite call it acts as
};

// Non-finite values that the fit accepts, each with the finite call whose
// vertices and coordinates it gives bit for bit.
TEST(SimplexHostileInputs, AcceptedValuesActAsDocumented) {
    const std::vector<accepted_case> cases = {
        {"NaN tolerance: no pass meets the test", [](fit_inputs& c) { c.tolerance = nan_value; },
         [](fit_inputs& c) { c.tolerance = 0.0; }},
        {"NaN singular tolerance: every solved coordinate 0",
         [](fit_inputs& c) { c.singular_tolerance = nan_value; },
         [](fit_inputs& c) { c.singular_tolerance = inf; }},
        {"NaN robust constant: no robust weighting",
         [](fit_inputs& c) { c.robust_constant = nan_value; },
         [](fit_inputs& c) { c.robust_type = 0; }},
        {"NaN robust constant, Huber",
         [](fit_inputs& c) {
             c.robust_type = 1;
             // The same NaN constant as in the case before but with robust type 1, so that both
             // types are shown to fall back to the fit of type 0.
             c.robust_constant = nan_value;
         },
         [](fit_inputs& c) { c.robust_type = 0; }},
        {"-Inf robust constant: the default", [](fit_inputs& c) { c.robust_constant = -inf; },
         [](fit_inputs& c) { c.robust_constant = 4.685; }},
        {"NaN in a start that is chosen from the data",
         [](fit_inputs& c) {
             // The caller's vertices serve only as output in this mode, so the NaN placed there
             // must have no effect on the result. The finite twin sets the same mode and keeps its
             // start finite.
             c.init_vertices = 1;
             c.start[1] = nan_value;
         },
         [](fit_inputs& c) { c.init_vertices = 1; }},
        {"NaN prior vertex of inactive priors",
         [](fit_inputs& c) {
             // No weight is above 0, the negative one included, so the priors are inactive and the
             // NaN in their first vertex must not reach the fit.
             c.prior_weights = {0.0, -1.0, 0.0};
             c.prior_vertices[0] = nan_value;
         },
         [](fit_inputs& c) {
             // The weights are repeated so that the NaN is the only difference between the two
             // calls.
             c.prior_weights = {0.0, -1.0, 0.0};
         }},
        {"NaN prior weight: no priors", [](fit_inputs& c) { c.prior_weights[1] = nan_value; },
         [](fit_inputs& c) { c.prior_weights.clear(), c.prior_vertices.clear(); }},
    };
    for (const accepted_case& ac : cases) {
        fit_inputs hostile, finite;
        ac.change(hostile);
        ac.equivalent(finite);
        for (const entry& e : entries()) {
            SCOPED_TRACE(std::string(ac.name) + ", " + e.name);
            // Both calls go through the same entry. For an entry without priors the cases that
            // change only the priors become two identical calls, as run() clears those arrays.
            const fit_outcome h = run(e, hostile);
            const fit_outcome f = run(e, finite);
            EXPECT_EQ(h.code, QUARNEL_SFIT_OK);
            EXPECT_EQ(f.code, QUARNEL_SFIT_OK);
            EXPECT_TRUE(same_bits(h.vertices, f.vertices));
            EXPECT_TRUE(same_bits(h.coordinates, f.coordinates));
            // Equal bits alone would also hold if both fits had ended in the same NaN, so the
            // vertices are checked to be finite as well.
            for (double v : h.vertices) EXPECT_TRUE(std::isfinite(v));
            if (h.reports) {
                // Equal pass counts show that the two fits also took the same number of steps, not
                // just that they arrived at the same place.
                EXPECT_EQ(h.report.passes, f.report.passes);
            }
        }
    }
}

// With a NaN exponent a point with a coordinate strictly between 0 and 1
// pulls on no vertex: points strictly inside leave every vertex where it is.
TEST(SimplexHostileInputs, NanExponentLeavesInsidePointsWithoutPull) {
    fit_inputs c;
    c.n = 3;
    // Against the start triangle the three points have the coordinates (0.6, 0.2, 0.2), (0.4, 0.5,
    // 0.1) and (0.3, 0.1, 0.6): all strictly between 0 and 1, as the claim requires.
    c.points = {0.2, 0.2, 0.5, 0.1, 0.1, 0.6};
    // The weights and priors are passed as null, so no prior can move a vertex and hide the effect
    // of the exponent.
    c.point_weights.clear();
    c.prior_weights.clear();
    c.prior_vertices.clear();
    c.exponent = nan_value;
    c.max_iter = 1;
    for (const entry& e : entries()) {
        SCOPED_TRACE(e.name);
        const fit_outcome o = run(e, c);
        EXPECT_EQ(o.code, QUARNEL_SFIT_OK);
        EXPECT_TRUE(same_bits(o.vertices, c.start));
    }
}

// simplex_fit does not call a NaN point a runaway after no pass.
TEST(SimplexHostileInputs, StatusNamesTheNonFiniteInput) {
    fit_inputs c;
    c.points[9] = nan_value;
    // Index 4 is simplex_fit, the last row of the table; a new entry placed before it would change
    // which function is tested here.
    const fit_outcome o = run(entries()[4], c);
    EXPECT_EQ(o.code, QUARNEL_SFIT_NOT_FINITE);
    EXPECT_NE(o.code, QUARNEL_SFIT_RUNAWAY);
}

}  // namespace

// The default fit: every refusal in its table writes nothing, neither the
// outputs nor the caller's inputs, and reports the refusal.
namespace {

// The same six points, start and priors as in fit_inputs, stored by column: the first coordinates
// of all points, then the second ones. An index therefore means something else here: points[7] is
// the second coordinate of point 1, and prior_vertices[2] belongs to vertex 2, whose weight is
// 2.0.
struct default_inputs {
    int n = 6, d = 2, k = 3;
    // Column-major, as the default fit takes its matrices.
    matrix points = {0.1, 0.9, 0.2, 0.4, -0.1, 0.45, 0.1, 0.2, 0.8, 0.3, 0.5, -0.05};
    matrix point_weights = {1.0, 0.5, 2.0, 1.0, 1.5, 1.0};
    matrix start = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    matrix prior_weights = {0.5, 0.0, 2.0};
    matrix prior_vertices = {-0.1, 1.1, 0.0, -0.1, 0.0, 1.1};
    quarnel_simplex_default_settings settings = {1.0,   2,   -1.0,  0,       0,      1e-9,
                                                 20,    0.0, 100.0, 1,       nullptr, nullptr};
    // The other arrays are passed as null by emptying them. The settings are a struct and the
    // vertices a pure output sized by run_default, so each needs a flag to ask for a null pointer.
    bool null_settings = false, null_vertices = false;
};

struct default_outcome {
    int code = -99;
    quarnel_sfit_default_report report;
    matrix points, point_weights, start, prior_weights, prior_vertices;
    matrix vertices, coordinates, start_out;
    std::vector<int> excluded;
};

// The inputs stay constant and the call gets copies of the arrays, so the test can compare the two
// afterwards. Here the start is an array of its own, separate from the vertices that are written.
default_outcome run_default(const default_inputs& c) {
    default_outcome o;
    o.points = c.points;
    o.point_weights = c.point_weights;
    o.start = c.start;
    o.prior_weights = c.prior_weights;
    o.prior_vertices = c.prior_vertices;
    // Counts below 1 are raised to 1 for the sizes only, while the call still gets the real ones.
    // With n = 0 the coordinates have 1 x 3 entries, so there is memory to inspect even when the
    // count is refused.
    const size_t n = c.n > 0 ? c.n : 1, k = c.k > 0 ? c.k : 1, d = c.d > 0 ? c.d : 1;
    o.vertices.assign(k * d, unwritten);
    o.coordinates.assign(n * k, unwritten);
    o.start_out.assign(k * d, unwritten);
    o.excluded.assign(n, -7);
    // Fills the report with a pattern that matches none of the expected values: passes left
    // unwritten would not be 0, and a double made of these bytes is a finite number, not NaN.
    std::memset(&o.report, 0x5a, sizeof o.report);
    o.code = simplex_fit_default(c.null_settings ? nullptr : &c.settings, c.n, c.d,
                                 or_null(o.points), or_null(o.point_weights), c.k, or_null(o.start),
                                 or_null(o.prior_weights), or_null(o.prior_vertices),
                                 c.null_vertices ? nullptr : o.vertices.data(),
                                 o.coordinates.data(), o.start_out.data(), o.excluded.data(),
                                 &o.report);
    return o;
}

}  // namespace

// Each row changes fresh inputs in one respect, runs the fit and checks the code, the caller's
// arrays, the outputs and the report. The report is the exception to nothing being written: it has
// to state the refusal.
TEST(SimplexHostileInputs, DefaultFitRefusesWithNothingWritten) {
    struct refusal {
        const char* name;
        std::function<void(default_inputs&)> change;
        int code;
    };
    const int bad = QUARNEL_SFIT_BAD_ARGUMENT, not_finite = QUARNEL_SFIT_NOT_FINITE;
    const std::vector<refusal> table = {
        {"null settings", [](default_inputs& c) { c.null_settings = true; }, bad},
        {"null vertices", [](default_inputs& c) { c.null_vertices = true; }, bad},
        {"no points", [](default_inputs& c) { c.n = 0; }, bad},
        {"no dimensions", [](default_inputs& c) { c.d = 0; }, bad},
        {"no vertices", [](default_inputs& c) { c.k = 0; }, bad},
        {"k above d + 1", [](default_inputs& c) { c.k = 4; }, bad},
        {"k above n, no start",
         [](default_inputs& c) {
             // With no start the 3 vertices would have to come from only 2 points. Emptying the
             // start on the next line matters, because it is passed as null only then.
             c.n = 2;
             c.start.clear();
         },
         bad},
        {"guard 0", [](default_inputs& c) { c.settings.runaway_factor = 0.0; }, bad},
        {"guard NaN", [](default_inputs& c) { c.settings.runaway_factor = nan_value; }, bad},
        {"tolerance NaN", [](default_inputs& c) { c.settings.tolerance = nan_value; }, bad},
        {"tolerance negative", [](default_inputs& c) { c.settings.tolerance = -1e-9; }, bad},
        {"singular tolerance NaN",
         [](default_inputs& c) { c.settings.singular_tolerance = nan_value; }, bad},
        {"prior weights alone", [](default_inputs& c) { c.prior_vertices.clear(); }, bad},
        {"prior vertices alone", [](default_inputs& c) { c.prior_weights.clear(); }, bad},
        {"negative point weight", [](default_inputs& c) { c.point_weights[3] = -0.5; }, bad},
        {"NaN point", [](default_inputs& c) { c.points[7] = nan_value; }, not_finite},
        {"infinite point", [](default_inputs& c) { c.points[0] = -inf; }, not_finite},
        {"NaN weight", [](default_inputs& c) { c.point_weights[5] = nan_value; }, not_finite},
        {"infinite weight", [](default_inputs& c) { c.point_weights[0] = inf; }, not_finite},
        {"NaN start", [](default_inputs& c) { c.start[4] = nan_value; }, not_finite},
        {"infinite active prior", [](default_inputs& c) { c.prior_vertices[2] = inf; },
         not_finite},
    };
    for (const refusal& r : table) {
        SCOPED_TRACE(r.name);
        default_inputs c;
        r.change(c);
        const default_outcome o = run_default(c);
        EXPECT_EQ(o.code, r.code);
        EXPECT_TRUE(same_bits(o.points, c.points));
        EXPECT_TRUE(same_bits(o.point_weights, c.point_weights));
        EXPECT_TRUE(same_bits(o.start, c.start));
        EXPECT_TRUE(same_bits(o.prior_weights, c.prior_weights));
        EXPECT_TRUE(same_bits(o.prior_vertices, c.prior_vertices));
        // The size is taken from the outcome itself, since run_default chose it from the counts of
        // the case; k = 4, for example, gives 8 entries.
        EXPECT_TRUE(same_bits(o.vertices, matrix(o.vertices.size(), unwritten)));
        EXPECT_TRUE(same_bits(o.coordinates, matrix(o.coordinates.size(), unwritten)));
        EXPECT_TRUE(same_bits(o.start_out, matrix(o.start_out.size(), unwritten)));
        EXPECT_EQ(o.excluded, std::vector<int>(o.excluded.size(), -7));
        // These fields held the fill pattern before the call, so the checks also show that the
        // refusal path fills in the report, even when the settings pointer is null.
        EXPECT_EQ(o.report.ending, QUARNEL_SFIT_ENDED_REFUSED);
        EXPECT_EQ(o.report.passes, 0);
        EXPECT_TRUE(std::isnan(o.report.asymmetry));
    }
    // Accepted: a prior vertex that is not finite where the priors are
    // inactive (their weights sum to 0), as simplex_fit accepts it.
    default_inputs c;
    // The sum counts the -1.0 as nothing rather than as a negative weight, so no prior is active
    // and the NaN set on the next line is accepted.
    c.prior_weights = {0.0, -1.0, 0.0};
    c.prior_vertices[1] = nan_value;
    const default_outcome o = run_default(c);
    EXPECT_EQ(o.code, QUARNEL_SFIT_OK);
    for (double v : o.vertices) EXPECT_TRUE(std::isfinite(v));
}

// The fit at a given asymmetry: every refusal in its table writes nothing,
// neither the outputs nor the caller's inputs, and reports the refusal.
namespace {

// Reuses the arrays, counts and null flags of the default fit, but run_single passes the settings
// declared here and ignores arrays.settings. A case that changes a setting must therefore change
// this member.
struct single_inputs {
    default_inputs arrays;
    // Filled by position, with the same values as the default fit's settings plus one more, the
    // asymmetry 0.1, in second place.
    quarnel_simplex_single_settings settings = {1.0, 0.1, 2,     -1.0, 0,       0,      1e-9,
                                                20,  0.0, 100.0, 1,    nullptr, nullptr};
};

struct single_outcome {
    int code = -99;
    quarnel_sfit_single_report report;
    matrix points, point_weights, start, prior_weights, prior_vertices;
    matrix vertices, coordinates, start_out;
};

// Follows run_default step by step, without the excluded list, which this fit does not return.
single_outcome run_single(const single_inputs& s) {
    const default_inputs& c = s.arrays;
    single_outcome o;
    o.points = c.points;
    o.point_weights = c.point_weights;
    o.start = c.start;
    o.prior_weights = c.prior_weights;
    o.prior_vertices = c.prior_vertices;
    const size_t n = c.n > 0 ? c.n : 1, k = c.k > 0 ? c.k : 1, d = c.d > 0 ? c.d : 1;
    o.vertices.assign(k * d, unwritten);
    o.coordinates.assign(n * k, unwritten);
    o.start_out.assign(k * d, unwritten);
    std::memset(&o.report, 0x5a, sizeof o.report);
    // The flag for null settings is kept with the arrays, while the settings themselves come from
    // s.
    o.code = simplex_fit_single(c.null_settings ? nullptr : &s.settings, c.n, c.d,
                                or_null(o.points), or_null(o.point_weights), c.k, or_null(o.start),
                                or_null(o.prior_weights), or_null(o.prior_vertices),
                                c.null_vertices ? nullptr : o.vertices.data(), o.coordinates.data(),
                                o.start_out.data(), &o.report);
    return o;
}

}  // namespace

// The same scheme as for the default fit, with extra rows for a null points array, a negative
// count, a negative singular tolerance and the asymmetry and exponent, which can be refused here
// as not finite.
TEST(SimplexHostileInputs, SingleFitRefusesWithNothingWritten) {
    struct refusal {
        const char* name;
        std::function<void(single_inputs&)> change;
        int code;
    };
    const int bad = QUARNEL_SFIT_BAD_ARGUMENT, not_finite = QUARNEL_SFIT_NOT_FINITE;
    const std::vector<refusal> table = {
        {"null settings", [](single_inputs& s) { s.arrays.null_settings = true; }, bad},
        {"null vertices", [](single_inputs& s) { s.arrays.null_vertices = true; }, bad},
        {"null points", [](single_inputs& s) { s.arrays.points.clear(); }, bad},
        {"no points", [](single_inputs& s) { s.arrays.n = 0; }, bad},
        {"negative count", [](single_inputs& s) { s.arrays.n = -3; }, bad},
        {"no dimensions", [](single_inputs& s) { s.arrays.d = 0; }, bad},
        {"no vertices", [](single_inputs& s) { s.arrays.k = 0; }, bad},
        {"k above d + 1", [](single_inputs& s) { s.arrays.k = 4; }, bad},
        {"k above n, no start",
         [](single_inputs& s) {
             // n = 2 is below k = 3 and the start is emptied next, so there are too few points to
             // supply the vertices.
             s.arrays.n = 2;
             s.arrays.start.clear();
         },
         bad},
        {"guard 0", [](single_inputs& s) { s.settings.runaway_factor = 0.0; }, bad},
        {"guard NaN", [](single_inputs& s) { s.settings.runaway_factor = nan_value; }, bad},
        {"tolerance NaN", [](single_inputs& s) { s.settings.tolerance = nan_value; }, bad},
        {"tolerance negative", [](single_inputs& s) { s.settings.tolerance = -1e-9; }, bad},
        {"singular tolerance NaN",
         [](single_inputs& s) { s.settings.singular_tolerance = nan_value; }, bad},
        {"singular tolerance negative",
         [](single_inputs& s) { s.settings.singular_tolerance = -1.0; }, bad},
        {"prior weights alone", [](single_inputs& s) { s.arrays.prior_vertices.clear(); }, bad},
        {"prior vertices alone", [](single_inputs& s) { s.arrays.prior_weights.clear(); }, bad},
        {"negative point weight", [](single_inputs& s) { s.arrays.point_weights[3] = -0.5; }, bad},
        {"NaN point", [](single_inputs& s) { s.arrays.points[7] = nan_value; }, not_finite},
        {"infinite point", [](single_inputs& s) { s.arrays.points[0] = -inf; }, not_finite},
        {"NaN weight", [](single_inputs& s) { s.arrays.point_weights[5] = nan_value; }, not_finite},
        {"infinite weight", [](single_inputs& s) { s.arrays.point_weights[0] = inf; }, not_finite},
        {"NaN start", [](single_inputs& s) { s.arrays.start[4] = nan_value; }, not_finite},
        {"infinite active prior", [](single_inputs& s) { s.arrays.prior_vertices[2] = inf; },
         not_finite},
        {"NaN asymmetry", [](single_inputs& s) { s.settings.asymmetry = nan_value; }, not_finite},
        {"infinite asymmetry", [](single_inputs& s) { s.settings.asymmetry = inf; }, not_finite},
        {"exponent -Inf", [](single_inputs& s) { s.settings.exponent = -inf; }, not_finite},
    };
    for (const refusal& r : table) {
        SCOPED_TRACE(r.name);
        single_inputs s;
        r.change(s);
        const default_inputs& c = s.arrays;
        const single_outcome o = run_single(s);
        EXPECT_EQ(o.code, r.code);
        EXPECT_TRUE(same_bits(o.points, c.points));
        EXPECT_TRUE(same_bits(o.point_weights, c.point_weights));
        EXPECT_TRUE(same_bits(o.start, c.start));
        EXPECT_TRUE(same_bits(o.prior_weights, c.prior_weights));
        EXPECT_TRUE(same_bits(o.prior_vertices, c.prior_vertices));
        EXPECT_TRUE(same_bits(o.vertices, matrix(o.vertices.size(), unwritten)));
        EXPECT_TRUE(same_bits(o.coordinates, matrix(o.coordinates.size(), unwritten)));
        EXPECT_TRUE(same_bits(o.start_out, matrix(o.start_out.size(), unwritten)));
        EXPECT_EQ(o.report.ending, QUARNEL_SFIT_ENDED_REFUSED);
        EXPECT_EQ(o.report.passes, 0);
        // No pass was made, so there is no last change to give; the fill pattern is finite and
        // would fail this check.
        EXPECT_TRUE(std::isnan(o.report.last_change));
    }
    // Accepted: a prior vertex that is not finite where the priors are
    // inactive (their weights sum to 0), and values that act as their
    // comparisons make them (a NaN robust constant: no robust weights).
    single_inputs s;
    s.arrays.prior_weights = {0.0, -1.0, 0.0};
    s.arrays.prior_vertices[1] = nan_value;
    // Combined with the inactive priors in a single call: both non-finite values have to be
    // accepted together and leave the results finite.
    s.settings.robust_constant = nan_value;
    const single_outcome o = run_single(s);
    EXPECT_EQ(o.code, QUARNEL_SFIT_OK);
    // The ending in the report must agree with the code returned, so an accepted call may not be
    // marked as refused.
    EXPECT_NE(o.report.ending, QUARNEL_SFIT_ENDED_REFUSED);
    for (double v : o.vertices) EXPECT_TRUE(std::isfinite(v));
    for (double v : o.coordinates) EXPECT_TRUE(std::isfinite(v));
}
