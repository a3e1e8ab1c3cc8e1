// Storage of the numbered general purpose (Rx) and floating point (Fx)
// registers, separate or sharing cells.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <ostream>

#include "overlap.hpp"

namespace tarvo::registerbank {

// The register number of a cell that no register names and nothing writes:
// always 0, the base of an absolute address, so that every data address the
// fetch-execute loop reads has the form base register plus offset.
inline constexpr int zero_register = -1;

class BaseRegisterBank {
public:
    virtual ssize_t R(size_t slot) const = 0;
    virtual double F(size_t slot) const = 0;
    virtual void R(size_t slot, ssize_t value) = 0;
    virtual void F(size_t slot, double value) = 0;
    virtual std::ostream& show_reg_bits(std::ostream& os) const = 0;
    virtual ~BaseRegisterBank() = default;
};

template <typename mword_t, typename mfloat_t>
class RegisterBank final : public BaseRegisterBank {
public:
    using cell_t = overlap::Overlap<mword_t, mfloat_t, mword_t>;

    const size_t gps;
    const size_t fps;
    cell_t* const gregs;
    cell_t* const fregs;
    cell_t* const overlappedregs;

    // gregs[zero_register] is the zero cell, before register 0.
    RegisterBank(size_t gps, size_t fps, bool overlap)
        : gps(gps),
          fps(fps),
          gregs(new cell_t[(overlap ? std::max(gps, fps) : gps) + 1] + 1),
          fregs(overlap ? gregs : new cell_t[fps]),
          overlappedregs(overlap ? gregs : nullptr) {}

    ~RegisterBank() override {
        delete[](gregs - 1);
        if (!overlappedregs) delete[] fregs;
    }

    RegisterBank(const RegisterBank&) = delete;
    RegisterBank& operator=(const RegisterBank&) = delete;

    // Cell of a register and position within it: with words and floats of
    // the same size, the register number and 0.
    size_t rslot(size_t slot, size_t& index) const {
        index = 0;
        return slot;
    }

    ssize_t R(size_t slot) const override {
        assert(slot < gps);
        return gregs[slot].data.words[0];
    }
    double F(size_t slot) const override {
        assert(slot < fps);
        return fregs[slot].data.float_;
    }
    void R(size_t slot, ssize_t value) override {
        assert(slot < gps);
        gregs[slot].data.words[0] = static_cast<mword_t>(value);
    }
    void F(size_t slot, double value) override {
        assert(slot < fps);
        fregs[slot].data.float_ = value;
    }

    std::ostream& show_reg_bits(std::ostream& os) const override {
        os << "REG: " << gps << " general purpose registers (Rx) " << 8 * sizeof(mword_t)
           << "b each\n";
        os << "REG: " << fps << " floating point registers (Fx) " << 8 * sizeof(mfloat_t)
           << "b each\n";
        if (!overlappedregs) {
            os << "REG: Rx and Fx banks do not overlap\n";
            return os;
        }
        os << "REG: "
           << "Fx overlaps Rx";
        if (gps > fps)
            os << ", R" << fps << "-R" << gps - 1 << " independent";
        else if (gps < fps)
            os << ", F" << gps << "-F" << fps - 1 << " independent";
        os << '\n';
        return os;
    }
};

}  // namespace tarvo::registerbank
