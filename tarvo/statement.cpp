/*
 * Checks the operands of a statement against the limits of the chosen architecture and names
 * operations for output. The kind of check and the mnemonic come from tables generated from
 * opcodes.def and indexed by opcode, which is why the order of that list is verified at compile
 * time. A violation raises an Error that carries the statement's line; a statement that passes is
 * left unchanged.
 */
#include "statement.hpp"

#include "error.hpp"

namespace tarvo {

namespace {

enum class Check { none, int_imm, word_imm, flt_imm, load, jump, branch, emit };

constexpr Check checks[] = {
#define OPCODE(code, name, mnemonic, check, shape, fn) Check::check,
#include "opcodes.def"
};

constexpr const char* mnemonics[] = {
#define OPCODE(code, name, mnemonic, check, shape, fn) #mnemonic,
#include "opcodes.def"
};

// Every code from 0 to the last stands in the table once, in order.
constexpr bool codes_in_order() {
    unsigned int next = 0;
#define OPCODE(code, name, mnemonic, check, shape, fn) \
    if (code != next++) return false;
#include "opcodes.def"
    // Catches entries missing at the end of the list, which the comparison of each code cannot
    // notice.
    return next == opcode_count;
}
static_assert(codes_in_order(), "opcodes.def lists every code once, in code order");

// The address operand's limits: an offset must lie in `range`, an absolute
// address must not exceed `max`.
void check_address(const Statement& s, const signed_int_range_t& range, uint32_t max) {
    // Other kinds of address pass through without a test.
    const int64_t v = s.addr.offset;
    if (s.addr.kind == Address::reg_offset) {
        if (v < range.first || v > range.second)
            throw Error(__FILE__, __LINE__, s.line)
                << "offset value in @Offset(Reg)=" << v << " outside of valid range ["
                << range.first << "," << range.second << "]";
    } else if (s.addr.kind == Address::value) {
        if (v < 0 || static_cast<uint64_t>(v) > max)
            throw Error(__FILE__, __LINE__, s.line)
                << "@addr=" << v << " outside of valid range [0," << max << "]";
    }
}

}  // namespace

const char* mnemonic(Opcode op) { return mnemonics[static_cast<int>(op)]; }

void check(const Statement& s, const Limits& l) {
    // Tested before the switch, so it also rejects operations that have no check of their own.
    if (s.imm_out_of_range || s.addr.out_of_range)
        throw Error(__FILE__, __LINE__, s.line) << "integer literal out of range";
    switch (checks[static_cast<int>(s.op)]) {
    case Check::none: break;
    case Check::int_imm: {
        // Taken modulo 2^32, as the encoding's field would take it.
        const auto v = static_cast<int64_t>(static_cast<uint32_t>(s.imm));
        if (v < l.op_rd_rx_imm_range.first || v > l.op_rd_rx_imm_range.second)
            throw Error(__FILE__, __LINE__, s.line)
                << "immediate integer value outside of valid range " << s.imm;
        break;
    }
    case Check::word_imm:
        // The sign is tested first because -1 converts to 2^64-1, which a 64-bit word maximum
        // would let through.
        if (s.imm < 0 || static_cast<uint64_t>(s.imm) > l.max_unsigned_word)
            throw Error(__FILE__, __LINE__, s.line)
                << "immediate integer value outside of [0,~0] word range " << s.imm;
        break;
    case Check::flt_imm:
        // Phrased as a negated "inside the range" so that NaN, for which both comparisons are
        // false, is rejected.
        if (!(l.op_fd_fx_imm_range.first <= s.fimm && s.fimm <= l.op_fd_fx_imm_range.second))
            throw Error(__FILE__, __LINE__, s.line)
                << "immediate float value outside of valid range " << s.fimm;
        break;
    case Check::load:
        if (s.flt)
            check_address(s, l.ld_freg_regoffset_range, l.ld_freg_addr_max);
        else
            check_address(s, l.ld_ireg_regoffset_range, l.ld_ireg_addr_max);
        break;
    case Check::jump: check_address(s, l.jumpcall_regoffset_range, l.jumpcall_addr_max); break;
    // Branches share the limits of integer loads, not those of jumps.
    case Check::branch: check_address(s, l.ld_ireg_regoffset_range, l.ld_ireg_addr_max); break;
    case Check::emit:
        // With fewer than two registers the address is not checked here.
        if (s.regs > 1) check_address(s, l.emit_regoffset_reg_reg_range, l.emit_addr_reg_reg_max);
        break;
    }
}

std::string printed(const Statement& s) {
    return "line " + std::to_string(s.line) + " opcode " + std::to_string(static_cast<int>(s.op));
}

}  // namespace tarvo
