// Run control: a session's run driven for a debugger. It starts the run,
// runs it on for so many instructions or until a breakpoint or a watch stops
// it, takes it back on its timeline, and offers the run's state as data.
// Nothing here speaks to the user: the debugger's commands, and any other
// front end, put what it returns into words.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "expression.hpp"
#include "session.hpp"
#include "timeline.hpp"

namespace tarvo {

struct RunOptions {
    // back reaches this many instructions behind the furthest one run.
    uint64_t history = 10'000'000;
    // Instructions between two snapshots; 0 chooses from the history: a
    // hundredth of it, at least 100,000.
    uint64_t snapshot_every = 0;
    // The run's OUTPUT text that the state keeps: its last this many bytes.
    uint64_t output_kept = 4 << 20;
    // The input argument as typed, which run-time errors may name.
    std::string input_argument;
    // Set (by a signal handler) to interrupt a run; cleared by the caller.
    volatile std::sig_atomic_t* interrupted = nullptr;
};

// Values with their text as tarvo prints them: integers in decimal, floats
// in the shortest form that reads back, instruction addresses as @N.
std::string integer_text(int64_t value);
std::string float_text(double value);
std::string address_text(uint64_t address);

// The run's state as data, for a front end that shows it.
struct RunState {
    enum class Phase { idle, stopped, ended };
    // A value: its bits (an integer word's sign-extended, a float's, a
    // special register's) and its text.
    struct Value {
        uint64_t bits = 0;
        std::string text;
    };
    struct Register {
        std::string name;  // r0, f2, pc, sp, fp, ra
        Value value;
        bool written = false;  // by the last step
    };
    struct Word {
        enum class Kind { nothing, word, flt, instruction };  // what was last stored
        uint64_t address = 0;
        Kind kind = Kind::nothing;
        Value value;  // as the kind reads it; an instruction's text is <instruction>
        bool read = false, written = false;  // by the last step
    };
    // A register or memory word that the last step read or wrote.
    struct Access {
        std::string name;      // r1, f2, sp, fp, ra, or @ADDR for a memory word
        uint64_t address = 0;  // a memory word's
        bool memory = false;
    };
    struct Step {
        uint64_t address = 0;
        int line = 0;
        std::string source;
        std::vector<Access> reads, writes;
    };
    // A frame of the backtrace, innermost first: the function or label that
    // frame 0's call called, or that of each outer call; for the outermost
    // frame, the function whose function line comes before its line, else
    // "(top)". Its line is the one about to run (frame 0) or the line of the
    // call the frame is making (at `address`); its sp and fp are the current
    // ones (frame 0) or those at that call.
    struct Frame {
        std::string function;
        uint64_t address = 0;
        int line = 0;  // 0 where there is no instruction at the address
        uint64_t sp = 0, fp = 0;
    };
    // An open call (calls.hpp).
    struct Call {
        std::string function;  // the name of the function or label called
        uint64_t entry = 0;    // its address
        int line = 0;          // of the jump that called
        uint64_t return_address = 0;
        uint64_t sp = 0, fp = 0;  // as the call left them
        uint64_t step = 0;        // instructions run before the call
    };

    Phase phase = Phase::idle;
    int status = 0;             // of the last run that ended
    uint64_t step = 0;          // instructions run in this run
    uint64_t replication = 0;   // started so far
    uint64_t replications = 0;  // asked for
    Value pc;
    int line = 0;                      // of the instruction about to run; 0 for none
    std::string source;                // its source text
    std::vector<Register> registers;   // rN, fN, then pc, sp, fp, ra
    std::vector<Word> memory;          // every word, from @0
    std::optional<Step> last_step;     // the instruction before this step, when known
    std::string output;                // what the run had written up to this step,
    uint64_t output_from = 0;          // from this byte of its OUTPUT text on
    std::vector<Warning> warnings;     // given up to this step
    bool calls_known = false;          // the program declares a function, or the run called
    std::vector<Call> calls;           // the open calls, innermost first
    std::vector<Frame> frames;         // the frames, innermost first
    std::optional<std::string> error;  // what ended the run, as printed
    int error_line = 0;                // the line it names; 0 for none
};

class RunControl {
public:
    using Phase = RunState::Phase;
    // Why a run stopped. At a replication's start, the run stops for the
    // caller to say so and go on; run_until_depth's call returned:
    // `returned`; going back, the run stops at the start of the history when
    // it finds no earlier stop.
    enum class Stop {
        count,
        breakpoint,
        watch,
        replication,
        ended,
        interrupted,
        returned,
        reached,
        history_start
    };

