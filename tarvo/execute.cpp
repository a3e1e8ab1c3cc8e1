#include "execute.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

#include "alphabetencoding.hpp"
#include "error.hpp"
#include "operations.hpp"

namespace tarvo {

namespace {

// ---------------------------------------------------------------------------
// What a loop does besides running the program, chosen when it is
// instantiated. The hooks see the dispatch and the accesses of every
// instruction.

struct Features {
    bool count = false;        // counts the dispatches of each slot
    bool limit = false;        // a step budget or a pause applies
    bool check = false;        // the session's checker sees every access (--check)
    bool trace = false;        // the session's effects collect what each instruction wrote
    bool breakpoints = false;  // slots may stop the loop before they run
    bool stores = false;       // the memory keeps what each store stored
    bool watch = false;        // a write to a watched cell ends the loop after its instruction
    bool jumps = false;  // a jump that finds no instruction is kept, for the line reports name
    bool calls = false;  // the session's calls see every jump to a marked address
};

template <Features F>
struct Hooks {
    static void dispatched(Session& s, const Slot* ip) {
        if constexpr (F.trace) s.tracing->slot = ip;
    }
    static void undispatched(Session& s) {
        if constexpr (F.trace) s.tracing->slot = nullptr;
    }
    static void read_reg(Session& s, const Slot* ip, uint16_t cell, Reg::Kind kind) {
        if constexpr (F.check) s.checker->read_reg(s, ip, cell, kind);
    }
    static void write_reg(Session& s, const Slot* ip, uint16_t cell, Reg::Kind kind) {
        if constexpr (F.check) s.checker->write_reg(cell);
        if constexpr (F.trace)
            s.tracing->writes.push_back(
                {kind == Reg::f ? Effects::Write::f : Effects::Write::r, cell});
        if constexpr (F.watch) {
            if (s.watched->regs[cell]) [[unlikely]]
                s.watched->written_by(ip);
        }
    }
    // A memory word read as an integer or a float.
    static void read_mem(Session& s, const Slot* ip, size_t cell, bool flt) {
        if constexpr (F.check) s.checker->read_mem(s, ip, cell, s.memory.stored[cell], flt);
        if constexpr (F.trace) s.tracing->read_word(static_cast<uint32_t>(cell), flt);
    }
    // A byte of the string that emit writes.
    static void read_byte(Session& s, size_t address) {
        if constexpr (F.trace) s.tracing->read_byte(static_cast<uint32_t>(address));
    }
    static void write_mem(Session& s, const Slot* ip, size_t cell, bool flt) {
        if constexpr (F.stores) s.memory.stored[cell] = flt ? Stored::flt : Stored::word;
        if constexpr (F.trace)
            s.tracing->writes.push_back(
                {flt ? Effects::Write::flt : Effects::Write::word, static_cast<uint32_t>(cell)});
        if constexpr (F.watch) {
            if (s.watched->memory[cell]) [[unlikely]]
                s.watched->written_by(ip);
        }
    }
    // sp, fp or ra; pc changes with every instruction and has no hook.
    static void write_special(Session& s, const Slot* ip, Reg::Kind kind) {
        if constexpr (F.trace) {
            if (kind == Reg::sp) s.tracing->writes.push_back({Effects::Write::sp, 0});
            if (kind == Reg::fp) s.tracing->writes.push_back({Effects::Write::fp, 0});
            if (kind == Reg::ra) s.tracing->writes.push_back({Effects::Write::ra, 0});
        }
        if constexpr (F.watch) {
            Watched& w = *s.watched;
            if ((kind == Reg::sp && w.sp) || (kind == Reg::fp && w.fp) || (kind == Reg::ra && w.ra))
                [[unlikely]]
                w.written_by(ip);
        }
    }
    // A jump from `ip` to the instruction `to`, once it has run, with
    // `left` of the loop's `budget`; true when it ends the loop (a call
    // returned to the depth that the debugger waits for).
    static bool jumped(Session& s, const Slot* ip, const Slot* to, uint64_t budget, uint64_t left) {
        if constexpr (F.calls) {
            const Program& p = s.program;
            if (p.marks[p.index(to)] != 0) [[unlikely]] {
                // After a write to a watched cell the budget reads 0.
                if constexpr (F.watch) {
                    if (s.watched->writer != nullptr) left = s.watched->kept;
                }
                return s.calls->jumped(s, ip, to, s.steps_run() + (budget - left) - 1, F.check);
            }
        }
        return false;
    }
    static void emitted(Session& s) {
        if constexpr (F.trace) {
            s.tracing->emitted = true;
            s.output.capture(&s.tracing->out);
        }
    }
};

[[noreturn, gnu::cold, gnu::noinline]] void division_by_zero(const Session& s, const Slot* ip) {
    throw Error(__FILE__, __LINE__, s.program.statement(ip).line) << "integer division by zero";
}

// ---------------------------------------------------------------------------
// The loop's view of the machine for the operations: the decoded operands of
// the current slot over the register and memory cells. A data access outside
// the plain data cells (in the text segment, beyond memory, not aligned)
// goes to the memory, which raises its error.

template <class P>
struct FastView {
    Cell* r;
    Cell* cells;
    uint64_t text_begin;
    uint64_t text_bytes;
    Session* s;
    const Slot* ip;

