// The fuzz harness: one binary for every entry point, driven by the table
// below. A row names a seed corpus, tests/fuzz/corpus/<name>/, and the
// function that decodes one input and checks every call it makes on it.
// run.sh runs the binary once per row, all at once, with QUARNEL_FUZZ_ENTRY
// naming the row (QUARNEL_FUZZ_ENTRY=list prints the names).
//
// A new entry point: its function, in a file of tests/fuzz/ (run.sh builds
// them all into the binary) or as a row of an existing function's own table
// when it is another way to make the same calls; its declaration and row
// here; and a seed corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"

namespace fuzz {

void run_kernels(input& in);                  // kernels_fuzz.cpp
void run_initial_simplex(input& in);          // initial_simplex_fuzz.cpp
void run_smoother(input& in);                 // loexp_fuzz.cpp
void run_stable_smoother(input& in);          // loexp_stable_fuzz.cpp
void run_stable_columns(input& in);           // loexp_columns_fuzz.cpp
void run_simplex_fit(input& in);              // sfit_fuzz.cpp
void run_simplex_coordinates(input& in);      // constrained_fuzz.cpp
void run_simplex_fit_extent(input& in);       // simplex_fit_fuzz.cpp
void run_smooth_fit(input& in);               // smooth_fit_fuzz.cpp
void run_simplex_fit_default(input& in);      // simplex_fit_default_fuzz.cpp
void run_smooth_fit_axis(input& in);          // smooth_fit_axis_fuzz.cpp
void run_simplex_fit_single(input& in);       // simplex_fit_single_fuzz.cpp

}  // namespace fuzz

namespace {

struct entry {
    const char* name;
    void (*run)(fuzz::input&);
};

const entry entries[] = {
    {"kernels", fuzz::run_kernels},
    {"initial_simplex", fuzz::run_initial_simplex},
    {"loexp", fuzz::run_smoother},
    {"smooth_stable", fuzz::run_stable_smoother},
    {"sfit", fuzz::run_simplex_fit},
    {"simplex_coordinates", fuzz::run_simplex_coordinates},
    {"smooth_stable_columns", fuzz::run_stable_columns},
    {"simplex_fit", fuzz::run_simplex_fit_extent},
    {"smooth_fit", fuzz::run_smooth_fit},
    {"simplex_fit_default", fuzz::run_simplex_fit_default},
    {"smooth_fit_axis", fuzz::run_smooth_fit_axis},
    {"simplex_fit_single", fuzz::run_simplex_fit_single},
};

const entry* chosen = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* name = std::getenv("QUARNEL_FUZZ_ENTRY");
    const bool list = name && std::strcmp(name, "list") == 0;
    for (const entry& e : entries) {
        if (list) std::printf("%s\n", e.name);
        if (name && std::strcmp(name, e.name) == 0) chosen = &e;
    }
    if (list) std::exit(0);
    if (!chosen) {
        std::fprintf(stderr, "set QUARNEL_FUZZ_ENTRY to one of:");
        for (const entry& e : entries) std::fprintf(stderr, " %s", e.name);
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::input in(data, size);
    chosen->run(in);
    return 0;
}
