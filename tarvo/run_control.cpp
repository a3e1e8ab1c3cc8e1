#include "run_control.hpp"

#include <algorithm>
#include <span>

#include "report.hpp"

namespace tarvo {

std::string integer_text(int64_t value) { return std::to_string(value); }
std::string float_text(double value) { return shortest(value); }
std::string address_text(uint64_t address) { return '@' + std::to_string(address); }

RunControl::RunControl(Session& session, const RunOptions& options)
    : session_(session),
      options_(options),
      timeline_(session, options.history, options.snapshot_every, options.interrupted),
      lines_(session.source) {
    session_.debugging = true;
    if (!session_.calls) session_.calls.emplace();
    session_.output.keep_line(true);
}

RunControl::~RunControl() {
    session_.watched = nullptr;
    session_.output.capture(nullptr);
}

bool RunControl::interrupted() const {
    return options_.interrupted != nullptr && *options_.interrupted != 0;
}

// ---------------------------------------------------------------------------
// The run

void RunControl::start() {
    end_stream_line();  // which an abandoned run left open
    rewrite_ = false;
    session_.restart();
    ++runs_;
    error_.reset();
    output_.clear();
    output_from_ = 0;
    changes_.clear();
    hit_ = 0;
    from_stop_ = false;
    phase_ = Phase::stopped;
    bool started = false;
    try {
        started = session_.next_replication();
    } catch (Error& e) {
        timeline_.start();
        fail(e);
        return;
    }
    timeline_.start();
    if (!started) {
        end_normally();
        return;
    }
    refresh_watches();
}

void RunControl::fail(Error& e) {
    phase_ = Phase::ended;
    status_ = e.status();
    error_ = e;
}

void RunControl::end_normally() {
    try {
        session_.finish();
    } catch (Error& e) {
        fail(e);
        return;
    }
    phase_ = Phase::ended;
    status_ = 0;
}

// The program wrote to its stream when the count of OUTPUT bytes moved: the
// stream's last line is open as the run's OUTPUT line is.
void RunControl::wrote(uint64_t written_before) {
    const uint64_t written = session_.output.written();
    if (written == written_before) return;
    stream_open_ = session_.output.line_open();
    stream_line_ = session_.output.lines();
    stream_bytes_ += written - written_before;
    if (output_.size() > 2 * options_.output_kept) {
        const uint64_t drop = output_.size() - options_.output_kept;
        output_.erase(0, drop);
        output_from_ += drop;
    }
}

void RunControl::end_stream_line() {
    if (!stream_open_) return;
    FILE* out = timeline_.out();
    std::fputc('\n', out);
    std::fflush(out);
    stream_open_ = false;
    ++stream_bytes_;
}

// The line that back returned into, written again from its start, so that
// every line the stream shows is a whole OUTPUT line.
void RunControl::rewrite_line() {
    if (!rewrite_) return;
    rewrite_ = false;
    const std::string& line = session_.output.line();
    FILE* out = timeline_.out();
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
    stream_open_ = true;
    stream_line_ = session_.output.lines();
    stream_bytes_ += line.size();
}

RunControl::Stop RunControl::run_for(uint64_t count) {
    Program& program = session_.program;
    changes_.clear();
    hit_ = 0;
    condition_problem_.clear();
    if (phase_ != Phase::stopped) return Stop::ended;
    rewrite_line();
    // The stop the run goes on from, for the next call.
    const auto stop = [&](Stop why) {
        from_stop_ = why != Stop::replication;
        return why;
    };
    while (count > 0) {
        if (interrupted()) return stop(Stop::interrupted);
        uint64_t n = std::min(count, timeline_.to_checkpoint());
        const Slot* here = program.at(session_.regs.pc);
        std::optional<LiftedBreakpoints> lifted;
        if (from_stop_ && here != nullptr) {
            lifted.emplace(program, program.index(here));
            if (lifted->any()) n = 1;
        }
        from_stop_ = false;
        watched_.writer = nullptr;
        const uint64_t written = session_.output.written();
        Exit exit;
        session_.output.capture(&output_);
        try {
            exit = session_.resume(n);
        } catch (Error& e) {
            session_.output.capture(nullptr);
            lifted.reset();
            wrote(written);
            timeline_.forward(n - session_.pause_left);
            fail(e);
            return stop(Stop::ended);
        }
        session_.output.capture(nullptr);
        lifted.reset();
        wrote(written);
        const uint64_t ran = n - session_.pause_left;
        timeline_.forward(ran);
        count -= ran;
        if (exit == Exit::returned) {
            bool more = false;
            try {
                more = session_.next_replication();
            } catch (Error& e) {
                fail(e);
                return stop(Stop::ended);
            }
            if (!more) {
                end_normally();
                return stop(Stop::ended);
            }
            refresh_watches();  // memory starts again from the program's image
            timeline_.checkpoint();
            return stop(Stop::replication);
        }
        timeline_.checkpoint();
        if (exit == Exit::breakpoint) {
            // A breakpoint whose condition does not hold stops nothing: the
            // run goes on with its instruction.
            const size_t index = program.index(program.at(session_.regs.pc));
            const Hits hits = breakpoint_hits(index);
            if (hits.numbers.empty() && hits.problem.empty()) {
                if (!targets_.empty() && targets_[index] != 0 && depth() <= target_depth_)
                    return stop(Stop::reached);
                from_stop_ = true;
                continue;
            }
            count_hits(hits);
            return stop(Stop::breakpoint);
        }
        if (exit == Exit::watched && check_watches()) return stop(Stop::watch);
        if (exit == Exit::depth) return stop(Stop::returned);
    }
    return stop(Stop::count);
}

RunControl::Stop RunControl::run_until_depth(size_t depth, uint64_t count) {
    session_.stop_depth = depth + 1;
    const Stop why = run_for(count);
    session_.stop_depth = 0;
    return why;
}

RunControl::Stop RunControl::run_to(const std::vector<size_t>& slots, size_t depth,
                                    uint64_t count) {
    Program& program = session_.program;
    targets_.assign(program.slots.size(), 0);
    target_depth_ = depth;
    std::vector<size_t> set;  // the breakpoints that run_to sets, and lifts after
    for (const size_t i : slots) {
        targets_[i] = 1;
        if (program.breakpoints[i]) continue;
        program.breakpoint(i, true);
        set.push_back(i);
    }
    session_.stop_depth = depth;
    struct Lift {
        RunControl& rc;
        const std::vector<size_t>& set;
        ~Lift() {
            rc.session_.stop_depth = 0;
            for (const size_t i : set)
                rc.session_.program.breakpoint(i, false);
            rc.targets_.clear();
        }
    } lift{*this, set};
    return run_for(count);
}

std::vector<RunState::Frame> RunControl::frames() const {
    const Program& p = session_.program;
    const Registers& r = session_.regs;
    std::vector<RunState::Frame> frames;
    RunState::Frame f;
    f.address = r.pc;
    f.sp = r.sp;
    f.fp = r.fp;
    // A run that an instruction's error ended stands at that instruction.
    if (phase_ == Phase::ended && error_ && error_->raised_by_instruction()) {
        for (const Slot& slot : std::span(p.slots).first(p.statements.size()))
            if (p.statement(&slot).line == error_->report_line()) {
                f.address = p.address_of(&slot);
                break;
            }
    }
    for (const RunState::Call& c : calls()) {
        const Slot* slot = p.at(f.address);
        f.line = slot != nullptr ? p.statement(slot).line : 0;
        f.function = c.function;
        frames.push_back(f);
        f.address = c.return_address - cell_bytes;  // the jump that called
        f.sp = c.sp;
        f.fp = c.fp;
    }
    const Slot* slot = p.at(f.address);
    f.line = slot != nullptr ? p.statement(slot).line : 0;
    const Name* outer = f.line != 0 ? p.function_before(f.line) : nullptr;
    f.function = outer != nullptr ? outer->name : "(top)";
    frames.push_back(f);
    return frames;
}

std::vector<RunState::Word> RunControl::frame_words() const {
    const Registers& r = session_.regs;
    std::vector<RunState::Word> words;
    if (r.sp % cell_bytes != 0) return words;
    const uint64_t last = r.fp > r.sp ? r.fp : r.sp + 7 * cell_bytes;
    for (uint64_t a = r.sp; a <= last && a < memory_bytes && words.size() < 32; a += cell_bytes)
        words.push_back(word_state(a));
    return words;
}

std::vector<RunState::Call> RunControl::calls() const {
    const Program& p = session_.program;
    std::vector<RunState::Call> out;
    const std::vector<Call>& open = session_.calls->open();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const size_t entry = p.begin + size_t{it->entry} * cell_bytes;
        out.push_back({std::string(p.name_at(entry)), entry, p.statements[it->site].line,
                       it->return_address, it->sp, it->fp, it->step});
    }
    return out;
}

