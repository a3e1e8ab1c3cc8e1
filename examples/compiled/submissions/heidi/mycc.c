/* mycc: Heidi's compiler from mini to tarvo code, in one pass.
 *
 *     mycc IN -o OUT
 *
 * The parser writes instructions as it reads them, into an array of lines
 * that is written out at the end, once every label has an address. Values
 * live in the four registers r1 to r4, handed out by a small allocator.
 * Arguments are pushed by the caller, which pops them after the call; the
 * result comes back in r1. Variables are found when first assigned; a
 * function's prologue makes room for them once its end is reached. */
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define NREGS 4
#define MAXLINES 20000
#define MAXVARS 64
#define MAXFUNCS 64

/* ---- tokens ---- */
static char* src;
static int pos, line = 1;
static char tok[64]; /* the current token; "" at the end */

static void fail(int status, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "mycc: ");
    vfprintf(stderr, fmt, ap);
    fprintf(stderr, " (line %d)\n", line);
    va_end(ap);
    exit(status);
}

static void next(void) {
    int n = 0;
    for (;;) {
        while (isspace((unsigned char)src[pos]))
            if (src[pos++] == '\n') line++;
        if (src[pos] != '#') break;
        while (src[pos] && src[pos] != '\n')
            pos++;
    }
    if (isalnum((unsigned char)src[pos]) || src[pos] == '_') {
        while ((isalnum((unsigned char)src[pos]) || src[pos] == '_') && n < 63)
            tok[n++] = src[pos++];
    } else if (src[pos]) {
        tok[n++] = src[pos++];
        if (strchr("<>=!", tok[0]) && src[pos] == '=') tok[n++] = src[pos++];
    }
    tok[n] = 0;
}

static int is(const char* s) { return strcmp(tok, s) == 0; }

static void expect(const char* s) {
    if (!is(s)) fail(1, "expected '%s', found '%s'", s, tok);
    next();
}

/* ---- code: lines of text, and labels ---- */
static char* code[MAXLINES];
static int ncode;
static int label_addr[MAXLINES];
static int nlabels;

static void emit_at(int at, const char* fmt, ...) {
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (ncode == MAXLINES) fail(1, "program too long");
    memmove(&code[at + 1], &code[at], (ncode - at) * sizeof code[0]);
    code[at] = strdup(buf);
    ncode++;
}

#define emit(...) emit_at(ncode, __VA_ARGS__)

static int new_label(void) { return nlabels++; }
/* A label is a line "=N"; jumps name it as "@=N" or "#=N". */
static void place(int l) { emit("=%d", l); }

/* ---- registers ---- */
static int busy[NREGS + 1];

static int alloc(void) {
    for (int r = 1; r <= NREGS; r++)
        if (!busy[r]) {
            busy[r] = 1;
            return r;
        }
    fail(3, "register allocator ran out of registers");
    return 0;
}

static void release(int r) { busy[r] = 0; }

/* ---- names ---- */
struct var {
    char name[64];
    int offset;
};
static struct var vars[MAXVARS];
static int nvars, nlocals;
struct func {
    char name[64];
    int nparams;
};
static struct func funcs[MAXFUNCS];
static int nfuncs;
static int return_label;

static int find_var(const char* name) {
    for (int i = 0; i < nvars; i++)
        if (strcmp(vars[i].name, name) == 0) return vars[i].offset;
    return 0;
}

static int add_local(const char* name) {
    int off = find_var(name);
    if (off) return off;
    if (nvars == MAXVARS) fail(1, "too many variables");
    strcpy(vars[nvars].name, name);
    vars[nvars].offset = -4 * ++nlocals;
    return vars[nvars++].offset;
}

/* Every function's name and parameter count, before any code is made. */
static void find_functions(void) {
    int save_pos = pos, save_line = line;
    for (next(); tok[0]; next()) {
        if (!is("func")) continue;
        next();
        strcpy(funcs[nfuncs].name, tok);
        next();
        int n = 0;
        for (next(); !is(")"); next())
            if (!is(",")) n++;
        funcs[nfuncs++].nparams = n;
    }
    pos = save_pos;
    line = save_line;
}

/* ---- expressions: each returns the register that holds its value ---- */
static int expr(void);

