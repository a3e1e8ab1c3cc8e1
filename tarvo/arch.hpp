// The architecture catalogue: machines named by one letter, differing in
// sizes, register overlap and immediate float decimals.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <utility>

#include "machine.hpp"
#include "memory.hpp"

namespace tarvo::arch {

class BaseArch {
public:
    using cpumem_pair_t = std::pair<machine::BaseCPU*, memory::BaseMemory*>;

    virtual cpumem_pair_t make(unsigned int iregs, unsigned int fregs, size_t membytes) const = 0;
    virtual char get_id() const = 0;
    virtual std::ostream& show_arch(std::ostream& os) const = 0;
    virtual ~BaseArch() = default;
};

template <typename mword_t, typename mfloat_t, typename mcode_t>
class Arch final : public BaseArch {
public:
    const char id;
    const bool fgoverlap;
    const unsigned int max_imm_float_dec;

    Arch(char id, bool fgoverlap, unsigned int max_imm_float_dec)
        : id(id), fgoverlap(fgoverlap), max_imm_float_dec(max_imm_float_dec) {}

    cpumem_pair_t make(unsigned int iregs, unsigned int fregs, size_t membytes) const override {
        // The processor refuses register counts it cannot encode; the memory
        // made before it must not outlive such a refusal.
        auto memory = std::make_unique<memory::Memory<mword_t, mfloat_t, mcode_t>>(membytes);
        auto* cpu = new machine::CPU<mword_t, mfloat_t, mcode_t>(iregs, fregs, fgoverlap,
                                                                 max_imm_float_dec);
        return {cpu, memory.release()};
    }

    char get_id() const override { return id; }

    std::ostream& show_arch(std::ostream& os) const override {
        os << sizeof(mword_t) << "B words, " << sizeof(mfloat_t) << "B floats, " << sizeof(mcode_t)
           << "B instructions, "
           << "Rx and Fx " << (fgoverlap ? "" : "don't ") << "overlap, max " << max_imm_float_dec
           << " immediate floating point decimals";
        return os;
    }
};

// A processor and a memory made for one architecture, owned: freed together
// when the machine goes.
struct Machine {
    std::unique_ptr<machine::BaseCPU> cpu;
    std::unique_ptr<memory::BaseMemory> mem;
};

class ArchMap : public std::map<char, BaseArch*> {
public:
    static constexpr char defaultarch = 'A';

    ArchMap();
    ~ArchMap();
    ArchMap(const ArchMap&) = delete;
    ArchMap& operator=(const ArchMap&) = delete;

    // A new machine of the architecture `letter`, which the caller frees.
    BaseArch::cpumem_pair_t make(char letter, unsigned int iregs, unsigned int fregs,
                                 size_t membytes) const;
    // The same, owned.
    Machine build(char letter, unsigned int iregs, unsigned int fregs, size_t membytes) const {
        const auto [cpu, mem] = make(letter, iregs, fregs, membytes);
        return {std::unique_ptr<machine::BaseCPU>(cpu), std::unique_ptr<memory::BaseMemory>(mem)};
    }
};

std::ostream& operator<<(std::ostream& os, const ArchMap& archs);

}  // namespace tarvo::arch
