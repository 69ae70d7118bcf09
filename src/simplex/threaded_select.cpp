// Selections narrowed on the workers (threaded_select.h).
//
// A narrowing: a sample of sample_size pairs at fixed positions, sorted,
// gives a window [low, high] about the targets' share of the weight. The
// workers then tally, task by task, the weight below the window, the pairs
// and the weight within it and the whole weight, testing every pair; once
// every tally is in, each worker judges from them whether the window holds
// the answer (the same judgement on every thread) and, where it does, the
// tasks move their pairs within the window to the front of their own rows.
// The caller's thread then moves the pieces together in task order and
// selects among them. The tasks split each list by its count alone. Whole
// weights below 2^52 add up exactly in any order, so the tallies, the new
// target (the old one less the weight below the window, exact: the
// target's last place is at most 1, a whole number's at least 1) and the
// selection within the window all see the numbers that one thread would;
// the window's edges only decide how much is left. Two passes over each
// list on the workers, O(sample_size log sample_size) and the selection
// among what is left (about 2 window_margin of the list) on the caller's.
#include "simplex/threaded_select.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kernels/kernels.h"
#include "kernels/threads.h"
#include "simplex/pass_threads.h"

namespace quarnel {

namespace {

constexpr int sample_size = threaded_sample;
constexpr int max_tasks = 256;
constexpr int task_min_rows = 4096;
// The window reaches this share of the weight beyond the targets' shares
// in the sample: about 3.6 standard errors of a sample quantile of 2048
// pairs, so that a window misses the answer (and the list goes whole to
// one thread) about once in 3000 narrowings.
constexpr double window_margin = 0.04;
// Whole numbers up to here and their sums are exact doubles.
constexpr double exact_limit = 0x1p52;

// A value the narrowing may compare and move: neither a NaN nor -0.
inline bool plain_value(double v) {
    return !std::isnan(v) && !(v == 0.0 && std::signbit(v));
}

// (Through a conversion to a 64-bit integer, exact within the range: no
// call of floor on every pair.)
inline bool whole_weight(double w) {
    return w >= 0.0 && w <= exact_limit && static_cast<double>(static_cast<std::int64_t>(w)) == w;
}

// What one task found in its rows.
struct alignas(64) task_tally {
    double below;   // weight of the values below the window
    double inside;  // weight of the values within it
    double total;   // weight of all
    int inside_count;
    bool sound;  // every value plain and every weight whole
};

struct sampled_pair {
    double value, weight;
};

// One list to narrow: the first `count` pairs (weights null: 1 each) and
// the targets whose answers the window must hold (low_target <=
// high_target: the weights whose sums the answers' running totals first
// exceed).
struct narrowing {
    int count;
    double* values;
    double* weights;
    double total_weight;  // the caller's, or count without weights
    double low_target, high_target;
    // The window, and whether the list is narrowed at all.
    bool active;
    double low, high;
    int tasks, rows_per_task;
    task_tally tally[max_tasks];

