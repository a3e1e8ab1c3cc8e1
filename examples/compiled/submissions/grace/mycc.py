#!/usr/bin/env python3
"""Grace's compiler for mini.  mycc IN -o OUT

Parsing by precedence climbing into tuples, then code: an expression is
computed into a register chosen by its caller (gen(e, 3) leaves it in r3,
and may use r4 and up); arguments go in r1, r2, ... and the result comes
back in r1.
"""
import re
import sys

PREC = {"==": 1, "!=": 1, "<": 1, "<=": 1, ">": 1, ">=": 1,
        "+": 2, "-": 2, "*": 3, "/": 3, "%": 3}
OPNAME = {"+": "add", "-": "sub", "*": "mul", "/": "div", "%": "rem",
          "<": "lt", "<=": "lte", ">": "gt", ">=": "gte", "==": "eq", "!=": "neq"}


def tokenize(text):
    text = re.sub(r"#[^\n]*", "", text)
    return re.findall(r"[0-9]+|[A-Za-z_][A-Za-z_0-9]*|[<>=!]=|[-+*/%<>=(){};,]", text) + [None]


class Parser:
    def __init__(self, tokens):
        self.t = tokens
        self.p = 0

    def peek(self):
        return self.t[self.p]

    def get(self, expected=None):
        tok = self.t[self.p]
        if expected is not None and tok != expected:
            raise ValueError("expected %s near token %d (%s)" % (expected, self.p, tok))
        self.p += 1
        return tok

    def block(self):
        self.get("{")
        body = []
        while self.peek() != "}":
            body.append(self.stmt())
        self.get("}")
        return body

    def stmt(self):
        tok = self.get()
        if tok == "func":
            name = self.get()
            self.get("(")
            params = []
            while self.peek() != ")":
                params.append(self.get())
                if self.peek() == ",":
                    self.get()
            self.get(")")
            return ("func", name, params, self.block())
        if tok == "while":
            return ("while", self.expr(0), self.block())
        if tok == "if":
            cond, then, els = self.expr(0), self.block(), []
            if self.peek() == "else":
                self.get()
                els = [self.stmt()] if self.peek() == "if" else self.block()
            return ("if", cond, then, els)
        if tok in ("print", "return"):
            e = self.expr(0)
            self.get(";")
            return (tok, e)
        self.get("=")
        e = self.expr(0)
        self.get(";")
        return ("assign", tok, e)

    def expr(self, min_prec):
        left = self.unary()
        while self.peek() in PREC and PREC[self.peek()] > min_prec:
            op = self.get()
            left = (op, left, self.expr(PREC[op]))
        return left

    def unary(self):
        tok = self.get()
        if tok == "-":
            return ("neg", self.unary())
        if tok == "(":
            e = self.expr(0)
            self.get(")")
            return e
        if tok.isdigit():
            return ("num", int(tok))
        if self.peek() == "(":
            self.get()
            args = []
            while self.peek() != ")":
                args.append(self.expr(0))
                if self.peek() == ",":
                    self.get()
            self.get(")")
            return ("call", tok, args)
        return ("var", tok)