    // A breakpoint or a watch, numbered together as gdb numbers them.
    struct Point {
        enum Kind { breakpoint, reg, flt, memory, sp, fp, ra };
        int number = 0;
        Kind kind = breakpoint;
        size_t index = 0;    // the slot, the register's number or the address
        uint64_t value = 0;  // a watch's value as last seen, as bits
        uint64_t hits = 0;
        std::optional<Condition> condition;  // a breakpoint's: it stops only where it holds
    };
    // A watch's value changed by an instruction.
    struct Change {
        int number;
        const Slot* writer;  // the instruction that changed it
        uint64_t before, after;
    };
    // What back did.
    struct Back {
        bool reached = true;     // false when an interrupt stopped it short
        uint64_t emits = 0;      // emits undone
        uint64_t line_ends = 0;  // OUTPUT line ends undone
    };

    // The session has read its program, with its source kept; no
    // replication has started.
    RunControl(Session& session, const RunOptions& options);
    ~RunControl();
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Starts the run from a fresh state, its first replication started: the
    // run may end there (no replication, or an error).
    void start();
    // Runs on for at most `count` instructions, crossing into the next
    // replication by stopping at its start. From a stop, the instruction
    // about to run runs even where it has a breakpoint.
    Stop run_for(uint64_t count);
    // The same, stopping as well after a jump that returns from a call and
    // leaves at most `depth` calls open: finish runs until depth() - 1, and
    // next, after a step that called, until the depth before it. A
    // replication's start empties the open calls and stops the run there,
    // as run_for does.
    Stop run_until_depth(size_t depth, uint64_t count = UINT64_MAX);
    // The same, stopping as well before the instruction of one of `slots`
    // reached with at most `depth` calls open (`reached`), and after a jump
    // that returns from a call and leaves fewer than `depth` open: until
    // runs to a line, or past the one it left, in the current call.
    Stop run_to(const std::vector<size_t>& slots, size_t depth, uint64_t count = UINT64_MAX);
    // Takes the run back to `target`, from low() to step(), ended or not.
    Back back_to(uint64_t target);
    // Takes the run back to the last step before this one where a run
    // going forward would have stopped at a breakpoint or a watch, or to
    // the start of the history (low()) when there is none. It replays the
    // history from its snapshots, the latest first.
    Stop reverse_continue(Back& back);

    Phase phase() const { return phase_; }
    int status() const { return status_; }
    // What ended the run, when an error did.
    const std::optional<Error>& error() const { return error_; }
    uint64_t runs() const { return runs_; }
    uint64_t step() const { return timeline_.step(); }
    uint64_t low() const { return timeline_.low(); }
    uint64_t high() const { return timeline_.high(); }
    uint64_t history() const { return timeline_.history(); }
    // The breakpoint that the run stopped at, and the watches that the last
    // stop saw changed. A breakpoint whose condition could not be evaluated
    // stops the run too, and says why.
    int hit() const { return hit_; }
    const std::string& condition_problem() const { return condition_problem_; }
    const std::vector<Change>& changes() const { return changes_; }

    // The program's calls (calls.hpp): whether it has any that tarvo can
    // see (it declares a function, or the run made a call); the open calls,
    // innermost first, and how many there are. The names of labels and
    // functions are the program's (Program::names, addresses_of,
    // function_before).
    bool calls_known() const { return session_.calls_known(); }
    std::vector<RunState::Call> calls() const;
    size_t depth() const { return session_.calls->open().size(); }
    // The frames, as a backtrace lists them.
    std::vector<RunState::Frame> frames() const;
    // The words of frame 0 from sp up: to fp, or 8 words when fp is not
    // above sp, and 32 at most; none beyond memory.
    std::vector<RunState::Word> frame_words() const;