RunControl::Back RunControl::back_to(uint64_t target) {
    Back back;
    const uint64_t emits = session_.emits, lines = session_.output.lines();
    changes_.clear();
    hit_ = 0;
    condition_problem_.clear();
    try {
        back.reached = timeline_.go_back_to(target);
    } catch (Error& e) {
        // A replay runs only what ran before without an error.
        fail(e);
        return back;
    }
    arrived(back, emits, lines);
    return back;
}

// The run stands where back took it, from a step where the run had made
// `emits` emits and ended `lines` OUTPUT lines.
void RunControl::arrived(Back& back, uint64_t emits, uint64_t lines) {
    phase_ = Phase::stopped;
    error_.reset();
    from_stop_ = true;
    refresh_watches();
    back.emits = emits - session_.emits;
    back.line_ends = lines - session_.output.lines();
    const Output& o = session_.output;
    const uint64_t written = o.written();
    if (written >= output_from_)
        output_.resize(std::min<uint64_t>(output_.size(), written - output_from_));
    else
        output_.clear(), output_from_ = written;
    // The stream shows the line the run is in, open: it goes on. Otherwise
    // the line it shows open is ended, and the run's open line is written
    // again from its start before the run goes on.
    rewrite_ = false;
    if (!(o.line_open() && stream_open_ && stream_line_ == o.lines())) {
        end_stream_line();
        rewrite_ = o.line_open();
    }
}

