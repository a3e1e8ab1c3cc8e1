// The emulated processor: the architecture's sizes and the encoding limits
// derived from them, the special registers, register access, and the
// fetch-execute loop.
#pragma once

#include <sys/types.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>

#include "instrreg.hpp"
#include "memory.hpp"
#include "registerbank.hpp"

namespace tarvo::machine {

using signed_int_range_t = std::pair<int64_t, int64_t>;
using float_range_t = std::pair<double, double>;

signed_int_range_t signed_int_range(unsigned int bits);
uint32_t pos_int_max(unsigned int bits);
double pos_float_max(unsigned int bits, unsigned int decdigits);
unsigned int bits_needed(unsigned int n);

// Both ends belong to the range, so {-8, 7} accepts -8 and 7 but not 8. A pair whose first exceeds
// its second accepts nothing, and neither does any range accept a NaN, because both comparisons
// are then false.
template <typename Range, typename V>
bool test_range_pair(const Range& range, const V& value) {
    return range.first <= value && value <= range.second;
}

// Holds the part of the processor that does not depend on the word, float and code types, so that
// other code can work through a BaseCPU pointer. The CPU template below supplies the sizes and
// owns the register bank; this class reaches the bank only through rb.
class BaseCPU {
public:
    // These references are bound to the private fields of the same object. Readers outside
    // therefore see whatever set_parameters() stores later, without being able to change it.
    const unsigned int& wordbytes = _wordbytes;
    const unsigned int& floatbytes = _floatbytes;
    const unsigned int& codebytes = _codebytes;
    const unsigned int& iregs = _iregs;
    const unsigned int& fregs = _fregs;
    const unsigned int& opbits = _opbits;
    const unsigned int& iregbits = _iregbits;
    const unsigned int& fregbits = _fregbits;
    const unsigned int& bii_bits = _bii_bits;
    const unsigned int& bfi_bits = _bfi_bits;
    const unsigned int& ldii_bits = _ldii_bits;
    const unsigned int& ldfi_bits = _ldfi_bits;
    const signed_int_range_t& op_rd_rx_imm_range = _op_rd_rx_imm_range;
    const float_range_t& op_fd_fx_imm_range = _op_fd_fx_imm_range;
    const signed_int_range_t& ld_rd_imm_range = _ld_rd_imm_range;
    const float_range_t& ld_fd_imm_range = _ld_fd_imm_range;
    const signed_int_range_t& jumpcall_regoffset_range = _jumpcall_regoffset_range;
    const signed_int_range_t& emit_regoffset_reg_reg_range = _emit_regoffset_reg_reg_range;
    const signed_int_range_t& ld_ireg_regoffset_range = _ld_ireg_regoffset_range;
    const signed_int_range_t& ld_freg_regoffset_range = _ld_freg_regoffset_range;
    const unsigned int& imm_float_maxdecs = _imm_float_maxdecs;

    size_t pc = 0;
    size_t sp = 0;
    size_t ra = 0;
    size_t fp = 0;
    // Not owned, and null until set_regbank() is called. The numbered registers are reached
    // through it without a null check, whereas pc, sp, ra and fp live in this object and need no
    // bank.
    registerbank::BaseRegisterBank* rb = nullptr;

    // A memberwise copy would bind its references to the source's private fields and keep rb
    // pointing at the source's bank.
    BaseCPU(const BaseCPU&) = delete;
    BaseCPU& operator=(const BaseCPU&) = delete;

    // Encoding limits of addresses.
    uint32_t jumpcall_addr_max() const;
    uint32_t emit_addr_reg_reg_max() const;
    uint32_t ld_ireg_addr_max() const;
    uint32_t ld_freg_addr_max() const;
    uint32_t max_unsigned_word() const;

    // Tests used by the construction checks of instructions.
    bool test_iregnum(unsigned int n) const { return n < _iregs; }
    // Register numbers start at 0: with 8 float registers, 7 passes and 8 fails. The accessors
    // below do not call these tests.
    bool test_fregnum(unsigned int n) const { return n < _fregs; }
    // The operand is widened as an unsigned value, so it is never taken as negative: 0xFFFFFFFF is
    // tested as 4294967295, not as -1.
    bool test_op_rd_rx_imm_range(unsigned int v) const {
        return test_range_pair(_op_rd_rx_imm_range, static_cast<int64_t>(v));
    }
    bool test_op_fd_fx_imm_range(double v) const {
        return test_range_pair(_op_fd_fx_imm_range, v);
    }

    // Register access.
    ssize_t R(size_t slot) const { return rb->R(slot); }
    void R(size_t slot, ssize_t value) { rb->R(slot, value); }
    double F(size_t slot) const { return rb->F(slot); }
    void F(size_t slot, double value) { rb->F(slot, value); }

