// The shortest digits of a double by the free-format algorithm of Steele and
// White as Burger and Dybvig give it ("Printing floating-point numbers
// quickly and accurately", 1996): the value and the bounds of the interval of
// numbers that read back to it are exact fractions of big integers, and
// digits are generated until a number with the digits so far lies in the
// interval. Among the shortest, the one nearest the value is taken, the even
// one of two equally near, as std::to_chars does.
#include "shortest.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tarvo {

namespace {

// An unsigned integer of up to 40 words of 32 bits, least significant first:
// room for a double's value, or the bounds of its interval, scaled by any
// power of ten that the digits need (under 2^1140).
class Big {
public:
    explicit Big(uint64_t v = 0) {
        w_[0] = static_cast<uint32_t>(v);
        w_[1] = static_cast<uint32_t>(v >> 32);
        n_ = w_[1] != 0 ? 2 : w_[0] != 0 ? 1 : 0;
    }

    void shift_left(int bits) {
        const int words = bits / 32, rest = bits % 32;
        if (n_ == 0) return;
        if (rest != 0) {
            uint32_t carry = 0;
            for (int i = 0; i < n_; ++i) {
                const uint32_t w = w_[i];
                w_[i] = w << rest | carry;
                carry = w >> (32 - rest);
            }
            if (carry != 0) w_[n_++] = carry;
        }
        if (words != 0) {
            for (int i = n_ - 1; i >= 0; --i)
                w_[i + words] = w_[i];
            for (int i = 0; i < words; ++i)
                w_[i] = 0;
            n_ += words;
        }
    }

    void multiply(uint32_t m) {
        uint64_t carry = 0;
        for (int i = 0; i < n_; ++i) {
            const uint64_t p = uint64_t{w_[i]} * m + carry;
            w_[i] = static_cast<uint32_t>(p);
            carry = p >> 32;
        }
        if (carry != 0) w_[n_++] = static_cast<uint32_t>(carry);
    }

    void multiply_pow10(int k) {
        static constexpr uint32_t pow10[] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};
        for (; k >= 9; k -= 9)
            multiply(pow10[9]);
        if (k > 0) multiply(pow10[k]);
    }

    // *this %= b, returning *this / b, where that is a digit.
    int divide(const Big& b) {
        int q = 0;
        for (; compare(*this, b) >= 0; ++q)
            subtract(b);
        return q;
    }

    // *this -= b, where b <= *this.
    void subtract(const Big& b) {
        int64_t borrow = 0;
        for (int i = 0; i < n_; ++i) {
            const int64_t d = int64_t{w_[i]} - (i < b.n_ ? int64_t{b.w_[i]} : 0) - borrow;
            w_[i] = static_cast<uint32_t>(d);
            borrow = d < 0 ? 1 : 0;
        }
        while (n_ > 0 && w_[n_ - 1] == 0)
            --n_;
    }

    friend Big operator+(const Big& a, const Big& b) {
        Big s;
        const int n = a.n_ > b.n_ ? a.n_ : b.n_;
        uint64_t carry = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t t = uint64_t{i < a.n_ ? a.w_[i] : 0} + (i < b.n_ ? b.w_[i] : 0) + carry;
            s.w_[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        s.n_ = n;
        if (carry != 0) s.w_[s.n_++] = static_cast<uint32_t>(carry);
        return s;
    }

    friend int compare(const Big& a, const Big& b) {
        if (a.n_ != b.n_) return a.n_ < b.n_ ? -1 : 1;
        for (int i = a.n_ - 1; i >= 0; --i)
            if (a.w_[i] != b.w_[i]) return a.w_[i] < b.w_[i] ? -1 : 1;
        return 0;
    }

private:
    std::array<uint32_t, 40> w_{};
    int n_ = 0;
};

// The same operations on one integer of the machine, for the values whose
// numbers stay far enough below its largest: in 64 bits, values from 1/8 to
// 1e15; in 128 bits, from 1e-20 to 1e30. That is where most values lie.
template <class T>
class Word {
public:
    explicit Word(uint64_t v = 0) : v_(v) {}
    void shift_left(int bits) { v_ <<= bits; }
    void multiply(uint32_t m) { v_ *= m; }
    void multiply_pow10(int k) {
        for (; k > 0; --k)
            v_ *= 10;
    }
    int divide(const Word& b) {
        const T q = v_ / b.v_;
        v_ -= q * b.v_;
        return static_cast<int>(q);
    }
    friend Word operator+(const Word& a, const Word& b) {
        Word s;
        s.v_ = a.v_ + b.v_;
        return s;
    }
    friend int compare(const Word& a, const Word& b) { return a.v_ < b.v_ ? -1 : a.v_ > b.v_; }

private:
    T v_;
};

// The shortest digits of a finite positive double: the value they stand for
// is 0.DIGITS times 10^point.
struct Digits {
    char text[18];
    int count = 0;
    int point = 0;
};

template <class N>
Digits shortest_digits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    // v = f * 2^e exactly.
    const uint64_t f = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
    const int e = (biased == 0 ? 1 : biased) - 1075;
    // Where f is a power of two above the smallest normal exponent, the
    // double below is nearer than the one above: the interval's lower half
    // is half as wide.
    const bool uneven = fraction == 0 && biased > 1;
    // Round-half-even reading takes the bounds for an even f.
    const bool inclusive = f % 2 == 0;