    static constexpr uint64_t words_end = memory_bytes - cell_bytes + 1;

    // Each access is inlined into the handler, hooks and all.

    uint16_t cell(int k) const { return k == 0 ? ip->a : k == 1 ? ip->b : ip->c; }
    [[noreturn]] void division_by_zero() const { tarvo::division_by_zero(*s, ip); }
    TARVO_OPERATION int64_t R(int k) const {
        P::read_reg(*s, ip, cell(k), Reg::r);
        return r[cell(k)].word;
    }
    TARVO_OPERATION void R(int k, int64_t v) const {
        P::write_reg(*s, ip, cell(k), Reg::r);
        r[cell(k)].word = static_cast<int32_t>(v);
    }
    TARVO_OPERATION double F(int k) const {
        P::read_reg(*s, ip, cell(k), Reg::f);
        return r[cell(k)].flt;
    }
    TARVO_OPERATION void F(int k, double v) const {
        P::write_reg(*s, ip, cell(k), Reg::f);
        r[cell(k)].flt = v;
    }
    int64_t imm() const { return ip->imm; }
    double fimm() const { return ip->fimm; }
    TARVO_OPERATION uint64_t address() const {
        P::read_reg(*s, ip, ip->base, Reg::r);
        return static_cast<uint64_t>(static_cast<int64_t>(r[ip->base].word)) +
               static_cast<uint64_t>(ip->imm);
    }
    TARVO_OPERATION bool plain(uint64_t a) const {
        return a - text_begin >= text_bytes && a < words_end && a % cell_bytes == 0;
    }
    TARVO_OPERATION int64_t word(uint64_t a) const {
        if (!plain(a)) [[unlikely]]
            return s->memory.word(a);
        P::read_mem(*s, ip, a / cell_bytes, false);
        return cells[a / cell_bytes].word;
    }
    TARVO_OPERATION void word(uint64_t a, int64_t v) const {
        if (!plain(a)) [[unlikely]]
            return s->memory.word(a, static_cast<int32_t>(v));
        P::write_mem(*s, ip, a / cell_bytes, false);
        cells[a / cell_bytes].word = static_cast<int32_t>(v);
    }
    TARVO_OPERATION double float_(uint64_t a) const {
        if (!plain(a)) [[unlikely]]
            return s->memory.float_(a);
        P::read_mem(*s, ip, a / cell_bytes, true);
        return cells[a / cell_bytes].flt;
    }
    TARVO_OPERATION void float_(uint64_t a, double v) const {
        if (!plain(a)) [[unlikely]]
            return s->memory.float_(a, v);
        P::write_mem(*s, ip, a / cell_bytes, true);
        cells[a / cell_bytes].flt = v;
    }
    int64_t SP() const { return static_cast<int64_t>(s->regs.sp); }
    TARVO_OPERATION void SP(int64_t v) const {
        P::write_special(*s, ip, Reg::sp);
        s->regs.sp = static_cast<uint64_t>(v);
    }
};

// ---------------------------------------------------------------------------
// The general view: the registers a statement names, special ones included,
// and memory through its checked accesses. The hooks see an access once the
// memory has taken it.

template <class P>
struct GeneralView {
    Session& s;
    const Statement& st;
    const Slot* ip;

