#include "calls.hpp"

#include "session.hpp"

namespace tarvo {

void Calls::start() {
    close_from(0);
    jumped_in_ = false;
}

// Closes the open calls from `depth` on, the innermost first.
void Calls::close_from(size_t depth) {
    while (open_.size() > depth) {
        --returning_[open_.back().site + 1];
        open_.pop_back();
    }
}

// A jump to the return address of an open call returns from the innermost
// such call: in recursion every call from one site has the same return
// address. A jump that returns may call as well.
bool Calls::jumped(Session& s, const Slot* from, const Slot* to, uint64_t step, bool check) {
    const Program& p = s.program;
    const size_t index = p.index(to);
    const uint8_t mark = p.marks[index];
    if ((mark & entry_mark) != 0) jumped_in_ = true;
    if (to == from + 1) return false;  // pc set to the next instruction is no jump
    bool returned = false;
    if ((mark & return_mark) != 0 && index < returning_.size() && returning_[index] > 0) {
        for (size_t i = open_.size(); i-- > 0;) {
            if (open_[i].site + 1 != index) continue;
            if (check) s.checker->returned(s, from, open_[i]);
            close_from(i);
            returned = true;
            break;
        }
    }
    const size_t after = p.address_of(from + 1);
    if ((mark & (entry_mark | label_mark)) != 0 && s.regs.ra == after) {
        ++made_;
        if (open_.size() < most_open) {
            if (returning_.size() != p.slots.size()) returning_.assign(p.slots.size(), 0);
            ++returning_[p.index(from) + 1];
            open_.push_back({static_cast<uint32_t>(index), static_cast<uint32_t>(p.index(from)),
                             after, s.regs.sp, s.regs.fp, step});
        }
    }
    return returned && open_.size() < s.stop_depth;
}

}  // namespace tarvo
