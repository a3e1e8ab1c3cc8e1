/*
 * Derives the limits of an instruction encoding from the sizes of words and registers, and runs
 * the program held in memory. set_parameters divides one word among opcode, register numbers and
 * immediate, and stores the ranges that instruction constructors later check against. run picks a
 * way to fetch and hands over to run_loop, which advances pc, executes, and follows any change an
 * instruction makes to pc. The loop ends at a return, a missing instruction, an exception or a
 * spent step budget.
 */
#include "machine.hpp"

#include <cmath>
#include <iostream>

#include "instr.hpp"
#include "msgexc.hpp"
#include "output.hpp"

namespace tarvo {
// Null until a CPU is installed. Constructors in emulator/instr.cpp read this pointer while the
// source is parsed, so it has to be set before then.
machine::BaseCPU* cpu = nullptr;
memory::BaseMemory* mem = nullptr;
}  // namespace tarvo

namespace tarvo::machine {

namespace {
// Number of distinct operation codes.
constexpr unsigned int opcode_count = 85;
}  // namespace

signed_int_range_t signed_int_range(unsigned int bits) {
    // Two's complement limits: 8 bits give half = 128 and the range -128 to 127. bits must lie
    // between 1 and 32, since the shift is done in 32 bits.
    uint32_t half = uint32_t{1} << (bits - 1);
    return {static_cast<int32_t>(0u - half), static_cast<int64_t>(half - 1)};
}

uint32_t pos_int_max(unsigned int bits) {
    // Shifting a 32-bit value by 32 would be undefined, so full width is handled apart. Wider
    // fields are capped at the same maximum; 8 bits give 255.
    return bits >= 32 ? UINT32_MAX : (uint32_t{1} << bits) - 1;
}

double pos_float_max(unsigned int bits, unsigned int decdigits) {
    // Treats the field as an unsigned decimal fraction with a fixed number of places: 8 bits and 2
    // decimals reach 255 * 0.01 = 2.55.
    return static_cast<double>(pos_int_max(bits)) * std::pow(0.1, decdigits);
}

unsigned int bits_needed(unsigned int n) {
    // The base-2 logarithm, rounded up: 24 gives about 4.58 and so 5 bits, and 1 gives 0 bits.
    double x = std::log(static_cast<double>(n)) / 0.6931471805599453;
    auto whole = static_cast<unsigned int>(x);
    return x - whole > 0 ? whole + 1 : whole;
}

namespace {
unsigned int opbits_for(unsigned int wordbytes, unsigned int floatbytes) {
    // Both counts come to 7 bits, since 64 is too few and 128 is enough for either.
    return bits_needed(wordbytes == floatbytes ? 89 : 96);
}
}  // namespace

// The narrowest fields are the emit offset (three integer register numbers)
// and the float binary immediate (two float register numbers); both need at
// least one bit.
unsigned int BaseCPU::check_register_counts(unsigned int wordbytes, unsigned int floatbytes,
                                            unsigned int iregs, unsigned int fregs) {
    // With four-byte words 32 - 7 = 25 bits are free. Setting one aside for the offset or
    // immediate leaves 24, so a register number may take 8 bits in the integer case and 12 in the
    // float case. That allows 256 - 4 = 252 integer registers, four numbers being kept for pc, sp,
    // fp and ra, and 4096 float registers.
    int free_bits = static_cast<int>(8 * wordbytes) - static_cast<int>(opbits_for(wordbytes, floatbytes));
    int max_iregbits = (free_bits - 1) / 3;
    int max_fregbits = (free_bits - 1) / 2;
    unsigned long max_iregs = (1ul << max_iregbits) - 4;
    unsigned long max_fregs = 1ul << max_fregbits;
    if (iregs > max_iregs)
        throw MsgExc(__FILE__, __LINE__, 0)
            << "-Nr " << iregs << " is too large: at most " << max_iregs
            << " general purpose registers fit the instruction encoding";
    if (fregs > max_fregs)
        throw MsgExc(__FILE__, __LINE__, 0)
            << "-Nf " << fregs << " is too large: at most " << max_fregs
            << " floating point registers fit the instruction encoding";
    // The count comes back unchanged, so the check can be made inside an expression that uses it.
    return iregs;
}

void BaseCPU::set_parameters(unsigned int wordbytes, unsigned int floatbytes,
                             unsigned int codebytes, unsigned int iregs, unsigned int fregs,
                             unsigned int imm_float_maxdecs) {
    // The field widths below are unsigned differences. Register counts have to be within the
    // limits of check_register_counts, or a width would wrap to a huge number instead of going
    // negative.
    const unsigned int W = 8 * wordbytes;
    _wordbytes = wordbytes;
    _floatbytes = floatbytes;
    _codebytes = codebytes;
    _opbits = opbits_for(wordbytes, floatbytes);
    _iregs = iregs;
    _iregbits = bits_needed(iregs + 4);  // plus pc, sp, fp, ra
    _fregs = fregs;
    _fregbits = bits_needed(fregs);
    _imm_float_maxdecs = imm_float_maxdecs;

    // Each width is what the word has left after the opcode and the register numbers. With
    // four-byte words and 20 registers of each kind, a register number takes 5 bits: an integer
    // operation keeps 32 - 7 - 10 = 15 bits for its immediate, from -16384 to 16383, and a load of
    // an immediate keeps 20.
    _bii_bits = W - _opbits - 2 * _iregbits;
    _op_rd_rx_imm_range = signed_int_range(_bii_bits);
    _bfi_bits = W - _opbits - 2 * _fregbits;
    _op_fd_fx_imm_range = {0.0, pos_float_max(_bfi_bits, imm_float_maxdecs)};
    _ldii_bits = W - _opbits - _iregbits;
    _ld_rd_imm_range = signed_int_range(_ldii_bits);
    _ldfi_bits = W - _opbits - _fregbits;
    _ld_fd_imm_range = {0.0, pos_float_max(_ldfi_bits, imm_float_maxdecs)};
    _jumpcall_regoffset_range = signed_int_range(W - _opbits - _iregbits);
    _emit_regoffset_reg_reg_range = signed_int_range(W - _opbits - 3 * _iregbits);
    _ld_ireg_regoffset_range = signed_int_range(W - _opbits - 2 * _iregbits);
    _ld_freg_regoffset_range = signed_int_range(W - _opbits - 2 * _fregbits);
}

// Absolute addresses are unsigned, so the whole remaining field counts: 25 bits after the opcode
// in a four-byte word reach 33554431. The limits below also give up the bits of their register
// operands.
uint32_t BaseCPU::jumpcall_addr_max() const { return pos_int_max(8 * _wordbytes - _opbits); }

uint32_t BaseCPU::emit_addr_reg_reg_max() const {
    return pos_int_max(8 * _wordbytes - _opbits - 2 * _iregbits);
}

uint32_t BaseCPU::ld_ireg_addr_max() const {
    return pos_int_max(8 * _wordbytes - _opbits - _iregbits);
}

uint32_t BaseCPU::ld_freg_addr_max() const {
    return pos_int_max(8 * _wordbytes - _opbits - _fregbits);
}

uint32_t BaseCPU::max_unsigned_word() const { return pos_int_max(8 * _wordbytes); }

std::ostream& BaseCPU::show_instruction_bits(std::ostream& os) const {
    os << "CPU: " << _wordbytes << "B words, " << _floatbytes << "B floats, " << _codebytes
       << "B instructions\n";
    os << "CPU: " << opcode_count << " instructions require " << _opbits << " bits\n";
    os << "CPU: " << _iregs << " integer registers (plus specialized PC,SP,...) require "
       << _iregbits << " bits\n";
    os << "CPU: " << _fregs << " float registers require " << _fregbits << " bits\n";

    std::ios_base::fmtflags saved = os.flags();
    os.precision(_imm_float_maxdecs);
    os << std::fixed;
    os << "CPU: INTBINOP Rd,Rx,#Imm has " << _bii_bits << " bits for immediate; immediate min "
       << _op_rd_rx_imm_range.first << ", max " << _op_rd_rx_imm_range.second << '\n';
    os << "CPU: FLTBINOP Fd,Fx,#Imm has " << _bfi_bits << " bits for immediate; immediate min "
       << _op_fd_fx_imm_range.first << ", max " << _op_fd_fx_imm_range.second << '\n';
    os << "CPU: LD Rd,#Imm immediate has " << _ldii_bits << " bits for immediate; min "
       << _ld_rd_imm_range.first << ", max " << _ld_rd_imm_range.second << '\n';
    os << "CPU: LD Fd,#Imm immediate has " << _ldfi_bits << " bits for immediate; min "
       << _ld_fd_imm_range.first << ", max " << _ld_fd_imm_range.second << '\n';
    os << "CPU: JUMP|CALL @Offset(Reg) offset min " << _jumpcall_regoffset_range.first
       << ", max " << _jumpcall_regoffset_range.second << '\n';
    os << "CPU: JUMP|CALL @Addr max " << jumpcall_addr_max() << '\n';
    os << "CPU: emit @Offset(Reg) GReg GReg  offset min " << _emit_regoffset_reg_reg_range.first
       << ", max " << _emit_regoffset_reg_reg_range.second << '\n';
    os << "CPU: emit @Addr GReg GReg addr max = " << emit_addr_reg_reg_max() << '\n';
    os << "CPU: ld|ifz|ifnz ireg @Offset(Reg) offset min " << _ld_ireg_regoffset_range.first
       << ", max " << _ld_ireg_regoffset_range.second << '\n';
    os << "CPU: ld|ifz|ifnz ireg @Addr max = " << ld_ireg_addr_max() << '\n';
    os << "CPU: ld FReg @Offset(Reg) offset min " << _ld_freg_regoffset_range.first << ", max "
       << _ld_freg_regoffset_range.second << '\n';
    os << "CPU: ld FReg @Addr max = " << ld_freg_addr_max() << '\n';

    // The narrowest integer range; on a tie the earlier one stays.
    const signed_int_range_t* narrowest = &_op_rd_rx_imm_range;
    for (const signed_int_range_t* r :
         {&_ld_rd_imm_range, &_jumpcall_regoffset_range, &_emit_regoffset_reg_reg_range,
          &_ld_ireg_regoffset_range, &_ld_freg_regoffset_range})
        if (r->second - r->first < narrowest->second - narrowest->first)
            narrowest = r;
    os << "CPU: smallest signed integer range (offsets and immediate values) ["
       << narrowest->first << "," << narrowest->second << "]\n";

    // The comparison is strict, so on a tie the range of the binary operations is the one shown.
    const float_range_t& fnarrow =
        (_ld_fd_imm_range.second - _ld_fd_imm_range.first <
         _op_fd_fx_imm_range.second - _op_fd_fx_imm_range.first)
            ? _ld_fd_imm_range
            : _op_fd_fx_imm_range;
    os << "CPU: smallest immediate float range [" << fnarrow.first << "," << fnarrow.second
       << "]\n";

    uint32_t smallest = jumpcall_addr_max();
    for (uint32_t m : {emit_addr_reg_reg_max(), ld_ireg_addr_max(), ld_freg_addr_max()})
        smallest = std::min(smallest, m);
    os << "CPU: smallest max absolute address value " << smallest << '\n';
    os.flags(saved);
    return os;
}

ssize_t BaseCPU::read_other(const instr::IReg& r) const {
    // pc, sp, fp and ra are fields of the CPU, not part of the register bank. They are kept as
    // unsigned addresses and handed out signed, so that instructions can treat them like other
    // operands.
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

void BaseCPU::write_other(const instr::IReg& r, ssize_t value) {
    switch (r.special) {
    case instr::IReg::R: rb->R(r.regnum, value); return;
    // Storing into pc is enough to jump: run_loop notices the difference once the instruction has
    // finished.
    case instr::IReg::PC: pc = static_cast<size_t>(value); return;
    case instr::IReg::SP: sp = static_cast<size_t>(value); return;
    case instr::IReg::FP: fp = static_cast<size_t>(value); return;
    case instr::IReg::RA: ra = static_cast<size_t>(value); return;
    }
    assert(!"Unknown IReg");
}

// The fetch-execute loop: from the initial address, with the stack at the
// top of memory, until the first return executed. Each instruction sees pc
// already pointing at the one after it.
void BaseCPU::run(memory::BaseMemory* mem) {
    // For this concrete memory type the text segment is obtained once, before the loop, and each
    // fetch goes straight to it. Other memories are asked through the base class for every
    // instruction.
    if (auto* own = dynamic_cast<memory::Memory<int, float, int>*>(mem)) {
        const auto text = own->text_segment();
        run_loop(own, [text](size_t address) { return text.getcode(address); });
    } else {
        run_loop(mem, [mem](size_t address) { return mem->getcode(address); });
    }
}

// `getcode` is the memory's fetch. The fetch comes before the step check: a
// run that has spent its budget and finds no instruction reports that.
template <bool Limited, typename Mem, typename Fetch>
void BaseCPU::run_loop(Mem* mem, Fetch getcode) {
    // sp starts just past the last byte. That is a valid start for an empty stack because a push
    // lowers sp before it writes.
    pc = mem->get_init_addr();
    sp = mem->memsize();
    const size_t step = mem->codesize();
    // pc as the loop last wrote it: the next fetch need not wait for pc to
    // come back from memory unless the instruction changed it.
    size_t next = pc;
    for (;;) {
        const instr::Instr* instruction = getcode(next);
        if (instruction == nullptr) {
            if (!instr::Op_emit::flush())
                throw output::limit_reached(__FILE__, __LINE__, 0);
            std::cerr << "::run mem->getcode(pc) returned nullptr with pc @ " << pc
                      << "; did you forget a 'return' statement?" << std::endl;
            end_process(1);
        }
        // The unlimited variant is compiled without the counter. With 2 steps left, two more
        // instructions execute and the third is fetched but refused. Nothing in the loop refills
        // the budget.
        if constexpr (Limited) {
            if (_steps_left == 0) [[unlikely]]
                step_limit_reached(*instruction);
            --_steps_left;
        }
        // pc moves on before the execution, so an instruction at 100 with a size of 4 reads pc as
        // 104, and a jump can simply overwrite it.
        next += step;
        pc = next;
        // These handlers add the failing instruction to standard error and rethrow the same
        // exception, so the caller still decides what happens. Exceptions that match none of the
        // three types pass through without that line.
        try {
            instruction->exec(this, mem);
        } catch (const MsgExc&) {
            std::cerr << "emulation time error: " << *instruction << std::endl;
            throw;
        } catch (const std::string&) {
            std::cerr << "emulation time error: " << *instruction << std::endl;
            throw;
        } catch (const char*) {
            std::cerr << "emulation time error: " << *instruction << std::endl;
            throw;
        }
        // Tested after the execution, because the return instruction itself does nothing to stop
        // the loop.
        if (instruction->op == instr::Instr::return_)
            return;
        // Catches any write to pc, whether from a jump or from an instruction that has pc as its
        // destination. Without this the loop would go on at the old address.
        if (pc != next) [[unlikely]]  // a jump
            next = pc;
    }
}

// The pending OUTPUT line is ended first, so that standard output holds whole
// lines; a line end cut by the output limit still leaves the step limit as
// what stopped the run.
void BaseCPU::step_limit_reached(const instr::Instr& next) const {
    instr::Op_emit::flush();
    std::cerr << "emulation time error: " << next << std::endl;
    // The status has to be set before the throw, which leaves this function. The instruction named
    // in the message is the one fetched but not executed.
    tarvo_exit_status = limit_exit_status;
    throw MsgExc(__FILE__, __LINE__, next.lineno)
        << "step limit of " << _step_limit << " instructions reached";
}

}  // namespace tarvo::machine
