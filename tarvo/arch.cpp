#include "arch.hpp"

#include <algorithm>
#include <cmath>

#include "error.hpp"

namespace tarvo {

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

// The narrowest fields are the emit offset (three integer register numbers)
// and the float binary immediate (two float register numbers); both need at
// least one bit.
void check_register_counts(const Limits& l) {
    int free_bits =
        static_cast<int>(8 * l.wordbytes) - static_cast<int>(opbits_for(l.wordbytes, l.floatbytes));
    int max_iregbits = (free_bits - 1) / 3;
    int max_fregbits = (free_bits - 1) / 2;
    const uint64_t max_iregs = (uint64_t{1} << max_iregbits) - 4;
    const uint64_t max_fregs = uint64_t{1} << max_fregbits;
    if (l.iregs > max_iregs)
        throw Error(__FILE__, __LINE__, 0)
            << "-Nr " << l.iregs << " is too large: at most " << max_iregs
            << " general purpose registers fit the instruction encoding";
    if (l.fregs > max_fregs)
        throw Error(__FILE__, __LINE__, 0)
            << "-Nf " << l.fregs << " is too large: at most " << max_fregs
            << " floating point registers fit the instruction encoding";
}

}  // namespace

Limits limits_of(char letter, unsigned int iregs, unsigned int fregs) {
    const Architecture* arch = nullptr;
    for (const Architecture& a : architectures)
        if (a.id == letter) arch = &a;
    if (arch == nullptr)
        throw Error(__FILE__, __LINE__, 0) << "invalid architecture '" << letter << "'";

    Limits l;
    l.arch = arch->id;
    l.overlap = arch->overlap;
    l.iregs = iregs;
    l.fregs = fregs;
    check_register_counts(l);
    const unsigned int W = 8 * l.wordbytes;
    l.opbits = opbits_for(l.wordbytes, l.floatbytes);
    l.iregbits = bits_needed(iregs + 4);  // plus pc, sp, fp, ra
    l.fregbits = bits_needed(fregs);
    l.imm_float_maxdecs = arch->max_imm_float_dec;

    l.bii_bits = W - l.opbits - 2 * l.iregbits;
    l.op_rd_rx_imm_range = signed_int_range(l.bii_bits);
    l.bfi_bits = W - l.opbits - 2 * l.fregbits;
    l.op_fd_fx_imm_range = {0.0, pos_float_max(l.bfi_bits, l.imm_float_maxdecs)};
    l.ldii_bits = W - l.opbits - l.iregbits;
    l.ld_rd_imm_range = signed_int_range(l.ldii_bits);
    l.ldfi_bits = W - l.opbits - l.fregbits;
    l.ld_fd_imm_range = {0.0, pos_float_max(l.ldfi_bits, l.imm_float_maxdecs)};
    l.jumpcall_regoffset_range = signed_int_range(W - l.opbits - l.iregbits);
    l.emit_regoffset_reg_reg_range = signed_int_range(W - l.opbits - 3 * l.iregbits);
    l.ld_ireg_regoffset_range = signed_int_range(W - l.opbits - 2 * l.iregbits);
    l.ld_freg_regoffset_range = signed_int_range(W - l.opbits - 2 * l.fregbits);
    l.jumpcall_addr_max = pos_int_max(W - l.opbits);
    l.emit_addr_reg_reg_max = pos_int_max(W - l.opbits - 2 * l.iregbits);
    l.ld_ireg_addr_max = pos_int_max(W - l.opbits - l.iregbits);
    l.ld_freg_addr_max = pos_int_max(W - l.opbits - l.fregbits);
    l.max_unsigned_word = pos_int_max(W);
    return l;
}

void show_architectures(std::ostream& os) {
    for (const Architecture& a : architectures)
        os << "ARC: " << a.id << " has 4B words, 4B floats, 4B instructions, Rx and Fx "
           << (a.overlap ? "" : "don't ") << "overlap, max " << a.max_imm_float_dec
           << " immediate floating point decimals\n";
    os << "ARC: the default architecture is '" << default_architecture << "'\n";
}

void show_register_metrics(std::ostream& os, const Limits& l) {
    os << "REG: " << l.iregs << " general purpose registers (Rx) " << 8 * l.wordbytes << "b each\n";
    os << "REG: " << l.fregs << " floating point registers (Fx) " << 8 * l.floatbytes << "b each\n";
    if (!l.overlap) {
        os << "REG: Rx and Fx banks do not overlap\n";
        return;
    }
    os << "REG: Fx overlaps Rx";
    if (l.iregs > l.fregs)
        os << ", R" << l.fregs << "-R" << l.iregs - 1 << " independent";
    else if (l.iregs < l.fregs)
        os << ", F" << l.iregs << "-F" << l.fregs - 1 << " independent";
    os << '\n';
}

