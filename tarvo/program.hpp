// A loaded program as the fetch-execute loop runs it: one decoded slot per
// instruction, in address order, and the statements they came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine.hpp"
#include "statement.hpp"

namespace tarvo {

// The handlers of the fetch-execute loop. Every operation of a binary shape
// in opcodes.def has its own (op_NAME); the operations with an integer and
// a float form have one for each form; `generic` runs an instruction on the
// general view: the forms with a special register, rand, and the operations
// without behaviour; `emit` runs there too. `missing` stands after the last
// instruction; `breakpoint` stops the debugger's loop before an instruction.
// The loops that follow calls thread a fixed jump to a marked address
// through its `_marked` form, which tells the call hook, and those that
// check thread a function's entry through `entry`, which sees whether the
// instruction before it fell into it.
// clang-format off
#define TARVO_LOOP_HANDLERS(H)                                                       \
    H(generic) H(emit) H(missing) H(breakpoint) H(return_) H(move_int) H(move_flt)   \
    H(load_immediate_int) H(load_immediate_flt) H(load_int) H(load_flt) H(store_int) \
    H(store_flt) H(push_int) H(push_flt) H(pop_int) H(pop_flt) H(chs_int) H(chs_flt) \
    H(jump_to) H(jump) H(ifz_to) H(ifnz_to) H(ifz) H(ifnz) H(jump_to_marked)         \
    H(ifz_to_marked) H(ifnz_to_marked) H(entry)
// clang-format on

// TARVO_BINARY_SHAPE(shape, F, args...) expands to F(args...) for the
// binary shapes of opcodes.def, and to nothing for the others.
#define TARVO_BINARY_SHAPE(shape, F, ...) TARVO_BINARY_SHAPE_##shape(F, __VA_ARGS__)
#define TARVO_BINARY_SHAPE_int_rr(F, ...) F(__VA_ARGS__)
#define TARVO_BINARY_SHAPE_int_ri(F, ...) F(__VA_ARGS__)
#define TARVO_BINARY_SHAPE_flt_rr(F, ...) F(__VA_ARGS__)
#define TARVO_BINARY_SHAPE_flt_ri(F, ...) F(__VA_ARGS__)
#define TARVO_BINARY_SHAPE_cmp_rr(F, ...) F(__VA_ARGS__)
#define TARVO_BINARY_SHAPE_cmp_ri(F, ...) F(__VA_ARGS__)
#define TARVO_BINARY_SHAPE_data(F, ...)
#define TARVO_BINARY_SHAPE_move(F, ...)
#define TARVO_BINARY_SHAPE_load(F, ...)
#define TARVO_BINARY_SHAPE_store(F, ...)
#define TARVO_BINARY_SHAPE_push(F, ...)
#define TARVO_BINARY_SHAPE_pop(F, ...)
#define TARVO_BINARY_SHAPE_chs(F, ...)
#define TARVO_BINARY_SHAPE_jump(F, ...)
#define TARVO_BINARY_SHAPE_ifz(F, ...)
#define TARVO_BINARY_SHAPE_ifnz(F, ...)
#define TARVO_BINARY_SHAPE_return_(F, ...)
#define TARVO_BINARY_SHAPE_emit(F, ...)
#define TARVO_BINARY_SHAPE_rand(F, ...)
#define TARVO_BINARY_SHAPE_none(F, ...)

enum class Handler : uint8_t {
#define TARVO_HANDLER_ENUMERATOR(name) name,
    TARVO_LOOP_HANDLERS(TARVO_HANDLER_ENUMERATOR)
#undef TARVO_HANDLER_ENUMERATOR
#define TARVO_OP_ENUMERATOR(name) op_##name,
#define OPCODE(code, name, mnemonic, check, shape, fn) \
    TARVO_BINARY_SHAPE(shape, TARVO_OP_ENUMERATOR, name)
#include "opcodes.def"
#undef TARVO_OP_ENUMERATOR
};

// What the loop reads to run one instruction: the address of its handler in
// the loop that runs the program, its operands as indexes of register cells
// and as byte values, and how often it was dispatched.
struct Slot {
    const void* code;
    uint16_t a, b, c;  // the register operands
    uint16_t base;     // the address's base register; the zero cell for @Addr
    union {
        int64_t imm;         // the immediate, or the address's value or offset
        double fimm;         // the float immediate
        const Slot* target;  // the fixed target of jump_to, ifz_to, ifnz_to
    };
    mutable uint64_t count;  // dispatches, when the loop counts them
};
static_assert(sizeof(Slot) == 32, "a slot is half a cache line");

// A name that a label or function line gives an address: a label's name,
// or the name part of a function's signature ("gcd" for gcd/ii//i), which
// names the first instruction after the line.
struct Name {
    std::string name;  // kept when the session follows calls
    size_t address = 0;
    int line = 0;  // of the label or function line
    bool function = false;
};

// What a slot's address is to the call model (calls.hpp): a function's
// entry, an address that a label names, or the address after an
// instruction that may jump, which is where a call returns to. A jump to an
// unmarked address neither makes nor ends a call.
enum Mark : uint8_t { entry_mark = 1, label_mark = 2, return_mark = 4 };

// How a loop threads the slots: each at its handler; fixed jumps to marked
// addresses through their `_marked` forms as well (the loops that follow
// calls); and the entries of functions after the first instruction through
// `entry` too (the loops that check).
enum class Threading : uint8_t { plain, calls, checked };

struct Program {
    std::vector<Statement> statements;  // the instructions, in address order
    std::vector<Slot> slots;            // one per statement, then the end
    std::vector<Handler> handlers;      // the handler of each slot
    size_t begin = 0;                   // the address of the first instruction
    // The handler table whose addresses the slots hold, and how.
    const void* const* threaded = nullptr;
    Threading threading = Threading::plain;
    // The slots that stop a loop with breakpoints before they run.
    std::vector<bool> breakpoints;
    // The names of labels and functions, in the order of their lines, and
    // the marks of every slot (Mark bits), the end's 0.
    std::vector<Name> names;
    std::vector<uint8_t> marks;

