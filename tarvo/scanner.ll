/* Scanner of the instruction language.
 *
 * The start condition decides what a word is: after "#" or "@" digits are
 * numbers, after "#x" they are hexadecimal, after "label" a name is a label
 * name whatever it spells. "data", "label" and "function" only choose the
 * condition that later blanks on the same line switch to (next_state).
 * Letters match in either case, except inside string data.
 */
%{
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "alphabetencoding.hpp"
#include "grammar.tab.hh"
#include "output.hpp"
#include "parser.hpp"
#include "scanner.hpp"
#include "token.hpp"

#define sc_initial INITIAL
#define YY_DECL extern "C" int yylex(void)
#define YY_INPUT(buf, result, max_size) \
    (result) = read_input((buf), (max_size), YY_CURRENT_BUFFER_LVALUE->yy_is_interactive)
#define TOKEN(code) return tarvo::new_token((code), yytext)
// Every lexeme but a newline leaves the line with text in it.
#define YY_USER_ACTION line_has_text = true;
// What no rule matches is copied to standard output; a write error ends the
// process as one of the program's OUTPUT lines would.
#define ECHO                                                          \
    do {                                                              \
        if (std::fwrite(yytext, 1, yyleng, yyout) != size_t(yyleng)) \
            tarvo::output::write_failed();                            \
    } while (0)

static int read_input(char* buf, size_t max_size, bool interactive);
static int stray_character(char c);
// The line read so far holds a lexeme: its newline is still to come.
static bool line_has_text = false;
// The start condition that the next run of blanks switches to; at first the
// initial one, whose number is 0.
static int next_state;
%}

%option 8bit case-insensitive nodefault nounput noinput warn

%s sc_data sc_label sc_function sc_hex sc_octal sc_number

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
<sc_number>"/"?[bfiw]               return tarvo::new_token(sz, yytext + yyleng - 1);

    /* Blanks end a value and move on to the line's condition */
[ \t,;]+                            BEGIN(next_state);

"function"                          next_state = sc_function; TOKEN(function);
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
"label"                             next_state = sc_label; TOKEN(label);
"data"                              next_state = sc_data; TOKEN(data_);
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
                                        line_has_text = false;
                                        next_state = sc_initial;
                                        BEGIN(sc_initial);
                                        ++yylineno;
                                        TOKEN(eol);
                                    }

    /* Anything else is copied through, NUL and bytes above 0x7f included,
     * or is an error in strict mode */
.                                   if (tarvo::parser::strict) return stray_character(yytext[0]); ECHO;

%%

int lexeof = 0;
static_assert(sc_initial == 0, "next_state starts in the initial condition");

bool tarvo::parser::strict = false;

int tarvo::parser::statement_line() { return line_has_text && !lexeof ? yylineno : yylineno - 1; }

// Leaves the error for the parser's caller and ends the parse.
static int stray_character(char c) {
    tarvo::parser::action_error = std::make_exception_ptr(
        tarvo::MsgExc(__FILE__, __LINE__, yylineno)
        << "unexpected character '" << alphabetencoding::string(c) << "'");
    yylval = nullptr;
    return TOK_YYerror;  // the parse ends through the parser's own cleanup
}

extern "C" int yywrap(void) {
    lexeof = 1;
    if (tarvo::parser::strict && line_has_text && !tarvo::parser::action_error)
        tarvo::parser::action_error = std::make_exception_ptr(
            tarvo::MsgExc(__FILE__, __LINE__, yylineno) << "the last line has no newline");
    return 1;
}

[[noreturn]] static void read_failure() {
    std::fprintf(stderr, "%s: error reading input: %s\n", tarvo::parser::inputname.c_str(),
                 std::strerror(errno));
    tarvo::end_process(2);
}

// Fills buf with the next block of input: a line from a terminal, so that a
// person typing sees each line handled once it is complete, otherwise as much
// as one read gives. An interrupted read is retried; any other read error
// ends the process.
static int read_input(char* buf, size_t max_size, bool interactive) {
    size_t n = 0;
    if (interactive) {
        while (n < max_size) {
            const int c = std::getc(yyin);
            if (c == EOF) {
                if (!std::ferror(yyin))
                    break;
                if (errno != EINTR)
                    read_failure();
                std::clearerr(yyin);
                continue;
            }
            buf[n++] = static_cast<char>(c);
            if (c == '\n')
                break;
        }
        return static_cast<int>(n);
    }
    for (;;) {
        n = std::fread(buf, 1, max_size, yyin);
        if (!std::ferror(yyin))
            return static_cast<int>(n);
        if (errno != EINTR)
            read_failure();
        std::clearerr(yyin);
        if (n > 0)
            return static_cast<int>(n);
    }
}

void tarvo::parser::restart_scanner(FILE* in) {
    yyrestart(in);
    BEGIN(sc_initial);
    next_state = sc_initial;
    yylineno = 1;
    lexeof = 0;
    line_has_text = false;
}