void show_instruction_metrics(std::ostream& os, const Limits& l, unsigned int opcodes) {
    os << "CPU: " << l.wordbytes << "B words, " << l.floatbytes << "B floats, " << l.codebytes
       << "B instructions\n";
    os << "CPU: " << opcodes << " instructions require " << l.opbits << " bits\n";
    os << "CPU: " << l.iregs << " integer registers (plus specialized PC,SP,...) require "
       << l.iregbits << " bits\n";
    os << "CPU: " << l.fregs << " float registers require " << l.fregbits << " bits\n";

    std::ios_base::fmtflags saved = os.flags();
    os.precision(l.imm_float_maxdecs);
    os << std::fixed;
    os << "CPU: INTBINOP Rd,Rx,#Imm has " << l.bii_bits << " bits for immediate; immediate min "
       << l.op_rd_rx_imm_range.first << ", max " << l.op_rd_rx_imm_range.second << '\n';
    os << "CPU: FLTBINOP Fd,Fx,#Imm has " << l.bfi_bits << " bits for immediate; immediate min "
       << l.op_fd_fx_imm_range.first << ", max " << l.op_fd_fx_imm_range.second << '\n';
    os << "CPU: LD Rd,#Imm immediate has " << l.ldii_bits << " bits for immediate; min "
       << l.ld_rd_imm_range.first << ", max " << l.ld_rd_imm_range.second << '\n';
    os << "CPU: LD Fd,#Imm immediate has " << l.ldfi_bits << " bits for immediate; min "
       << l.ld_fd_imm_range.first << ", max " << l.ld_fd_imm_range.second << '\n';
    os << "CPU: JUMP|CALL @Offset(Reg) offset min " << l.jumpcall_regoffset_range.first << ", max "
       << l.jumpcall_regoffset_range.second << '\n';
    os << "CPU: JUMP|CALL @Addr max " << l.jumpcall_addr_max << '\n';
    os << "CPU: emit @Offset(Reg) GReg GReg  offset min " << l.emit_regoffset_reg_reg_range.first
       << ", max " << l.emit_regoffset_reg_reg_range.second << '\n';
    os << "CPU: emit @Addr GReg GReg addr max = " << l.emit_addr_reg_reg_max << '\n';
    os << "CPU: ld|ifz|ifnz ireg @Offset(Reg) offset min " << l.ld_ireg_regoffset_range.first
       << ", max " << l.ld_ireg_regoffset_range.second << '\n';
    os << "CPU: ld|ifz|ifnz ireg @Addr max = " << l.ld_ireg_addr_max << '\n';
    os << "CPU: ld FReg @Offset(Reg) offset min " << l.ld_freg_regoffset_range.first << ", max "
       << l.ld_freg_regoffset_range.second << '\n';
    os << "CPU: ld FReg @Addr max = " << l.ld_freg_addr_max << '\n';

    // The narrowest integer range; on a tie the earlier one stays.
    const signed_int_range_t* narrowest = &l.op_rd_rx_imm_range;
    for (const signed_int_range_t* r :
         {&l.ld_rd_imm_range, &l.jumpcall_regoffset_range, &l.emit_regoffset_reg_reg_range,
          &l.ld_ireg_regoffset_range, &l.ld_freg_regoffset_range})
        if (r->second - r->first < narrowest->second - narrowest->first) narrowest = r;
    os << "CPU: smallest signed integer range (offsets and immediate values) [" << narrowest->first
       << "," << narrowest->second << "]\n";

    const float_range_t& fnarrow = (l.ld_fd_imm_range.second - l.ld_fd_imm_range.first <
                                    l.op_fd_fx_imm_range.second - l.op_fd_fx_imm_range.first)
                                       ? l.ld_fd_imm_range
                                       : l.op_fd_fx_imm_range;
    os << "CPU: smallest immediate float range [" << fnarrow.first << "," << fnarrow.second
       << "]\n";

    uint32_t smallest = l.jumpcall_addr_max;
    for (uint32_t m : {l.emit_addr_reg_reg_max, l.ld_ireg_addr_max, l.ld_freg_addr_max})
        smallest = std::min(smallest, m);
    os << "CPU: smallest max absolute address value " << smallest << '\n';
    os.flags(saved);
}

void show_memory_metrics(std::ostream& os, size_t bytes) {
    os << "MEM: " << bytes << "B\n";
    os << "MEM: no L1 cache\n";
    os << "MEM: no L2 cache\n";
}

}  // namespace tarvo