class CodeGen:
    def __init__(self):
        self.code = []
        self.labels = {}
        self.nlabels = 0

    def newlabel(self):
        self.nlabels += 1
        return "L%d" % self.nlabels

    def place(self, label):
        self.labels[label] = 4 * len(self.code)

    def variables(self, body, found):
        for s in body:
            if s[0] == "assign" and s[1] not in found:
                found.append(s[1])
            elif s[0] == "while":
                self.variables(s[2], found)
            elif s[0] == "if":
                self.variables(s[2], found)
                self.variables(s[3], found)
        return found

    def function(self, name, params, body):
        self.vars = {}
        self.code.append("mv fp sp")
        for i, p in enumerate(params):
            self.code.append("push r%d" % (i + 1))
            self.vars[p] = -4 * (i + 1)
        local = [v for v in self.variables(body, []) if v not in self.vars]
        if local:
            self.code.append("ld r1 #0")
        for v in local:
            self.code.append("push r1")
            self.vars[v] = -4 * len(self.vars) - 4
        for s in body:
            self.stmt(s)

    def stmt(self, s):
        kind = s[0]
        if kind == "assign":
            self.gen(s[2], 1)
            self.code.append("st r1 @%d(fp)" % self.vars[s[1]])
        elif kind == "print":
            self.gen(s[1], 1)
            self.code.append("emit r1")
        elif kind == "return":
            self.gen(s[1], 1)
            self.code.append("jump @{%s}" % self.exit)
        elif kind == "while":
            top, out = self.newlabel(), self.newlabel()
            self.place(top)
            self.gen(s[1], 1)
            self.code.append("ifz r1 @{%s}" % out)
            for t in s[2]:
                self.stmt(t)
            self.code.append("jump @{%s}" % top)
            self.place(out)
        elif kind == "if":
            els, out = self.newlabel(), self.newlabel()
            self.gen(s[1], 1)
            self.code.append("ifz r1 @{%s}" % els)
            for t in s[2]:
                self.stmt(t)
            self.code.append("jump @{%s}" % out)
            self.place(els)
            for t in s[3]:
                self.stmt(t)
            self.place(out)

    def gen(self, e, r):
        kind = e[0]
        if kind == "num":
            self.code.append("ld r%d #%d" % (r, e[1]))
        elif kind == "var":
            self.code.append("ld r%d @%d(fp)" % (r, self.vars[e[1]]))
        elif kind == "neg":
            self.gen(e[1], r)
            self.code.append("chs r%d r%d" % (r, r))
        elif kind == "call":
            for i, arg in enumerate(e[2]):
                self.gen(arg, i + 1)
            back = self.newlabel()
            self.code.append("ld ra #{%s}" % back)
            self.code.append("jump @{%s}" % e[1])
            self.place(back)
            if r != 1:
                self.code.append("mv r%d r1" % r)
        else:
            self.gen(e[1], r)
            if e[2][0] == "num" and e[2][1] < 16384:
                self.code.append("%s r%d r%d #%d" % (OPNAME[kind], r, r, e[2][1]))
            else:
                if r == 15:
                    raise ValueError("expression too long")
                self.gen(e[2], r + 1)
                self.code.append("%s r%d r%d r%d" % (OPNAME[kind], r, r, r + 1))

    def program(self, stmts):
        funcs = [s for s in stmts if s[0] == "func"]
        main = [s for s in stmts if s[0] != "func"]
        self.code.append("init @0")
        self.function("main", [], main)
        self.code.append("return")
        heads = {}
        for _, name, params, body in funcs:
            heads[len(self.code)] = "function %s/%s//i" % (name, "i" * len(params) or "v")
            self.place(name)
            self.exit = self.newlabel()
            self.code += ["push ra", "push fp"]
            self.function(name, params, body)
            self.code.append("ld r1 #0")
            self.place(self.exit)
            self.code += ["mv sp fp", "pop fp", "pop ra", "jump @ra"]
        # init takes no place, so every address above is one instruction too far
        lines = ["function main/v//"]
        for i, c in enumerate(self.code):
            if i in heads:
                lines.append(heads[i])
            lines.append(re.sub(r"\{(\w+)\}", lambda m: str(self.labels[m.group(1)] - 4), c))
        return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 4 or sys.argv[2] != "-o":
        print("usage: mycc IN -o OUT", file=sys.stderr)
        return 2
    with open(sys.argv[1]) as f:
        stmts = []
        p = Parser(tokenize(f.read()))
        while p.peek() is not None:
            stmts.append(p.stmt())
    code = CodeGen().program(stmts)
    with open(sys.argv[3], "w") as f:
        f.write(code)
    return 0


sys.exit(main())
