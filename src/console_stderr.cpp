// The progress line outside R: the standard error stream.
#include <cstdio>

#include "simplex/progress.h"

namespace quarnel {

void print_progress(int pass, const char* label, double relative_change) {
    std::fprintf(stderr, "iter: %3d, %s = %g\n", pass, label, relative_change);
}

}  // namespace quarnel
