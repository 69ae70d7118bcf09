// The progress line outside R: the standard error stream.
#include <cstdio>

#include "simplex/progress.h"

namespace quarnel {

void print_progress(int pass, double relative_change) {
    std::fprintf(stderr, "iter: %3d, |Delta X|_F/|X|_F = %g\n", pass, relative_change);
}

}  // namespace quarnel
