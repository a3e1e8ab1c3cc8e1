// The processor's register access: its own bank's cells directly, any other
// bank through the bank interface, and operand registers either way.
#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "machine.hpp"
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

IReg gp(uint32_t n) {
    IReg reg;
    reg.regnum = n;
    return reg;
}

FReg fp(uint32_t n) {
    FReg reg;
    reg.regnum = n;
    return reg;
}

TEST(RegisterAccess, OwnBankIsSharedWithTheBankObject) {
    CPU<int, float, int> cpu(16, 16, true, 2);
    cpu.R(gp(3), 4294967297);  // keeps 32 bits
    EXPECT_EQ(cpu.regbank.R(3), 1);
    cpu.regbank.F(2, 1.0);
    EXPECT_EQ(cpu.F(fp(2)), 1.0);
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
    cpu.F(fp(2), 2.5);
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