// ---------------------------------------------------------------------------
// Going back to a stop

struct RunControl::Found {
    uint64_t step = 0;
    Hits hits;                    // the breakpoints that stop there
    std::vector<Change> changes;  // or the watches that changed before it
};

RunControl::Stop RunControl::reverse_continue(Back& back) {
    const uint64_t here = timeline_.step(), low = timeline_.low();
    const uint64_t emits = session_.emits, lines = session_.output.lines();
    changes_.clear();
    hit_ = 0;
    condition_problem_.clear();
    std::optional<Found> found;
    bool cut = false;
    try {
        // The history's segments from the latest: each replayed from its
        // snapshot with the breakpoints and watches live.
        for (uint64_t end = here; !points_.empty() && end > low && !found && !cut;) {
            const uint64_t from = std::max(timeline_.snapshot_before(end - 1), low);
            found = last_stop(from, end, here);
            // Interrupted, it stands where the replay got to: a stop it found
            // before there may not be the last.
            cut = interrupted();
            if (cut) found.reset();
            end = from;
        }
        const uint64_t target = found ? found->step : cut ? timeline_.step() : low;
        back.reached = timeline_.go_back_to(target);
    } catch (Error& e) {
        fail(e);  // a replay meets no error that the run did not meet
        return Stop::ended;
    }
    arrived(back, emits, lines);
    if (!back.reached || cut) return Stop::interrupted;
    if (!found) return Stop::history_start;
    if (!found->changes.empty()) {
        changes_ = found->changes;
        for (const Change& c : changes_)
            for (Point& p : points_)
                if (p.number == c.number) ++p.hits;
        return Stop::watch;
    }
    count_hits(found->hits);
    return Stop::breakpoint;
}

