#include "calls.hpp"

#include "session.hpp"

namespace tarvo {

void Calls::start() {
    open_.clear();
    jumped_in_ = false;
}

// A jump to the return address of an open call returns from the innermost
// such call: in recursion every call from one site has the same return
// address. A jump that returns may call as well.
bool Calls::jumped(Session& s, const Slot* from, const Slot* to, uint64_t step, bool check) {
    const Program& p = s.program;
    const uint8_t mark = p.marks[p.index(to)];
    if ((mark & entry_mark) != 0) jumped_in_ = true;
    if (to == from + 1) return false;  // pc set to the next instruction is no jump
    const size_t address = p.address_of(to);
    bool returned = false;
    if ((mark & return_mark) != 0) {
        for (size_t i = open_.size(); i-- > 0;) {
            if (open_[i].return_address != address) continue;
            if (check) s.checker->returned(s, from, open_[i]);
            open_.resize(i);
            returned = true;
            break;
        }
    }
    const size_t after = p.address_of(from + 1);
    if ((mark & (entry_mark | label_mark)) != 0 && s.regs.ra == after) {
        ++made_;
        if (open_.size() < most_open)
            open_.push_back({static_cast<uint32_t>(p.index(to)),
                             static_cast<uint32_t>(p.index(from)), after, s.regs.sp, s.regs.fp,
                             step});
    }
    return returned && open_.size() < s.stop_depth;
}

}  // namespace tarvo
