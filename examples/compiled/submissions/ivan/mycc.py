"""Ivan's mini compiler: mycc IN -o OUT.

lexer.py cuts the source into tokens; this file parses them and writes the
code. Every function here returns the lines it made, so that a statement's
code is simply the sum of its parts'. Expressions are computed in r1 and
up; calls save what is in use, take their arguments in r1 and up and answer
in r1.
"""
import sys

from lexer import tokens

OPS = [{"<": "lt", "<=": "lte", ">": "gt", ">=": "gte", "==": "eq", "!=": "neq"},
       {"+": "add", "-": "sub"}, {"*": "mul", "/": "div", "%": "rem"}]


class Compiler:
    def __init__(self, toks):
        self.toks, self.k, self.labels = list(toks), 0, 0

    def see(self, *words):
        return self.toks[self.k] in words

    def word(self, must=None):
        w = self.toks[self.k]
        if must and w != must:
            raise SystemExit("mycc: expected %s before %s" % (must, w))
        self.k += 1
        return w

    def label(self):
        self.labels += 1
        return "L%d" % self.labels

    def program(self):
        funcs, main = [], []
        while not self.see("<eof>"):
            if self.see("func"):
                funcs.append(self.function())
            else:
                main.append(self.skip())
        head = ["function main/_//", "init @0", "mv fp sp"] + self.room([])
        body = [line for s in main for line in s()]
        return head + body + ["return"] + [line for f in funcs for line in f]

    def skip(self):
        # main's statements are compiled at the end, once every function is
        # known: remember where each starts and step over it for now
        start, depth = self.k, 0
        while True:
            w = self.word()
            depth += (w == "{") - (w == "}")
            if depth == 0 and (w == ";" or (w == "}" and not self.see("else"))):
                break
        end = self.k

        def compile_later():
            self.k = start
            lines = self.statement()
            self.k = end
            return lines
        return compile_later

    def room(self, params):
        names = list(params)
        for k in range(len(self.toks) - 1):
            if self.toks[k + 1] == "=" and self.toks[k] not in names:
                names.append(self.toks[k])
        self.slots = {n: -4 * (i + 1) for i, n in enumerate(names)}
        return ["push r%d" % (i + 1) for i in range(len(params))] + \
            ["ld r1 #0"] + ["push r1"] * (len(names) - len(params))

    def function(self):
        self.word("func")
        name = self.word()
        self.word("(")
        params = []
        while not self.see(")"):
            params.append(self.word())
            if self.see(","):
                self.word()
        self.word(")")
        self.exit = self.label()
        lines = ["function %s/i//i" % name, name + ":", "push ra", "push fp", "mv fp sp"]
        lines += self.room(params) + self.block()
        return lines + ["ld r1 #0", self.exit + ":", "mv sp fp", "pop fp", "pop ra", "jump @ra"]

    def block(self):
        self.word("{")
        lines = []
        while not self.see("}"):
            lines += self.statement()
        self.word("}")
        return lines

    def statement(self):
        w = self.word()
        if w in ("print", "return"):
            lines = self.expr(1)
            self.word(";")
            return lines + (["emit r1"] if w == "print" else ["jump @" + self.exit])
        if w in ("if", "while"):
            a, b = self.label(), self.label()
            cond = self.expr(1) + ["ifz r1 @" + b]
            body = self.block()
            if w == "while":
                return [a + ":"] + cond + body + ["jump @" + a, b + ":"]
            other = []
            if self.see("else"):
                self.word()
                other = self.statement() if self.see("if") else self.block()
            return cond + body + ["jump @" + a, b + ":"] + other + [a + ":"]
        self.word("=")
        lines = self.expr(1)
        self.word(";")
        return lines + ["st r1 @%d(fp)" % self.slots[w]]

    def expr(self, r, level=0):
        if level == 3:
            return self.operand(r)
        lines = self.expr(r, level + 1)
        while self.see(*OPS[level]):
            op = OPS[level][self.word()]
            lines += self.expr(r + 1, level + 1) + ["%s r%d r%d r%d" % (op, r, r, r + 1)]
        return lines

    def operand(self, r):
        w = self.word()
        if w == "-":
            return self.operand(r) + ["chs r%d r%d" % (r, r)]
        if w == "(":
            lines = self.expr(r)
            self.word(")")
            return lines
        if w.isdigit():
            return ["ld r%d #%s" % (r, w)]
        if not self.see("("):
            return ["ld r%d @%d(fp)" % (r, self.slots[w])]
        self.word("(")
        saved = ["r%d" % i for i in range(1, r)]
        lines, n = ["push " + s for s in saved], 0
        while not self.see(")"):
            n += 1
            lines += self.expr(n)
            if self.see(","):
                self.word()
        self.word(")")
        back = self.label()
        lines += ["ld ra #" + back, "jump @" + w, back + ":"]
        lines += ["mv r%d r1" % r] if r > 1 else []
        return lines + ["pop " + s for s in reversed(saved)]


def link(lines):
    at, pc = {}, 0
    for line in lines:
        if line.endswith(":"):
            at[line[:-1]] = pc
        elif not line.startswith(("function", "init")):
            pc += 4
    out = []
    for line in lines:
        if line.endswith(":"):
            continue
        head, _, last = line.rpartition(" ")
        if last[:1] in "@#" and last[1:] in at:
            line = "%s %s%d" % (head, last[0], at[last[1:]])
        out.append(line)
    return "".join(line + "\n" for line in out)


def main():
    if len(sys.argv) != 4 or sys.argv[2] != "-o":
        raise SystemExit("usage: mycc IN -o OUT")
    with open(sys.argv[1]) as f:
        program = Compiler(tokens(f.read())).program()
    with open(sys.argv[3], "w") as f:
        f.write(link(program))


main()