std::optional<RunControl::Found> RunControl::last_stop(uint64_t from, uint64_t to,
                                                       uint64_t before) {
    Program& program = session_.program;
    if (!timeline_.go_back_to(from)) return std::nullopt;
    const Timeline::Muted muted(timeline_, true);
    std::optional<Found> found;
    // The watches' values as the replay sees them.
    std::vector<uint64_t> seen;
    const auto look = [&] {
        seen.clear();
        for (const Point& p : points_)
            seen.push_back(p.kind == Point::breakpoint ? 0 : watched(p));
    };
    const auto at_breakpoint = [&] {
        const Slot* slot = program.at(session_.regs.pc);
        if (slot == nullptr || !program.breakpoints[program.index(slot)]) return false;
        Hits hits = breakpoint_hits(program.index(slot));
        if (hits.numbers.empty() && hits.problem.empty()) return true;
        found = Found{timeline_.step(), std::move(hits), {}};
        return true;
    };
    look();
    // The instruction that an error stopped, or the last return, is not
    // run again: the run ended after it.
    const uint64_t limit = to == before && phase_ == Phase::ended ? to - 1 : to;
    bool on_breakpoint = at_breakpoint();
    while (timeline_.step() < limit) {
        if (interrupted()) return found;
        uint64_t n = std::min<uint64_t>(limit - timeline_.step(), 1'000'000);
        const Slot* here = program.at(session_.regs.pc);
        std::optional<LiftedBreakpoints> lifted;
        if (on_breakpoint && here != nullptr) {
            lifted.emplace(program, program.index(here));
            n = 1;
        }
        on_breakpoint = false;
        watched_.writer = nullptr;
        const Exit exit = session_.resume(n);
        lifted.reset();
        timeline_.forward(n - session_.pause_left);
        const uint64_t t = timeline_.step();
        switch (exit) {
        case Exit::paused:
        case Exit::depth: break;  // a replay stops at no return
        case Exit::returned:
            if (!session_.next_replication()) return found;
            look();  // memory starts again from the program's image
            on_breakpoint = at_breakpoint();
            break;
        case Exit::breakpoint: on_breakpoint = at_breakpoint(); break;
        case Exit::watched: {
            if (t >= before) break;
            std::vector<Change> changes;
            for (size_t i = 0; i < points_.size(); ++i) {
                const Point& p = points_[i];
                if (p.kind == Point::breakpoint) continue;
                const uint64_t now = watched(p);
                if (now == seen[i]) continue;
                changes.push_back({p.number, watched_.writer, seen[i], now});
                seen[i] = now;
            }
            if (!changes.empty()) found = Found{t, {}, std::move(changes)};
            break;
        }
        }
    }
    if (limit < to) at_breakpoint();
    return found;
}

// ---------------------------------------------------------------------------
// Breakpoints and watches

const RunControl::Point& RunControl::add_breakpoint(size_t slot,
                                                    std::optional<Condition> condition) {
    points_.push_back({next_point_++, Point::breakpoint, slot, 0, 0, std::move(condition)});
    session_.program.breakpoint(slot, true);
    return points_.back();
}

bool RunControl::condition(int number, std::optional<Condition> condition) {
    for (Point& p : points_) {
        if (p.number != number || p.kind != Point::breakpoint) continue;
        p.condition = std::move(condition);
        return true;
    }
    return false;
}

RunControl::Hits RunControl::breakpoint_hits(size_t index) const {
    Hits hits;
    for (const Point& p : points_) {
        if (p.kind != Point::breakpoint || p.index != index) continue;
        if (!p.condition) {
            hits.numbers.push_back(p.number);
            continue;
        }
        const Verdict v = evaluate(session_, *p.condition);
        if (!v.problem.empty() && hits.problem.empty()) {
            // It is the one the stop names.
            hits.problem = "condition of breakpoint " + std::to_string(p.number) + ": " + v.problem;
            hits.numbers.insert(hits.numbers.begin(), p.number);
        } else if (v.holds) {
            hits.numbers.push_back(p.number);
        }
    }
    return hits;
}

void RunControl::count_hits(const Hits& hits) {
    for (Point& p : points_)
        if (std::find(hits.numbers.begin(), hits.numbers.end(), p.number) != hits.numbers.end())
            ++p.hits;
    hit_ = hits.numbers.empty() ? 0 : hits.numbers.front();
    condition_problem_ = hits.problem;
}

const RunControl::Point& RunControl::add_watch(Point::Kind kind, size_t index) {
    Point p{next_point_++, kind, index, 0, 0, std::nullopt};
    p.value = watched(p);
    points_.push_back(std::move(p));
    update_watched();
    return points_.back();
}

bool RunControl::remove(int number) {
    const auto it = std::find_if(points_.begin(), points_.end(),
                                 [&](const Point& p) { return p.number == number; });
    if (it == points_.end()) return false;
    const Point p = *it;
    points_.erase(it);
    if (p.kind == Point::breakpoint) {
        const bool still = std::any_of(points_.begin(), points_.end(), [&](const Point& q) {
            return q.kind == Point::breakpoint && q.index == p.index;
        });
        if (!still) session_.program.breakpoint(p.index, false);
    } else {
        update_watched();
    }
    return true;
}