static int call(const char* name) {
    int saved[NREGS + 1], nsaved = 0, nargs = 0, back = new_label();
    for (int r = 1; r <= NREGS; r++)
        if (busy[r]) {
            emit("push r%d", r);
            saved[nsaved++] = r;
        }
    expect("(");
    while (!is(")")) {
        int r = expr();
        emit("push r%d", r);
        release(r);
        nargs++;
        if (is(",")) next();
    }
    next();
    emit("ld ra #=%d", back);
    emit("jump @%s", name);
    place(back);
    for (int i = 0; i < nargs; i++)
        emit("pop r0");
    int r = alloc();
    if (r != 1) emit("mv r%d r1", r);
    for (int i = nsaved - 1; i >= 0; i--)
        emit("pop r%d", saved[i]);
    return r;
}

static int factor(void) {
    char name[64];
    int r;
    if (is("(")) {
        next();
        r = expr();
        expect(")");
    } else if (is("-")) {
        next();
        r = factor();
        emit("chs r%d r%d", r, r);
    } else if (isdigit((unsigned char)tok[0])) {
        r = alloc();
        emit("ld r%d #%s", r, tok);
        next();
    } else {
        strcpy(name, tok);
        next();
        if (is("(")) return call(name);
        int off = find_var(name);
        if (!off) fail(1, "unknown variable %s", name);
        r = alloc();
        emit("ld r%d @%d(fp)", r, off);
    }
    return r;
}

static const char* opcode(const char* op) {
    static const char* table[][2] = {
        {"+", "add"},  {"-", "sub"}, {"*", "mul"},  {"/", "div"}, {"%", "rem"},  {"<", "lt"},
        {"<=", "lte"}, {">", "gt"},  {">=", "gte"}, {"==", "eq"}, {"!=", "neq"},
    };
    for (size_t i = 0; i < sizeof table / sizeof table[0]; i++)
        if (strcmp(table[i][0], op) == 0) return table[i][1];
    return NULL;
}

static int binary(int level) {
    static const char* ops[3] = {"< <= > >= == !=", "+ -", "* / %"};
    int a = level == 2 ? factor() : binary(level + 1);
    for (;;) {
        char op[4];
        const char* p = strstr(ops[level], tok);
        if (!tok[0] || !p || (p[strlen(tok)] != ' ' && p[strlen(tok)] != 0) ||
            (p != ops[level] && p[-1] != ' '))
            return a;
        strcpy(op, tok);
        next();
        int b = level == 2 ? factor() : binary(level + 1);
        emit("%s r%d r%d r%d", opcode(op), a, a, b);
        release(b);
        if (level == 0) return a;
    }
}

static int expr(void) { return binary(0); }

/* ---- statements ---- */
static void statement(void);

static void block(void) {
    expect("{");
    while (!is("}")) {
        if (!tok[0]) fail(1, "missing '}'");
        statement();
    }
    next();
}

static void statement(void) {
    if (is("print") || is("return")) {
        int ret = is("return");
        next();
        int r = expr();
        if (ret) {
            emit("mv r1 r%d", r);
            emit("jump @=%d", return_label);
        } else {
            emit("emit r%d", r);
        }
        release(r);
        expect(";");
    } else if (is("while")) {
        int top = new_label(), end = new_label();
        next();
        place(top);
        int r = expr();
        emit("ifz r%d @=%d", r, end);
        release(r);
        block();
        emit("jump @=%d", top);
        place(end);
    } else if (is("if")) {
        int other = new_label(), end = new_label();
        next();
        int r = expr();
        emit("ifz r%d @=%d", r, other);
        release(r);
        block();
        emit("jump @=%d", end);
        place(other);
        if (is("else")) {
            next();
            if (is("if"))
                statement();
            else
                block();
        }
        place(end);
    } else {
        char name[64];
        strcpy(name, tok);
        next();
        expect("=");
        int r = expr();
        emit("st r%d @%d(fp)", r, add_local(name));
        release(r);
        expect(";");
    }
}

/* The frame: fp, then room for the locals, which are known only now. */
static void make_room(int at) {
    if (nlocals == 0) return;
    for (int i = 0; i < nlocals; i++)
        emit_at(at, "push r0");
    emit_at(at, "ld r0 #0");
}