    // v = r / s; the interval is (r - m_minus) / s to (r + m_plus) / s.
    N r(f), s(1), m_plus(1), m_minus(1);
    if (e >= 0) {
        r.shift_left(e + (uneven ? 2 : 1));
        s.shift_left(uneven ? 2 : 1);
        m_plus.shift_left(e + (uneven ? 1 : 0));
        m_minus.shift_left(e);
    } else {
        r.shift_left(uneven ? 2 : 1);
        s.shift_left(-e + (uneven ? 2 : 1));
        m_plus.shift_left(uneven ? 1 : 0);
    }

    // The decimal exponent, from v's binary one: 2^b <= v < 2^(b+1), so the
    // estimate is the right one or too small.
    Digits d;
    const int b = e + 63 - __builtin_clzll(f);
    d.point = static_cast<int>(std::ceil(b * 0.30102999566398114 - 1e-10));
    if (d.point >= 0) {
        s.multiply_pow10(d.point);
    } else {
        r.multiply_pow10(-d.point);
        m_plus.multiply_pow10(-d.point);
        m_minus.multiply_pow10(-d.point);
    }
    const auto above_high = [&](const N& rest) {
        const int c = compare(rest + m_plus, s);
        return inclusive ? c >= 0 : c > 0;
    };
    while (above_high(r)) {
        s.multiply(10);
        ++d.point;
    }

    for (;;) {
        r.multiply(10);
        m_plus.multiply(10);
        m_minus.multiply(10);
        int digit = r.divide(s);
        const int low_cmp = compare(r, m_minus);
        const bool low = inclusive ? low_cmp <= 0 : low_cmp < 0;
        const bool high = above_high(r);
        if (low || high) {
            if (low && high) {
                N twice = r;
                twice.shift_left(1);
                const int c = compare(twice, s);
                if (c > 0 || (c == 0 && digit % 2 == 1)) ++digit;
            } else if (high) {
                ++digit;
            }
            d.text[d.count++] = static_cast<char>('0' + digit);
            return d;
        }
        d.text[d.count++] = static_cast<char>('0' + digit);
    }
}

}  // namespace

std::string shortest(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // A sign, 17 digits or a whole number's 23, a point, zeros, an exponent.
    char text[48];
    char* p = text;
    if (std::signbit(v)) *p++ = '-';
    if (v == 0) {
        *p++ = '0';
        return std::string(text, p);
    }
    const double a = std::fabs(v);
    const Digits d = a >= 0.125 && a < 1e15   ? shortest_digits<Word<uint64_t>>(a)
                     : a >= 1e-20 && a < 1e30 ? shortest_digits<Word<unsigned __int128>>(a)
                                              : shortest_digits<Big>(a);
    const int n = d.count;
    // The value is DIGITS times 10^exponent, and D.IGITS times 10^scientific.
    const int exponent = d.point - n;
    const int scientific = d.point - 1;
    const int magnitude = scientific < 0 ? -scientific : scientific;
    const int scientific_length = n + (n > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
    const int fixed_length = exponent >= 0 ? n + exponent : d.point > 0 ? n + 1 : 2 - d.point + n;
    const auto put = [&p](const char* from, int count) {
        std::memcpy(p, from, static_cast<size_t>(count));
        p += count;
    };
    if (fixed_length > scientific_length) {
        *p++ = d.text[0];
        if (n > 1) {
            *p++ = '.';
            put(d.text + 1, n - 1);
        }
        *p++ = 'e';
        *p++ = scientific < 0 ? '-' : '+';
        if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
        *p++ = static_cast<char>('0' + magnitude / 10 % 10);
        *p++ = static_cast<char>('0' + magnitude % 10);
    } else if (exponent >= 0 && a >= 0x1p53) {
        // A whole number in fixed notation has all its digits, as printf's
        // "%.0f" writes them, beyond the shortest ones. (Below 2^53 they are
        // the shortest digits and zeros.)
        p += std::snprintf(p, static_cast<size_t>(text + sizeof text - p), "%.0f", a);
    } else if (exponent >= 0) {
        put(d.text, n);
        std::memset(p, '0', static_cast<size_t>(exponent));
        p += exponent;
    } else if (d.point > 0) {
        put(d.text, d.point);
        *p++ = '.';
        put(d.text + d.point, n - d.point);
    } else {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', static_cast<size_t>(-d.point));
        p += -d.point;
        put(d.text, n);
    }
    return std::string(text, p);
}

}  // namespace tarvo
