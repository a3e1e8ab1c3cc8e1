#include "program.hpp"

#include <algorithm>
#include <utility>

namespace tarvo {

namespace {

// The decoding of one statement for a register layout.
class Decoder {
public:
    Decoder(const Statement& s, const Registers& r) : s(s), r(r) {}

    std::pair<Slot, Handler> decode() {
        const bool fixed = s.addr.kind == Address::value;
        switch (shape_of(s.op)) {
        case Shape::move: domain(Handler::move_int, Handler::move_flt, 2); break;
        case Shape::load: load(); break;
        case Shape::store: with_address(s.flt ? Handler::store_flt : Handler::store_int, 1); break;
        case Shape::push: domain(Handler::push_int, Handler::push_flt, 1); break;
        case Shape::pop: domain(Handler::pop_int, Handler::pop_flt, 1); break;
        case Shape::chs: domain(Handler::chs_int, Handler::chs_flt, 2); break;
        case Shape::jump: with_address(fixed ? Handler::jump_to : Handler::jump, 0); break;
        case Shape::ifz: with_address(fixed ? Handler::ifz_to : Handler::ifz, 1); break;
        case Shape::ifnz: with_address(fixed ? Handler::ifnz_to : Handler::ifnz, 1); break;
        case Shape::return_: h = Handler::return_; break;
        case Shape::emit: h = Handler::emit; break;
        case Shape::data:
        case Shape::rand:
        case Shape::none: h = Handler::generic; break;
        case Shape::int_rr:
        case Shape::int_ri:
        case Shape::flt_rr:
        case Shape::flt_ri:
        case Shape::cmp_rr:
        case Shape::cmp_ri: binary(); break;
        }
        return {slot, h};
    }

private:
    // The cell of register operand k; false for a special register.
    bool operand(int k) {
        const Reg& reg = s.reg[k];
        if (!reg.bank()) return false;
        const uint16_t cell = reg.kind == Reg::f ? r.f(reg.num) : r.g(reg.num);
        (k == 0 ? slot.a : k == 1 ? slot.b : slot.c) = cell;
        return true;
    }
    // The handler `handler` when the first n register operands are bank
    // registers, else the generic one.
    void operands(Handler handler, int n) {
        h = handler;
        for (int k = 0; k < n; ++k)
            if (!operand(k)) h = Handler::generic;
    }
    void domain(Handler int_form, Handler flt_form, int n) {
        operands(s.flt ? flt_form : int_form, n);
    }
    // The address as a base register cell and an offset in bytes.
    void with_address(Handler handler, int n) {
        operands(handler, n);
        slot.imm = s.addr.kind == Address::reg ? 0 : s.addr.offset;
        if (s.addr.kind == Address::value) {
            slot.base = Registers::zero;
        } else if (s.addr.base.bank()) {
            slot.base = r.g(s.addr.base.num);
        } else {
            h = Handler::generic;
        }
    }
    void load() {
        if (s.addr.kind != Address::none) {
            with_address(s.flt ? Handler::load_flt : Handler::load_int, 1);
        } else if (s.flt) {
            slot.fimm = s.fimm;
            operands(Handler::load_immediate_flt, 1);
        } else {
            slot.imm = s.imm;
            operands(Handler::load_immediate_int, 1);
        }
    }
    void binary() {
        switch (s.op) {
#define TARVO_DECODE_BINARY(name, shape)    \
    case Opcode::name:                      \
        decode_##shape(Handler::op_##name); \
        return;
#define OPCODE(code, name, mnemonic, check, shape, fn) \
    TARVO_BINARY_SHAPE(shape, TARVO_DECODE_BINARY, name, shape)
#include "opcodes.def"
#undef TARVO_DECODE_BINARY
        default: h = Handler::generic; return;  // every other code has a shape of its own
        }
    }
    void decode_int_rr(Handler handler) { operands(handler, 3); }
    void decode_flt_rr(Handler handler) { operands(handler, 3); }
    void decode_cmp_rr(Handler handler) { operands(handler, 3); }
    void decode_int_ri(Handler handler) {
        slot.imm = s.imm;
        operands(handler, 2);
    }
    void decode_flt_ri(Handler handler) {
        slot.fimm = s.fimm;
        operands(handler, 2);
    }
    void decode_cmp_ri(Handler handler) { decode_flt_ri(handler); }