    // A special register; the bank registers are cells.
    uint64_t& special(Reg::Kind kind) const {
        switch (kind) {
        case Reg::pc: return s.regs.pc;
        case Reg::sp: return s.regs.sp;
        case Reg::fp: return s.regs.fp;
        case Reg::ra: return s.regs.ra;
        case Reg::r:
        case Reg::f: break;
        }
        __builtin_unreachable();
    }
    int64_t read(const Reg& reg) const {
        if (!reg.bank()) return static_cast<int64_t>(special(reg.kind));
        P::read_reg(s, ip, s.regs.g(reg.num), Reg::r);
        return s.regs.cells[s.regs.g(reg.num)].word;
    }

    [[noreturn]] void division_by_zero() const { tarvo::division_by_zero(s, ip); }
    int64_t R(int k) const { return read(st.reg[k]); }
    void R(int k, int64_t v) const {
        const Reg& reg = st.reg[k];
        if (!reg.bank()) {
            P::write_special(s, ip, reg.kind);
            special(reg.kind) = static_cast<uint64_t>(v);
            return;
        }
        P::write_reg(s, ip, s.regs.g(reg.num), Reg::r);
        s.regs.cells[s.regs.g(reg.num)].word = static_cast<int32_t>(v);
    }
    double F(int k) const {
        P::read_reg(s, ip, s.regs.f(st.reg[k].num), Reg::f);
        return s.regs.cells[s.regs.f(st.reg[k].num)].flt;
    }
    void F(int k, double v) const {
        P::write_reg(s, ip, s.regs.f(st.reg[k].num), Reg::f);
        s.regs.cells[s.regs.f(st.reg[k].num)].flt = v;
    }
    int64_t imm() const { return st.imm; }
    double fimm() const { return st.fimm; }
    uint64_t address() const {
        switch (st.addr.kind) {
        case Address::value: return static_cast<uint64_t>(st.addr.offset);
        case Address::reg: return static_cast<uint64_t>(read(st.addr.base));
        case Address::reg_offset:
            return static_cast<uint64_t>(read(st.addr.base)) +
                   static_cast<uint64_t>(st.addr.offset);
        case Address::none: break;  // no operation with an address operand lacks it
        }
        __builtin_unreachable();
    }
    int64_t word(uint64_t a) const {
        const int32_t v = s.memory.word(a);
        P::read_mem(s, ip, a / cell_bytes, false);
        return v;
    }
    void word(uint64_t a, int64_t v) const {
        s.memory.word(a, static_cast<int32_t>(v));
        P::write_mem(s, ip, a / cell_bytes, false);
    }
    double float_(uint64_t a) const {
        const double v = s.memory.float_(a);
        P::read_mem(s, ip, a / cell_bytes, true);
        return v;
    }
    void float_(uint64_t a, double v) const {
        s.memory.float_(a, v);
        P::write_mem(s, ip, a / cell_bytes, true);
    }
    int64_t SP() const { return static_cast<int64_t>(s.regs.sp); }
    void SP(int64_t v) const {
        P::write_special(s, ip, Reg::sp);
        s.regs.sp = static_cast<uint64_t>(v);
    }
};

[[noreturn]] void output_limit_reached(const Session& s, int line) {
    throw(Error(__FILE__, __LINE__, line)
          << "output limit of " << s.output.limit() << " bytes reached")
        .status(status_limit)
        .stop(Error::Stop::output_limit);
}

// emit Reg: an integer or float item. emit @Addr Roff Rlen: the bytes of a
// string, between colons; an empty string is no item at all.
template <class P>
void emit(const GeneralView<P>& m) {
    Session& s = m.s;
    const Statement& st = m.st;
    Output& out = s.output;
    ++s.emits;
    P::emitted(s);
    bool whole;
    if (st.regs == 1) {
        whole = st.flt ? out.item_float(m.F(0)) : out.item_int(m.R(0));
    } else {
        const int64_t off = m.R(0);
        if (off < 0)
            throw Error(__FILE__, __LINE__, st.line)
                << "emit str OFFSET length with OFFSET<0 (" << off << ")";
        int64_t len = m.R(1);
        if (len < 0)
            throw Error(__FILE__, __LINE__, st.line)
                << "emit str offset LENGTH with LENGTH<0 (" << len << ")";
        if (len == 0) return;
        whole = out.item_begin() && out.put(':');
        for (uint64_t a = m.address() + static_cast<uint64_t>(off); whole && len > 0; --len, ++a) {
            const char ch = static_cast<char>(s.memory.byte(a));
            P::read_byte(s, a);
            if (ch < 0x20 || ch > 0x7e)
                throw Error(__FILE__, __LINE__, st.line)
                    << "emit str offset length has an non-printable character value ("
                    << alphabetencoding::string(ch) << " @" << a << ")";
            whole = out.put(ch);
        }
        whole = whole && out.put(':');
    }
    if (!whole) output_limit_reached(s, st.line);
}

// rand Fd: a uniform draw in (0,1); rand Rd: 1 below one half, else 0;
// rand Rd Rlo Rhi: an integer of [lo, hi].
template <class P>
void draw(const GeneralView<P>& m) {
    Session& s = m.s;
    const double x = s.random.uniform_pos();
    ++s.draws;
    if (m.st.regs == 3) {
        const int64_t lo = m.R(1);
        const int64_t hi = m.R(2);
        const double span = static_cast<double>(hi - lo + 1);
        m.R(0, static_cast<int64_t>(std::floor(span * x + static_cast<double>(lo))));
    } else if (m.st.flt) {
        m.F(0, x);
    } else {
        m.R(0, x < 0.5 ? 1 : 0);
    }
}

// Runs f with the statement's domain as a compile-time flag.
template <class F>
void by_domain(bool flt, F f) {
    if (flt)
        f(std::true_type{});
    else
        f(std::false_type{});
}

// The cold path: one instruction of any kind on the general view. pc holds
// the address of the next instruction, and a jump overwrites it.
template <class P>
[[gnu::noinline]] void general(Session& s, const Slot* ip) {
    const Statement& st = s.program.statement(ip);
    const GeneralView<P> m{s, st, ip};
#define TARVO_IN_DOMAIN(operation) \
    by_domain(st.flt, [&](auto flt) { ops::operation<decltype(flt)::value>(m); })
    switch (shape_of(st.op)) {
    case Shape::move: TARVO_IN_DOMAIN(move); return;
    case Shape::load:
        if (st.addr.kind == Address::none)
            TARVO_IN_DOMAIN(load_immediate);
        else
            TARVO_IN_DOMAIN(load);
        return;
    case Shape::store: TARVO_IN_DOMAIN(store); return;
    case Shape::push: TARVO_IN_DOMAIN(push); return;
    case Shape::pop: TARVO_IN_DOMAIN(pop); return;
    case Shape::chs: TARVO_IN_DOMAIN(chs); return;
    case Shape::jump: s.regs.pc = m.address(); return;
    case Shape::ifz:
    case Shape::ifnz:
        if ((m.R(0) == 0) == (st.op == Opcode::ifz)) s.regs.pc = m.address();
        return;
    case Shape::return_: return;
    case Shape::emit: emit(m); return;
    case Shape::rand: draw(m); return;
    case Shape::data:
    case Shape::none:
        throw Error(__FILE__, __LINE__, "virtual run() unimplemented for opcode ")
            << static_cast<int>(st.op) << " (source line " << st.line << ")";
    case Shape::int_rr:
    case Shape::int_ri:
    case Shape::flt_rr:
    case Shape::flt_ri:
    case Shape::cmp_rr:
    case Shape::cmp_ri: break;  // the binary operations, by code below
    }
#undef TARVO_IN_DOMAIN
    switch (st.op) {
#define TARVO_GENERAL_BINARY(name, shape, fn) \
    case Opcode::name:                        \
        ops::shape_##shape<ops::fn_##fn>(m);  \
        return;
#define OPCODE(code, name, mnemonic, check, shape, fn) \
    TARVO_BINARY_SHAPE(shape, TARVO_GENERAL_BINARY, name, shape, fn)
#include "opcodes.def"
#undef TARVO_GENERAL_BINARY
    default: return;  // every other code has a shape above
    }
}

// ---------------------------------------------------------------------------
// The loop

// The instruction at ip ends an open OUTPUT line before it runs, unless it
// is an emit too.
[[gnu::noinline]] bool line_to_end(const Session& s, const Slot* ip) {
    return s.output.line_open() && s.program.handler(ip) != Handler::emit;
}

// The charge of the instruction at m.ip before it runs: with a budget, the
// budget is checked and spent; the dispatch is counted. An instruction that
// does not run after all (a breakpoint, no instruction) is refunded. After a
// write to a watched cell, the budget is 0 until the loop stops.
#define TARVO_CHARGE()                        \
    do {                                      \
        if constexpr (F.limit) {              \
            if (left == 0) [[unlikely]]       \
                goto out_of_steps;            \
            --left;                           \
        }                                     \
        if constexpr (F.count) ++m.ip->count; \
        P::dispatched(s, m.ip);               \
    } while (0)
#define TARVO_REFUND()                        \
    do {                                      \
        if constexpr (F.limit) ++left;        \
        if constexpr (F.count) --m.ip->count; \
        P::undispatched(s);                   \
    } while (0)
// Each handler ends by dispatching to the next one's; the fetch comes before
// the charge.
#define TARVO_DISPATCH()  \
    do {                  \
        TARVO_CHARGE();   \
        goto* m.ip->code; \
    } while (0)
#define TARVO_NEXT()      \
    do {                  \
        ++m.ip;           \
        TARVO_DISPATCH(); \
    } while (0)
// A jump to a computed address, where an instruction may be missing: then
// m.ip stays the jump's with F.jumps, and is null without. (Keeping it in
// the plain loop costs the memory loop 0.6 machine instructions an
// instruction, through GCC's register allocation.) The loops that follow
// calls tell the call hook.
#define TARVO_GOTO(address)                             \
    do {                                                \
        pc = (address);                                 \
        if constexpr (F.calls) {                        \
            const Slot* const to = program.at(pc);      \
            if (to == nullptr) goto missing;            \
            TARVO_JUMPED(to);                           \
        } else if constexpr (F.jumps) {                 \
            const Slot* const target = program.at(pc);  \
            if (target == nullptr) goto missing;        \
            m.ip = target;                              \
        } else {                                        \
            if (!(m.ip = program.at(pc))) goto missing; \
        }                                               \
        TARVO_DISPATCH();                               \
    } while (0)
// The jump at m.ip goes to `to`, a slot, through the call hook: it may end
// the loop before `to` runs.
#define TARVO_JUMPED(to)                                            \
    do {                                                            \
        const Slot* const target = (to);                            \
        const bool stop = P::jumped(s, m.ip, target, budget, left); \
        m.ip = target;                                              \
        if (stop) [[unlikely]]                                      \
            goto returned_to_depth;                                 \
    } while (0)
// The handlers of an operation of operations.hpp in its two forms.
#define TARVO_BOTH(operation)                       \
    h_##operation##_int : ops::operation<false>(m); \
    TARVO_NEXT();                                   \
    h_##operation##_flt : ops::operation<true>(m);  \
    TARVO_NEXT()
#define TARVO_OP_HANDLER(name, shape, fn)              \
    h_op_##name : ops::shape_##shape<ops::fn_##fn>(m); \
    TARVO_NEXT();

// From pc until a return, a pause or a breakpoint, each instruction through
// the handler its slot names. pc is written only where an instruction runs
// on the general view, which sees in it the address of the instruction after
// it, and where the loop hands control back. emit leaves its line open: the
// instruction after it ends the line first unless it is an emit too.
template <Features F>
Exit execute_with(Session& s) {
    using P = Hooks<F>;
    // A loop that does not follow calls has no _marked forms, and one that
    // does not check no entries: their labels take no address, and their
    // code goes.
    constexpr auto threads = [](Handler h) {
        if (h == Handler::entry) return F.check;
        return (h != Handler::jump_to_marked && h != Handler::ifz_to_marked &&
                h != Handler::ifnz_to_marked) ||
               F.calls;
    };
    static const void* const handlers[] = {
#define TARVO_HANDLER_LABEL(name) threads(Handler::name) ? &&h_##name : &&h_missing,
        TARVO_LOOP_HANDLERS(TARVO_HANDLER_LABEL)
#undef TARVO_HANDLER_LABEL
#define TARVO_OP_LABEL(name) &&h_op_##name,
#define OPCODE(code, name, mnemonic, check, shape, fn) \
    TARVO_BINARY_SHAPE(shape, TARVO_OP_LABEL, name)
#include "opcodes.def"
#undef TARVO_OP_LABEL
    };
    Program& program = s.program;
    if (program.threaded != handlers)
        program.thread(handlers, F.check   ? Threading::checked
                                 : F.calls ? Threading::calls
                                           : Threading::plain);
    uint64_t& pc = s.regs.pc;
    const Slot* const entry = program.at(pc);
    static_assert(!F.watch || F.limit, "a watch stops the loop through its budget");
    static_assert(!F.calls || (F.limit && F.jumps), "a call counts its step from the budget");
    static_assert(!F.check || F.calls, "the checks see the calls");
    const uint64_t budget = F.limit ? std::min(s.steps_left, s.pause_left) : 0;
    // The budget left: in a register, or where the watches' write hooks set
    // it to 0 so that the loop stops after the instruction.
    uint64_t budget_left = budget;
    uint64_t& left = [&]() -> uint64_t& {
        if constexpr (F.watch) {
            s.watched->left = budget;
            return s.watched->left;
        } else {
            return budget_left;
        }
    }();
    FastView<P> m{s.regs.cells.data(),
                  s.memory.cells.data(),
                  s.memory.text_begin,
                  s.memory.text_end - s.memory.text_begin,
                  &s,
                  entry ? entry : program.end()};
    // Hands the spent budget back to the session: after a write to a watched
    // cell, what was left of it then.
    const auto sync = [&] {
        if constexpr (F.watch) {
            if (s.watched->writer != nullptr) left = s.watched->kept;
        }
        if constexpr (F.limit) {
            s.steps_left -= budget - left;
            s.pause_left -= budget - left;
        }
    };
    bool ran = true;  // whether an error concerns an instruction that ran
    try {
        if (line_to_end(s, m.ip)) goto line_open;
        TARVO_DISPATCH();
    h_generic:
    h_emit:
        pc = program.address_of(m.ip + 1);
        general<P>(s, m.ip);
        if (pc != program.address_of(m.ip + 1)) TARVO_GOTO(pc);
        ++m.ip;
        if (s.output.line_open() && program.handler(m.ip) != Handler::emit) {
        line_open:  // the next instruction ends the line before it runs
            if (program.handler(m.ip) == Handler::missing) goto missing_here;
            if constexpr (F.breakpoints) {
                if (m.ip->code == &&h_breakpoint) goto at_breakpoint;
            }
            TARVO_CHARGE();
            if (!s.output.end_line()) {
                ran = false;
                output_limit_reached(s, program.statement(m.ip).line);
            }
            goto* m.ip->code;
        }
        TARVO_DISPATCH();
    h_return_:
        pc = program.address_of(m.ip + 1);
        sync();
        return Exit::returned;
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
    // Only the loops that follow calls thread these.
    h_jump_to_marked:
        __attribute__((unused));
        if constexpr (F.calls) {
            TARVO_JUMPED(m.ip->target);
            TARVO_DISPATCH();
        }
        __builtin_unreachable();
    h_ifz_to_marked:
        __attribute__((unused));
        if constexpr (F.calls) {
            if (m.R(0) != 0) TARVO_NEXT();
            TARVO_JUMPED(m.ip->target);
            TARVO_DISPATCH();
        }
        __builtin_unreachable();
    h_ifnz_to_marked:
        __attribute__((unused));
        if constexpr (F.calls) {
            if (m.R(0) == 0) TARVO_NEXT();
            TARVO_JUMPED(m.ip->target);
            TARVO_DISPATCH();
        }
        __builtin_unreachable();
    h_entry:  // a function's entry, which the instruction before may fall into
        __attribute__((unused));
        if constexpr (F.check) {
            if (!s.calls->jumped_in()) s.checker->fell_into(s, m.ip);
            goto* handlers[static_cast<int>(program.followed(program.index(m.ip)))];
        }
        __builtin_unreachable();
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
#define OPCODE(code, name, mnemonic, check, shape, fn) \
    TARVO_BINARY_SHAPE(shape, TARVO_OP_HANDLER, name, shape, fn)
#include "opcodes.def"
    h_breakpoint:
        TARVO_REFUND();
    at_breakpoint:
        __attribute__((unused));
        pc = program.address_of(m.ip);
        sync();
        return Exit::breakpoint;
    watched:
        __attribute__((unused));
        pc = program.address_of(m.ip);
        sync();
        return Exit::watched;
    returned_to_depth:  // where the jump wrote a watched cell too, the watch stops the run
        __attribute__((unused));
        if constexpr (F.watch) {
            if (s.watched->writer != nullptr) goto watched;
        }
        pc = program.address_of(m.ip);
        sync();
        return Exit::depth;
    h_missing:  // a missing instruction is no step
        TARVO_REFUND();
    missing_here:
        pc = program.address_of(m.ip);
        goto missing;
    out_of_steps:
        __attribute__((unused));
        if constexpr (F.watch) {
            if (s.watched->writer != nullptr) goto watched;
        }
        pc = program.address_of(m.ip);
        if (s.pause_left == budget) {
            sync();
            return Exit::paused;
        }
        if (program.handler(m.ip) == Handler::missing) goto missing;
        // The pending line is ended first; a line end that the output limit
        // cuts still leaves the step limit as what stopped the run.
        ran = false;
        if (s.output.line_open()) s.output.end_line();
        throw(Error(__FILE__, __LINE__, program.statement(m.ip).line)
              << "step limit of " << *s.settings.max_steps << " instructions reached")
            .status(status_limit)
            .stop(Error::Stop::step_limit);
    } catch (Error& e) {
        sync();
        const Handler h = program.handler(m.ip);
        if (ran && h != Handler::generic && h != Handler::emit) pc = program.address_of(m.ip + 1);
        if (e.form() == Error::Form::located) {
            const Statement& st = program.statement(m.ip);
            e.raised_by(printed(st), st.line);
        }
        throw;
    }
missing:
    // The pending line is ended first; when that passes the output limit,
    // the limit is what the run reports. The report names the instruction
    // that set pc there: the jump, where the features keep it, or at the
    // end of the program the last instruction, which ran off it (none in a
    // program without one). A plain run, which no report explains, keeps
    // no jump.
    sync();
    if (s.output.line_open() && !s.output.end_line()) output_limit_reached(s, 0);
    const Slot* const from = m.ip == nullptr                ? nullptr
                             : m.ip != program.end()        ? m.ip
                             : m.ip != program.slots.data() ? m.ip - 1
                                                            : nullptr;
    // Where the loop keeps the jump that went there, --check names it.
    if constexpr (F.check) {
        if (m.ip != program.end()) s.checker->nowhere(s, m.ip, pc);
    }
    throw Error::plain("::run mem->getcode(pc) returned nullptr with pc @ " + std::to_string(pc) +
                           "; did you forget a 'return' statement?\n",
                       status_reading)
        .stop(Error::Stop::no_instruction)
        .report_line(from != nullptr ? program.statement(from).line : 0);
}

#undef TARVO_CHARGE
#undef TARVO_REFUND
#undef TARVO_DISPATCH
#undef TARVO_NEXT
#undef TARVO_GOTO
#undef TARVO_BOTH
#undef TARVO_OP_HANDLER

// The same features with --check, which needs what each store stored and
// follows calls.
constexpr Features checked(Features f) {
    f.check = f.stores = f.jumps = f.calls = true;
    return f;
}

}  // namespace

Exit execute(Session& s) {
    const bool check = s.checker.has_value();
    if (s.tracing != nullptr) {
        constexpr Features trace{.count = true, .limit = true, .trace = true, .jumps = true};
        return check ? execute_with<checked(trace)>(s) : execute_with<trace>(s);
    }
    if (s.debugging) {
        constexpr Features debug{
            .limit = true, .breakpoints = true, .stores = true, .jumps = true, .calls = true};
        constexpr Features watch{.limit = true,
                                 .breakpoints = true,
                                 .stores = true,
                                 .watch = true,
                                 .jumps = true,
                                 .calls = true};
        if (s.watched != nullptr)
            return check ? execute_with<checked(watch)>(s) : execute_with<watch>(s);
        return check ? execute_with<checked(debug)>(s) : execute_with<debug>(s);
    }
    if (check)
        return execute_with<checked(Features{.count = true, .limit = true, .jumps = true})>(s);
    const bool limit = s.settings.max_steps.has_value() || s.pause_left != UINT64_MAX;
    if (s.settings.count)
        return limit ? execute_with<Features{.count = true, .limit = true, .jumps = true}>(s)
                     : execute_with<Features{.count = true, .jumps = true}>(s);
    return limit ? execute_with<Features{.limit = true}>(s) : execute_with<Features{}>(s);
}

}  // namespace tarvo
