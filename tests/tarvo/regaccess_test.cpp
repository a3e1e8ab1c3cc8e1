// The processor's register access: its own bank's cells directly, any other
// bank through the bank interface, and operand registers either way; a
// program runs on either.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <vector>

#include "instr.hpp"
#include "machine.hpp"
#include "memory.hpp"
#include "operands.hpp"
#include "registerbank.hpp"

using tarvo::instr::FReg;
using tarvo::instr::IReg;
using tarvo::machine::CPU;

namespace {

// A bank that keeps its registers in maps and counts the accesses.
class MapBank final : public tarvo::registerbank::BaseRegisterBank {
public:
    std::map<size_t, ssize_t> r;
    std::map<size_t, double> f;
    mutable int calls = 0;

    ssize_t R(size_t slot) const override { return ++calls, r.at(slot); }
    double F(size_t slot) const override { return ++calls, f.at(slot); }
    void R(size_t slot, ssize_t value) override { ++calls, r[slot] = value; }
    void F(size_t slot, double value) override { ++calls, f[slot] = value; }
    std::ostream& show_reg_bits(std::ostream& os) const override { return os; }
};

TEST(RegisterAccess, OwnBankIsSharedWithTheBankObject) {
    CPU<int, float, int> cpu(16, 16, true, 2);
    cpu.R(gp(3), 4294967297);  // keeps 32 bits
    EXPECT_EQ(cpu.regbank.R(3), 1);
    cpu.regbank.F(2, 1.0);
    EXPECT_EQ(cpu.F(fr(2)), 1.0);
    EXPECT_EQ(cpu.R(2), 0);  // overlapping: the low half of 1.0
    cpu.R(gp(5), -9);
    EXPECT_EQ(cpu.regbank.gregs[5].data.words[0], -9);
}

TEST(RegisterAccess, AnotherBankIsReachedThroughItsInterface) {
    CPU<int, float, int> cpu(16, 16, false, 2);
    cpu.R(gp(1), 0);
    MapBank bank;
    cpu.set_regbank(bank);

    cpu.R(gp(1), 7);
    cpu.F(fr(2), 2.5);
    cpu.R(size_t{4}, -3);
    EXPECT_EQ(cpu.R(gp(1)), 7);
    EXPECT_EQ(cpu.F(size_t{2}), 2.5);
    EXPECT_EQ(cpu.R(size_t{4}), -3);
    EXPECT_EQ(bank.calls, 6);
    EXPECT_EQ(cpu.regbank.R(1), 0);  // the own bank untouched by the writes

    cpu.set_regbank(cpu.regbank);
    cpu.R(gp(1), 11);
    EXPECT_EQ(cpu.regbank.R(1), 11);
    EXPECT_EQ(bank.calls, 6);
}

TEST(RegisterAccess, SpecialRegistersHoldSixtyFourBits) {
    CPU<int, float, int> cpu(16, 16, false, 2);
    IReg sp;
    sp.special = IReg::SP;
    sp.regnum = 0;
    cpu.R(sp, 4294967296);
    EXPECT_EQ(cpu.R(sp), 4294967296);
    EXPECT_EQ(cpu.SP(), 4294967296);
}

}  // namespace

namespace {

// A bank of another kind runs a whole program: every instruction goes
// through exec and the bank's interface, with the results of the loop's own
// handlers.
TEST(RegisterAccess, AProgramRunsOnABankOfAnotherKind) {
    using tarvo::instr::Instr;
    using tarvo::instr::Value;
    CPU<int, float, int> cpu(16, 16, false, 2);
    tarvo::memory::Memory<int, float, int> mem(8192);
    tarvo::cpu = &cpu;
    tarvo::mem = &mem;
    mem.set_init_addr(0);
    // Builds the statement on `line` with the given registers and stores it.
    const auto load = [&](Instr::opcode_e op, int line, std::vector<uint32_t> regs,
                          auto&& complete) {
        Instr cur;
        for (size_t k = 0; k < regs.size(); ++k)
            cur.REG[k].g = gp(regs[k]);
        complete(cur);
        mem.code(
            tarvo::instr::make_operation(op, line + 1, static_cast<int>(regs.size()), cur, false));
    };
    load(Instr::load, 2, {1}, [](Instr& i) { i.VAL = Value(5); });  // ld r1 #5
    load(Instr::bi_add, 3, {2, 1, 1}, [](Instr&) {});               // add r2 r1 r1
    load(Instr::store, 4, {2}, [](Instr& i) { i.VAL = Value(4000), i.setAddrValue(); });
    load(Instr::return_, 5, {}, [](Instr&) {});

    MapBank bank;
    for (size_t n = 0; n < 16; ++n)
        bank.r[n] = 0;
    cpu.set_regbank(bank);
    cpu.run(&mem);
    EXPECT_EQ(bank.r.at(2), 10);
    EXPECT_EQ(mem.word(4000), 10);
    EXPECT_EQ(cpu.regbank.R(2), 0);  // the own bank untouched

    mem.word(4000, 0);
    cpu.set_regbank(cpu.regbank);  // the loop's own handlers: the same results
    cpu.run(&mem);
    EXPECT_EQ(cpu.regbank.R(2), 10);
    EXPECT_EQ(mem.word(4000), 10);
    tarvo::cpu = nullptr;
    tarvo::mem = nullptr;
}

}  // namespace