// The bitmap of watched cells that the loop's write hooks test.
void RunControl::update_watched() {
    const Registers& r = session_.regs;
    Watched& w = watched_;
    w.regs.assign(r.cells.size(), 0);
    w.memory.fill(0);
    w.sp = w.fp = w.ra = false;
    w.writer = nullptr;
    bool any = false;
    for (const Point& p : points_) {
        const auto n = static_cast<uint32_t>(p.index);
        switch (p.kind) {
        case Point::breakpoint: continue;
        case Point::reg: w.regs[r.g(n)] = 1; break;
        case Point::flt: w.regs[r.f(n)] = 1; break;
        case Point::memory: w.memory[p.index / cell_bytes] = 1; break;
        case Point::sp: w.sp = true; break;
        case Point::fp: w.fp = true; break;
        case Point::ra: w.ra = true; break;
        }
        any = true;
    }
    session_.watched = any ? &watched_ : nullptr;
}

uint64_t RunControl::watched(const Point& p) const {
    const Registers& r = session_.regs;
    switch (p.kind) {
    case Point::reg:
        return static_cast<uint32_t>(r.cells[r.g(static_cast<uint32_t>(p.index))].word);
    case Point::flt: return r.cells[r.f(static_cast<uint32_t>(p.index))].bits;
    case Point::memory: return session_.memory.cells[p.index / cell_bytes].bits;
    case Point::sp: return r.sp;
    case Point::fp: return r.fp;
    case Point::ra: return r.ra;
    case Point::breakpoint: break;
    }
    return 0;
}

void RunControl::refresh_watches() {
    for (Point& p : points_)
        if (p.kind != Point::breakpoint) p.value = watched(p);
}

// After a write to a watched cell: the watches whose value it changed. A
// write of the same value changes none, and the run goes on.
bool RunControl::check_watches() {
    const Slot* writer = watched_.writer;
    watched_.writer = nullptr;
    for (Point& p : points_) {
        if (p.kind == Point::breakpoint) continue;
        const uint64_t now = watched(p);
        if (now == p.value) continue;
        changes_.push_back({p.number, writer, p.value, now});
        p.value = now;
        ++p.hits;
    }
    return !changes_.empty();
}

// ---------------------------------------------------------------------------
// The state as data

std::string RunControl::register_name(const Reg& reg) const {
    switch (reg.kind) {
    case Reg::r: return 'r' + std::to_string(reg.num);
    case Reg::f: return 'f' + std::to_string(reg.num);
    case Reg::pc: return "pc";
    case Reg::sp: return "sp";
    case Reg::fp: return "fp";
    case Reg::ra: return "ra";
    }
    return "";
}

RunState::Register RunControl::register_state(const Reg& reg) const {
    const Registers& r = session_.regs;
    RunState::Register out;
    out.name = register_name(reg);
    switch (reg.kind) {
    case Reg::r:
        out.value = {static_cast<uint64_t>(static_cast<int64_t>(r.R(reg.num))),
                     integer_text(r.R(reg.num))};
        break;
    case Reg::f: out.value = {r.cells[r.f(reg.num)].bits, float_text(r.F(reg.num))}; break;
    case Reg::pc: out.value = {r.pc, address_text(r.pc)}; break;
    case Reg::sp: out.value = {r.sp, std::to_string(r.sp)}; break;
    case Reg::fp: out.value = {r.fp, std::to_string(r.fp)}; break;
    case Reg::ra: out.value = {r.ra, std::to_string(r.ra)}; break;
    }
    return out;
}

RunState::Word RunControl::word_state(uint64_t address) const {
    using Kind = RunState::Word::Kind;
    const Memory& m = session_.memory;
    const size_t cell = static_cast<size_t>(address / cell_bytes);
    const Cell& c = m.cells[cell];
    RunState::Word w;
    w.address = address;
    if (m.in_text(static_cast<size_t>(address))) {
        w.kind = Kind::instruction;
        w.value = {c.bits, "<instruction>"};
        return w;
    }
    switch (m.stored[cell]) {
    case Stored::nothing: w.kind = Kind::nothing; break;
    case Stored::word: w.kind = Kind::word; break;
    case Stored::flt: w.kind = Kind::flt; break;
    }
    w.value = w.kind == Kind::flt
                  ? RunState::Value{c.bits, float_text(c.flt)}
                  : RunState::Value{static_cast<uint64_t>(static_cast<int64_t>(c.word)),
                                    integer_text(c.word)};
    return w;
}

