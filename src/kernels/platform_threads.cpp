// The one place where the core's threads meet the platform: POSIX threads,
// Windows threads, or none (start_thread then refuses, and the work runs on
// the caller's thread alone, with the same results).
#include "kernels/threads.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>

#include <cstdint>
#elif defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cstring>
#define QUARNEL_POSIX_THREADS 1
#endif

namespace quarnel {

namespace {

#if defined(_WIN32)
unsigned __stdcall thread_entry(void* thread) {
    core_thread* t = static_cast<core_thread*>(thread);
    t->run(t->argument);
    return 0;
}
#elif defined(QUARNEL_POSIX_THREADS)
// The pthread_t is kept in the handle's bytes when it fits, else refused.
static_assert(sizeof(pthread_t) <= sizeof(void*), "a pthread_t fits in a pointer");

extern "C" void* thread_entry(void* thread) {
    core_thread* t = static_cast<core_thread*>(thread);
    t->run(t->argument);
    return nullptr;
}
#endif

}  // namespace

bool start_thread(core_thread& thread, void (*run)(void*), void* argument) noexcept {
    thread.run = run;
    thread.argument = argument;
    thread.handle = nullptr;
#if defined(_WIN32)
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, thread_entry, &thread, 0, nullptr);
    if (handle == 0) return false;
    thread.handle = reinterpret_cast<void*>(handle);
    return true;
#elif defined(QUARNEL_POSIX_THREADS)
    pthread_t id;
    if (pthread_create(&id, nullptr, thread_entry, &thread) != 0) return false;
    std::memcpy(&thread.handle, &id, sizeof id);
    return true;
#else
    (void)run;
    (void)argument;
    return false;
#endif
}

void join_thread(core_thread& thread) noexcept {
#if defined(_WIN32)
    HANDLE handle = static_cast<HANDLE>(thread.handle);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
#elif defined(QUARNEL_POSIX_THREADS)
    pthread_t id;
    std::memcpy(&id, &thread.handle, sizeof id);
    pthread_join(id, nullptr);
#else
    (void)thread;
#endif
}

void yield_thread() noexcept {
#if defined(_WIN32)
    SwitchToThread();
#elif defined(QUARNEL_POSIX_THREADS)
    sched_yield();
#endif
}

void sleep_a_millisecond() noexcept {
#if defined(_WIN32)
    Sleep(1);
#elif defined(QUARNEL_POSIX_THREADS)
    const timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
#endif
}

}  // namespace quarnel
