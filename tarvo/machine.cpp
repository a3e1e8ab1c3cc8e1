#include "machine.hpp"

#include <cmath>
#include <iostream>

#include "instr.hpp"
#include "msgexc.hpp"
#include "operations.hpp"
#include "output.hpp"

namespace tarvo {
machine::BaseCPU* cpu = nullptr;
memory::BaseMemory* mem = nullptr;
}  // namespace tarvo

namespace tarvo::machine {

signed_int_range_t signed_int_range(unsigned int bits) {
    uint32_t half = uint32_t{1} << (bits - 1);
    return {static_cast<int32_t>(0u - half), static_cast<int64_t>(half - 1)};
}

uint32_t pos_int_max(unsigned int bits) {
    return bits >= 32 ? UINT32_MAX : (uint32_t{1} << bits) - 1;
}

double pos_float_max(unsigned int bits, unsigned int decdigits) {
    return static_cast<double>(pos_int_max(bits)) * std::pow(0.1, decdigits);
}

unsigned int bits_needed(unsigned int n) {
    double x = std::log(static_cast<double>(n)) / 0.6931471805599453;
    auto whole = static_cast<unsigned int>(x);
    return x - whole > 0 ? whole + 1 : whole;
}

namespace {
unsigned int opbits_for(unsigned int wordbytes, unsigned int floatbytes) {
    return bits_needed(wordbytes == floatbytes ? 89 : 96);
}
}  // namespace

// The narrowest fields are the emit offset (three integer register numbers)
// and the float binary immediate (two float register numbers); both need at
// least one bit.
unsigned int BaseCPU::check_register_counts(unsigned int wordbytes, unsigned int floatbytes,
                                            unsigned int iregs, unsigned int fregs) {
    int free_bits =
        static_cast<int>(8 * wordbytes) - static_cast<int>(opbits_for(wordbytes, floatbytes));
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
    return iregs;
}

void BaseCPU::set_parameters(unsigned int wordbytes, unsigned int floatbytes,
                             unsigned int codebytes, unsigned int iregs, unsigned int fregs,
                             unsigned int imm_float_maxdecs) {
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
    os << "CPU: " << static_cast<unsigned>(instr::Instr::opcodes) << " instructions require "
       << _opbits << " bits\n";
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
    os << "CPU: JUMP|CALL @Offset(Reg) offset min " << _jumpcall_regoffset_range.first << ", max "
       << _jumpcall_regoffset_range.second << '\n';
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
        if (r->second - r->first < narrowest->second - narrowest->first) narrowest = r;
    os << "CPU: smallest signed integer range (offsets and immediate values) [" << narrowest->first
       << "," << narrowest->second << "]\n";

    const float_range_t& fnarrow = (_ld_fd_imm_range.second - _ld_fd_imm_range.first <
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

size_t& BaseCPU::special(const instr::IReg& r) {
    switch (r.special) {
    case instr::IReg::PC: return pc;
    case instr::IReg::SP: return sp;
    case instr::IReg::FP: return fp;
    case instr::IReg::RA: return ra;
    }
    assert(!"Unknown IReg");
    return pc;
}

// ---------------------------------------------------------------------------
// The program as the loop runs it

namespace {
// Each instruction takes the addresses of one instruction cell.
constexpr size_t code_bytes = sizeof(int);
}  // namespace

const BaseCPU::Slot* BaseCPU::Program::at(size_t address) const {
    const size_t offset = address - begin;
    if (offset >= bytes || offset % code_bytes != 0) return nullptr;
    return &slots[offset / code_bytes];
}

size_t BaseCPU::Program::address_of(const Slot* slot) const {
    return begin + static_cast<size_t>(slot - slots.data()) * code_bytes;
}

// The decoded form of every instruction of the text segment. A bank of
// another kind is reached through its interface only: every instruction then
// runs through exec. Fixed targets are found once; a fixed target where no
// instruction stands is left to the handler that computes it.
const BaseCPU::Program& BaseCPU::program_of(memory::BaseMemory* mem) {
    const memory::MemoryView view = mem->view();
    const bool own_bank = _gcells != nullptr;
    Program& p = _program;
    if (p.built && p.text_id == view.text_id && p.own_bank == own_bank) return p;
    p.slots.clear();
    p.begin = view.text_begin;
    p.bytes = view.text_end - view.text_begin;
    p.text_id = view.text_id;
    p.own_bank = own_bank;
    p.built = true;
    using instr::Handler;
    for (size_t a = view.text_begin; a < view.text_end; a += code_bytes) {
        const instr::Instr* in = view.cells[a / code_bytes].data.codes[0];
        assert(in != nullptr && "every cell of the text segment holds an instruction");
        Slot slot{in->decoded, in, nullptr};
        const Handler h = slot.d.handler;
        if (!own_bank && h != Handler::return_ && h != Handler::emit)
            slot.d.handler = Handler::generic;
        p.slots.push_back(slot);
    }
    p.slots.push_back(Slot{instr::Decoded{Handler::missing}, nullptr, nullptr});
    for (Slot& slot : p.slots) {
        Handler& h = slot.d.handler;
        if (h != Handler::jump_to && h != Handler::ifz_to && h != Handler::ifnz_to) continue;
        slot.target = p.at(static_cast<size_t>(slot.d.imm));
        if (slot.target == nullptr)
            h = h == Handler::jump_to  ? Handler::jump
                : h == Handler::ifz_to ? Handler::ifz
                                       : Handler::ifnz;
    }
    return p;
}

// ---------------------------------------------------------------------------
// The fetch-execute loop

// The loop's view of the machine for the operations (operations.hpp): the
// decoded operands of the current slot over the cells of the processor's own
// bank and of memory. A data access outside the plain cells (in the text
// segment, beyond memory, not aligned) goes to the memory, which raises its
// error. Whatever may raise an error first tells the processor which
// instruction is running.
struct BaseCPU::FastView {
    overlap::Cell* g;
    overlap::Cell* f;
    overlap::Cell* cells;
    size_t words_end;  // the first address where no whole word fits
    size_t text_begin;
    size_t text_bytes;
    BaseCPU* cpu;
    memory::BaseMemory* mem;
    const Slot* ip;

    // Out of line, these take no pointer to the view, which then stays in
    // registers.
    [[gnu::cold, gnu::noinline]] static void running(BaseCPU* cpu, const Slot* ip) {
        cpu->_running = ip->instr;
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void division_failed(BaseCPU* cpu,
                                                                       const Slot* ip) {
        running(cpu, ip);
        instr::ops::division_by_zero(*ip->instr);
    }
    [[gnu::always_inline]] void may_fail() const { running(cpu, ip); }
    [[noreturn, gnu::always_inline]] void division_by_zero() const { division_failed(cpu, ip); }
    ssize_t R(int k) const { return g[ip->d.reg[k]].data.words[0]; }
    void R(int k, ssize_t v) const { g[ip->d.reg[k]].data.words[0] = static_cast<int>(v); }
    double F(int k) const { return f[ip->d.reg[k]].data.float_; }
    void F(int k, double v) const { f[ip->d.reg[k]].data.float_ = v; }
    int64_t imm() const { return ip->d.imm; }
    double fimm() const { return ip->d.fimm; }
    size_t address() const {
        return static_cast<size_t>(static_cast<ssize_t>(g[ip->d.base].data.words[0])) +
               static_cast<size_t>(ip->d.imm);
    }
    bool plain(size_t a) const {
        return a - text_begin >= text_bytes && a < words_end && a % sizeof(int) == 0;
    }
    ssize_t word(size_t a) const {
        if (plain(a)) [[likely]]
            return cells[a / sizeof(int)].data.words[0];
        may_fail();
        return mem->word(a);
    }
    void word(size_t a, ssize_t v) const {
        if (plain(a)) [[likely]] {
            cells[a / sizeof(int)].data.words[0] = static_cast<int>(v);
            return;
        }
        may_fail();
        mem->word(a, v);
    }
    double float_(size_t a) const {
        if (plain(a)) [[likely]]
            return cells[a / sizeof(int)].data.float_;
        may_fail();
        return mem->float_(a);
    }
    void float_(size_t a, double v) const {
        if (plain(a)) [[likely]] {
            cells[a / sizeof(int)].data.float_ = v;
            return;
        }
        may_fail();
        mem->float_(a, v);
    }
    ssize_t SP() const { return cpu->SP(); }
    void SP(ssize_t v) const { cpu->SP(v); }
    static constexpr size_t wordsize() { return sizeof(int); }
    static constexpr size_t floatsize() { return sizeof(float); }
};

void BaseCPU::run(memory::BaseMemory* mem) {
    const Program& program = program_of(mem);
    pc = mem->get_init_addr();
    sp = mem->memsize();
    if (_steps_limited)
        execute<true>(program, mem);
    else
        execute<false>(program, mem);
}

// The steps of the loop below. Each handler ends by dispatching to the next
// one's: with a step budget, the budget is checked and spent first.
#define TARVO_DISPATCH()                                   \
    do {                                                   \
        if constexpr (Limited) {                           \
            if (left == 0) [[unlikely]]                    \
                goto out_of_steps;                         \
            --left;                                        \
        }                                                  \
        goto* handlers[static_cast<int>(m.ip->d.handler)]; \
    } while (0)
#define TARVO_NEXT()      \
    do {                  \
        ++m.ip;           \
        TARVO_DISPATCH(); \
    } while (0)
// A jump to a computed address, where an instruction may be missing.
#define TARVO_GOTO(address)                         \
    do {                                            \
        pc = (address);                             \
        if (!(m.ip = program.at(pc))) goto missing; \
        TARVO_DISPATCH();                           \
    } while (0)
// The handlers of an operation of operations.hpp in its integer and float
// forms.
#define TARVO_BOTH(operation)                              \
    h_##operation##_int : instr::ops::operation<false>(m); \
    TARVO_NEXT();                                          \
    h_##operation##_flt : instr::ops::operation<true>(m);  \
    TARVO_NEXT()
// The handler of an operation of opcodes.def; one without behaviour never
// has it, since its decoded form names the generic handler.
#define TARVO_OPCODE_HANDLER(name, shape, fn) h_op_##name : TARVO_SHAPE_##shape(fn);
#define TARVO_SHAPE(shape, fn)                         \
    instr::ops::shape_##shape<instr::ops::fn_##fn>(m); \
    TARVO_NEXT()
#define TARVO_SHAPE_int_rr(fn) TARVO_SHAPE(int_rr, fn)
#define TARVO_SHAPE_int_ri(fn) TARVO_SHAPE(int_ri, fn)
#define TARVO_SHAPE_flt_rr(fn) TARVO_SHAPE(flt_rr, fn)
#define TARVO_SHAPE_flt_ri(fn) TARVO_SHAPE(flt_ri, fn)
#define TARVO_SHAPE_cmp_rr(fn) TARVO_SHAPE(cmp_rr, fn)
#define TARVO_SHAPE_cmp_ri(fn) TARVO_SHAPE(cmp_ri, fn)
#define TARVO_SHAPE_none(fn) goto h_generic

// From the initial address until the first return, each instruction through
// the handler its decoded form names. pc is written only for the
// instructions that run through exec, which see in it the address of the
// instruction after them; when they leave it elsewhere, they jumped. emit
// leaves its line open: the instruction after it ends the line first unless
// it is an emit too, as its runpre would. The fetch comes before the step
// check.
template <bool Limited>
void BaseCPU::execute(const Program& program, memory::BaseMemory* mem) {
    using instr::Handler;
    using instr::Op_emit;
    static const void* const handlers[] = {
#define TARVO_HANDLER_LABEL(name) &&h_##name,
        TARVO_LOOP_HANDLERS(TARVO_HANDLER_LABEL)
#define OPCODE_OP(code, name, base, shape, fn) &&h_op_##name,
#include "opcodes.def"
    };
    const memory::MemoryView v = mem->view();
    const Slot* const entry = program.at(pc);
    FastView m{_gcells,
               _fcells,
               v.cells,
               v.bytes >= 4 ? v.bytes - 3 : 0,
               v.text_begin,
               v.text_end - v.text_begin,
               this,
               mem,
               entry ? entry : &program.slots.back()};
    uint64_t left = _steps_left;
    try {
        if (Op_emit::prefix == &Op_emit::SEP) goto line_open;
        TARVO_DISPATCH();
    h_generic:
    h_emit:
        pc = program.address_of(m.ip + 1);
        (_running = m.ip->instr)->exec(this, mem);
        if (pc != program.address_of(m.ip + 1)) TARVO_GOTO(pc);
        ++m.ip;
        if (Op_emit::prefix == &Op_emit::SEP && m.ip->d.handler != Handler::emit) {
        line_open:  // the next instruction ends the line before it runs
            if (m.ip->d.handler == Handler::missing) goto h_missing;
            if constexpr (Limited) {
                if (left-- == 0) goto out_of_steps;
            }
            if (!Op_emit::flush())
                throw output::limit_reached(__FILE__, __LINE__, (_running = m.ip->instr)->lineno);
            goto* handlers[static_cast<int>(m.ip->d.handler)];
        }
        TARVO_DISPATCH();
    h_return_:
        pc = program.address_of(m.ip + 1);
        _steps_left = left;
        return;
        TARVO_BOTH(move);
        TARVO_BOTH(load_immediate);
        TARVO_BOTH(load);
        TARVO_BOTH(store);
        TARVO_BOTH(push);
        TARVO_BOTH(pop);
        TARVO_BOTH(chs);
    h_jump_to:
        m.ip = m.ip->target;
        TARVO_DISPATCH();
    h_jump:
        TARVO_GOTO(m.address());
    h_ifz_to:
        m.ip = m.R(0) == 0 ? m.ip->target : m.ip + 1;
        TARVO_DISPATCH();
    h_ifnz_to:
        m.ip = m.R(0) != 0 ? m.ip->target : m.ip + 1;
        TARVO_DISPATCH();
    h_ifz:
        if (m.R(0) == 0) TARVO_GOTO(m.address());
        TARVO_NEXT();
    h_ifnz:
        if (m.R(0) != 0) TARVO_GOTO(m.address());
        TARVO_NEXT();
#define OPCODE_OP(code, name, base, shape, fn) TARVO_OPCODE_HANDLER(name, shape, fn)
#include "opcodes.def"
    h_missing:
        pc = program.address_of(m.ip);
        goto missing;
    out_of_steps:
        __attribute__((unused));
        if (m.ip->d.handler == Handler::missing) goto h_missing;  // the fetch comes first
        throw step_limit_reached(*(_running = m.ip->instr));
    } catch (...) {
        _steps_left = left;
        report_failure();
        throw;
    }
missing:
    _steps_left = left;
    no_instruction();
}

#undef TARVO_DISPATCH
#undef TARVO_NEXT
#undef TARVO_GOTO
#undef TARVO_BOTH
#undef TARVO_OPCODE_HANDLER
#undef TARVO_SHAPE

// An error that an instruction raised goes on to the driver, after the line
// that names the instruction; anything else goes on alone.
void BaseCPU::report_failure() const {
    try {
        throw;
    } catch (const MsgExc&) {
    } catch (const std::string&) {
    } catch (const char*) {
    } catch (...) {
        return;
    }
    std::cerr << "emulation time error: " << *_running << std::endl;
}

// The pending OUTPUT line is ended first, so that standard output holds whole
// lines; a line end cut by the output limit still leaves the step limit as
// what stopped the run.
MsgExc BaseCPU::step_limit_reached(const instr::Instr& next) {
    _steps_left = 0;
    instr::Op_emit::flush();
    tarvo_exit_status = limit_exit_status;
    MsgExc e(__FILE__, __LINE__, next.lineno);
    e << "step limit of " << _step_limit << " instructions reached";
    return e;
}

// The pending OUTPUT line is ended first; when that passes the output limit,
// the limit is what the run reports.
void BaseCPU::no_instruction() {
    if (!instr::Op_emit::flush()) throw output::limit_reached(__FILE__, __LINE__, 0);
    std::cerr << "::run mem->getcode(pc) returned nullptr with pc @ " << pc
              << "; did you forget a 'return' statement?" << std::endl;
    end_process(1);
}

}  // namespace tarvo::machine
