#include "arch.hpp"

#include "msgexc.hpp"

namespace tarvo::arch {

ArchMap::ArchMap() {
    (*this)['A'] = new Arch<int, float, int>('A', false, 2);
    (*this)['B'] = new Arch<int, float, int>('B', true, 2);
}

ArchMap::~ArchMap() {
    for (auto& entry : *this)
        delete entry.second;
}

BaseArch::cpumem_pair_t ArchMap::make(char letter, unsigned int iregs, unsigned int fregs,
                                      size_t membytes) const {
    auto it = find(letter);
    if (it == end())
        throw MsgExc(__FILE__, __LINE__, 0) << "invalid architecture"
                                            << " '" << letter << "'";
    return it->second->make(iregs, fregs, membytes);
}

std::ostream& operator<<(std::ostream& os, const ArchMap& archs) {
    for (const auto& [letter, arch] : archs) {
        os << "ARC: " << letter << " has ";
        arch->show_arch(os) << '\n';
    }
    os << "ARC: the default architecture is '" << ArchMap::defaultarch << "'\n";
    return os;
}

}  // namespace tarvo::arch
