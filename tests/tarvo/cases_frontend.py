# tarvo's front end seen from outside: the token listing (-l), program input,
# syntax error reports, and what a program's lines leave in memory.


def prog(*lines):
    return "".join(line + "\n" for line in lines)


def listing(name, text, stdout, args=None, stderr="", status=0, files=None):
    """-l over `text`, given as the file p unless other arguments are given."""
    if args is None:
        args, files = ["-l", "p"], {"p": text}
    return Case(name, "tarvo", args, stdin=text, stdout=stdout, stderr=stderr,
                status=status, files=files)


def runs(name, text, stdout, stderr="", status=0, args=()):
    return Case(name, "tarvo", list(args) + ["-"], stdin=text, stdout=stdout, stderr=stderr,
                status=status)


def syntax_error(name, text, report):
    return Case(name, "tarvo", ["-"], stdin=text, stdout="", stderr=report, status=1)


FX = "are you trying to store an immediate integer into an Fx register?"
RX = "are you trying to store an immediate float into an Rx register?"
NEG = "are you using a negative integer value as an address?"

CASES = [
    # Listing: one line per token, the newline token spanning two lines.
    listing("list a line", "emit r1\n",
            "p:1:emit:emit:\np:1:greg:r1:\np:2:eol:\n:\n"),
    listing("list from standard input without an argument", "emit $r1\n",
            "stdin:1:emit:emit:\n$stdin:1:greg:r1:\nstdin:2:eol:\n:\n", args=["-l"]),
    listing("list keeps the line of the scanner, not of the token", "ld r1 #5/w\n\n",
            "p:1:ld:ld:\np:1:greg:r1:\np:1:otrp:#:\np:1:posdec:5:\np:1:sz:w:\n"
            "p:2:eol:\n:\np:3:eol:\n:\n"),
    listing("list label names and string data", "label @0 add\ndata @4 :x41:\n",
            "p:1:label:label:\np:1:at:@:\np:1:posdec:0:\np:1:labelname:add:\np:2:eol:\n:\n"
            "p:2:data_:data:\np:2:at:@:\np:2:posdec:4:\np:2:alphaenc::x41::\np:3:eol:\n:\n"),
    listing("list copies what no rule takes, where it stands", "mv r1 = r2\r\n",
            "p:1:mv:mv:\np:1:greg:r1:\n=p:1:greg:r2:\n\rp:2:eol:\n:\n"),
    listing("list copies NUL and bytes above 0x7f", "emit \0\xe9r1\n",
            "p:1:emit:emit:\n\0\xe9p:1:greg:r1:\np:2:eol:\n:\n"),
    listing("list of an empty file", "", ""),
    listing("list names a file called -", "pop r2\n", "-:1:pop:pop:\n-:1:greg:r2:\n-:2:eol:\n:\n",
            args=["-l", "-"], files={"-": "pop r2\n"}),
    listing("list with - and no such file", "pop r2\n", "",
            args=["-l", "-"], files={}, stderr="-: error opening input file '-' {LOC}\n\n",
            status=1),
    listing("list builds no machine", "return\n", "p:1:return_:return:\np:2:eol:\n:\n",
            args=["-A", "Z", "--regs", "--mem", "-l", "p"], files={"p": "return\n"}),
    listing("list of a missing file", "", "", args=["-l", "nothere"], files={},
            stderr="nothere: error opening input file 'nothere' {LOC}\n\n", status=1),
    listing("list of a directory", "", "", args=["-l", "d"], files={"d": None},
            stderr="d: error reading input: Is a directory\n", status=2),
    Case("read a directory", "tarvo", ["d"], files={"d": None}, stdout="",
         stderr="d: error reading input: Is a directory\n", status=2),
    Case("read a missing file", "tarvo", ["nothere"], stdout="",
         stderr="nothere: error opening input file 'nothere' {LOC}\n\n", status=1),

    # Syntax errors: the line the scanner is on, the lookahead, a hint.
    syntax_error("float immediate into an integer register", prog("init @0", "", "ld r1 #1.5"),
                 "syntax error on line 3 token type floatval\n" + RX + "\n"),
    syntax_error("integer immediate into a float register", prog("ld f1 #5"),
                 "syntax error on line 1 token type posdec\n" + FX + "\n"),
    syntax_error("negative immediate of an arithmetic instruction", prog("add r1 r2 #-1"),
                 "syntax error on line 1 token type negdec\n" + NEG + FX + "\n"),
    syntax_error("negative data address", prog("data @-4 #5"),
                 "syntax error on line 1 token type negdec\n" + NEG + FX + "\n"),
    syntax_error("a mnemonic alone fails at its newline", prog("emit"),
                 "syntax error on line 2 token type eol\n\n"),
    syntax_error("a negative absolute address", prog("jump @-4"),
                 "syntax error on line 2 token type eol\n\n"),
    syntax_error("a special register where only r registers go", prog("rand pc"),
                 "syntax error on line 1 token type pc\n\n"),
    syntax_error("the destination of a comparison is an integer register",
                 prog("lt f1 f2 f3"), "syntax error on line 1 token type freg\n\n"),
    # The data of a line is written only once the line is whole: writing it
    # here would hit the instructions, but the syntax error comes first.
    syntax_error("a data line with a syntax error writes nothing",
                 prog("init @0", "return", "data @0 :Hi: r1"),
                 "syntax error on line 3 token type greg\n\n"),

    # Programs that end quietly.
    runs("empty program", "", "", args=["-repl", "0"]),
    runs("blank lines only", "\n\n\t ,;\n", "", args=["-repl", "0"]),
    runs("a data line alone, without its newline", "data @0 #1", "", args=["-repl", "0"]),
    runs("the last line without its newline is not an instruction",
         "init @0\nld r1 #7\nemit r1\nreturn", "OUTPUT 7\n",
         stderr="::run mem->getcode(pc) returned nullptr with pc @ 8; "
                "did you forget a 'return' statement?\n", status=1),
    runs("a data line cut off by the end of input stores nothing",
         prog("init @0", "ld r1 @100", "emit r1", "return") + "data @100 #5", "OUTPUT 0\n"),

    # What lines leave in memory.
    runs("data word, read back",
         prog("data @100 #5", "data @26/w #-3/w", "init @0", "ld r1 @100", "ld r2 @104",
              "emit r1", "emit r2", "return"), "OUTPUT 5 -12\n"),
    runs("string data is stored byte by byte",
         prog("data @100 :ABx43D:", "init @0", "ld r1 @100", "emit r1", "return"),
         "OUTPUT 1145258561\n"),
    runs("float data", prog("data @100 #2.5", "init @0", "ld f1 @100", "emit f1", "return"),
         "OUTPUT 2.50000\n"),
    runs("values in every base and unit",
         prog("init @0", "ld r1 #x1F", "ld r2 #o17", "ld r3 #+7", "ld r4 #W", "ld r5 #2slashw",
              "ld r6 #3/i", "emit r1", "emit r2", "emit r3", "emit r4", "emit r5", "emit r6",
              "return"), "OUTPUT 31 15 7 4 8 12\n"),
    runs("letters in either case, alternative spellings",
         prog("INIT @0", "LOAD R1 #XfF", "Move r2 R1", "+ r3 r2 r1", "EMIT r3", "Return"),
         "OUTPUT 510\n"),
    runs("labels and function signatures change nothing",
         prog("label @0 main", "function main/i//", "init @0", "ld r1 #1", "emit r1", "return"),
         "OUTPUT 1\n"),
    runs("characters no rule takes are copied to standard output",
         prog("init @0", "ld r1 #1 =", "emit r1", "return"), "=OUTPUT 1\n"),
    runs("an error of a data line carries its line",
         prog("init @0", "return", "", "data @100 #99999999999999999999999"), "",
         stderr="stdin:4:integer literal out of range {LOC}\n\n", status=1),
    Case("messages name the input file as typed", "tarvo", ["./prog"],
         files={"prog": prog("init @0", "", "ld r99 #1")}, stdout="",
         stderr="./prog:3:invalid general purpose register r99 {LOC}\n\n", status=1),
]
