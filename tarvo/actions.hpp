// Rule actions of the grammar: the parse-time record of the line being read
// and the functions that fill it, one per production, each behind a wrapper
// of C linkage that the parser calls.
#pragma once

#include <vector>

#include "instr.hpp"
#include "token.hpp"

// Every production: its number in the grammar, its action's name (the left
// side and the right-hand symbols joined by underscores), and the number of
// right-hand symbols.
#define TARVO_PRODUCTIONS(P)                                \
    P(1, ASM_Asms___EoT__, 1)                               \
    P(2, Asms_Asms_Asm, 2)                                  \
    P(3, Asms_Asm, 1)                                       \
    P(4, Asm_DATA_eol, 2)                                   \
    P(5, Asm_label_DataAddr_labelname_eol, 4)               \
    P(6, Asm_init_DataAddr_eol, 3)                          \
    P(7, Asm_function_funsig_eol, 3)                        \
    P(8, Asm_REGOP, 1)                                      \
    P(9, Asm_PCOP, 1)                                       \
    P(10, Asm_CONV, 1)                                      \
    P(11, Asm_UNARY, 1)                                     \
    P(12, Asm_BINARY, 1)                                    \
    P(13, Asm_emit_Addr_GReg_GReg_eol, 5)                   \
    P(14, Asm_emit_GReg_eol, 3)                             \
    P(15, Asm_emit_FReg_eol, 3)                             \
    P(16, Asm_rand__GReg_eol, 3)                            \
    P(17, Asm_rand__GReg_GReg_GReg_eol, 5)                  \
    P(18, Asm_rand__FReg_eol, 3)                            \
    P(19, Asm_eol, 1)                                       \
    P(20, DATA_data__DataAddr_Data, 3)                      \
    P(21, Data_alphaenc, 1)                                 \
    P(22, Data_ImmVal, 1)                                   \
    P(23, Data_NegImmVal, 1)                                \
    P(24, Data_ImmFloat, 1)                                 \
    P(25, REGOP_mv_IReg_IReg_eol, 4)                        \
    P(26, REGOP_ld_IReg_Addr_eol, 4)                        \
    P(27, REGOP_ld_IReg_ImmVal_eol, 4)                      \
    P(28, REGOP_ld_IReg_NegImmVal_eol, 4)                   \
    P(29, REGOP_st_IReg_Addr_eol, 4)                        \
    P(30, REGOP_mv_FReg_FReg_eol, 4)                        \
    P(31, REGOP_ld_FReg_Addr_eol, 4)                        \
    P(32, REGOP_ld_FReg_ImmFloat_eol, 4)                    \
    P(33, REGOP_st_FReg_Addr_eol, 4)                        \
    P(34, REGOP_push_IReg_eol, 3)                           \
    P(35, REGOP_pop_IReg_eol, 3)                            \
    P(36, REGOP_push_FReg_eol, 3)                           \
    P(37, REGOP_pop_FReg_eol, 3)                            \
    P(38, IReg_GReg, 1)                                     \
    P(39, IReg_pc, 1)                                       \
    P(40, IReg_sp, 1)                                       \
    P(41, IReg_ra, 1)                                       \
    P(42, IReg_fp, 1)                                       \
    P(43, NonNegValue_oh_octval_Slashsz, 3)                 \
    P(44, NonNegValue_ecks_hexval_Slashsz, 3)               \
    P(45, NonNegValue_posdec_Slashsz, 2)                    \
    P(46, NonNegValue_sz, 1)                                \
    P(47, NegValue_negdec_Slashsz, 2)                       \
    P(48, Slashsz_slash_sz, 2)                              \
    P(49, Slashsz_sz, 1)                                    \
    P(50, Slashsz, 0)                                       \
    P(51, DataAddr_at_NonNegValue, 2)                       \
    P(52, Addr_DataAddr, 1)                                 \
    P(53, Addr_at_NonNegValue_oparen_IReg_cparen, 5)        \
    P(54, Addr_at_NegValue_oparen_IReg_cparen, 5)           \
    P(55, Addr_at_IReg, 2)                                  \
    P(56, ImmVal_otrp_NonNegValue, 2)                       \
    P(57, NegImmVal_otrp_NegValue, 2)                       \
    P(58, ImmFloat_otrp_floatval, 2)                        \
    P(59, PCOP_jump_Addr_eol, 3)                            \
    P(60, PCOP_call_Addr_eol, 3)                            \
    P(61, PCOP_return__eol, 2)                              \
    P(62, PCOP_ifz_IReg_Addr_eol, 4)                        \
    P(63, PCOP_ifnz_IReg_Addr_eol, 4)                       \
    P(64, CONV_int__GReg_FReg_eol, 4)                       \
    P(65, CONV_float__FReg_GReg_eol, 4)                     \
    P(66, GReg_greg, 1)                                     \
    P(67, FReg_freg, 1)                                     \
    P(68, UNARY_chs_GReg_GReg_eol, 4)                       \
    P(69, UNARY_chs_FReg_FReg_eol, 4)                       \
    P(70, UNARY_abs__GReg_GReg_eol, 4)                      \
    P(71, UNARY_abs__FReg_FReg_eol, 4)                      \
    P(72, UNARY_sign_GReg_GReg_eol, 4)                      \
    P(73, UNARY_sign_FReg_FReg_eol, 4)                      \
    P(74, UNARY_compl__GReg_GReg_eol, 4)                    \
    P(75, UNARY_not__GReg_GReg_eol, 4)                      \
    P(76, UNARY_inv_FReg_FReg_eol, 4)                       \
    P(77, INTFLOATBOOLOPS_lt, 1)                            \
    P(78, INTFLOATBOOLOPS_lte, 1)                           \
    P(79, INTFLOATBOOLOPS_gt, 1)                            \
    P(80, INTFLOATBOOLOPS_gte, 1)                           \
    P(81, INTFLOATBOOLOPS_eq, 1)                            \
    P(82, INTFLOATBOOLOPS_neq, 1)                           \
    P(83, INTFLOATBINOPS_add, 1)                            \
    P(84, INTFLOATBINOPS_sub, 1)                            \
    P(85, INTFLOATBINOPS_mul, 1)                            \
    P(86, INTFLOATBINOPS_div_, 1)                           \
    P(87, INTFLOATBINOPS_rem_, 1)                           \
    P(88, BWIBINOPS_and_, 1)                                \
    P(89, BWIBINOPS_or_, 1)                                 \
    P(90, BWIBINOPS_xor_, 1)                                \
    P(91, BWIBINOPS_nand_, 1)                               \
    P(92, BINARY_INTFLOATBINOPS_GReg_GReg_GReg_eol, 5)      \
    P(93, BINARY_INTFLOATBINOPS_GReg_GReg_ImmVal_eol, 5)    \
    P(94, BINARY_INTFLOATBINOPS_FReg_FReg_FReg_eol, 5)      \
    P(95, BINARY_INTFLOATBINOPS_FReg_FReg_ImmFloat_eol, 5)  \
    P(96, BINARY_INTFLOATBOOLOPS_GReg_GReg_GReg_eol, 5)     \
    P(97, BINARY_INTFLOATBOOLOPS_GReg_GReg_ImmVal_eol, 5)   \
    P(98, BINARY_INTFLOATBOOLOPS_GReg_FReg_FReg_eol, 5)     \
    P(99, BINARY_INTFLOATBOOLOPS_GReg_FReg_ImmFloat_eol, 5) \
    P(100, BINARY_BWIBINOPS_GReg_GReg_GReg_eol, 5)          \
    P(101, BINARY_BWIBINOPS_GReg_GReg_ImmVal_eol, 5)