    double weight_of(int i) const { return weights ? weights[i] : 1.0; }
    int first_row(int t) const {
        const std::int64_t first = static_cast<std::int64_t>(t) * rows_per_task;
        return static_cast<int>(first < count ? first : count);
    }
};

// The window from the sample; false (no narrowing) when the list is short,
// a target lies outside [0, total), a sampled pair fails its tests or the
// sample has no weight.
bool place_window(narrowing& list) {
    if (list.count < threaded_select_min || !(list.low_target >= 0.0) ||
        !(list.high_target < list.total_weight))
        return false;
    sampled_pair sample[sample_size];
    double sample_total = 0.0;
    for (int m = 0; m < sample_size; ++m) {
        const int i = static_cast<int>((2 * static_cast<std::int64_t>(m) + 1) * list.count /
                                       (2 * static_cast<std::int64_t>(sample_size)));
        const double w = list.weight_of(i);
        if (!plain_value(list.values[i]) || !whole_weight(w)) return false;
        sample[m] = {list.values[i], w};
        sample_total += w;
    }
    if (!(sample_total > 0.0)) return false;
    std::sort(sample, sample + sample_size,
              [](const sampled_pair& a, const sampled_pair& b) { return a.value < b.value; });
    const double low_share = list.low_target / list.total_weight - window_margin;
    const double high_share = list.high_target / list.total_weight + window_margin;
    list.low = -std::numeric_limits<double>::infinity();
    list.high = std::numeric_limits<double>::infinity();
    double running = 0.0;
    bool low_set = !(low_share > 0.0);
    for (int m = 0; m < sample_size; ++m) {
        running += sample[m].weight;
        if (!low_set && running > low_share * sample_total) {
            list.low = sample[m].value;
            low_set = true;
        }
        if (running > high_share * sample_total) {
            list.high = sample[m].value;
            break;
        }
    }
    const std::int64_t wanted = (list.count + task_min_rows - 1) / task_min_rows;
    list.tasks = static_cast<int>(wanted < max_tasks ? wanted : max_tasks);
    list.rows_per_task =
        static_cast<int>((list.count + static_cast<std::int64_t>(list.tasks) - 1) / list.tasks);
    return true;
}

void tally_task(narrowing& list, int t) {
    const int first = list.first_row(t), last = list.first_row(t + 1);
    const double low = list.low, high = list.high;
    // Without branches on the values, which fall on either side at random;
    // a term of 0 leaves a sum as it is.
    double below = 0.0, inside = 0.0, total = 0.0;
    int inside_count = 0;
    bool sound = true;
    for (int i = first; i < last; ++i) {
        const double v = list.values[i];
        const double w = list.weight_of(i);
        sound &= plain_value(v) & whole_weight(w);
        const bool is_below = v < low;
        const bool is_inside = !is_below & (v <= high);
        total += w;
        below += is_below ? w : 0.0;
        inside += is_inside ? w : 0.0;
        inside_count += is_inside;
    }
    list.tally[t] = {below, inside, total, inside_count, sound};
}

// The tallies summed; `holds` when every test passed and the window holds
// both answers and leaves out some pair. Each sum is exact once the total
// is below exact_limit: its terms are whole and none exceeds it.
struct window_verdict {
    bool holds;
    double below, inside;
};

window_verdict judge(const narrowing& list) {
    window_verdict verdict = {false, 0.0, 0.0};
    double total = 0.0;
    std::int64_t inside_count = 0;
    for (int t = 0; t < list.tasks; ++t) {
        if (!list.tally[t].sound) return verdict;
        verdict.below += list.tally[t].below;
        verdict.inside += list.tally[t].inside;
        total += list.tally[t].total;
        inside_count += list.tally[t].inside_count;
    }
    verdict.holds = total <= exact_limit && (!list.weights || total == list.total_weight) &&
                    verdict.below <= list.low_target &&
                    verdict.below + verdict.inside > list.high_target && inside_count < list.count;
    return verdict;
}

void compact_task(narrowing& list, int t) {
    const int first = list.first_row(t), last = list.first_row(t + 1);
    const double low = list.low, high = list.high;
    // Every pair is written at the next free place (kept <= i), which
    // advances only for a pair within the window.
    int kept = first;
    if (list.weights) {
        for (int i = first; i < last; ++i) {
            const double v = list.values[i], w = list.weights[i];
            list.values[kept] = v;
            list.weights[kept] = w;
            kept += (v >= low) & (v <= high);
        }
    } else {
        for (int i = first; i < last; ++i) {
            const double v = list.values[i];
            list.values[kept] = v;
            kept += (v >= low) & (v <= high);
        }
    }
}

// Narrows the lists whose windows hold their answers, on up to `threads`
// workers: one group of workers tallies every task of every list, waits
// until all are in, then compacts. Afterwards each narrowed list has its
// count, total and targets for what is left at its front; the others are
// as they came.
void narrow_lists(int n_lists, narrowing* lists, int threads) {
    if (threads < 2) return;
    int first_task[max_threaded_lists + 1] = {0};
    bool any = false;
    for (int l = 0; l < n_lists; ++l) {
        lists[l].active = place_window(lists[l]);
        any = any || lists[l].active;
        first_task[l + 1] = first_task[l] + (lists[l].active ? lists[l].tasks : 0);
    }
    if (!any) return;
    const int n_tasks = first_task[n_lists];
    auto task_of = [&](int j, int* l) {
        int list = 0;
        while (j >= first_task[list + 1]) ++list;
        *l = list;
        return j - first_task[list];
    };
    alignas(cache_line) std::atomic<int> next_tally{0};
    alignas(cache_line) std::atomic<int> tallied{0};
    alignas(cache_line) std::atomic<int> next_compact{0};
    auto worker = [&](int) {
        for (int j; (j = next_tally.fetch_add(1, std::memory_order_relaxed)) < n_tasks;) {
            int l = 0;
            const int t = task_of(j, &l);
            tally_task(lists[l], t);
            tallied.fetch_add(1, std::memory_order_release);
        }
        // Every task taken is run to its end by the thread that took it,
        // so the wait ends whichever threads were started.
        while (tallied.load(std::memory_order_acquire) < n_tasks) yield_thread();
        bool holds[max_threaded_lists];
        for (int l = 0; l < n_lists; ++l) holds[l] = lists[l].active && judge(lists[l]).holds;
        for (int j; (j = next_compact.fetch_add(1, std::memory_order_relaxed)) < n_tasks;) {
            int l = 0;
            const int t = task_of(j, &l);
            if (holds[l]) compact_task(lists[l], t);
        }
    };
    run_workers(threads < n_tasks ? threads : n_tasks, worker);

    for (int l = 0; l < n_lists; ++l) {
        narrowing& list = lists[l];
        if (!list.active) continue;
        const window_verdict verdict = judge(list);
        if (!verdict.holds) continue;
        int kept = list.tally[0].inside_count;
        for (int t = 1; t < list.tasks; ++t) {
            const int count_t = list.tally[t].inside_count;
            const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(count_t);
            std::memmove(list.values + kept, list.values + list.first_row(t), bytes);
            if (list.weights)
                std::memmove(list.weights + kept, list.weights + list.first_row(t), bytes);
            kept += count_t;
        }
        list.count = kept;
        list.total_weight = verdict.inside;
        list.low_target -= verdict.below;
        list.high_target -= verdict.below;
    }
}

narrowing list_of(int count, double* values, double* weights, double total_weight,
                  double low_target, double high_target) {
    narrowing list;
    list.count = count;
    list.values = values;
    list.weights = weights;
    list.total_weight = total_weight;
    list.low_target = low_target;
    list.high_target = high_target;
    list.active = false;
    return list;
}

}  // namespace

void threaded_weighted_medians(int n_lists, const weighted_list* lists, int threads,
                               double* medians, int* selected) {
    narrowing narrowed[max_threaded_lists];
    for (int l = 0; l < n_lists; ++l)
        narrowed[l] =
            list_of(lists[l].count, lists[l].values, lists[l].weights, lists[l].total_weight,
                    lists[l].target_weight, lists[l].target_weight);
    narrow_lists(n_lists, narrowed, threads);
    for (int l = 0; l < n_lists; ++l) {
        medians[l] = weighted_median(narrowed[l].count, narrowed[l].values, narrowed[l].weights,
                                     narrowed[l].total_weight, narrowed[l].low_target);
        if (selected) selected[l] = narrowed[l].count;
    }
}

double threaded_weighted_median(int count, double* values, double* weights, double total_weight,
                                double target_weight, int threads) {
    const weighted_list list = {count, values, weights, total_weight, target_weight};
    double median = 0.0;
    threaded_weighted_medians(1, &list, threads, &median);
    return median;
}

double threaded_order_statistic(int count, double* values, int rank, int threads, int* selected) {
    narrowing list = list_of(count, values, nullptr, count, rank, rank);
    narrow_lists(1, &list, threads);
    if (selected) *selected = list.count;
    const int position = static_cast<int>(list.low_target);
    std::nth_element(values, values + position, values + list.count);
    return values[position];
}

double threaded_median(int count, double* values, int threads, int* selected) {
    const int half = count / 2;
    const bool even = count % 2 == 0;
    narrowing list = list_of(count, values, nullptr, count, even ? half - 1 : half, half);
    narrow_lists(1, &list, threads);
    if (selected) *selected = list.count;
    // Ranks half - 1 and half, within what is left.
    const int upper_position = static_cast<int>(list.high_target);
    std::nth_element(values, values + upper_position, values + list.count);
    const double upper = values[upper_position];
    if (!even) return upper;
    const double lower = *std::max_element(values, values + upper_position);
    return (lower + upper) / 2.0;
}

}  // namespace quarnel
