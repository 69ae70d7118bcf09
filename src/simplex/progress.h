// The simplex fit's one line of output per pass.
#ifndef QUARNEL_PROGRESS_H
#define QUARNEL_PROGRESS_H

namespace quarnel {

// What a fit's relative change is relative to, as the progress line names it.
constexpr const char* classic_change_label = "|Delta X|_F/|X|_F";
constexpr const char* extent_change_label = "|Delta X|_F/(sqrt(k) E)";

// Writes "iter: %3d, <label> = %g\n" with the pass number, the label and the
// relative change: to R's console inside R, to the standard error stream
// elsewhere. The only output the library ever makes.
void print_progress(int pass, const char* label, double relative_change);

}  // namespace quarnel

#endif