    // Decodes the statements for the register layout of `registers`.
    void load(std::vector<Statement> loaded, size_t first_address, const Registers& registers,
              std::vector<Name> declared = {});
    // Points every slot at its handler in `table` as `how` threads it, or at
    // the breakpoint handler where it has a breakpoint.
    void thread(const void* const* table, Threading how = Threading::plain);
    // Sets or clears the breakpoint of a slot (not the end).
    void breakpoint(size_t index, bool set);
    // The handler of a slot as the loops that follow calls run it: the
    // `_marked` form of a fixed jump to a marked address.
    Handler followed(size_t index) const;

    // Whether a function line names an instruction.
    bool declares_functions() const { return functions_ > 0; }
    // The name that calls to `address` show: the first function's there,
    // else the first label's; empty for none.
    std::string_view name_at(size_t address) const;
    // The function whose line is the last function line before `line`;
    // null for none.
    const Name* function_before(int line) const;
    // The addresses of instructions that a label or function of that name
    // gives, ascending, each once.
    std::vector<size_t> addresses_of(std::string_view name) const;

    // The instruction at `address`; null when there is none.
    const Slot* at(uint64_t address) const {
        const uint64_t offset = address - begin;
        if (offset >= (slots.size() - 1) * cell_bytes || offset % cell_bytes != 0) return nullptr;
        return &slots[static_cast<size_t>(offset / cell_bytes)];
    }
    const Slot* end() const { return &slots.back(); }
    size_t index(const Slot* slot) const { return static_cast<size_t>(slot - slots.data()); }
    size_t address_of(const Slot* slot) const { return begin + index(slot) * cell_bytes; }
    const Statement& statement(const Slot* slot) const { return statements[index(slot)]; }
    Handler handler(const Slot* slot) const { return handlers[index(slot)]; }

private:
    Handler threaded_handler(size_t index) const;
    size_t functions_ = 0;
};

}  // namespace tarvo
