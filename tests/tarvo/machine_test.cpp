// Register bank, memory cells and processor limits.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "arch.hpp"
#include "instr.hpp"
#include "machine.hpp"
#include "memory.hpp"
#include "msgexc.hpp"
#include "registerbank.hpp"

using tarvo::MsgExc;
using tarvo::machine::CPU;
using tarvo::memory::Memory;
using tarvo::registerbank::RegisterBank;

namespace {

// Hands over the message text alone; the printed form with input name and source position is
// checked separately in the MsgExc test.
std::string text_of(const MsgExc& e) { return e.str(); }

// Runs the callable and turns its outcome into a string, so one EXPECT_EQ can check a refusal with
// its exact wording or, with "(no error)", an accepted call. Only MsgExc is caught: an exception
// of another type leaves this function and fails the test.
template <typename F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const MsgExc& e) {
        return text_of(e);
    }
    return "(no error)";
}

TEST(RegisterBank, SeparateBanksDoNotAlias) {
    RegisterBank<int, float> bank(16, 16, false);
    // Both banks use index 3 with different values, so a shared cell would lose the 7 when the
    // float is written.
    bank.R(3, 7);
    bank.F(3, 2.5);
    EXPECT_EQ(bank.R(3), 7);
    EXPECT_EQ(bank.F(3), 2.5);
}

TEST(RegisterBank, OverlappedBanksShareCells) {
    RegisterBank<int, float> bank(16, 16, true);
    bank.R(2, 5);
    bank.F(2, 1.0);  // 0x3ff0000000000000: low half zero
    EXPECT_EQ(bank.R(2), 0);
    bank.R(2, -1);  // replaces the low four bytes only
    double d = bank.F(2);
    uint64_t bits;
    // memcpy reads the double's bit pattern without breaking the aliasing rules. The upper half
    // 3ff00000 is left from 1.0 and the lower half ffffffff comes from the -1.
    std::memcpy(&bits, &d, sizeof bits);
    EXPECT_EQ(bits, 0x3ff00000ffffffffull);
}

TEST(RegisterBank, WordsKeepThirtyTwoBits) {
    RegisterBank<int, float> bank(4, 4, false);
    // This is 2 to the 32nd: its low 32 bits are all zero, so the register reads 0.
    bank.R(0, 4294967296);
    EXPECT_EQ(bank.R(0), 0);
    bank.R(0, -1);
    EXPECT_EQ(bank.R(0), -1);
    // 2 to the 31st sets just the top bit of the word, which reads back as the sign, giving
    // -2147483648.
    bank.R(0, 2147483648);
    EXPECT_EQ(bank.R(0), -2147483648);
}

TEST(RegisterBank, Metrics) {
    // The third line depends on both counts. With 20 and 16 overlapped registers the first 16
    // share cells, so R16 to R19 are reported as independent; 16 and 20 give the mirror case.
    struct Case {
        size_t g, f;
        bool overlap;
        const char* third;
    } cases[] = {
        {16, 16, false, "REG: Rx and Fx banks do not overlap\n"},
        {16, 16, true, "REG: Fx overlaps Rx\n"},
        {20, 16, true, "REG: Fx overlaps Rx, R16-R19 independent\n"},
        {16, 20, true, "REG: Fx overlaps Rx, F16-F19 independent\n"},
    };
    for (const Case& c : cases) {
        RegisterBank<int, float> bank(c.g, c.f, c.overlap);
        std::ostringstream os;
        bank.show_reg_bits(os);
        std::ostringstream want;
        want << "REG: " << c.g << " general purpose registers (Rx) 32b each\n"
             << "REG: " << c.f << " floating point registers (Fx) 32b each\n"
             << c.third;
        EXPECT_EQ(os.str(), want.str());
    }
}

TEST(Memory, WordBytesAreLittleEndianAndSigned) {
    Memory<int, float, int> m(8192);
    // From the lowest address the bytes are 01, ff, 80 and 7f. Read as signed values, ff is -1 and
    // 80 is -128.
    m.word(8, 0x7f80ff01);
    EXPECT_EQ(m.byte(8), 1);
    EXPECT_EQ(m.byte(9), -1);
    EXPECT_EQ(m.byte(10), -128);
    EXPECT_EQ(m.byte(11), 127);
    // A byte write must leave the other three alone: replacing ff by 02 turns 0x7f80ff01 into
    // 0x7f800201.
    m.byte(9, 2);
    EXPECT_EQ(m.word(8), 0x7f800201);
}