RunState RunControl::state() {
    const Session& s = session_;
    const Registers& r = s.regs;
    const Program& program = s.program;
    RunState st;
    st.phase = phase_;
    st.status = status_;
    st.step = timeline_.step();
    st.replication = s.replication();
    st.replications = s.settings.replications;
    st.pc = {r.pc, address_text(r.pc)};
    if (phase_ != Phase::idle) {
        if (const Slot* slot = program.at(r.pc)) {
            st.line = program.statement(slot).line;
            st.source = source_text(s, lines_, slot);
        }
    }

    // The last step, for the step it belongs to.
    if (phase_ == Phase::idle) {
        last_.reset();
    } else if (last_run_ != runs_ || last_at_ != timeline_.step()) {
        last_ = timeline_.last_step();
        last_run_ = runs_;
        last_at_ = timeline_.step();
    }
    std::vector<bool> reg_written(r.cells.size(), false);
    std::vector<bool> mem_written(memory_cells, false), mem_read(memory_cells, false);
    bool sp_written = false, fp_written = false, ra_written = false;
    if (last_ && last_->slot != nullptr) {
        RunState::Step step;
        const Slot* slot = last_->slot;
        step.address = program.address_of(slot);
        step.line = program.statement(slot).line;
        step.source = source_text(s, lines_, slot);
        // Effects holds what the instruction wrote and the memory it read,
        // as the loop's hooks collect them for the trace: a word each for a
        // load or a pop, every word of a string's bytes for an emit.
        for (const Effects::Write& w : last_->writes) {
            RunState::Access a;
            switch (w.kind) {
            case Effects::Write::r:
                a.name = 'r' + std::to_string(w.index - 1);
                reg_written[w.index] = true;
                break;
            case Effects::Write::f:
                a.name = 'f' + std::to_string(r.overlap ? w.index - 1 : w.index - 1 - r.gregs);
                reg_written[w.index] = true;
                break;
            case Effects::Write::word:
            case Effects::Write::flt:
                a.memory = true;
                a.address = uint64_t{w.index} * cell_bytes;
                a.name = address_text(a.address);
                mem_written[w.index] = true;
                break;
            case Effects::Write::sp: a.name = "sp", sp_written = true; break;
            case Effects::Write::fp: a.name = "fp", fp_written = true; break;
            case Effects::Write::ra: a.name = "ra", ra_written = true; break;
            }
            const auto same = [&](const RunState::Access& b) { return b.name == a.name; };
            if (std::none_of(step.writes.begin(), step.writes.end(), same))
                step.writes.push_back(a);
        }
        for (const Effects::Read& read : last_->reads) {
            const bool bytes = read.kind == Effects::Read::bytes;
            const uint32_t first = bytes ? read.first / cell_bytes : read.first;
            const uint32_t last = bytes ? read.last / cell_bytes : read.last;
            for (uint32_t cell = first; cell <= last && cell < memory_cells; ++cell) {
                RunState::Access a;
                a.memory = true;
                a.address = uint64_t{cell} * cell_bytes;
                a.name = address_text(a.address);
                mem_read[cell] = true;
                const auto same = [&](const RunState::Access& b) { return b.name == a.name; };
                if (std::none_of(step.reads.begin(), step.reads.end(), same))
                    step.reads.push_back(a);
            }
        }
        st.last_step = std::move(step);
    }

    for (uint32_t n = 0; n < r.gregs; ++n) {
        st.registers.push_back(register_state(Reg{Reg::r, n}));
        st.registers.back().written = reg_written[r.g(n)];
    }
    for (uint32_t n = 0; n < r.fregs; ++n) {
        st.registers.push_back(register_state(Reg{Reg::f, n}));
        st.registers.back().written = reg_written[r.f(n)];
    }
    const bool special[] = {st.last_step.has_value(), sp_written, fp_written, ra_written};
    const Reg::Kind kinds[] = {Reg::pc, Reg::sp, Reg::fp, Reg::ra};
    for (size_t k = 0; k < 4; ++k) {
        st.registers.push_back(register_state(Reg{kinds[k], 0}));
        st.registers.back().written = special[k];
    }
    st.memory.reserve(memory_cells);
    for (size_t cell = 0; cell < memory_cells; ++cell) {
        st.memory.push_back(word_state(cell * cell_bytes));
        st.memory.back().read = mem_read[cell];
        st.memory.back().written = mem_written[cell];
    }

    st.output = output_;
    st.output_from = output_from_;
    st.warnings = s.warnings;
    st.calls_known = calls_known();
    st.calls = calls();
    if (phase_ != Phase::idle) st.frames = frames();
    if (error_) {
        const std::string text = error_->printed(s.input_name(), options_.input_argument);
        st.error = text.substr(0, text.size() - 1);
        st.error_line = error_->report_line();
    }
    return st;
}

}  // namespace tarvo
