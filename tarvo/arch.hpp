// The architecture catalogue, machines named by one letter, and the encoding
// limits that follow from an architecture and its register counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>

namespace tarvo {

using signed_int_range_t = std::pair<int64_t, int64_t>;
using float_range_t = std::pair<double, double>;

struct Architecture {
    char id;
    bool overlap;                    // Fn shares the cell of Rn
    unsigned int max_imm_float_dec;  // decimals an immediate float may have
};

// The catalogue, in letter order, and the letter chosen when none is given.
inline constexpr Architecture architectures[] = {{'A', false, 2}, {'B', true, 2}};
inline constexpr char default_architecture = 'A';

// Every limit of a machine's instruction encoding. The sizes are the same
// on every architecture of the catalogue.
struct Limits {
    char arch = default_architecture;
    bool overlap = false;
    unsigned int wordbytes = 4, floatbytes = 4, codebytes = 4;
    unsigned int iregs = 0, fregs = 0;
    unsigned int opbits = 0, iregbits = 0, fregbits = 0;
    unsigned int bii_bits = 0, bfi_bits = 0, ldii_bits = 0, ldfi_bits = 0;
    unsigned int imm_float_maxdecs = 0;
    signed_int_range_t op_rd_rx_imm_range;
    float_range_t op_fd_fx_imm_range;
    signed_int_range_t ld_rd_imm_range;
    float_range_t ld_fd_imm_range;
    signed_int_range_t jumpcall_regoffset_range;
    signed_int_range_t emit_regoffset_reg_reg_range;
    signed_int_range_t ld_ireg_regoffset_range;
    signed_int_range_t ld_freg_regoffset_range;
    uint32_t jumpcall_addr_max = 0;
    uint32_t emit_addr_reg_reg_max = 0;
    uint32_t ld_ireg_addr_max = 0;
    uint32_t ld_freg_addr_max = 0;
    uint32_t max_unsigned_word = 0;
};

// The limits of architecture `letter` with the given register counts;
// raises an error for a letter the catalogue does not have and for register
// counts that leave no bits for some field of the encoding.
Limits limits_of(char letter, unsigned int iregs, unsigned int fregs);

signed_int_range_t signed_int_range(unsigned int bits);
uint32_t pos_int_max(unsigned int bits);
double pos_float_max(unsigned int bits, unsigned int decdigits);
unsigned int bits_needed(unsigned int n);

// The listing of --cpu?, and the metrics of --regs, --bits and --mem.
void show_architectures(std::ostream& os);
void show_register_metrics(std::ostream& os, const Limits& limits);
void show_instruction_metrics(std::ostream& os, const Limits& limits, unsigned int opcodes);
void show_memory_metrics(std::ostream& os, size_t bytes);

}  // namespace tarvo