TEST(Memory, FloatFillsOneCellAndWordReplacesLowHalf) {
    Memory<int, float, int> m(8192);
    m.word(16, 99);
    // A C++ double usually takes eight bytes while addresses advance by four, so the neighbour at
    // 16 is filled first to show that the float does not spill into it.
    m.float_(12, 2.5);
    EXPECT_EQ(m.float_(12), 2.5);
    EXPECT_EQ(m.word(16), 99);
    m.word(12, 0);  // 2.5 has a zero low half: unchanged
    EXPECT_EQ(m.float_(12), 2.5);
    // Setting the lowest bit of the low half changes the stored value slightly, so an exact
    // comparison with 2.5 has to fail.
    m.word(12, 1);
    EXPECT_NE(m.float_(12), 2.5);
}

TEST(Memory, TextSegmentRefusesData) {
    Memory<int, float, int> m(8192);
    m.word(20, 1);  // no instruction yet: nothing refused
    m.set_init_addr(16);
    // Three instructions of four bytes from 16 take 16 to 27, so the end, 28, is exclusive. The
    // accesses below try both edges: 15 and 28 are data, 16 and 24 are text.
    for (int i = 0; i < 3; ++i)
        m.code(nullptr);
    EXPECT_EQ(m.get_end_of_text_segment(), 28u);
    const std::string refused = "attempt to read or write data in the text (instruction) segment";
    EXPECT_EQ(error_of([&] { m.word(24); }), refused);
    EXPECT_EQ(error_of([&] { m.byte(16, 1); }), refused);
    EXPECT_EQ(error_of([&] { m.word(12, 1); }), "(no error)");
    EXPECT_EQ(error_of([&] { m.word(28); }), "(no error)");
    EXPECT_EQ(error_of([&] { m.byte(15); }), "(no error)");
}

TEST(Memory, OutOfRangeAndMisalignedAccessesAreRefused) {
    Memory<int, float, int> m(8192);
    EXPECT_EQ(error_of([&] { m.byte(8192); }), "byte address 8192 outside of memory [0,8191]");
    // The last whole word starts at 8192 - 4 = 8188. 8189 is misaligned as well, and the range
    // message is the one expected.
    EXPECT_EQ(error_of([&] { m.word(8189); }), "word address 8189 outside of memory [0,8188]");
    // -2 becomes the largest address but one. Adding 4 to it would wrap round to 2, so a bounds
    // check written as address + 4 <= size would let it through.
    EXPECT_EQ(error_of([&] { m.word(static_cast<size_t>(-2)); }),
              "word address 18446744073709551614 outside of memory [0,8188]");
    EXPECT_EQ(error_of([&] { m.float_(6, 1.0); }), "float address 6 is not a multiple of 4");
    EXPECT_EQ(error_of([&] { m.byte(8191); }), "(no error)");
    EXPECT_EQ(error_of([&] { m.word(8188); }), "(no error)");
}

TEST(Memory, InitialAddressIsCheckedAndSetOnce) {
    Memory<int, float, int> m(8192);
    // A refused address must not count as set, or the valid call with 8 further down would throw.
    EXPECT_EQ(error_of([&] { m.set_init_addr(6); }), "initial address 6 is not a multiple of 4");
    EXPECT_EQ(error_of([&] { m.set_init_addr(8192); }),
              "initial address 8192 outside of memory [0,8188]");
    m.set_init_addr(8);
    // Even repeating the same address is an error, so the message shows @8 twice.
    EXPECT_EQ(error_of([&] { m.set_init_addr(8); }),
              "initial address already set to @8, cannot set it again to @8");
}

TEST(Memory, CodeStopsAtTheEndOfMemory) {
    Memory<int, float, int> m(8192);
    // From 8184 there is room for two instructions, at 8184 and 8188; the third would start at
    // 8192, the end of memory.
    m.set_init_addr(8184);
    m.code(nullptr);
    m.code(nullptr);
    EXPECT_EQ(error_of([&] { m.code(nullptr); }),
              "no room for an instruction at @8192: the memory ends at @8192");
}

