/* Scanner of the instruction language.
 *
 * The start condition decides what a word is: after "#" or "@" digits are
 * numbers, after "#x" they are hexadecimal, after "label" a name is a label
 * name whatever it spells. "data", "label" and "function" only choose the
 * condition that later blanks on the same line switch to (next_state).
 * Letters match in either case, except inside string data. The scanner is
 * reentrant: its state and the front end's (yyextra) travel as parameters.
 */
%{
#include <new>
#include <string>

#include "error.hpp"
#include "frontend.hpp"
#include "grammar.tab.hh"

#define sc_initial INITIAL
/* The library never ends the process: a fault of the scanner or an
 * allocation that fails raises the error that tarvo prints as flex would,
 * with its status. Flex still defines its own fatal-error function, unused;
 * its call of exit() finds, by argument-dependent lookup, the one below,
 * so that no build of the library refers to the C library's exit. */
namespace tarvo {
[[noreturn]] void scanner_fault(const char* message);
struct ScannerExit {};
[[noreturn]] void exit(ScannerExit);
}  // namespace tarvo
#define YY_FATAL_ERROR(msg) tarvo::scanner_fault(msg)
#define YY_EXIT_FAILURE tarvo::ScannerExit{}
#define YY_DECL int tarvo_scan(yyscan_t yyscanner)
#define YY_INPUT(buf, result, max_size) \
    (result) = yyextra->read_input((buf), (max_size), YY_CURRENT_BUFFER_LVALUE->yy_is_interactive)
/* The size of a read is not observable: the scanner reads as much as its
 * buffer has room for, so that a lexeme longer than the buffer is rescanned
 * a logarithmic number of times, not once per block. */
#define YY_READ_BUF_SIZE (1 << 30)
#define TOKEN(code) return yyextra->token(TOK_##code, yytext, yyleng)
/* Every lexeme but a newline leaves the line with text in it; one that
 * reaches the end of a name that is no function signature returns to the
 * signature's condition (see sc_function_tail). */
#define YY_USER_ACTION                                                          \
    yyextra->has_text();                                                        \
    if (YY_START == sc_function_tail && yyextra->name_scanned(yyleng)) BEGIN(sc_function);
%}

%option reentrant noyywrap extra-type="tarvo::Frontend*"
%option 8bit case-insensitive nodefault nounput noinput warn

%s sc_data sc_label sc_function sc_hex sc_octal sc_number
    /* A name after "function" that is no signature is scanned again in this
     * condition, where no signature can start, up to its end. */
%s sc_function_tail

