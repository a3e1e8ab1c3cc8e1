// The debugger's timeline, as rr's ReplayTimeline keeps the checkpoints of a
// replay: the run's saved state every so many instructions (snapshots), and
// going back to any step the history reaches by restoring the latest
// snapshot before it and replaying from there, with the output and the
// warnings muted and the breakpoints and watches lifted.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

#include "program.hpp"
#include "session.hpp"
#include "trace.hpp"

namespace tarvo {

// Breakpoints lifted while it lives and set again when it goes: all of them
// (around a replay), or the one of a slot (to run the instruction that a run
// stopped at).
class LiftedBreakpoints {
public:
    explicit LiftedBreakpoints(Program& program);
    LiftedBreakpoints(Program& program, size_t slot);
    ~LiftedBreakpoints();
    LiftedBreakpoints(const LiftedBreakpoints&) = delete;
    LiftedBreakpoints& operator=(const LiftedBreakpoints&) = delete;
    bool any() const { return !lifted_.empty(); }

private:
    Program& program_;
    std::vector<size_t> lifted_;
};

class Timeline {
public:
    // `history`: how far behind the furthest step back may go; `spacing`:
    // instructions between two snapshots, 0 to choose from the history (a
    // hundredth of it, at least 100,000). `interrupted`, when set, stops a
    // replay that back asked for.
    Timeline(Session& session, uint64_t history, uint64_t spacing,
             const volatile std::sig_atomic_t* interrupted);
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // A run starts: the history is forgotten, and the session's state is
    // step 0's snapshot.
    void start();
    // The run went forward by `ran` instructions.
    void forward(uint64_t ran);
    // Takes a snapshot where one is due: at every multiple of the spacing.
    void checkpoint();
    // Instructions from the current step to the next snapshot that is due.
    uint64_t to_checkpoint() const { return spacing_ - step_ % spacing_; }

    // Instructions run in this run; the furthest step reached; the earliest
    // step that back may return to.
    uint64_t step() const { return step_; }
    uint64_t high() const { return high_; }
    uint64_t low() const { return high_ > history_ ? high_ - history_ : 0; }
    uint64_t history() const { return history_; }

    // Goes back to `target`, from low() to step(). False when an interrupt
    // stopped the replay short of it (step() says where). An error raised
    // while replaying, which a replay of what ran before cannot meet, is
    // raised.
    bool go_back_to(uint64_t target);

    // What the instruction before the current step did; none at step 0 and
    // where the history does not reach before it. The session is left as
    // it was.
    std::optional<Effects> last_step();

    // The step of the latest snapshot at or before `target`.
    uint64_t snapshot_before(uint64_t target) const { return before(target).step; }

    // While it lives, the session runs muted, as a replay does: its output
    // and warnings go nowhere, and no return stops it. The breakpoints and
    // watches stop the loop when `live`, and are lifted otherwise.
    class Muted {
    public:
        Muted(Timeline& timeline, bool live);
        ~Muted();
        Muted(const Muted&) = delete;
        Muted& operator=(const Muted&) = delete;

    private:
        Session& s_;
        FILE* err_;
        Watched* watched_;
        size_t stop_depth_;
        FILE*& muted_out_;
        std::optional<LiftedBreakpoints> lifted_;
    };

    // The stream that the program's output goes to, muted or not.
    FILE* out() const { return muted_out_ != nullptr ? muted_out_ : session_.output.stream(); }

private:
    struct Snapshot {
        uint64_t step;
        Session::Saved saved;
    };
    // The latest snapshot at or before `target`.
    const Snapshot& before(uint64_t target) const;
    // Runs `count` instructions as they ran before, muted; an interrupt
    // stops it when `interruptible`.
    void replay(uint64_t count, bool interruptible);

    Session& session_;
    uint64_t history_;
    uint64_t spacing_;
    const volatile std::sig_atomic_t* interrupted_;
    FILE* mute_;                 // discards what it gets
    FILE* muted_out_ = nullptr;  // the program's stream while a replay mutes it
    std::deque<Snapshot> snapshots_;
    uint64_t step_ = 0;
    uint64_t high_ = 0;
};

}  // namespace tarvo