    const Statement& s;
    const Registers& r;
    Slot slot{nullptr, 0, 0, 0, Registers::zero, {0}, 0};
    Handler h = Handler::generic;
};

// An instruction that may set pc: a jump, a branch, or a move, load or pop
// into pc.
bool may_jump(const Statement& s) {
    switch (shape_of(s.op)) {
    case Shape::jump:
    case Shape::ifz:
    case Shape::ifnz: return true;
    case Shape::move:
    case Shape::load:
    case Shape::pop: return s.reg[0].kind == Reg::pc;
    case Shape::data:
    case Shape::store:
    case Shape::push:
    case Shape::chs:
    case Shape::return_:
    case Shape::emit:
    case Shape::rand:
    case Shape::none:
    case Shape::int_rr:
    case Shape::int_ri:
    case Shape::flt_rr:
    case Shape::flt_ri:
    case Shape::cmp_rr:
    case Shape::cmp_ri: return false;
    }
    return false;
}

}  // namespace

void Program::load(std::vector<Statement> loaded, size_t first_address, const Registers& registers,
                   std::vector<Name> declared) {
    statements = std::move(loaded);
    begin = first_address;
    slots.clear();
    handlers.clear();
    for (const Statement& s : statements) {
        const auto [slot, handler] = Decoder(s, registers).decode();
        slots.push_back(slot);
        handlers.push_back(handler);
    }
    slots.push_back(Slot{nullptr, 0, 0, 0, Registers::zero, {0}, 0});
    handlers.push_back(Handler::missing);
    // Fixed targets are found once; one where no instruction stands is left
    // to the handler that computes it.
    for (size_t i = 0; i < slots.size(); ++i) {
        Handler& h = handlers[i];
        if (h != Handler::jump_to && h != Handler::ifz_to && h != Handler::ifnz_to) continue;
        const Slot* target = at(static_cast<size_t>(slots[i].imm));
        if (target != nullptr)
            slots[i].target = target;
        else
            h = h == Handler::jump_to  ? Handler::jump
                : h == Handler::ifz_to ? Handler::ifz
                                       : Handler::ifnz;
    }
    breakpoints.assign(slots.size(), false);
    threaded = nullptr;

    names = std::move(declared);
    marks.assign(slots.size(), 0);
    functions_ = 0;
    for (const Name& n : names) {
        const Slot* slot = at(n.address);
        if (slot == nullptr) continue;
        marks[index(slot)] |= n.function ? entry_mark : label_mark;
        if (n.function) ++functions_;
    }
    for (size_t i = 0; i + 1 < statements.size(); ++i)
        if (may_jump(statements[i])) marks[i + 1] |= return_mark;
}

Handler Program::followed(size_t i) const {
    const Handler h = handlers[i];
    if (h != Handler::jump_to && h != Handler::ifz_to && h != Handler::ifnz_to) return h;
    if (marks[index(slots[i].target)] == 0) return h;
    return h == Handler::jump_to  ? Handler::jump_to_marked
           : h == Handler::ifz_to ? Handler::ifz_to_marked
                                  : Handler::ifnz_to_marked;
}

Handler Program::threaded_handler(size_t i) const {
    if (breakpoints[i]) return Handler::breakpoint;
    switch (threading) {
    case Threading::plain: return handlers[i];
    case Threading::calls: return followed(i);
    case Threading::checked:
        return i > 0 && (marks[i] & entry_mark) != 0 ? Handler::entry : followed(i);
    }
    return handlers[i];
}

void Program::thread(const void* const* table, Threading how) {
    threaded = table;
    threading = how;
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i].code = table[static_cast<int>(threaded_handler(i))];
}

void Program::breakpoint(size_t index, bool set) {
    breakpoints[index] = set;
    if (threaded != nullptr)
        slots[index].code = threaded[static_cast<int>(threaded_handler(index))];
}

std::string_view Program::name_at(size_t address) const {
    const Name* label = nullptr;
    for (const Name& n : names) {
        if (n.address != address) continue;
        if (n.function) return n.name;
        if (label == nullptr) label = &n;
    }
    return label != nullptr ? std::string_view(label->name) : std::string_view();
}

const Name* Program::function_before(int line) const {
    const Name* found = nullptr;
    for (const Name& n : names)
        if (n.function && n.line < line) found = &n;
    return found;
}

std::vector<size_t> Program::addresses_of(std::string_view name) const {
    std::vector<size_t> addresses;
    for (const Name& n : names)
        if (n.name == name && at(n.address) != nullptr) addresses.push_back(n.address);
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

}  // namespace tarvo