TEST(Memory, OnlyTextCellsHoldInstructions) {
    Memory<int, float, int> m(8192);
    auto* ret =
        new tarvo::instr::Op_return_(2, 0, tarvo::instr::Instr(), tarvo::instr::Instr::return_);
    EXPECT_EQ(m.getcode(0), nullptr);  // no initial address
    m.word(4, 12345);
    m.set_init_addr(8);
    m.code(ret);  // the memory owns it now
    EXPECT_EQ(m.getcode(8), ret);
    EXPECT_EQ(m.getcode(4), nullptr);   // data cell
    EXPECT_EQ(m.getcode(12), nullptr);  // never written
    EXPECT_EQ(m.getcode(9), nullptr);   // misaligned
    // An address far beyond the 8192 bytes also gives a null pointer rather than an exception.
    EXPECT_EQ(m.getcode(1u << 20), nullptr);
}

TEST(Memory, AssignmentRestoresCellsAndText) {
    Memory<int, float, int> loaded(8192), image(8192);
    loaded.word(100, 7);
    loaded.set_init_addr(0);
    loaded.code(nullptr);
    image = loaded;
    // Written after the copy was taken, so the 9 must not reach image; assigning back then
    // restores the 7 and the text end of 0 + 4.
    loaded.word(100, 9);
    loaded = image;
    EXPECT_EQ(loaded.word(100), 7);
    EXPECT_EQ(loaded.get_end_of_text_segment(), 4u);
    std::ostringstream os;
    loaded.show_mem_bits(os);
    EXPECT_EQ(os.str(), "MEM: 8192B\nMEM: no L1 cache\nMEM: no L2 cache\n");
}

TEST(Processor, HelperFunctions) {
    using namespace tarvo::machine;
    // The result is the number of bits that can tell n values apart: none for 1, 4 for 16, 5 for
    // 17, and 7 for 89, which lies between 64 and 128.
    EXPECT_EQ(bits_needed(1), 0u);
    EXPECT_EQ(bits_needed(16), 4u);
    EXPECT_EQ(bits_needed(17), 5u);
    EXPECT_EQ(bits_needed(89), 7u);
    EXPECT_EQ(signed_int_range(15), signed_int_range_t(-16384, 16383));
    EXPECT_EQ(signed_int_range(32), signed_int_range_t(INT32_MIN, INT32_MAX));
    // Full width is the edge case: shifting a 32-bit one by 32 places is undefined in C++.
    EXPECT_EQ(pos_int_max(32), UINT32_MAX);
    EXPECT_EQ(pos_int_max(17), 131071u);
}

TEST(Processor, LimitsFollowRegisterCounts) {
    // The rows follow from 25 bits shared with the register fields. For 16 registers of each kind,
    // bii is 25 - 2*5 = 15, bfi is 25 - 2*4 = 17, and emit keeps 25 - 3*5 = 10 bits, whose lowest
    // signed value is -512. The last row is the largest machine, with one bit left for the emit
    // offset.
    struct Case {
        unsigned g, f, iregbits, fregbits, bii, bfi;
        int64_t emit_lo;
    } cases[] = {
        {16, 16, 5, 4, 15, 17, -512},
        {8, 8, 4, 3, 17, 19, -4096},
        {64, 16, 7, 4, 11, 17, -8},
        {252, 4096, 8, 12, 9, 1, -1},
    };
    for (const Case& c : cases) {
        CPU<int, float, int> cpu(c.g, c.f, false, 2);
        EXPECT_EQ(cpu.iregbits, c.iregbits) << c.g;
        EXPECT_EQ(cpu.fregbits, c.fregbits) << c.f;
        EXPECT_EQ(cpu.bii_bits, c.bii);
        EXPECT_EQ(cpu.bfi_bits, c.bfi);
        EXPECT_EQ(cpu.emit_regoffset_reg_reg_range.first, c.emit_lo);
    }
    CPU<int, float, int> cpu(16, 16, false, 2);
    // As unsigned, -1 is 4294967295 and must be refused as too large. The limit is 2 to the 14th
    // minus 1, the top of a signed 15-bit range.
    EXPECT_FALSE(cpu.test_op_rd_rx_imm_range(static_cast<unsigned>(-1)));
    EXPECT_TRUE(cpu.test_op_rd_rx_imm_range(16383));
    EXPECT_FALSE(cpu.test_op_rd_rx_imm_range(16384));
    // Seventeen bits hold up to 131071, and two decimals scale that to 1310.71.
    EXPECT_DOUBLE_EQ(cpu.op_fd_fx_imm_range.second, 1310.71);
}

