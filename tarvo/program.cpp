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

}  // namespace

void Program::load(std::vector<Statement> loaded, size_t first_address,
                   const Registers& registers) {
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
}

void Program::thread(const void* const* table) {
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i].code = table[static_cast<int>(breakpoints[i] ? Handler::breakpoint : handlers[i])];
    threaded = table;
}

void Program::breakpoint(size_t index, bool set) {
    breakpoints[index] = set;
    if (threaded != nullptr)
        slots[index].code = threaded[static_cast<int>(set ? Handler::breakpoint : handlers[index])];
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
