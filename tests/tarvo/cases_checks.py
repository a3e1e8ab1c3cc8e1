# tarvo reading programs: operands beyond the architecture's encoding limits
# are refused on their statement's line before anything runs; operations that
# cannot run are still read and built.


def prog(*lines):
    return "".join(line + "\n" for line in lines)


def around(statement):
    """The statement on line 3, built but jumped over."""
    return prog("init @0", "jump @2/i", statement, "return")


def accepted(name, statement, args=()):
    return Case(name, "tarvo", list(args) + ["-"], stdin=around(statement),
                stdout="", stderr="", status=0)


def refused(name, statement, message, args=()):
    return Case(name, "tarvo", list(args) + ["-"], stdin=around(statement),
                stdout="", stderr=f"stdin:3:{message} {{LOC}}\n\n", status=1)


CASES = [
    refused("a register written in capitals is named in lower case", "ld R16 #1",
            "invalid general purpose register r16"),
    refused("a float register likewise", "ld F16 #1.5", "invalid floating point register f16"),
    accepted("integer immediate at the top of its range", "add r1 r2 #16383"),
    refused("integer immediate one past its range", "add r1 r2 #16384",
            "immediate integer value outside of valid range 16384"),
    refused("an immediate with a unit is checked in bytes", "lt r1 r2 #4096/w",
            "immediate integer value outside of valid range 16384"),
    accepted("fewer registers leave more bits for the immediate", "sub r1 r2 #65535",
             args=["-Nr", "8", "-Nf", "8"]),
    refused("fewer registers: one past the wider range", "sub r1 r2 #65536",
            "immediate integer value outside of valid range 65536", args=["-Nr", "8", "-Nf", "8"]),
    accepted("bitwise immediate up to the largest word", "and r1 r2 #4294967295"),
    refused("bitwise immediate past the largest word", "xor r1 r2 #x100000000",
            "immediate integer value outside of [0,~0] word range 4294967296"),
    accepted("float immediate at the top of its range", "add f1 f2 #1310.71"),
    refused("negative float immediate", "mul f1 f2 #-1.5",
            "immediate float value outside of valid range -1.5"),
    refused("large float immediate in six significant digits", "gt r1 f2 #1e30",
            "immediate float value outside of valid range 1e+30"),
    accepted("emit address at its maximum", "emit @32767 r1 r2"),
    refused("emit address past its maximum", "emit @32768 r1 r2",
            "@addr=32768 outside of valid range [0,32767]"),
    refused("emit offset past its range", "emit @512(r3) r1 r2",
            "offset value in @Offset(Reg)=512 outside of valid range [-512,511]"),
    refused("jump address past its maximum", "jump @33554432",
            "@addr=33554432 outside of valid range [0,33554431]"),
    refused("integer load offset below its range", "ld r1 @-16385(sp)",
            "offset value in @Offset(Reg)=-16385 outside of valid range [-16384,16383]"),
    accepted("the same offset suits a float load", "ld f1 @-16385(sp)"),
    refused("ifz target checked like an integer load", "ifz r1 @1048576",
            "@addr=1048576 outside of valid range [0,1048575]"),
    accepted("register addresses are never refused", "jump @r1"),
    accepted("an immediate load has no range", "ld r1 #4294967296"),
    refused("a digit string beyond 64 bits", "ld r1 #99999999999999999999",
            "integer literal out of range"),
    refused("a count of words beyond 64 bits of bytes", "ld r1 #2305843009213693952/w",
            "integer literal out of range"),
    refused("a float literal beyond the largest double", "ld f1 #1e309", "float literal out of range"),
    Case("a data word beyond 64 bits is refused on its own line", "tarvo", ["-"],
         stdin=prog("init @0", "return", "data @100 #99999999999999999999"),
         stdout="", stderr="stdin:3:integer literal out of range {LOC}\n\n", status=1),
    Case("operations without behaviour are read and built", "tarvo", ["-"],
         stdin=prog("init @0", "jump @11/i", "call @0", "int r1 f1", "float f1 r1", "abs f1 f2",
                    "sign r1 r2", "compl_ r1 r2", "not r1 r2", "inv f1 f2", "rem f1 f2 #1.5",
                    "nand_ r1 r2 #1", "ld r1 #5", "emit r1", "return"),
         stdout="OUTPUT 5\n", stderr="", status=0),
]