TEST(Processor, RefusesRegisterCountsThatLeaveNoBits) {
    EXPECT_EQ(error_of([] { CPU<int, float, int>(253, 16, false, 2); }),
              "-Nr 253 is too large: at most 252 general purpose registers fit the instruction "
              "encoding");
    EXPECT_EQ(error_of([] { CPU<int, float, int>(16, 4097, false, 2); }),
              "-Nf 4097 is too large: at most 4096 floating point registers fit the instruction "
              "encoding");
    // A huge count must end in the same message. A failed allocation would throw something other
    // than MsgExc, which error_of does not catch.
    EXPECT_EQ(error_of([] { CPU<int, float, int>(2000000000, 16, false, 2); }),
              "-Nr 2000000000 is too large: at most 252 general purpose registers fit the "
              "instruction encoding");
}

TEST(Processor, SpecialRegistersKeepSixtyFourBits) {
    CPU<int, float, int> cpu(16, 16, false, 2);
    tarvo::instr::IReg sp;
    sp.special = tarvo::instr::IReg::SP;
    sp.regnum = 0;
    // General purpose registers would read 0 here, as they keep 32 bits; SP keeps the whole value,
    // and cpu.SP() sees the same register.
    cpu.R(sp, 4294967296);
    EXPECT_EQ(cpu.R(sp), 4294967296);
    EXPECT_EQ(cpu.SP(), 4294967296);
}

TEST(ArchMap, MakesSeparateMachinesAndRejectsUnknownLetters) {
    tarvo::arch::ArchMap archs;
    auto a = archs.make('B', 16, 16, 8192);
    auto b = archs.make('B', 16, 16, 8192);
    EXPECT_NE(a.first, b.first);
    EXPECT_NE(a.second, b.second);
    a.first->F(1, 1.0);
    EXPECT_EQ(a.first->R(1), 0);  // B overlaps
    EXPECT_EQ(error_of([&] { archs.make('a', 16, 16, 8192); }), "invalid architecture 'a'");
    // The caller deletes both halves of each pair. The cast is unchecked, so it relies on 'B'
    // being built as CPU<int, float, int>.
    for (auto pair : {a, b}) {
        delete static_cast<CPU<int, float, int>*>(pair.first);
        delete pair.second;
    }
    std::ostringstream os;
    os << archs;
    EXPECT_EQ(os.str(),
              "ARC: A has 4B words, 4B floats, 4B instructions, Rx and Fx don't overlap, max 2 "
              "immediate floating point decimals\n"
              "ARC: B has 4B words, 4B floats, 4B instructions, Rx and Fx overlap, max 2 "
              "immediate floating point decimals\n"
              "ARC: the default architecture is 'A'\n");
}

TEST(MsgExc, PrintedForms) {
    // The input name is a global that the printed form reads; it is cleared at the end so that
    // later tests do not inherit it.
    tarvo::parser::_inputname = "prog";
    std::ostringstream a, b, c;
    // The arguments are source file, source line and program line. A program line of 0 is left
    // out, and an empty file name drops the program line along with the source position.
    a << (MsgExc("x.cpp", 3, 7) << "bad " << 42);
    b << (MsgExc("x.cpp", 3, 0) << "bad");
    c << (MsgExc("", 3, 7) << "bad");
    EXPECT_EQ(a.str(), "prog:7:bad 42 (x.cpp:3)\n");
    EXPECT_EQ(b.str(), "prog:bad (x.cpp:3)\n");
    EXPECT_EQ(c.str(), "prog:bad\n");
    // The copy has to carry the text already streamed into the temporary and still accept more.
    MsgExc copy(MsgExc("x.cpp", 1, "first") << " second");
    copy << " third";
    EXPECT_EQ(copy.str(), "first second third");
    tarvo::parser::_inputname.clear();
}

}  // namespace
