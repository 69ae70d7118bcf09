// The threads of one step of a simplex pass.
//
// The points go in blocks of pass_block points to whichever thread is free
// (an atomic counter hands them out in increasing order). A thread computes
// the per-point values of its block into a scratch slot; the step's running
// sums then take the blocks' values in ordered lanes, each of which adds
// block b only after blocks 0 .. b-1, on whichever thread finds it ready.
// Every sum is thus made point after point in increasing order, as on one
// thread, and the bits do not depend on the number of threads. The threads
// are started for the step and joined before it returns; the caller's
// thread is worker 0, the only one that polls; the others come from the
// core's worker pool.
#ifndef QUARNEL_PASS_THREADS_H
#define QUARNEL_PASS_THREADS_H

#include <atomic>
#include <cstddef>

#include "kernels/threads.h"
#include "kernels/worker_pool.h"

namespace quarnel {

// Points per block: poll_rows, so that a block holds at most one of the
// points at which worker 0 polls. Large enough that the blocks pass from
// thread to thread seldom, small enough that a slot stays in the caches.
constexpr int pass_block = 4096;

// The blocks of n_points points, the last one possibly short.
inline int pass_blocks(int n_points) {
    return n_points / pass_block + (n_points % pass_block != 0);
}

// At most this many threads take part in a step.
constexpr int max_pass_threads = 64;

// The threads a fit of n_points points uses when asked for n_threads: at
// least 1, at most max_pass_threads and at most one per block.
inline int pass_threads(int n_points, int n_threads) {
    const int blocks = pass_blocks(n_points);
    int threads = n_threads < 1 ? 1 : n_threads;
    if (threads > max_pass_threads) threads = max_pass_threads;
    if (threads > blocks) threads = blocks;
    return threads < 1 ? 1 : threads;
}

// Scratch slots of a step over `blocks` blocks on `threads` threads: one on
// a single thread; otherwise four per thread (and at most one per block),
// so that the threads can compute blocks ahead while an earlier block is
// late (its thread descheduled, say).
inline int pass_slots(int threads, int blocks) {
    if (threads <= 1) return 1;
    return 4 * threads < blocks ? 4 * threads : blocks;
}
constexpr int max_pass_slots = 4 * max_pass_threads;

// Keeps what one thread writes off the cache lines that others poll.
constexpr std::size_t cache_line = 64;

// acc[q * stride] += term(r, q) for q = 0 .. W-1 (W at most 4), r = 0 ..
// rows-1 in order: W running sums at once, each in a register through the
// rows (named variables: an array of them may be kept in memory).
template <int W, typename Term>
void add_chains(int rows, double* acc, std::ptrdiff_t stride, const Term& term) {
    static_assert(W >= 1 && W <= 4, "one to four sums");
    double s0 = acc[0];
    double s1 = W > 1 ? acc[stride] : 0.0;
    double s2 = W > 2 ? acc[2 * stride] : 0.0;
    double s3 = W > 3 ? acc[3 * stride] : 0.0;
    for (int r = 0; r < rows; ++r) {
        s0 += term(r, 0);
        if (W > 1) s1 += term(r, 1);
        if (W > 2) s2 += term(r, 2);
        if (W > 3) s3 += term(r, 3);
    }
    acc[0] = s0;
    if (W > 1) acc[stride] = s1;
    if (W > 2) acc[2 * stride] = s2;
    if (W > 3) acc[3 * stride] = s3;
}

// add_chains for `count` sums, four at a time.
template <typename Term>
void add_chains(int rows, int count, double* acc, std::ptrdiff_t stride, const Term& term) {
    int q0 = 0;
    auto from = [&](int first) {
        return [&term, first](int r, int q) { return term(r, first + q); };
    };
    for (; q0 + 4 <= count; q0 += 4) add_chains<4>(rows, acc + q0 * stride, stride, from(q0));
    if (count - q0 >= 2) {
        add_chains<2>(rows, acc + q0 * stride, stride, from(q0));
        q0 += 2;
    }
    if (count - q0 == 1) add_chains<1>(rows, acc + q0 * stride, stride, from(q0));
}

// Runs work(t) for t = 0 .. threads-1 (at most max_pass_threads), worker 0
// on the caller's thread, the others on the core's worker pool, joined
// before it returns. A thread that cannot be started is left out (with
// those after it): work must share itself out dynamically, so that fewer
// workers give the same result. Never throws.
template <typename Work>
void run_workers(int threads, Work& work) noexcept {
    worker_pool pool;
    pool.start(threads < max_pass_threads ? threads - 1 : max_pass_threads - 1, work);
    work(0);
    pool.join();
}

constexpr int max_lanes = 4;

// One step over `blocks` blocks in `lanes` ordered lanes (1 to max_lanes)
// on `threads` workers:
//   compute(t, b, slot): the per-point values of block b into scratch slot
//     `slot` (of pass_slots(threads, blocks)), on worker t; false when the
//     step is to stop (a poll said so);
//   sum(lane, b, slot): adds block b's values from its slot to the lane's
//     sums. Each lane takes b = 0, 1, ... in order, one block at a time, on
//     whichever thread gets there; lanes may work at once and must write
//     different sums.
// A slot is reused only after every lane has added its block. Returns false
// when compute stopped the step, with the sums incomplete.

template <typename Compute, typename Sum>
bool run_blocks(int threads, int blocks, int lanes, Compute& compute, Sum& sum) noexcept {
    struct alignas(cache_line) lane_state {
        std::atomic<int> next{0};  // the next block to add
        std::atomic<bool> busy{false};
    };
    struct alignas(cache_line) slot_state {
        std::atomic<int> ready{-1};  // the block whose values the slot holds
    };
    const int slots = pass_slots(threads, blocks);
    lane_state lane[max_lanes];
    slot_state slot[max_pass_slots];
    alignas(cache_line) std::atomic<int> next_block{0};
    alignas(cache_line) std::atomic<bool> stop{false};

    // Adds every ready block, in order, unless another thread is at it. The
    // test after letting go finds a block that became ready while the other
    // thread was letting go (both flags are sequentially consistent), so no
    // ready block is left behind.
    auto drain = [&](int l) {
        lane_state& state = lane[l];
        for (;;) {
            if (state.busy.load(std::memory_order_relaxed) || state.busy.exchange(true)) return;
            int b = state.next.load(std::memory_order_relaxed);
            while (b < blocks && slot[b % slots].ready.load() == b) {
                sum(l, b, b % slots);
                state.next.store(++b, std::memory_order_release);
            }
            state.busy.store(false);
            if (!(b < blocks && slot[b % slots].ready.load() == b)) return;
        }
    };
    auto slot_free = [&](int b) {
        for (int l = 0; l < lanes; ++l)
            if (lane[l].next.load(std::memory_order_acquire) <= b - slots) return false;
        return true;
    };
    // A block is taken only once its slot is free, so that a thread that
    // waits (and may lose its core meanwhile) holds up no block.
    auto worker = [&](int t) {
        for (int spins = 0;;) {
            if (stop.load(std::memory_order_relaxed)) return;
            int b = next_block.load(std::memory_order_relaxed);
            if (b >= blocks) return;
            if (!slot_free(b)) {
                if (++spins % 64 == 0)
                    for (int l = 0; l < lanes; ++l) drain(l);
                if (spins >= 1 << 12) yield_thread();
                continue;
            }
            if (!next_block.compare_exchange_weak(b, b + 1, std::memory_order_relaxed)) continue;
            spins = 0;
            if (!compute(t, b, b % slots)) {
                stop.store(true, std::memory_order_relaxed);
                return;
            }
            slot[b % slots].ready.store(b);
            for (int l = 0; l < lanes; ++l) drain(l);
        }
    };
    run_workers(threads, worker);
    return !stop.load(std::memory_order_relaxed);
}

}  // namespace quarnel

#endif
