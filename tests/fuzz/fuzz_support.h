// What every harness shares: reading sizes, flags and doubles from the fuzz
// input, arrays that sit between two canary bands, bit-exact comparisons and
// the check that stops the run.
//
// The input is read front to back; past its end every byte reads as 0, so a
// short input still decodes to a complete, mostly all-zero case.
#ifndef QUARNEL_FUZZ_SUPPORT_H
#define QUARNEL_FUZZ_SUPPORT_H

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

// Stops the run at the first broken contract; libFuzzer saves the input.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", #condition, __FILE__, \
                         __LINE__);                                                        \
            __builtin_trap();                                                              \
        }                                                                                  \
    } while (0)

namespace fuzz {

inline std::uint64_t bits_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double from_bits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// The same value: the same bits, or both NaN. For values that the library
// computes, where which operand's NaN payload survives is the compiler's
// choice; copies are compared bit for bit.
inline bool same_value(double a, double b) {
    return bits_of(a) == bits_of(b) || (std::isnan(a) && std::isnan(b));
}

inline bool same_values(const double* a, const double* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!same_value(a[i], b[i])) return false;
    return true;
}

// Two signalling NaNs that mark output entries not yet written. Arithmetic
// only ever yields quiet NaNs, and the decoder never hands out these
// patterns, so an entry that still holds one was not written.
constexpr std::uint64_t unwritten_bits = 0x7ff0deadbeef0001ull;
constexpr std::uint64_t unwritten_bits_other = 0x7ff0badc0ffee002ull;

// The mark of the run-th call on one case: the two above first, then
// signalling NaNs 0x7ff0c0ffee0000xx, which the decoder does not hand out
// either.
constexpr std::uint64_t further_marks = 0x7ff0c0ffee000000ull;
inline std::uint64_t run_mark(int run) {
    return run == 0 ? unwritten_bits
                    : run == 1 ? unwritten_bits_other : further_marks | (run & 0xff);
}

inline bool is_unwritten(double x, std::uint64_t mark = unwritten_bits) {
    return bits_of(x) == mark;
}

// Values that break numerical code: signed zeros, NaN, infinities, the ends
// of the normal and subnormal ranges, magnitudes whose squares overflow or
// underflow, and the constants the library itself uses.
constexpr int special_count = 32;
inline double special_value(int index) {
    static const double table[special_count] = {0.0,
                                                -0.0,
                                                NAN,
                                                INFINITY,
                                                -INFINITY,
                                                DBL_MAX,
                                                -DBL_MAX,
                                                DBL_MIN,
                                                -DBL_MIN,
                                                DBL_TRUE_MIN,
                                                -DBL_TRUE_MIN,
                                                1e-310,
                                                1e-300,
                                                1e300,
                                                -1e300,
                                                1e154,
                                                1e-160,
                                                1e-8,
                                                1e8,
                                                0.5,
                                                1.0,
                                                -1.0,
                                                0.1,
                                                0.6745,
                                                1.345,
                                                4.685,
                                                1.0 + DBL_EPSILON,
                                                1e16,
                                                -0.2,
                                                1.5,
                                                283.5,
                                                2.5};
    return table[index % special_count];
}

class input {
   public:
    input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int b = 0; b < 8; ++b) v |= static_cast<std::uint64_t>(byte()) << (8 * b);
        return v;
    }

    bool flag() { return byte() & 1; }

    // Any bit pattern except the unwritten marks.
    double raw_double() {
        std::uint64_t b = u64();
        if (b == unwritten_bits || b == unwritten_bits_other) b ^= 1;
        if ((b >> 8) == (further_marks >> 8)) b ^= 0x100;
        return from_bits(b);
    }

    // One byte chooses: below 0xC0 an ordinary value (b - 96) / 8 in
    // [-12, 11.875], exactly representable; 0xC0..0xDF a special value; from
    // 0xE0 on, eight more bytes of raw bits.
    double value() {
        const int b = byte();
        if (b < 0xC0) return (b - 96) / 8.0;
        if (b < 0xE0) return special_value(b - 0xC0);
        return raw_double();
    }

    // A count: below 0xF0 a value in 0 .. limit; from 0xF0 on one of the
    // specials (negative, or beyond the 32-bit workspace range), in turn.
    int count(int limit, std::initializer_list<int> specials) {
        const int b = byte();
        if (b < 0xF0 || specials.size() == 0) return b % (limit + 1);
        return specials.begin()[(b - 0xF0) % specials.size()];
    }

    void fill(double* values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) values[i] = value();
    }

   private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// An array of `count` elements inside a larger buffer with a band of fixed
// bytes before and after it. A write just outside the array changes a band;
// anything farther out is AddressSanitizer's to catch.
template <typename T>
class guarded {
   public:
    explicit guarded(std::size_t count) : count_(count), storage_(count + 2 * band) {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(storage_.data());
        std::memset(bytes, canary, band * sizeof(T));
        std::memset(bytes + (band + count) * sizeof(T), canary, band * sizeof(T));
    }

    T* data() { return storage_.data() + band; }
    const T* data() const { return storage_.data() + band; }
    std::size_t size() const { return count_; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }

    bool bands_intact() const {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(storage_.data());
        const std::size_t band_bytes = band * sizeof(T);
        const std::size_t after = (band + count_) * sizeof(T);
        for (std::size_t b = 0; b < band_bytes; ++b)
            if (bytes[b] != canary || bytes[after + b] != canary) return false;
        return true;
    }

    std::vector<T> copy() const { return std::vector<T>(data(), data() + count_); }

    bool same_bits(const std::vector<T>& other) const {
        return other.size() == count_ &&
               (count_ == 0 || std::memcmp(data(), other.data(), count_ * sizeof(T)) == 0);
    }

    void fill(T value) {
        for (std::size_t i = 0; i < count_; ++i) data()[i] = value;
    }

   private:
    static constexpr std::size_t band = 16;
    static constexpr unsigned char canary = 0xa5;
    std::size_t count_;
    std::vector<T> storage_;
};

// Fills an output array with an unwritten mark.
inline void mark_unwritten(guarded<double>& a, std::uint64_t mark = unwritten_bits) {
    a.fill(from_bits(mark));
}

inline bool all_unwritten(const guarded<double>& a, std::uint64_t mark = unwritten_bits) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!is_unwritten(a[i], mark)) return false;
    return true;
}

inline bool none_unwritten(const guarded<double>& a, std::uint64_t mark = unwritten_bits) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (is_unwritten(a[i], mark)) return false;
    return true;
}

// Two runs of one computation on separate arrays, one pre-filled with each
// mark: every entry is either unwritten in both or holds the same bits in
// both. Output arrays whose previous contents leak into a result fail this.
inline bool same_outputs(const guarded<double>& a, std::uint64_t mark_a, const guarded<double>& b,
                         std::uint64_t mark_b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool untouched_a = is_unwritten(a[i], mark_a);
        const bool untouched_b = is_unwritten(b[i], mark_b);
        if (untouched_a != untouched_b) return false;
        if (!untouched_a && bits_of(a[i]) != bits_of(b[i])) return false;
    }
    return true;
}

// Room given to an array whose nominal size is negative or beyond the
// 32-bit workspace range: the call must refuse before touching it.
constexpr std::size_t refused_room = 4;

}  // namespace fuzz

#endif
