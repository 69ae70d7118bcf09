// Threads that the core starts and joins itself, through the platform's own
// interface (POSIX threads, or Windows threads), so that the library
// instantiates nothing of the standard library's thread support: those
// instantiations would be exported beside the entry points.
#ifndef QUARNEL_THREADS_H
#define QUARNEL_THREADS_H

namespace quarnel {

// One started thread: run(argument) on it until joined.
struct core_thread {
    void (*run)(void*);
    void* argument;
    void* handle;  // the platform's handle, or the pthread_t, stored here
};

// Starts run(argument) on a new thread described by `thread`, which must
// stay in place until join_thread. False, with nothing started, when the
// platform refuses (or has no threads). Never throws.
bool start_thread(core_thread& thread, void (*run)(void*), void* argument) noexcept;

// Waits for a thread that start_thread started.
void join_thread(core_thread& thread) noexcept;

// Offers the caller's core to another thread.
void yield_thread() noexcept;

// Sleeps for about a millisecond (a caller that waits for others and polls).
void sleep_a_millisecond() noexcept;

}  // namespace quarnel

#endif
