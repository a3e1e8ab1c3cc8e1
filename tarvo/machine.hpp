// The emulated processor: the architecture's sizes and the encoding limits
// derived from them, the special registers, register access, and the
// fetch-execute loop.
#pragma once

#include <sys/types.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

#include "instr.hpp"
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

template <typename Range, typename V>
bool test_range_pair(const Range& range, const V& value) {
    return range.first <= value && value <= range.second;
}

class BaseCPU {
public:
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
    registerbank::BaseRegisterBank* rb = nullptr;

    BaseCPU(const BaseCPU&) = delete;
    BaseCPU& operator=(const BaseCPU&) = delete;
    virtual ~BaseCPU() = default;

    // Encoding limits of addresses.
    uint32_t jumpcall_addr_max() const;
    uint32_t emit_addr_reg_reg_max() const;
    uint32_t ld_ireg_addr_max() const;
    uint32_t ld_freg_addr_max() const;
    uint32_t max_unsigned_word() const;

    // Tests used by the construction checks of instructions.
    bool test_iregnum(unsigned int n) const { return n < _iregs; }
    bool test_fregnum(unsigned int n) const { return n < _fregs; }
    bool test_op_rd_rx_imm_range(unsigned int v) const {
        return test_range_pair(_op_rd_rx_imm_range, static_cast<int64_t>(v));
    }
    bool test_op_fd_fx_imm_range(double v) const { return test_range_pair(_op_fd_fx_imm_range, v); }

    // Register access. The cells of the processor's own bank are reached
    // directly; a bank of any other kind (tests attach one) through its
    // interface.
    ssize_t R(size_t slot) const {
        assert(slot < _iregs);
        if (_gcells) [[likely]]
            return _gcells[slot].data.words[0];
        return rb->R(slot);
    }
    void R(size_t slot, ssize_t value) {
        assert(slot < _iregs);
        if (_gcells) [[likely]]
            _gcells[slot].data.words[0] = static_cast<int>(value);
        else
            rb->R(slot, value);
    }
    double F(size_t slot) const {
        assert(slot < _fregs);
        if (_fcells) [[likely]]
            return _fcells[slot].data.float_;
        return rb->F(slot);
    }
    void F(size_t slot, double value) {
        assert(slot < _fregs);
        if (_fcells) [[likely]]
            _fcells[slot].data.float_ = value;
        else
            rb->F(slot, value);
    }

    // The register an operand names: a bank register, or a special one,
    // which holds 64 bits.
    ssize_t R(const instr::IReg& r) const {
        if (r.special == instr::IReg::R) [[likely]]
            return R(size_t{r.regnum});
        return static_cast<ssize_t>(const_cast<BaseCPU*>(this)->special(r));
    }
    void R(const instr::IReg& r, ssize_t value) {
        if (r.special == instr::IReg::R) [[likely]]
            R(size_t{r.regnum}, value);
        else
            special(r) = static_cast<size_t>(value);
    }
    double F(const instr::FReg& r) const { return F(size_t{r.regnum}); }
    void F(const instr::FReg& r, double value) { F(size_t{r.regnum}, value); }

    ssize_t PC() const { return static_cast<ssize_t>(pc); }
    void PC(ssize_t v) { pc = static_cast<size_t>(v); }
    ssize_t SP() const { return static_cast<ssize_t>(sp); }
    void SP(ssize_t v) { sp = static_cast<size_t>(v); }
    ssize_t RA() const { return static_cast<ssize_t>(ra); }
    void RA(ssize_t v) { ra = static_cast<size_t>(v); }
    ssize_t FP() const { return static_cast<ssize_t>(fp); }
    void FP(ssize_t v) { fp = static_cast<size_t>(v); }

    // Attaches a bank: one of the processor's own kind is reached through its
    // cells, any other through its interface only.
    void set_regbank(registerbank::RegisterBank<int, float>& bank) {
        rb = &bank;
        _gcells = bank.gregs;
        _fcells = bank.fregs;
    }
    void set_regbank(registerbank::BaseRegisterBank& bank) {
        rb = &bank;
        _gcells = nullptr;
        _fcells = nullptr;
    }
    std::ostream& show_reg_bits(std::ostream& os) const { return rb->show_reg_bits(os); }
    std::ostream& show_instruction_bits(std::ostream& os) const;

    // One complete run of the program in memory, from its initial address to
    // the first return executed.
    void run(memory::BaseMemory* mem);

    // At most `steps` instructions are executed from now on, over all later
    // runs together; the instruction past the budget does not run.
    void limit_steps(uint64_t steps) {
        _step_limit = steps;
        _steps_left = steps;
        _steps_limited = true;
    }
    // The budget left, while there is one.
    uint64_t steps_left() const { return _steps_left; }

protected:
    BaseCPU() = default;

    // Refuses register counts that would leave no bits for some field of the
    // instruction encoding; returns iregs.
    static unsigned int check_register_counts(unsigned int wordbytes, unsigned int floatbytes,
                                              unsigned int iregs, unsigned int fregs);

    // Computes every parameter from the sizes and register counts.
    void set_parameters(unsigned int wordbytes, unsigned int floatbytes, unsigned int codebytes,
                        unsigned int iregs, unsigned int fregs, unsigned int imm_float_maxdecs);

private:
    // The special register an operand names.
    size_t& special(const instr::IReg& r);

    // A memory's program as the loop runs it: the decoded instructions in
    // address order, then a slot that stands for the end of the program.
    struct Slot {
        instr::Decoded d;
        const instr::Instr* instr;  // null for the end
        const Slot* target;         // the fixed target of jump_to, ifz_to, ifnz_to
    };
    struct Program {
        std::vector<Slot> slots;
        size_t begin = 0;  // the address of the first instruction
        size_t bytes = 0;  // the addresses the instructions take
        uint64_t text_id = 0;
        bool own_bank = false;
        bool built = false;

        // The instruction at `address`; null when there is none.
        const Slot* at(size_t address) const;
        size_t address_of(const Slot* slot) const;
    };
    // Made again only when the text segment holds other instructions.
    const Program& program_of(memory::BaseMemory* mem);

    // The loop itself; Limited: with a step budget.
    template <bool Limited>
    void execute(const Program& program, memory::BaseMemory* mem);
    // The error of a run whose budget is spent before `next` runs.
    MsgExc step_limit_reached(const instr::Instr& next);
    // Ends a run that finds no instruction at pc.
    [[noreturn]] void no_instruction();
    // Reports the error that the running instruction raised, within a
    // handler of it.
    void report_failure() const;

    // The loop's view of the machine for the operations.
    struct FastView;

    Program _program;
    // The instruction that raised the error the loop reports.
    const instr::Instr* _running = nullptr;
    bool _steps_limited = false;
    uint64_t _step_limit = 0;
    uint64_t _steps_left = 0;

    // The register cells of the attached bank when it is the processor's own
    // kind, else null.
    overlap::Cell* _gcells = nullptr;
    overlap::Cell* _fcells = nullptr;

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

template <typename mword_t, typename mfloat_t, typename mcode_t>
class CPU final : public BaseCPU {
public:
    static_assert(std::is_same_v<typename registerbank::RegisterBank<mword_t, mfloat_t>::cell_t,
                                 overlap::Cell>,
                  "the fetch-execute loop reads and writes the registers as overlap::Cell");
    registerbank::RegisterBank<mword_t, mfloat_t> regbank;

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