    // Breakpoints and watches.
    const std::vector<Point>& points() const { return points_; }
    const Point& add_breakpoint(size_t slot, std::optional<Condition> condition = std::nullopt);
    // Sets or removes the condition of a breakpoint; false for no breakpoint
    // of that number.
    bool condition(int number, std::optional<Condition> condition);
    const Point& add_watch(Point::Kind kind, size_t index);
    // Deletes the point of that number; false for none.
    bool remove(int number);
    // A watch's value as the machine holds it now, as bits.
    uint64_t watched(const Point& point) const;

    // The program's stream as the user sees it: its last line is open (the
    // program wrote no newline after it), and how many bytes it got.
    bool stream_open() const { return stream_open_; }
    uint64_t stream_bytes() const { return stream_bytes_; }
    // Ends the line that the stream shows open.
    void end_stream_line();
    // The run's OUTPUT text up to the current step, from byte output_from()
    // of it on: what the state as data holds, without a copy.
    const std::string& output() const { return output_; }
    uint64_t output_from() const { return output_from_; }
    // Whether the run is stopped for the user where it is: then the next
    // run_for runs the instruction about to run even where it has a
    // breakpoint. A front end that runs in slices says no between two slices
    // of one run, and yes where it shows a run at its start before running it.
    void stopped_here(bool user) { from_stop_ = user; }
    FILE* out() const { return timeline_.out(); }

    // The state as data, and its parts.
    RunState state();
    RunState::Register register_state(const Reg& reg) const;
    RunState::Word word_state(uint64_t address) const;
    std::string register_name(const Reg& reg) const;

private:
    void fail(Error& error);
    void arrived(Back& back, uint64_t emits, uint64_t lines);
    void end_normally();
    void wrote(uint64_t written_before);
    void rewrite_line();
    void keep_output(const std::string& appended);
    void update_watched();
    void refresh_watches();
    bool check_watches();
    bool interrupted() const;
    // The breakpoints at a slot that stop the run there: the numbers of
    // those without a condition or whose condition holds, and the first
    // whose condition cannot be evaluated, with its problem.
    struct Hits {
        std::vector<int> numbers;
        std::string problem;
    };
    Hits breakpoint_hits(size_t index) const;
    void count_hits(const Hits& hits);
    // The last stop in [from, to) of a replay from the snapshot at or
    // before `from`, for reverse_continue.
    struct Found;
    std::optional<Found> last_stop(uint64_t from, uint64_t to, uint64_t before);

    Session& session_;
    RunOptions options_;
    Timeline timeline_;
    SourceLines lines_;
    Phase phase_ = Phase::idle;
    int status_ = 0;
    uint64_t runs_ = 0;
    std::optional<Error> error_;
    // The next run_for runs the instruction at pc even where it has a
    // breakpoint: the run stopped there for the user.
    bool from_stop_ = false;
    std::vector<Point> points_;
    int next_point_ = 1;
    Watched watched_;
    int hit_ = 0;
    std::string condition_problem_;
    // The slots where run_to stops, and at what depth.
    std::vector<uint8_t> targets_;
    size_t target_depth_ = 0;
    std::vector<Change> changes_;
    // The program's stream: its open line is the run's line of this index
    // (Output::lines), and back left the run in a line that it must write
    // again from its start before the run goes on.
    bool stream_open_ = false;
    uint64_t stream_line_ = 0;
    uint64_t stream_bytes_ = 0;
    bool rewrite_ = false;
    // The run's OUTPUT text from byte output_from_ to the current step.
    std::string output_;
    uint64_t output_from_ = 0;
    // The last step's effects, for the step they belong to.
    std::optional<Effects> last_;
    uint64_t last_run_ = 0, last_at_ = UINT64_MAX;
};

}  // namespace tarvo
