// Complex numbers with the products and quotients written out, so that every
// compiler rounds them alike. Every product is rounded on its own, through
// volatile: g++'s vectoriser turns the pattern x.re y.re - x.im y.im,
// x.re y.im + x.im y.re into a fused multiply-add where the target has one
// (-mfma), whatever -ffp-contract says.
#ifndef QUARNEL_SMOOTH_EXACT_COMPLEX_H
#define QUARNEL_SMOOTH_EXACT_COMPLEX_H

namespace quarnel {

struct exact_complex {
    double re, im;
};

inline exact_complex operator+(exact_complex x, exact_complex y) {
    return {x.re + y.re, x.im + y.im};
}
inline exact_complex operator-(exact_complex x, exact_complex y) {
    return {x.re - y.re, x.im - y.im};
}
inline exact_complex operator*(exact_complex x, exact_complex y) {
    volatile double rr = x.re * y.re, ii = x.im * y.im, ri = x.re * y.im, ir = x.im * y.re;
    return {rr - ii, ri + ir};
}
inline exact_complex operator/(exact_complex x, exact_complex y) {
    volatile double rr = x.re * y.re, ii = x.im * y.im, ri = x.re * y.im, ir = x.im * y.re;
    volatile double yy = y.re * y.re, zz = y.im * y.im;
    const double norm = yy + zz;
    return {(rr + ii) / norm, (ir - ri) / norm};
}

}  // namespace quarnel

#endif
