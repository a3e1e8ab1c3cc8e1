"""Frank's mini compiler: mini on standard input, tarvo code on standard output.

The parser builds a tree of Node objects; the code generator is an
accumulator machine: every expression leaves its value in r1, and a left
operand waits on the stack while the right one is computed, unless the
right one is a number or a variable, which go straight into r2.
Calls push their arguments; the callee copies them into its frame and the
caller takes them off again.
"""
import re
import sys
from dataclasses import dataclass, field


@dataclass
class Node:
    kind: str
    value: object = None
    kids: list = field(default_factory=list)


def lex(src):
    out = []
    for lineno, line in enumerate(src.splitlines(), 1):
        line = line.split("#")[0]
        for tok in re.findall(r"\d+|\w+|<=|>=|==|!=|[^\s\w]", line):
            out.append(tok)
    out.append("$")
    return out


class Parse:
    def __init__(self, toks):
        self.toks, self.at = toks, 0

    def look(self):
        return self.toks[self.at]

    def eat(self, want=None):
        tok = self.toks[self.at]
        if want and tok != want:
            raise SyntaxError("expected %r, found %r" % (want, tok))
        self.at += 1
        return tok

    def program(self):
        funcs, body = [], []
        while self.look() != "$":
            (funcs if self.look() == "func" else body).append(self.stmt())
        return funcs, body

    def block(self):
        self.eat("{")
        stmts = []
        while self.look() != "}":
            stmts.append(self.stmt())
        self.eat("}")
        return stmts

    def stmt(self):
        tok = self.eat()
        if tok == "func":
            name = self.eat()
            self.eat("(")
            params = []
            while self.look() != ")":
                params.append(self.eat())
                if self.look() == ",":
                    self.eat()
            self.eat(")")
            return Node("func", (name, params), self.block())
        if tok in ("if", "while"):
            cond = self.expr()
            then = self.block()
            other = []
            if tok == "if" and self.look() == "else":
                self.eat()
                other = [self.stmt()] if self.look() == "if" else self.block()
            return Node(tok, None, [cond, then, other])
        if tok in ("print", "return"):
            e = self.expr()
            self.eat(";")
            return Node(tok, None, [e])
        self.eat("=")
        e = self.expr()
        self.eat(";")
        return Node("set", tok, [e])

    LEVELS = [("<", "<=", ">", ">=", "==", "!="), ("+", "-"), ("*", "/", "%")]

    def expr(self, level=0):
        if level == len(self.LEVELS):
            return self.atom()
        left = self.expr(level + 1)
        while self.look() in self.LEVELS[level]:
            op = self.eat()
            left = Node("op", op, [left, self.expr(level + 1)])
        return left

    def atom(self):
        tok = self.eat()
        if tok == "-":
            return Node("op", "-", [Node("num", 0), self.atom()])
        if tok == "(":
            e = self.expr()
            self.eat(")")
            return e
        if tok.isdigit():
            return Node("num", int(tok))
        if self.look() == "(":
            self.eat()
            args = []
            while self.look() != ")":
                args.append(self.expr())
                if self.look() == ",":
                    self.eat()
            self.eat(")")
            return Node("call", tok, args)
        return Node("var", tok)


OPS = {"+": "add", "-": "sub", "*": "mul", "/": "div", "%": "rem", "<": "lt",
       "<=": "lte", ">": "gt", ">=": "gte", "==": "eq", "!=": "neq"}