    // Only the R case uses regnum; the others name one of the fields above. A value of special
    // outside the enumerators stops at the assert, or reads as 0 when NDEBUG is defined.
    ssize_t R(const instr::IReg& r) const {
        switch (r.special) {
        case instr::IReg::R: return rb->R(r.regnum);
        case instr::IReg::PC: return static_cast<ssize_t>(pc);
        case instr::IReg::SP: return static_cast<ssize_t>(sp);
        case instr::IReg::FP: return static_cast<ssize_t>(fp);
        case instr::IReg::RA: return static_cast<ssize_t>(ra);
        }
        assert(!"Unknown IReg");
        return 0;
    }
    // Special registers are stored unsigned, so a negative value wraps: with a 64-bit size_t, -8
    // is kept as 2^64 - 8, and the cast in the reading overload turns it back into -8. With
    // NDEBUG, an unknown special leaves every register unchanged.
    void R(const instr::IReg& r, ssize_t value) {
        switch (r.special) {
        case instr::IReg::R: rb->R(r.regnum, value); return;
        case instr::IReg::PC: pc = static_cast<size_t>(value); return;
        case instr::IReg::SP: sp = static_cast<size_t>(value); return;
        case instr::IReg::FP: fp = static_cast<size_t>(value); return;
        case instr::IReg::RA: ra = static_cast<size_t>(value); return;
        }
        assert(!"Unknown IReg");
    }
    double F(const instr::FReg& r) const { return rb->F(r.regnum); }
    void F(const instr::FReg& r, double value) { rb->F(r.regnum, value); }

    // Shorthands for the same fields that R() reaches through an IReg, so a write by either way is
    // seen by the other.
    ssize_t PC() const { return static_cast<ssize_t>(pc); }
    void PC(ssize_t v) { pc = static_cast<size_t>(v); }
    ssize_t SP() const { return static_cast<ssize_t>(sp); }
    void SP(ssize_t v) { sp = static_cast<size_t>(v); }
    ssize_t RA() const { return static_cast<ssize_t>(ra); }
    void RA(ssize_t v) { ra = static_cast<size_t>(v); }
    ssize_t FP() const { return static_cast<ssize_t>(fp); }
    void FP(ssize_t v) { fp = static_cast<size_t>(v); }

    // Keeps only the address, so the bank must live as long as registers are accessed through this
    // object.
    void set_regbank(registerbank::BaseRegisterBank& bank) { rb = &bank; }
    std::ostream& show_reg_bits(std::ostream& os) const { return rb->show_reg_bits(os); }
    std::ostream& show_instruction_bits(std::ostream& os) const;

    // One complete run of the program in memory, from its initial address to
    // the first return executed.
    void run(memory::BaseMemory* mem);

protected:
    BaseCPU() = default;
    // Protected and not virtual: a machine cannot be deleted through a BaseCPU pointer, only as
    // its concrete CPU type.
    ~BaseCPU() = default;

    // Refuses register counts that would leave no bits for some field of the
    // instruction encoding; returns iregs.
    static unsigned int check_register_counts(unsigned int wordbytes, unsigned int floatbytes,
                                              unsigned int iregs, unsigned int fregs);

    // Computes every parameter from the sizes and register counts.
    void set_parameters(unsigned int wordbytes, unsigned int floatbytes, unsigned int codebytes,
                        unsigned int iregs, unsigned int fregs, unsigned int imm_float_maxdecs);

private:
    // Until set_parameters() runs, the zero counts make the register number tests refuse every
    // number, and the default ranges {0, 0} accept only 0.
    unsigned int _wordbytes = 0, _floatbytes = 0, _codebytes = 0;
    unsigned int _iregs = 0, _fregs = 0;
    unsigned int _bii_bits = 0, _bfi_bits = 0, _ldii_bits = 0, _ldfi_bits = 0;
    unsigned int _opbits = 0, _iregbits = 0, _fregbits = 0;
    signed_int_range_t _op_rd_rx_imm_range;
    float_range_t _op_fd_fx_imm_range;
    signed_int_range_t _ld_rd_imm_range;
    float_range_t _ld_fd_imm_range;
    signed_int_range_t _jumpcall_regoffset_range;
    signed_int_range_t _emit_regoffset_reg_reg_range;
    signed_int_range_t _ld_ireg_regoffset_range;
    signed_int_range_t _ld_freg_regoffset_range;
    unsigned int _imm_float_maxdecs = 0;
};

// The three types matter to the base only through their sizes: a 4-byte mword_t gives wordbytes 4.
template <typename mword_t, typename mfloat_t, typename mcode_t>
class CPU final : public BaseCPU {
public:
    registerbank::RegisterBank<mword_t, mfloat_t> regbank;

    // The counts are checked inside the initializer of regbank, so bad ones are refused before the
    // bank is built from them; the check hands back iregs to serve as the first argument. The base
    // is constructed before regbank, which is why the bank is attached in the body.
    CPU(unsigned int iregs, unsigned int fregs, bool overlap, unsigned int imm_float_maxdecs)
        : regbank(check_register_counts(sizeof(mword_t), sizeof(mfloat_t), iregs, fregs), fregs,
                  overlap) {
        set_regbank(regbank);
        set_parameters(sizeof(mword_t), sizeof(mfloat_t), sizeof(mcode_t), iregs, fregs,
                       imm_float_maxdecs);
    }
};

}  // namespace tarvo::machine

namespace tarvo {
// The machine of the run, set before the program is read.
extern machine::BaseCPU* cpu;
extern memory::BaseMemory* mem;
}  // namespace tarvo
