# tarvo's command line: usage, option values, architecture listing, metrics.

USAGE = """usage:  tarvo [options] {inputfile|-}
        tarvo [options] <inputfile
 - as a filename forces instructions read from stdin
options:
 -h, --help   This drivel
 -l   Lexical analysis only
 -Nr R  Number of general purpose registers
 -Nf F  Number of floating point registers
 -A ARCH  Choose architecture ARCH, default is 'A'
 --regs   Output register bank metrics
 --bits   Output instruction set metrics
 --mem    Output memory banks and cache metrics
 --cpu?   Print known CPU architectures and exit
 -test ADDR  Set PC initial address (decimal value); useful when unit testing one line instruction sequences
             eg: $ ./tarvo -test 16 -repl 5 <(echo "rand f1"; echo "emit f1")
 -s    SEED  Seed for rand instructions
 -repl REPL  Number of replications to run (if rand is used, default 100)
 -precision P  Sets precision for OUTPUT floating point values, default 5

"""

ARCHS = """ARC: A has 4B words, 4B floats, 4B instructions, Rx and Fx don't overlap, max 2 immediate floating point decimals
ARC: B has 4B words, 4B floats, 4B instructions, Rx and Fx overlap, max 2 immediate floating point decimals
ARC: the default architecture is 'A'

"""

REGS_B_12_9 = """REG: 12 general purpose registers (Rx) 32b each
REG: 9 floating point registers (Fx) 32b each
REG: Fx overlaps Rx, R9-R11 independent
"""

BITS_32_32 = """CPU: 4B words, 4B floats, 4B instructions
CPU: 85 instructions require 7 bits
CPU: 32 integer registers (plus specialized PC,SP,...) require 6 bits
CPU: 32 float registers require 5 bits
CPU: INTBINOP Rd,Rx,#Imm has 13 bits for immediate; immediate min -4096, max 4095
CPU: FLTBINOP Fd,Fx,#Imm has 15 bits for immediate; immediate min 0.00, max 327.67
CPU: LD Rd,#Imm immediate has 19 bits for immediate; min -262144, max 262143
CPU: LD Fd,#Imm immediate has 20 bits for immediate; min 0.00, max 10485.75
CPU: JUMP|CALL @Offset(Reg) offset min -262144, max 262143
CPU: JUMP|CALL @Addr max 33554431
CPU: emit @Offset(Reg) GReg GReg  offset min -64, max 63
CPU: emit @Addr GReg GReg addr max = 8191
CPU: ld|ifz|ifnz ireg @Offset(Reg) offset min -4096, max 4095
CPU: ld|ifz|ifnz ireg @Addr max = 524287
CPU: ld FReg @Offset(Reg) offset min -16384, max 16383
CPU: ld FReg @Addr max = 1048575
CPU: smallest signed integer range (offsets and immediate values) [-64,63]
CPU: smallest immediate float range [0.00,327.67]
CPU: smallest max absolute address value 8191
"""

MEM = "MEM: 8192B\nMEM: no L1 cache\nMEM: no L2 cache\n"


def bad(what, value):
    return "error reading %s from '%s'\n" % (what, value) + USAGE


CASES = [
    Case("help on stdout", "tarvo", ["--help", "-Nr", "0"], stdout=USAGE, stderr="", status=0),
    Case("help after an input name is not an option", "tarvo", ["nofile", "-h"],
         stdout="", stderr="nofile: error opening input file 'nofile' {LOC}\n\n", status=1),
    Case("architecture listing", "tarvo", ["-Nr", "8", "--cpu?", "-Nr", "x"],
         stdout=ARCHS, stderr="", status=0),
] + [
    Case("option error " + " ".join(args), "tarvo", args, stdout="", stderr=bad(what, value),
         status=1)
    for args, what, value in [
        (["-Nr", "0"], "Nr", "0"),
        (["-Nf", "-1"], "Nf", "-1"),
        (["-Nf", " +x"], "Nf", " +x"),
        (["-A", ""], "ARCH", ""),
        (["-s"], "SEED", ""),
        (["-test", "sixteen"], "Addr", "sixteen"),
        (["-repl", ""], "REPL", ""),
        (["-precision", "p2"], "P", "p2"),
        (["--regs", "-Nr", "4", "-Nr", "--mem"], "Nr", "--mem"),
        (["--max-steps", "ten"], "STEPS", "ten"),
        (["--max-steps", "5", "--max-steps"], "STEPS", ""),
        (["--max-output", "-"], "BYTES", "-"),
        (["--strict", "--max-output", "k9"], "BYTES", "k9"),
        (["--max-steps", "-1"], "STEPS", "-1"),
        (["--max-output", " -0"], "BYTES", " -0"),
        (["--trace", "-", "--trace-last", "x"], "LINES", "x"),
        (["--trace-last", "-3", "--trace", "-"], "LINES", "-3"),
    ]
] + [
    Case("help to a full disk", "tarvo", ["-h"], stdout_to="/dev/full",
         stderr="stdout: No space left on device\n", status=2),
    Case("architecture listing to a closed standard output", "tarvo", ["--cpu?"],
         stdout_to="closed", stderr="stdout: Bad file descriptor\n", status=2),
] + [
    Case("metrics in fixed order", "tarvo",
         ["--mem", "-A", " B", "-Nf", "9", "-Nr", "12", "--regs", "-repl", "0"],
         stdin="", stdout="", stderr=REGS_B_12_9 + MEM, status=0),
    Case("instruction metrics for 32 registers", "tarvo",
         ["-Nr", "32", "-Nf", "32abc", "--bits", "-repl", "0"],
         stdin="", stdout="", stderr=BITS_32_32, status=0),
    Case("unknown architecture before the input is opened", "tarvo", ["-A", "b", "missing"],
         stdout="", stderr=":invalid architecture 'b' {LOC}\n\n", status=1),
    Case("too many general purpose registers", "tarvo", ["-Nr", "253", "--regs", "missing"],
         stdout="",
         stderr=":-Nr 253 is too large: at most 252 general purpose registers fit the "
                "instruction encoding {LOC}\n\n",
         status=1),
    Case("too many float registers", "tarvo", ["-Nf", "99999999"],
         stdout="",
         stderr=":-Nf 99999999 is too large: at most 4096 floating point registers fit the "
                "instruction encoding {LOC}\n\n",
         status=1),
]
