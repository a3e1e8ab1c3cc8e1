// What each operation does, written once over a view of the machine. The
// fetch-execute loop runs these templates on its fast view, which reads the
// decoded operands of a slot straight from the register and memory cells;
// the general path runs them on the general view, which reaches any
// register a statement names (the special ones included) and any memory
// address through the memory's checked accesses.
//
// A view M offers:
//   division_by_zero()        raises the error of a division by zero
//   R(k), R(k, v)             integer register operand k
//   F(k), F(k, v)             float register operand k
//   imm(), fimm()             the immediate in bytes, the float immediate
//   address()                 the address operand, in bytes
//   word(a), word(a, v), float_(a), float_(a, v)   data in memory
//   SP(), SP(v)               the stack pointer
#pragma once

#include <cstdint>

#include "machine.hpp"

// The fetch-execute loop keeps its view in registers only while every
// operation run on it is inlined.
#define TARVO_OPERATION [[gnu::always_inline]] inline

namespace tarvo::ops {

// Integer results are exact in 64 bits for 32-bit operands; immediates can be
// wider, so the arithmetic wraps modulo 2^64 rather than overflow. Only the
// low 32 bits reach a register.
inline int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }
inline uint64_t u(int64_t v) { return static_cast<uint64_t>(v); }

template <class M>
TARVO_OPERATION int64_t divisor(M& m, int64_t b) {
    if (b == 0) [[unlikely]]
        m.division_by_zero();
    return b;
}

// The functions of the OPCODE_OP lines of opcodes.def: i on integers (given
// the view, for the error of a division by zero), f on doubles.
struct fn_add {
    static int64_t i(auto&, int64_t a, int64_t b) { return wrap(u(a) + u(b)); }
    static double f(double a, double b) { return a + b; }
};
struct fn_sub {
    static int64_t i(auto&, int64_t a, int64_t b) { return wrap(u(a) - u(b)); }
    static double f(double a, double b) { return a - b; }
};
struct fn_mul {
    static int64_t i(auto&, int64_t a, int64_t b) { return wrap(u(a) * u(b)); }
    static double f(double a, double b) { return a * b; }
};
// Truncated toward zero; a / -1 is a negation, which cannot overflow here.
struct fn_div {
    TARVO_OPERATION static int64_t i(auto& m, int64_t a, int64_t b) {
        return divisor(m, b) == -1 ? wrap(0 - u(a)) : a / b;
    }
    static double f(double a, double b) { return a / b; }
};
// The remainder takes the sign of the dividend.
struct fn_rem {
    TARVO_OPERATION static int64_t i(auto& m, int64_t a, int64_t b) {
        return divisor(m, b) == -1 ? 0 : a % b;
    }
};
// Comparisons: signed on integers, ordered IEEE on doubles (NaN is unequal to
// everything, so only neq holds).
struct fn_lt {
    static int64_t i(auto&, int64_t a, int64_t b) { return a < b; }
    static bool f(double a, double b) { return a < b; }
};
struct fn_lte {
    static int64_t i(auto&, int64_t a, int64_t b) { return a <= b; }
    static bool f(double a, double b) { return a <= b; }
};
struct fn_eq {
    static int64_t i(auto&, int64_t a, int64_t b) { return a == b; }
    static bool f(double a, double b) { return a == b; }
};
struct fn_neq {
    static int64_t i(auto&, int64_t a, int64_t b) { return a != b; }
    static bool f(double a, double b) { return a != b; }
};
struct fn_gt {
    static int64_t i(auto&, int64_t a, int64_t b) { return a > b; }
    static bool f(double a, double b) { return a > b; }
};
struct fn_gte {
    static int64_t i(auto&, int64_t a, int64_t b) { return a >= b; }
    static bool f(double a, double b) { return a >= b; }
};
struct fn__ {};

// The operand shapes of opcodes.def: REG[0] is the destination, REG[1] the
// first source, the second source is REG[2] or the immediate. Both sources are
// read before the destination is written.
template <class F, class M>
TARVO_OPERATION void shape_int_rr(M& m) {
    const int64_t a = m.R(1), b = m.R(2);
    m.R(0, F::i(m, a, b));
}
template <class F, class M>
TARVO_OPERATION void shape_int_ri(M& m) {
    m.R(0, F::i(m, m.R(1), m.imm()));
}
template <class F, class M>
TARVO_OPERATION void shape_flt_rr(M& m) {
    const double a = m.F(1), b = m.F(2);
    m.F(0, F::f(a, b));
}
template <class F, class M>
TARVO_OPERATION void shape_flt_ri(M& m) {
    m.F(0, F::f(m.F(1), m.fimm()));
}
template <class F, class M>
TARVO_OPERATION void shape_cmp_rr(M& m) {
    const double a = m.F(1), b = m.F(2);
    m.R(0, F::f(a, b) ? 1 : 0);
}
template <class F, class M>
TARVO_OPERATION void shape_cmp_ri(M& m) {
    m.R(0, F::f(m.F(1), m.fimm()) ? 1 : 0);
}

// The operations of the hand-written classes, in their integer (Flt false)
// and float forms.
template <bool Flt, class M>
TARVO_OPERATION void move(M& m) {
    if constexpr (Flt)
        m.F(0, m.F(1));
    else
        m.R(0, m.R(1));
}
template <bool Flt, class M>
TARVO_OPERATION void load_immediate(M& m) {
    if constexpr (Flt)
        m.F(0, m.fimm());
    else
        m.R(0, m.imm());
}
template <bool Flt, class M>
TARVO_OPERATION void load(M& m) {
    const uint64_t a = m.address();
    if constexpr (Flt)
        m.F(0, m.float_(a));
    else
        m.R(0, m.word(a));
}
template <bool Flt, class M>
TARVO_OPERATION void store(M& m) {
    const uint64_t a = m.address();
    if constexpr (Flt)
        m.float_(a, m.F(0));
    else
        m.word(a, m.R(0));
}
// sp is lowered before the register is read: push sp stores the lowered sp.
template <bool Flt, class M>
TARVO_OPERATION void push(M& m) {
    if constexpr (Flt) {
        m.SP(m.SP() - static_cast<int64_t>(cell_bytes));
        m.float_(static_cast<uint64_t>(m.SP()), m.F(0));
    } else {
        m.SP(m.SP() - static_cast<int64_t>(cell_bytes));
        const int64_t v = m.R(0);
        m.word(static_cast<uint64_t>(m.SP()), v);
    }
}
// The register is loaded before sp is raised: pop sp leaves the loaded value
// plus one word.
template <bool Flt, class M>
TARVO_OPERATION void pop(M& m) {
    if constexpr (Flt) {
        m.F(0, m.float_(static_cast<uint64_t>(m.SP())));
        m.SP(m.SP() + static_cast<int64_t>(cell_bytes));
    } else {
        m.R(0, m.word(static_cast<uint64_t>(m.SP())));
        m.SP(m.SP() + static_cast<int64_t>(cell_bytes));
    }
}
template <bool Flt, class M>
TARVO_OPERATION void chs(M& m) {
    if constexpr (Flt)
        m.F(0, -m.F(1));  // flips the sign bit: 0.0 gives -0.0
    else
        m.R(0, wrap(0 - u(m.R(1))));
}
}  // namespace tarvo::ops