static void function(void) {
    next();
    char name[64];
    strcpy(name, tok);
    next();
    expect("(");
    int nparams = 0;
    nvars = nlocals = 0;
    char params[MAXVARS][64];
    while (!is(")")) {
        strcpy(params[nparams++], tok);
        next();
        if (is(",")) next();
    }
    next();
    for (int i = 0; i < nparams; i++) {
        strcpy(vars[nvars].name, params[i]);
        vars[nvars++].offset = 8 + 4 * (nparams - 1 - i);
    }
    return_label = new_label();
    emit("function %s/i//i", name);
    emit("%s:", name);
    emit("push ra");
    emit("push fp");
    emit("mv fp sp");
    int body = ncode;
    block();
    make_room(body);
    emit("ld r1 #0");
    place(return_label);
    emit("mv sp fp");
    emit("pop fp");
    emit("pop ra");
    emit("jump @ra");
}

/* ---- addresses ---- */
static int is_code(const char* s) {
    return s[0] != '=' && s[strlen(s) - 1] != ':' && strncmp(s, "function", 8) != 0 &&
           strncmp(s, "init", 4) != 0;
}

static void write_program(FILE* out) {
    int addr = 0;
    int func_addr[MAXFUNCS];
    for (int i = 0; i < ncode; i++) {
        if (code[i][0] == '=')
            label_addr[atoi(code[i] + 1)] = addr;
        else if (code[i][strlen(code[i]) - 1] == ':') {
            for (int f = 0; f < nfuncs; f++)
                if (strncmp(code[i], funcs[f].name, strlen(code[i]) - 1) == 0 &&
                    strlen(funcs[f].name) == strlen(code[i]) - 1)
                    func_addr[f] = addr;
        } else if (is_code(code[i]))
            addr += 4;
    }
    for (int i = 0; i < ncode; i++) {
        char *s = code[i], *mark;
        if (!is_code(s) && strncmp(s, "function", 8) != 0 && strncmp(s, "init", 4) != 0) continue;
        if ((mark = strstr(s, "@=")) || (mark = strstr(s, "#="))) {
            fprintf(out, "%.*s%d\n", (int)(mark - s + 1), s, label_addr[atoi(mark + 2)]);
        } else if (strncmp(s, "jump @", 6) == 0 && strcmp(s, "jump @ra") != 0) {
            for (int f = 0; f < nfuncs; f++)
                if (strcmp(s + 6, funcs[f].name) == 0) fprintf(out, "jump @%d\n", func_addr[f]);
        } else {
            fprintf(out, "%s\n", s);
        }
    }
}

static char* read_file(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) {
        perror(path);
        exit(1);
    }
    size_t cap = 4096, n = 0;
    char* buf = malloc(cap);
    int c;
    while ((c = getc(f)) != EOF) {
        if (n + 1 == cap) buf = realloc(buf, cap *= 2);
        buf[n++] = (char)c;
    }
    buf[n] = 0;
    fclose(f);
    return buf;
}

int main(int argc, char** argv) {
    if (argc != 4 || strcmp(argv[2], "-o") != 0) {
        fprintf(stderr, "usage: mycc IN -o OUT\n");
        return 2;
    }
    src = read_file(argv[1]);
    find_functions();
    next();

    /* main's statements come first; the functions go after its return. */
    emit("function main/i//");
    emit("init @0");
    emit("mv fp sp");
    int body = ncode;
    int has_funcs = 0;
    while (tok[0]) {
        if (is("func")) {
            /* skip it for now: compiled after main */
            has_funcs = 1;
            int depth = 0;
            do {
                next();
                if (is("{")) depth++;
                if (is("}")) depth--;
            } while (!(is("}") && depth == 0));
            next();
        } else {
            statement();
        }
    }
    make_room(body);
    emit("return");
    if (has_funcs) {
        pos = 0;
        line = 1;
        for (next(); tok[0];) {
            if (is("func")) {
                function();
            } else {
                while (tok[0] && !is(";") && !is("{"))
                    next();
                if (is("{")) {
                    int depth = 0;
                    do {
                        if (is("{")) depth++;
                        if (is("}")) depth--;
                        next();
                    } while (depth > 0);
                    if (is("else")) continue;
                } else {
                    next();
                }
            }
        }
    }
    FILE* out = fopen(argv[3], "w");
    if (!out) {
        perror(argv[3]);
        return 1;
    }
    write_program(out);
    return fclose(out) == 0 ? 0 : 1;
}
