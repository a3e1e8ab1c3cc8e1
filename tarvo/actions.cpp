// Rule actions: each production's effect on the parse-time record, and
// claim_cur, which turns a finished line into data or an instruction in
// memory.
#include "actions.hpp"

#include <cassert>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "alphabetencoding.hpp"
#include "machine.hpp"
#include "memory.hpp"
#include "scanner.hpp"

namespace tarvo {

using instr::FReg;
using instr::ImmFloat;
using instr::Instr;
using instr::IReg;
using instr::Value;
using parser::Token;

// The record of the line being parsed. The actions for registers, values and addresses fill it
// piece by piece, and the action that completes the line hands it to claim_cur, which reads it and
// clears it. Actions pass their results through this and the variables below, not through return
// values.
Instr cur;
// The number of register operands read so far on this line, and so the next free slot in cur.REG.
// It stays between 0 and 3.
int regi = 0;
// True when the first register operand of the line is a float register. Later float operands do
// not set it.
bool reg0float = false;
// The size letter for the value about to be built, written by the Slashsz actions or by a bare
// size letter.
char szlabel = 0;
// The opcode chosen before the line is complete, by an operator or a data item. Its resting value
// dataw is relied on by Data_ImmVal and Data_NegImmVal, which leave it alone.
Instr::opcode_e opc = Instr::dataw;
#ifdef TARVO_ACTION_TRACE
std::vector<int>* action_trace = nullptr;
#endif

// Puts the record and its companions back to the state every line must start from. claim_cur calls
// it as its last step, so an exception thrown earlier in claim_cur leaves the half-used record in
// place.
void reset_instr_state() {
    cur = Instr();
    regi = 0;
    reg0float = false;
    szlabel = 0;
    opc = Instr::dataw;
}

// Fills the next register slot from the terminal's number instead of from token text, for the
// registers that have keywords of their own. It counts the operand just as GReg_greg does.
void specialized_greg(instructions_terminal_t t) {
    assert(regi < 3);
    cur.REG[regi].g = IReg(t);
    ++regi;
}

// Directives act on memory at once and everything else becomes an operation object. The address of
// a data item or init must already be in cur.ADDR, and the value in VAL, IMMFLOAT or STR,
// depending on op.
void claim_cur(Instr::opcode_e op) {
    switch (op) {
    case Instr::dataw: {
        const ssize_t v = cur.VAL.value();
        mem->word(static_cast<size_t>(cur.ADDR.Val.value()), v);
        break;
    }
    case Instr::dataf:
        mem->float_(static_cast<size_t>(cur.ADDR.Val.value()), cur.IMMFLOAT.value);
        break;
    case Instr::datas: {
        const size_t a = static_cast<size_t>(cur.ADDR.Val.value());
        // One byte per character at consecutive addresses: abc at 4000 fills 4000, 4001 and 4002.
        // No terminator is added, and an empty string writes nothing.
        for (size_t i = 0; i < cur.STR.size(); ++i)
            mem->byte(a + i, static_cast<int8_t>(cur.STR[i]));
        break;
    }
    case Instr::init: mem->set_init_addr(static_cast<size_t>(cur.ADDR.Val.value())); break;
    // These two put nothing in memory, but they must still reach the reset below so that their
    // name and address do not leak into the next line.
    case Instr::label:
    case Instr::function: break;
    default: {
        assert(op != Instr::opcodes);
        // Memory owns the operation once it has stored it; one it refuses
        // (no room left) is released here.
        std::unique_ptr<Instr> operation(
            instr::make_operation(op, parser::statement_line() + 1, regi, cur, reg0float));
        // May throw while the unique_ptr still owns the operation, so release has to stay after
        // this call and not be merged into it.
        mem->code(operation.get());
        operation.release();
        break;
    }
    }
    // Without this the next line would go on counting registers: after "add r2 r2 r1" regi is 3,
    // and the next register would trip the assertion in GReg_greg.
    reset_instr_state();
}

namespace {

// The forms of a binary operation stand at fixed distances from its integer
// register form, the code the operator chose.
constexpr int immediate_form = Instr::bii_add - Instr::bi_add;
constexpr int float_form = Instr::bf_add - Instr::bi_add;
constexpr int float_immediate_form = Instr::bfi_add - Instr::bi_add;
// Comparisons have float distances of their own, measured from bi_lt. They need not equal the
// arithmetic ones, so the two pairs must not be interchanged.
constexpr int float_comparison_form = Instr::bf_lt - Instr::bi_lt;
constexpr int float_comparison_immediate_form = Instr::bfi_lt - Instr::bi_lt;

// Every operation of a family keeps the distances of its first one.
constexpr bool forms_at(std::initializer_list<Instr::opcode_e> family,
                        std::initializer_list<int> distances,
                        std::initializer_list<std::initializer_list<Instr::opcode_e>> forms) {
    // Each distance is paired with the list at the same position in forms, and that list names its
    // opcodes in the order of family. A list that is too short is read past its end, which a
    // constant expression does not allow, so the build stops; surplus entries go unnoticed.
    auto form = forms.begin();
    for (int distance : distances) {
        auto other = form->begin();
        for (Instr::opcode_e op : family)
            if (*other++ != op + distance) return false;
        ++form;
    }
    return true;
}
// Reordering the opcode enumeration so that a distance no longer holds stops the build here,
// instead of letting plus produce a different operation at run time.
static_assert(forms_at({Instr::bi_add, Instr::bi_div, Instr::bi_mul, Instr::bi_sub},
                       {immediate_form, float_form, float_immediate_form},
                       {{Instr::bii_add, Instr::bii_div, Instr::bii_mul, Instr::bii_sub},
                        {Instr::bf_add, Instr::bf_div, Instr::bf_mul, Instr::bf_sub},
                        {Instr::bfi_add, Instr::bfi_div, Instr::bfi_mul, Instr::bfi_sub}}));
static_assert(forms_at({Instr::bi_rem}, {immediate_form, float_form, float_immediate_form},
                       {{Instr::bii_rem}, {Instr::bf_rem}, {Instr::bfi_rem}}));
// The immediate form of a comparison uses the same distance as arithmetic; only the two float
// forms differ.
static_assert(forms_at(
    {Instr::bi_lt, Instr::bi_lte, Instr::bi_eq, Instr::bi_neq, Instr::bi_gt, Instr::bi_gte},
    {immediate_form, float_comparison_form, float_comparison_immediate_form},
    {{Instr::bii_lt, Instr::bii_lte, Instr::bii_eq, Instr::bii_neq, Instr::bii_gt, Instr::bii_gte},
     {Instr::bf_lt, Instr::bf_lte, Instr::bf_eq, Instr::bf_neq, Instr::bf_gt, Instr::bf_gte},
     {Instr::bfi_lt, Instr::bfi_lte, Instr::bfi_eq, Instr::bfi_neq, Instr::bfi_gt,
      Instr::bfi_gte}}));
// Bitwise operators have an integer immediate form and no float form, so only one distance is
// checked.
static_assert(forms_at({Instr::bb_or, Instr::bb_and, Instr::bb_xor, Instr::bb_nand},
                       {immediate_form},
                       {{Instr::bbi_or, Instr::bbi_and, Instr::bbi_xor, Instr::bbi_nand}}));

// Adding to an unscoped enumerator yields an int, hence the cast. There is no range check: the
// result is an opcode only for the family and distance pairs asserted above.
Instr::opcode_e plus(Instr::opcode_e op, int n) { return static_cast<Instr::opcode_e>(op + n); }

// An instruction line is complete: its mnemonic and newline carry nothing.
void instruction(Instr::opcode_e op, Token* mnemonic, Token* eol) {
    // The three-operand productions pass null here, because operator_of_line has already dropped
    // the operator's token.
    if (mnemonic != nullptr) mnemonic->drop();
    eol->drop();
    claim_cur(op);
}

// Runs when the operator is reduced, before the operands are read. The choice waits in opc until
// the BINARY action at the end of the line adds the distance for its operand kinds.
void operator_of_line(Instr::opcode_e op, Token* t) {
    t->drop();
    opc = op;
}

// A value with the size letter its suffix has left in szlabel.
void value_in_base(unsigned base, Token* digits) { cur.VAL = Value(base, *digits, szlabel); }

void read_size_letter(Token* sz) { *sz >> szlabel; }

}  // namespace

// Structure: nothing to do.
void ASM_Asms___EoT__(Token*) {}
void Asms_Asms_Asm(Token*, Token*) {}
void Asms_Asm(Token*) {}
void Asm_REGOP(Token*) {}
void Asm_PCOP(Token*) {}
void Asm_CONV(Token*) {}
void Asm_UNARY(Token*) {}
void Asm_BINARY(Token*) {}
void IReg_GReg(Token*) {}  // the register is already in cur.REG
void Addr_DataAddr(Token*) {}

// Data and directives. A data item is written once its line is complete
// (production 4): a line cut off by the end of input, or one that turns out
// to be a syntax error, writes nothing.
void Asm_eol(Token* eol) { eol->drop(); }
void Asm_DATA_eol(Token*, Token* eol) {
    eol->drop();
    // opc is still dataw for an integer item; Data_alphaenc has made it datas, or Data_ImmFloat
    // dataf.
    claim_cur(opc);
}
void DATA_data__DataAddr_Data(Token* data, Token*, Token*) { data->drop(); }
void Data_alphaenc(Token* t) {
    std::string text;
    *t >> text;  // both colons included
    // Cuts off the colon at each end: ":abc:" has 5 characters, so substr(1, 3) leaves "abc". The
    // subtraction needs a text of at least two characters, which the two colons provide.
    std::istringstream encoded(text.substr(1, text.size() - 2));
    alphabetencoding::string decoded;
    // Throws on a malformed encoding. STR and opc are then still unset, and the wrapper frees the
    // tokens.
    encoded >> decoded;
    cur.STR = decoded;
    opc = Instr::datas;
}
void Data_ImmVal(Token*) {}
void Data_NegImmVal(Token*) {}
// The number itself is already in cur.IMMFLOAT, put there by ImmFloat_otrp_floatval.
void Data_ImmFloat(Token*) { opc = Instr::dataf; }
void Asm_label_DataAddr_labelname_eol(Token* label, Token*, Token* name, Token* eol) {
    label->drop();
    *name >> cur.STR;
    eol->drop();
    claim_cur(Instr::label);
}
void Asm_init_DataAddr_eol(Token* init, Token*, Token* eol) {
    init->drop();
    eol->drop();
    claim_cur(Instr::init);
}
void Asm_function_funsig_eol(Token* function, Token* sig, Token* eol) {
    function->drop();
    *sig >> cur.STR;
    eol->drop();
    claim_cur(Instr::function);
}

// Registers.
void GReg_greg(Token* t) {
    // Slots are filled in the order the operands are written: "add r2 r2 r1" puts r2, r2 and r1
    // into REG[0], REG[1] and REG[2].
    assert(regi < 3);
    cur.REG[regi].g = IReg(*t);
    ++regi;
}
void FReg_freg(Token* t) {
    assert(regi < 3);
    cur.REG[regi].f = FReg(*t);
    // Must be tested before regi is advanced. A float comparison such as one with operands r1 f2
    // f3 leaves the flag false, because its first register is an integer one; there the opcode
    // carries the float kind.
    if (regi == 0) reg0float = true;
    ++regi;
}
void IReg_pc(Token* t) { t->drop(), specialized_greg(pc); }
void IReg_sp(Token* t) { t->drop(), specialized_greg(sp); }
void IReg_ra(Token* t) { t->drop(), specialized_greg(ra); }
void IReg_fp(Token* t) { t->drop(), specialized_greg(fp); }

// Size suffixes come before the value they belong to.
void Slashsz_slash_sz(Token* slash, Token* sz) { slash->drop(), read_size_letter(sz); }
void Slashsz_sz(Token* sz) { read_size_letter(sz); }
// No suffix was written. The letter must still be set, since an earlier value on the same line may
// have left another one behind.
void Slashsz(void) { szlabel = 'b'; }

// Values.
void NonNegValue_oh_octval_Slashsz(Token* oh, Token* digits, Token*) {
    oh->drop(), value_in_base(8, digits);
}
void NonNegValue_ecks_hexval_Slashsz(Token* ecks, Token* digits, Token*) {
    ecks->drop(), value_in_base(16, digits);
}
void NonNegValue_posdec_Slashsz(Token* digits, Token*) {
    // Takes off an explicit plus sign, so "+12" is read as "12"; peek leaves any other first
    // character in place.
    if (digits->peek() == '+') digits->get();
    value_in_base(10, digits);
}
// A size letter without digits stands for one unit of that size.
void NonNegValue_sz(Token* sz) {
    read_size_letter(sz);
    cur.VAL = Value(ssize_t{1}, szlabel);
}
// The minus sign stays in the token, and this Value constructor takes no base.
void NegValue_negdec_Slashsz(Token* digits, Token*) { cur.VAL = Value(*digits, szlabel); }

// Immediates.
void ImmVal_otrp_NonNegValue(Token* otrp, Token*) { otrp->drop(); }
void NegImmVal_otrp_NegValue(Token* otrp, Token*) { otrp->drop(); }
void ImmFloat_otrp_floatval(Token* otrp, Token* literal) {
    otrp->drop();
    cur.IMMFLOAT = ImmFloat(*literal);
    // A literal beyond the range of a double would read as the largest one.
    if (literal->fail())
        throw MsgExc(__FILE__, __LINE__, parser::statement_line()) << "float literal out of range";
}

// Addresses. A base register leaves the operand registers.
void DataAddr_at_NonNegValue(Token* at, Token*) { at->drop(), cur.setAddrValue(); }
void Addr_at_NonNegValue_oparen_IReg_cparen(Token* at, Token*, Token* oparen, Token*,
                                            Token* cparen) {
    at->drop(), oparen->drop(), cparen->drop();
    // The base register was the last one read, so it sits in REG[regi - 1]: for "st r2 @8(r1)" r1
    // is in REG[1] and regi is 2 at this call.
    cur.setAddrRegOffset(regi);
}
void Addr_at_NegValue_oparen_IReg_cparen(Token* at, Token*, Token* oparen, Token*, Token* cparen) {
    at->drop(), oparen->drop(), cparen->drop();
    cur.setAddrRegOffset(regi);
}
void Addr_at_IReg(Token* at, Token*) { at->drop(), cur.setAddrReg(regi); }

// Operators choose the opcode of their register form.
void INTFLOATBOOLOPS_lt(Token* t) { operator_of_line(Instr::bi_lt, t); }
void INTFLOATBOOLOPS_lte(Token* t) { operator_of_line(Instr::bi_lte, t); }
void INTFLOATBOOLOPS_gt(Token* t) { operator_of_line(Instr::bi_gt, t); }
void INTFLOATBOOLOPS_gte(Token* t) { operator_of_line(Instr::bi_gte, t); }
void INTFLOATBOOLOPS_eq(Token* t) { operator_of_line(Instr::bi_eq, t); }
void INTFLOATBOOLOPS_neq(Token* t) { operator_of_line(Instr::bi_neq, t); }
void INTFLOATBINOPS_add(Token* t) { operator_of_line(Instr::bi_add, t); }
void INTFLOATBINOPS_sub(Token* t) { operator_of_line(Instr::bi_sub, t); }
void INTFLOATBINOPS_mul(Token* t) { operator_of_line(Instr::bi_mul, t); }
void INTFLOATBINOPS_div_(Token* t) { operator_of_line(Instr::bi_div, t); }
void INTFLOATBINOPS_rem_(Token* t) { operator_of_line(Instr::bi_rem, t); }
void BWIBINOPS_and_(Token* t) { operator_of_line(Instr::bb_and, t); }
void BWIBINOPS_or_(Token* t) { operator_of_line(Instr::bb_or, t); }
void BWIBINOPS_xor_(Token* t) { operator_of_line(Instr::bb_xor, t); }
void BWIBINOPS_nand_(Token* t) { operator_of_line(Instr::bb_nand, t); }

// Instructions.
void Asm_emit_Addr_GReg_GReg_eol(Token* m, Token*, Token*, Token*, Token* eol) {
    instruction(Instr::emit, m, eol);
}
// The emit forms share one opcode. The register count, reg0float and the record passed to
// make_operation are what distinguish them.
void Asm_emit_GReg_eol(Token* m, Token*, Token* eol) { instruction(Instr::emit, m, eol); }
void Asm_emit_FReg_eol(Token* m, Token*, Token* eol) { instruction(Instr::emit, m, eol); }
void Asm_rand__GReg_eol(Token* m, Token*, Token* eol) { instruction(Instr::rand, m, eol); }
// Also shares its opcode with the short form: "rand r1" arrives with regi 1, "rand r5 r2 r3" with
// regi 3.
void Asm_rand__GReg_GReg_GReg_eol(Token* m, Token*, Token*, Token*, Token* eol) {
    instruction(Instr::rand, m, eol);
}
void Asm_rand__FReg_eol(Token* m, Token*, Token* eol) { instruction(Instr::rand, m, eol); }
void REGOP_mv_IReg_IReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::move, m, eol);
}
void REGOP_ld_IReg_Addr_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::load, m, eol);
}
void REGOP_ld_IReg_ImmVal_eol(Token* m, Token*, Token*, Token* eol) {
    // Loads from an address and of an immediate use the same opcode; the operand is found in cur,
    // as an address, an integer or a float.
    instruction(Instr::load, m, eol);
}
void REGOP_ld_IReg_NegImmVal_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::load, m, eol);
}
void REGOP_st_IReg_Addr_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::store, m, eol);
}
void REGOP_mv_FReg_FReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::move, m, eol);
}
void REGOP_ld_FReg_Addr_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::load, m, eol);
}
void REGOP_ld_FReg_ImmFloat_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::load, m, eol);
}
void REGOP_st_FReg_Addr_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::store, m, eol);
}
void REGOP_push_IReg_eol(Token* m, Token*, Token* eol) { instruction(Instr::push, m, eol); }
void REGOP_pop_IReg_eol(Token* m, Token*, Token* eol) { instruction(Instr::pop, m, eol); }
void REGOP_push_FReg_eol(Token* m, Token*, Token* eol) { instruction(Instr::push, m, eol); }
void REGOP_pop_FReg_eol(Token* m, Token*, Token* eol) { instruction(Instr::pop, m, eol); }
void PCOP_jump_Addr_eol(Token* m, Token*, Token* eol) { instruction(Instr::jump, m, eol); }
void PCOP_call_Addr_eol(Token* m, Token*, Token* eol) { instruction(Instr::call, m, eol); }
void PCOP_return__eol(Token* m, Token* eol) { instruction(Instr::return_, m, eol); }
void PCOP_ifz_IReg_Addr_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::ifz, m, eol);
}
void PCOP_ifnz_IReg_Addr_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::ifnz, m, eol);
}
void CONV_int__GReg_FReg_eol(Token* m, Token*, Token*, Token* eol) {
    // The two conversions mix register kinds, so each has its own opcode; the target register is
    // written first.
    instruction(Instr::f2int, m, eol);
}
void CONV_float__FReg_GReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::i2float, m, eol);
}
// The float forms of chs, abs and sign share the integer opcodes; reg0float
// tells them apart.
void UNARY_chs_GReg_GReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::ui_chs, m, eol);
}
void UNARY_chs_FReg_FReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::ui_chs, m, eol);
}
void UNARY_abs__GReg_GReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::ui_abs, m, eol);
}
void UNARY_abs__FReg_FReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::ui_abs, m, eol);
}
void UNARY_sign_GReg_GReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::ui_sign, m, eol);
}
void UNARY_sign_FReg_FReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::ui_sign, m, eol);
}
void UNARY_compl__GReg_GReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::ub_compl, m, eol);
}
void UNARY_not__GReg_GReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::ub_not, m, eol);
}
void UNARY_inv_FReg_FReg_eol(Token* m, Token*, Token*, Token* eol) {
    instruction(Instr::uf_inv, m, eol);
}
// Three-operand forms: the operator chose the register form; the others
// follow it at fixed distances.
void BINARY_INTFLOATBINOPS_GReg_GReg_GReg_eol(Token*, Token*, Token*, Token*, Token* eol) {
    instruction(opc, nullptr, eol);
}
void BINARY_INTFLOATBINOPS_GReg_GReg_ImmVal_eol(Token*, Token*, Token*, Token*, Token* eol) {
    // For "sub r1 r1 #1" opc is bi_sub, the sum is bii_sub, and the 1 waits in cur.VAL.
    instruction(plus(opc, immediate_form), nullptr, eol);
}
void BINARY_INTFLOATBINOPS_FReg_FReg_FReg_eol(Token*, Token*, Token*, Token*, Token* eol) {
    instruction(plus(opc, float_form), nullptr, eol);
}
void BINARY_INTFLOATBINOPS_FReg_FReg_ImmFloat_eol(Token*, Token*, Token*, Token*, Token* eol) {
    // For "add f1 f3 #0.5" opc is bi_add, the sum is bfi_add, and 0.5 is in cur.IMMFLOAT.
    instruction(plus(opc, float_immediate_form), nullptr, eol);
}
void BINARY_INTFLOATBOOLOPS_GReg_GReg_GReg_eol(Token*, Token*, Token*, Token*, Token* eol) {
    instruction(opc, nullptr, eol);
}
void BINARY_INTFLOATBOOLOPS_GReg_GReg_ImmVal_eol(Token*, Token*, Token*, Token*, Token* eol) {
    instruction(plus(opc, immediate_form), nullptr, eol);
}
void BINARY_INTFLOATBOOLOPS_GReg_FReg_FReg_eol(Token*, Token*, Token*, Token*, Token* eol) {
    // The result goes to an integer register although the operands are floats. The comparison
    // distance is needed here; float_form is only checked for arithmetic.
    instruction(plus(opc, float_comparison_form), nullptr, eol);
}
void BINARY_INTFLOATBOOLOPS_GReg_FReg_ImmFloat_eol(Token*, Token*, Token*, Token*, Token* eol) {
    instruction(plus(opc, float_comparison_immediate_form), nullptr, eol);
}
void BINARY_BWIBINOPS_GReg_GReg_GReg_eol(Token*, Token*, Token*, Token*, Token* eol) {
    instruction(opc, nullptr, eol);
}
void BINARY_BWIBINOPS_GReg_GReg_ImmVal_eol(Token*, Token*, Token*, Token*, Token* eol) {
    instruction(plus(opc, immediate_form), nullptr, eol);
}

