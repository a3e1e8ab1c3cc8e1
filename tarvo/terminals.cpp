// The table of terminal names.
#include "terminals.hpp"

#include <cstdlib>
#include <cstring>

extern "C" {

struct _terminal_symbol _terminals_by_id[instructions_terminals] = {
#define INSTRUCTIONS_TERMINAL_ENTRY(name, code) {#name, name},
    INSTRUCTIONS_TERMINALS(INSTRUCTIONS_TERMINAL_ENTRY)
#undef INSTRUCTIONS_TERMINAL_ENTRY
};

int instructions_token_base = 0;

static int cmp_terminal_symbol_by_id(const void* a, const void* b) {
    const auto* x = static_cast<const _terminal_symbol*>(a);
    const auto* y = static_cast<const _terminal_symbol*>(b);
    if (x->id != y->id) return x->id < y->id ? -1 : 1;
    return std::strcmp(x->name, y->name);
}

void setup_instructions_symbols(void) {
    std::qsort(_terminals_by_id, instructions_terminals, sizeof _terminals_by_id[0],
               cmp_terminal_symbol_by_id);
    instructions_token_base = _terminals_by_id[0].id;
}

const char* instructions_name(int id) {
    // A caller that runs before the driver has prepared the table (a unit
    // test, say) still gets the right name.
    if (instructions_token_base == 0) setup_instructions_symbols();
    const int index = id - instructions_token_base;
    if (index < 0 || index >= instructions_terminals) return "?";
    return _terminals_by_id[index].name;
}

}  // extern "C"