// The parameter lists of actions and wrappers: one token per right-hand
// symbol, null for a nonterminal.
#define TARVO_TOKENS_0 void
#define TARVO_TOKENS_1 tarvo::parser::Token* t1
#define TARVO_TOKENS_2 TARVO_TOKENS_1, tarvo::parser::Token* t2
#define TARVO_TOKENS_3 TARVO_TOKENS_2, tarvo::parser::Token* t3
#define TARVO_TOKENS_4 TARVO_TOKENS_3, tarvo::parser::Token* t4
#define TARVO_TOKENS_5 TARVO_TOKENS_4, tarvo::parser::Token* t5

namespace tarvo {

// The line being assembled, and what the grammar has told about it so far.
extern instr::Instr cur;
extern int regi;                    // registers now in cur.REG
extern bool reg0float;              // the line's first register is a float register
extern char szlabel;                // size letter of the value being read; 0 for none
extern instr::Instr::opcode_e opc;  // chosen by an operator or a data item

// Finishes the line: writes its data, sets the initial address, or builds
// the operation of `op` and stores it as the next instruction. Then resets
// the state.
void claim_cur(instr::Instr::opcode_e op);
void reset_instr_state();
// Adds the special register of pc, sp, ra or fp to cur's operand registers.
void specialized_greg(instructions_terminal_t t);

#ifdef TARVO_ACTION_TRACE
// When set, every rule wrapper appends its production's number, before the
// action runs. A debugging aid that builds other than Release keep.
extern std::vector<int>* action_trace;
inline void trace_action(int number) {
    if (action_trace != nullptr) action_trace->push_back(number);
}
#else
inline void trace_action(int) {}
#endif

#define TARVO_DECLARE_ACTION(number, name, n) void name(TARVO_TOKENS_##n);
TARVO_PRODUCTIONS(TARVO_DECLARE_ACTION)
#undef TARVO_DECLARE_ACTION

}  // namespace tarvo

// The wrappers the parser calls: run the action, destroy the production's
// tokens, throw an error that a token parked, and give null as the value of
// the left side.
extern "C" {
#define TARVO_DECLARE_WRAPPER(number, name, n) tarvo::parser::Token* _##name(TARVO_TOKENS_##n);
TARVO_PRODUCTIONS(TARVO_DECLARE_WRAPPER)
#undef TARVO_DECLARE_WRAPPER
}