DIGIT       [0-9]
EXPONENT    e[+-]?{DIGIT}+
FLOAT       [+-]?(({DIGIT}+"."{DIGIT}*|"."{DIGIT}+){EXPONENT}?|{DIGIT}+{EXPONENT})
NAME        [a-z_!#$&?][a-z0-9_!#$&?]*
SIGPART     [a-z_]+
FUNSIG      {NAME}"/"{SIGPART}"//"({SIGPART}("/"{SIGPART})*)?
    /* A character that stands for itself, or x and two hex digits. */
ENCITEM     [\x21-\x39\x3b-\x5b\x5d-\x77\x79-\x7e]|x[0-9a-fA-F]{2}

%%

    /* Compound lexemes of one condition each */
<sc_data>(?-i:":"({ENCITEM})+":")   TOKEN(alphaenc);
<sc_label>{NAME}                    TOKEN(labelname);
<sc_function>{FUNSIG}               TOKEN(funsig);
<sc_number>"/"?[bfiw]               return yyextra->token(TOK_sz, yytext + yyleng - 1, 1);

    /* Blanks end a value and move on to the line's condition; one at a time,
     * so that a long run of them is never held or scanned again */
[ \t,;]                             BEGIN(yyextra->next_state);

"function"                          yyextra->next_state = sc_function; TOKEN(function);
{FLOAT}                             TOKEN(floatval);
"return"                            TOKEN(return_);
<sc_octal>[0-7]+                    BEGIN(sc_number); TOKEN(octval);
<sc_hex>[0-9a-f]+                   BEGIN(sc_number); TOKEN(hexval);
<sc_number>"+"?{DIGIT}+             TOKEN(posdec);
"("                                 TOKEN(oparen);
<sc_number>"-"{DIGIT}+              TOKEN(negdec);
"float"                             TOKEN(float_);
")"                                 TOKEN(cparen);
"compl_"                            TOKEN(compl_);
"slash"                             TOKEN(slash);
"rand"                              TOKEN(rand_);
"nand_"                             TOKEN(nand_);
"label"                             yyextra->next_state = sc_label; TOKEN(label);
"data"                              yyextra->next_state = sc_data; TOKEN(data_);
"xor"                               TOKEN(xor_);
"sign"                              TOKEN(sign);
"%"|"rem"                           TOKEN(rem_);
"push"                              TOKEN(push);
"#"                                 BEGIN(sc_number); TOKEN(otrp);
"!"|"not"                           TOKEN(not_);
"jump"                              TOKEN(jump);
"int"                               TOKEN(int_);
"init"                              TOKEN(init);
"ifnz"                              TOKEN(ifnz);
"r"{DIGIT}+                         TOKEN(greg);
"f"{DIGIT}+                         TOKEN(freg);
"emit"                              TOKEN(emit);
<sc_number>"x"                      BEGIN(sc_hex); TOKEN(ecks);
"/"|"div"                           TOKEN(div_);
"call"                              TOKEN(call);
"&"|"and"                           TOKEN(and_);
"abs"                               TOKEN(abs_);
"-"|"sub"                           TOKEN(sub);
"pop"                               TOKEN(pop);
"|"|"or"                            TOKEN(or_);
"!="|"neq"                          TOKEN(neq);
"*"|"mul"                           TOKEN(mul);
"<="|"lte"                          TOKEN(lte);
"inv"                               TOKEN(inv);
"ifz"                               TOKEN(ifz);
">="|"gte"                          TOKEN(gte);
"chs"                               TOKEN(chs);
"+"|"add"                           TOKEN(add);
"st"|"store"                        TOKEN(st);
"sp"                                TOKEN(sp);
"ra"                                TOKEN(ra);
"pc"                                TOKEN(pc);
<sc_number>"o"                      BEGIN(sc_octal); TOKEN(oh);
"mv"|"move"                         TOKEN(mv);
"<"|"lt"                            TOKEN(lt);
"ld"|"load"                         TOKEN(ld);
">"|"gt"                            TOKEN(gt);
"fp"                                TOKEN(fp);
"=="|"eq"                           TOKEN(eq);
"@"                                 BEGIN(sc_number); TOKEN(at);

    /* The line is counted before its eol token is made */
\n                                  {
                                        yyextra->newline();
                                        yyextra->next_state = sc_initial;
                                        BEGIN(sc_initial);
                                        TOKEN(eol);
                                    }

    /* Runs that no rule takes whole: every character of them is copied
     * through, as the rule below would copy it, but the run is scanned once,
     * where the longer lexemes that they begin would have it scanned again
     * from each of its characters. A name after "function" is scanned again
     * without the signature that it turned out not to be. */
<INITIAL,sc_data,sc_label,sc_function,sc_function_tail>{DIGIT}+ |
<sc_octal>[89]+                     {
                                        if (yyextra->strict()) return yyextra->stray(yytext[0]);
                                        if (!yyextra->echo(yytext, yyleng)) return TOK_YYerror;
                                    }
<sc_function>{NAME}                 {
                                        yyextra->name_to_scan(yyleng);
                                        BEGIN(sc_function_tail);
                                        yyless(0);
                                    }

    /* Anything else is copied through, NUL and bytes above 0x7f included,
     * or is an error in strict mode */
.                                   {
                                        if (yyextra->strict()) return yyextra->stray(yytext[0]);
                                        if (!yyextra->echo(yytext, yyleng)) return TOK_YYerror;
                                    }

<<EOF>>                             yyextra->at_end(); yyterminate();

%%

static_assert(sc_initial == 0, "next_state starts in the initial condition");

namespace tarvo {

void scanner_fault(const char* message) { throw Error::plain(std::string(message) + '\n', 2); }

void exit(ScannerExit) { scanner_fault("fatal flex scanner error"); }

void* scanner_new(Frontend* fe, FILE* in) {
    yyscan_t scanner = nullptr;
    if (yylex_init_extra(fe, &scanner) != 0) throw std::bad_alloc();
    yyset_in(in, scanner);
    return scanner;
}

void scanner_delete(void* scanner) { yylex_destroy(static_cast<yyscan_t>(scanner)); }

int scan(void* scanner) { return tarvo_scan(static_cast<yyscan_t>(scanner)); }

}  // namespace tarvo

// The parser's scanner: the terminal's code, and the index of its token as
// the value. An error that the scanner raises ends the parse the way an
// action's does.
int yylex(YYSTYPE* value, tarvo::Frontend& fe) {
    try {
        const int code = tarvo::scan(fe.scanner());
        *value = fe.last_token();
        return code;
    } catch (...) {
        fe.fail();
        return TOK_YYerror;
    }
}
