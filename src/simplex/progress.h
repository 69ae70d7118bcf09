// The simplex fit's one line of output per pass.
#ifndef QUARNEL_PROGRESS_H
#define QUARNEL_PROGRESS_H

namespace quarnel {

// Writes "iter: %3d, |Delta X|_F/|X|_F = %g\n" with the pass number and the
// relative change: to R's console inside R, to the standard error stream
// elsewhere. The only output the library ever makes.
void print_progress(int pass, double relative_change);

}  // namespace quarnel

#endif