class Gen:
    def __init__(self):
        self.out = []
        self.n = 0

    def new(self):
        self.n += 1
        return "L%d" % self.n

    def variables(self, stmts, names):
        for s in stmts:
            if s.kind == "set" and s.value not in names:
                names.append(s.value)
            if s.kind in ("if", "while"):
                self.variables(s.kids[1], names)
                self.variables(s.kids[2], names)
        return names

    def frame(self, params, body):
        names = self.variables(body, list(params))
        self.where = {v: -4 * (i + 1) for i, v in enumerate(names)}
        self.out.append("mv fp sp")
        # the arguments sit above the saved fp and ra, the last one lowest
        for i in range(len(params)):
            self.out.append("ld r1 @%d(fp)" % (8 + 4 * (len(params) - 1 - i)))
            self.out.append("push r1")
        if len(names) > len(params):
            self.out.append("ld r1 #0")
        self.out += ["push r1"] * (len(names) - len(params))
        for s in body:
            self.stmt(s)

    def program(self, funcs, body):
        self.out += ["function main/i//", "init @0"]
        self.frame([], body)
        self.out.append("return")
        for f in funcs:
            name, params = f.value
            self.ret = self.new()
            self.out += ["function %s/i//i" % name, name + ":", "push ra", "push fp"]
            self.frame(params, f.kids)
            self.out += ["ld r1 #0", self.ret + ":", "mv sp fp", "pop fp", "pop ra", "jump @ra"]

    def stmt(self, s):
        if s.kind == "set":
            self.expr(s.kids[0])
            self.out.append("st r1 @%d(fp)" % self.where[s.value])
        elif s.kind == "print":
            self.expr(s.kids[0])
            self.out.append("emit r1")
        elif s.kind == "return":
            self.expr(s.kids[0])
            self.out.append("jump @" + self.ret)
        elif s.kind == "if":
            no, done = self.new(), self.new()
            self.expr(s.kids[0])
            self.out.append("ifz r1 @" + no)
            for t in s.kids[1]:
                self.stmt(t)
            self.out += ["jump @" + done, no + ":"]
            for t in s.kids[2]:
                self.stmt(t)
            self.out.append(done + ":")
        elif s.kind == "while":
            top, done = self.new(), self.new()
            self.out.append(top + ":")
            self.expr(s.kids[0])
            self.out.append("ifz r1 @" + done)
            for t in s.kids[1]:
                self.stmt(t)
            self.out += ["jump @" + top, done + ":"]

    def simple(self, e, reg):
        if e.kind == "num":
            self.out.append("ld %s #%d" % (reg, e.value))
        else:
            self.out.append("ld %s @%d(fp)" % (reg, self.where[e.value]))

    def expr(self, e):
        if e.kind in ("num", "var"):
            self.simple(e, "r1")
        elif e.kind == "op":
            left, right = e.kids
            self.expr(left)
            if right.kind in ("num", "var"):
                self.simple(right, "r2")
            else:
                self.out.append("push r1")
                self.expr(right)
                self.out += ["mv r2 r1", "pop r1"]
            self.out.append("%s r1 r1 r2" % OPS[e.value])
        elif e.kind == "call":
            for a in e.kids:
                self.expr(a)
                self.out.append("push r1")
            back = self.new()
            self.out += ["ld ra #" + back, "jump @" + e.value, back + ":"]
            if e.kids:
                self.out += ["mv r2 sp", "add r2 r2 #%d" % (4 * len(e.kids)), "mv sp r2"]

    def text(self):
        addr, at = 0, {}
        for line in self.out:
            if line.endswith(":"):
                at[line[:-1]] = addr
            elif not line.startswith(("function", "init")):
                addr += 4
        lines = []
        for line in self.out:
            if line.endswith(":"):
                continue
            word = line.split()[-1]
            if word[0] in "@#" and word[1:] in at and line.split()[0] in ("jump", "ifz", "ld"):
                line = line[: -len(word) + 1] + str(at[word[1:]])
            lines.append(line)
        return "".join(l + "\n" for l in lines)


def main():
    try:
        funcs, body = Parse(lex(sys.stdin.read())).program()
    except SyntaxError as e:
        print("compile.py:", e, file=sys.stderr)
        sys.exit(1)
    g = Gen()
    g.program(funcs, body)
    sys.stdout.write(g.text())


main()