namespace {

// Throws away the tokens of a production whose action failed, unchecked.
template <typename... Tokens>
void discard(Tokens*... tokens) {
    ((tokens != nullptr ? tokens->drop() : void()), ...);
    (delete tokens, ...);
}

// Destroys the tokens of a production, in order, and throws the error that
// one of them parked.
template <typename... Tokens>
Token* finish(Tokens*... tokens) {
    (delete tokens, ...);
    // Looked at only after the deletes, so that an error parked while a token is destroyed is seen
    // too. The action has already run by then, so whatever the line wrote to memory stands.
    if (Token::token_msgexc != nullptr) {
        // Copied so that the parked object can be freed before the throw.
        const MsgExc parked(*Token::token_msgexc);
        delete Token::token_msgexc;
        // Without this the next production would throw the same error again, from freed memory.
        Token::token_msgexc = nullptr;
        throw parked;
    }
    // A production has no value of its own, which is why discard and instruction accept null
    // tokens.
    return nullptr;
}

}  // namespace

}  // namespace tarvo

#define TARVO_ARGS_0
// Each list extends the one before, up to five tokens; a longer production needs a further line
// here. The empty list serves Slashsz, whose wrapper has no tokens to free but still checks for a
// parked error.
#define TARVO_ARGS_1 t1
#define TARVO_ARGS_2 TARVO_ARGS_1, t2
#define TARVO_ARGS_3 TARVO_ARGS_2, t3
#define TARVO_ARGS_4 TARVO_ARGS_3, t4
#define TARVO_ARGS_5 TARVO_ARGS_4, t5

extern "C" {
// The wrapper owns the tokens, so an action must not delete them. If the action throws, they are
// dropped and deleted before the exception goes on. finish stands outside the try block: it
// deletes the tokens before it throws, and a catch around it would delete them a second time.
#define TARVO_DEFINE_WRAPPER(number, name, n)         \
    tarvo::parser::Token* _##name(TARVO_TOKENS_##n) { \
        tarvo::trace_action(number);                  \
        try {                                         \
            tarvo::name(TARVO_ARGS_##n);              \
        } catch (...) {                               \
            tarvo::discard(TARVO_ARGS_##n);           \
            throw;                                    \
        }                                             \
        return tarvo::finish(TARVO_ARGS_##n);         \
    }
// Defines one wrapper per entry of the production table, named after the action with a leading
// underscore. An entry whose token count does not match its action's parameters does not compile.
TARVO_PRODUCTIONS(TARVO_DEFINE_WRAPPER)
#undef TARVO_DEFINE_WRAPPER
}
