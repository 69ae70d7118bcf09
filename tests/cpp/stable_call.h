// smooth_stable with loexp's arguments by value, and its reports as the
// record that the tests compare bit for bit: {iterations, sum,
// last_changes[0 .. QUARNEL_LOEXP_CONVERGENCE_HISTORY - 1]}, one record of
// stable_record_length doubles per series.
#ifndef QUARNEL_TESTS_STABLE_CALL_H
#define QUARNEL_TESTS_STABLE_CALL_H

#include <vector>

#include "quarnel.h"

constexpr int stable_record_length = 2 + QUARNEL_LOEXP_CONVERGENCE_HISTORY;

// A status the core never writes: the report was left alone.
constexpr int stable_report_unwritten = -99;

inline void stable_record_of(const quarnel_stable_report& report, double* record) {
    record[0] = static_cast<double>(report.iterations);
    record[1] = report.sum;
    for (int i = 0; i < QUARNEL_LOEXP_CONVERGENCE_HISTORY; ++i)
        record[2 + i] = report.last_changes[i];
}

// The columns of y (n x m, column-major) smoothed by one call on `threads`
// threads. codes[j] (m ints) receives series j's status and record (may be
// null: m records) its record, both only where its report was written.
// Returns the call's code.
inline int stable_columns_call(int n, int m, const double* y, const double* point_weights,
                               int degree, double bandwidth, double asymmetry,
                               double robust_constant, double tolerance, int max_iter,
                               double* fitted, double* weights_out, int* codes, double* record,
                               int threads, quarnel_poll poll = nullptr,
                               void* poll_context = nullptr) {
    const quarnel_stable_settings settings = {degree,          bandwidth, asymmetry,
                                              robust_constant, tolerance, max_iter,
                                              threads,         poll,      poll_context};
    std::vector<quarnel_stable_report> reports(m > 0 ? static_cast<size_t>(m) : 1);
    for (quarnel_stable_report& r : reports) r.status = stable_report_unwritten;
    const int code =
        smooth_stable(&settings, n, m, y, point_weights, fitted, weights_out, reports.data());
    for (int j = 0; j < m; ++j) {
        if (reports[j].status == stable_report_unwritten) continue;
        codes[j] = reports[j].status;
        if (record) stable_record_of(reports[j], record + stable_record_length * j);
    }
    return code;
}

// One series: its status when its report was written (the call's own code
// for a stop), else the call's refusal; record (may be null) as above.
inline int stable_series(int n, const double* y, const double* point_weights, int degree,
                         double bandwidth, double asymmetry, double robust_constant,
                         double tolerance, int max_iter, double* fitted, double* weights_out,
                         double* record, quarnel_poll poll = nullptr,
                         void* poll_context = nullptr) {
    int status = stable_report_unwritten;
    const int code = stable_columns_call(n, 1, y, point_weights, degree, bandwidth, asymmetry,
                                         robust_constant, tolerance, max_iter, fitted, weights_out,
                                         &status, record, 1, poll, poll_context);
    return status == stable_report_unwritten ? code : status;
}

#endif
