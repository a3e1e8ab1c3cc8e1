#include "timeline.hpp"

#include <algorithm>
#include <new>

#include "error.hpp"

namespace tarvo {

LiftedBreakpoints::LiftedBreakpoints(Program& program) : program_(program) {
    for (size_t i = 0; i < program.breakpoints.size(); ++i)
        if (program.breakpoints[i]) lifted_.push_back(i);
    for (const size_t i : lifted_)
        program.breakpoint(i, false);
}

LiftedBreakpoints::LiftedBreakpoints(Program& program, size_t slot) : program_(program) {
    if (slot >= program.breakpoints.size() || !program.breakpoints[slot]) return;
    lifted_.push_back(slot);
    program.breakpoint(slot, false);
}

LiftedBreakpoints::~LiftedBreakpoints() {
    for (const size_t i : lifted_)
        program_.breakpoint(i, true);
}

namespace {

constexpr uint64_t least_spacing = 100'000;

// A file that discards what is written to it.
ssize_t discard(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

}  // namespace

Timeline::Timeline(Session& session, uint64_t history, uint64_t spacing,
                   const volatile std::sig_atomic_t* interrupted)
    : session_(session),
      history_(history),
      spacing_(spacing != 0 ? spacing : std::max(least_spacing, history / 100)),
      interrupted_(interrupted),
      mute_(fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, discard, nullptr, nullptr})) {
    if (mute_ == nullptr) throw std::bad_alloc();
}

Timeline::~Timeline() { std::fclose(mute_); }

void Timeline::start() {
    snapshots_.clear();
    step_ = high_ = 0;
    snapshots_.push_back({0, session_.save()});
}

void Timeline::forward(uint64_t ran) {
    step_ += ran;
    high_ = std::max(high_, step_);
}

void Timeline::checkpoint() {
    if (step_ % spacing_ != 0 || (!snapshots_.empty() && snapshots_.back().step >= step_)) return;
    snapshots_.push_back({step_, session_.save()});
    // The oldest snapshot is kept while back may need it.
    while (snapshots_.size() >= 2 && snapshots_[1].step <= low())
        snapshots_.pop_front();
}

const Timeline::Snapshot& Timeline::before(uint64_t target) const {
    auto it = std::upper_bound(snapshots_.begin(), snapshots_.end(), target,
                               [](uint64_t t, const Snapshot& p) { return t < p.step; });
    return it == snapshots_.begin() ? snapshots_.front() : *(it - 1);
}

Timeline::Muted::Muted(Timeline& t, bool live)
    : s_(t.session_),
      err_(s_.err()),
      watched_(s_.watched),
      stop_depth_(s_.stop_depth),
      muted_out_(t.muted_out_) {
    if (!live) lifted_.emplace(s_.program);
    muted_out_ = s_.output.stream();
    s_.output.stream(t.mute_);
    s_.err(t.mute_);
    if (!live) s_.watched = nullptr;
    s_.stop_depth = 0;
}

Timeline::Muted::~Muted() {
    s_.output.stream(muted_out_);
    muted_out_ = nullptr;
    s_.err(err_);
    s_.watched = watched_;
    s_.stop_depth = stop_depth_;
}

void Timeline::replay(uint64_t count, bool interruptible) {
    while (count > 0) {
        if (interruptible && interrupted_ != nullptr && *interrupted_ != 0) return;
        const uint64_t n = std::min<uint64_t>(count, 1'000'000);
        const Exit exit = session_.resume(n);
        const uint64_t ran = n - session_.pause_left;
        step_ += ran;
        count -= ran;
        if (exit == Exit::returned && !session_.next_replication()) return;
    }
}

bool Timeline::go_back_to(uint64_t target) {
    while (snapshots_.size() > 1 && snapshots_.back().step > target)
        snapshots_.pop_back();
    const Snapshot& from = snapshots_.back();
    session_.restore(from.saved);
    step_ = from.step;
    const Muted muted(*this, false);
    replay(target - step_, true);
    return step_ == target;
}

std::optional<Effects> Timeline::last_step() {
    if (step_ == 0 || snapshots_.empty() || snapshots_.front().step > step_ - 1)
        return std::nullopt;
    const uint64_t here = step_;
    const Session::Saved now = session_.save();
    Effects effects;
    {
        const Snapshot& from = before(here - 1);
        session_.restore(from.saved);
        step_ = from.step;
        const Muted muted(*this, false);
        try {
            replay(here - 1 - step_, false);
            session_.tracing = &effects;
            session_.resume(1);
        } catch (const Error&) {
            // The instruction that ended the run: what it did before it failed.
        }
        session_.tracing = nullptr;
        session_.output.capture(nullptr);
    }
    session_.restore(now);
    step_ = here;
    return effects;
}

}  // namespace tarvo
