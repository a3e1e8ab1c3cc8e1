#include "expression.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "run_control.hpp"
#include "session.hpp"

namespace tarvo {

namespace {

[[noreturn]] void bad(std::string text) { throw BadExpression{std::move(text)}; }

// Decimal digits that fit in 64 bits.
std::optional<uint64_t> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string address_range() { return "(@0 to @" + std::to_string(memory_bytes - cell_bytes) + ')'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string quoted(std::string_view word) {
    std::string s;
    for (size_t i = 0; i < word.size() && i < 40; ++i) {
        const auto u = static_cast<unsigned char>(word[i]);
        if (u >= 0x20 && u < 0x7f) {
            s += word[i];
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            s += buf;
        }
    }
    if (word.size() > 40) s += "...";
    return '"' + s + '"';
}

Reg parse_register(std::string_view word, const Registers& regs) {
    Reg reg;
    if (word == "pc" || word == "sp" || word == "fp" || word == "ra") {
        reg.kind = word == "pc"   ? Reg::pc
                   : word == "sp" ? Reg::sp
                   : word == "fp" ? Reg::fp
                                  : Reg::ra;
        return reg;
    }
    const char bank = word.empty() ? 0 : word[0];
    const unsigned int count = bank == 'r' ? regs.gregs : bank == 'f' ? regs.fregs : 0;
    const std::optional<uint64_t> n = decimal(word.substr(word.empty() ? 0 : 1));
    if (count == 0 || !n) bad(quoted(word) + " is no register: rN, fN, pc, sp, fp or ra.");
    if (*n >= count)
        bad("there is no " + std::string(word) + ": the registers are r0 to r" +
            std::to_string(regs.gregs - 1) + " and f0 to f" + std::to_string(regs.fregs - 1) + '.');
    reg.kind = bank == 'r' ? Reg::r : Reg::f;
    reg.num = static_cast<uint32_t>(*n);
    return reg;
}

Expression parse_address(std::string_view word, const Registers& regs) {
    if (word.size() < 2 || word[0] != '@')
        bad("an address is written @N, @REG or @OFFSET(REG), as in @4000 or @-4(fp); not " +
            quoted(word) + '.');
    Expression e;
    e.kind = Expression::Kind::memory;
    e.text = std::string(word);
    std::string_view text = word.substr(1);
    std::string_view base;
    const size_t paren = text.find('(');
    const bool digits = text[0] == '-' || (text[0] >= '0' && text[0] <= '9');
    if (paren != std::string_view::npos) {
        if (text.back() != ')')
            bad(quoted(word) + " lacks its closing parenthesis, as in @-4(fp).");
        base = text.substr(paren + 1, text.size() - paren - 2);
        text = text.substr(0, paren);
    } else if (!digits) {
        base = text;
        text = "0";
    }
    const bool negative = !text.empty() && text[0] == '-';
    const std::optional<uint64_t> magnitude = decimal(text.substr(negative ? 1 : 0));
    if (!magnitude || *magnitude > static_cast<uint64_t>(INT64_MAX))
        bad(quoted(word) + " is no address: @N, @REG or @OFFSET(REG).");
    e.offset = negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
    if (!base.empty()) {
        e.reg = parse_register(base, regs);
        if (e.reg.kind == Reg::f)
            bad("an address's register is rN, pc, sp, fp or ra, not " + std::string(base) + '.');
        e.based = true;
    } else {
        const Located at = locate(e, regs);
        if (at.problem != Located::Problem::none) bad(problem_text(e, at));
    }
    return e;
}

Expression parse_expression(std::string_view word, const Registers& regs) {
    if (!word.empty() && word[0] == '@') return parse_address(word, regs);
    Expression e;
    e.reg = parse_register(word, regs);
    e.text = std::string(word);
    return e;
}

Located locate(const Expression& e, const Registers& r) {
    Located at;
    at.address = e.offset;
    if (e.based) {
        const int64_t value = e.reg.kind == Reg::r    ? r.R(e.reg.num)
                              : e.reg.kind == Reg::pc ? static_cast<int64_t>(r.pc)
                              : e.reg.kind == Reg::sp ? static_cast<int64_t>(r.sp)
                              : e.reg.kind == Reg::fp ? static_cast<int64_t>(r.fp)
                                                      : static_cast<int64_t>(r.ra);
        if (__builtin_add_overflow(value, e.offset, &at.address)) {
            at.problem = Located::Problem::overflow;
            return at;
        }
    }
    if (at.address < 0 || static_cast<uint64_t>(at.address) > memory_bytes - cell_bytes)
        at.problem = Located::Problem::outside;
    else if (at.address % static_cast<int64_t>(cell_bytes) != 0)
        at.problem = Located::Problem::unaligned;
    return at;
}

std::string problem_text(const Expression& e, const Located& at, bool brief) {
    const std::string a = '@' + std::to_string(at.address);
    switch (at.problem) {
    case Located::Problem::none: return "";
    case Located::Problem::overflow:
        return brief ? e.text + " is outside memory" : quoted(e.text) + " is outside the memory.";
    case Located::Problem::outside:
        return brief ? a + " is outside memory"
                     : a + " is outside the memory " + address_range() + '.';
    case Located::Problem::unaligned:
        return brief ? a + " is not the address of a word"
                     : a + " is not the address of a word: words are at multiples of " +
                           std::to_string(cell_bytes) + '.';
    }
    return "";
}

std::string hex_text(uint64_t bits, bool wide) {
    char buf[24];
    if (wide)
        std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(bits));
    else
        std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(bits & 0xffffffffu));
    return buf;
}

Held held(const Session& s, const Expression& e, uint64_t address, Format format) {
    using Kind = Held::Kind;
    const Registers& r = s.regs;
    Held h;
    bool memory = false;
    if (e.kind == Expression::Kind::memory) {
        memory = true;
        const size_t cell = static_cast<size_t>(address / cell_bytes);
        const Cell& c = s.memory.cells[cell];
        if (s.memory.in_text(address)) {
            h.kind = Kind::instruction;
            h.bits = c.bits;
            h.text = "<instruction>";
            return h;
        }
        h.kind = s.memory.stored[cell] == Stored::flt ? Kind::flt : Kind::word;
        h.bits = h.kind == Kind::flt ? c.bits : static_cast<uint64_t>(int64_t{c.word});
    } else {
        switch (e.reg.kind) {
        case Reg::r:
            h.kind = Kind::word;
            h.bits = static_cast<uint64_t>(int64_t{r.R(e.reg.num)});
            break;
        case Reg::f:
            h.kind = Kind::flt;
            h.bits = r.cells[r.f(e.reg.num)].bits;
            break;
        case Reg::pc: h.kind = Kind::special, h.bits = r.pc, h.pc = true; break;
        case Reg::sp: h.kind = Kind::special, h.bits = r.sp; break;
        case Reg::fp: h.kind = Kind::special, h.bits = r.fp; break;
        case Reg::ra: h.kind = Kind::special, h.bits = r.ra; break;
        }
    }
    Cell c;
    c.bits = h.bits;
    const auto word = [&] { return integer_text(static_cast<int32_t>(c.word)); };
    switch (format) {
    case Format::natural:
        h.text = h.kind == Kind::flt       ? float_text(c.flt)
                 : h.pc                    ? address_text(h.bits)
                 : h.kind == Kind::special ? std::to_string(h.bits)
                                           : word();
        break;
    case Format::decimal:
        if (h.kind == Kind::special)
            h.text = std::to_string(h.bits);
        else if (h.kind == Kind::word || memory)
            h.text = word();
        else
            h.refused = "/d is for integers, and " + e.text + " is a float register";
        break;
    case Format::hex: h.text = hex_text(h.bits, h.kind != Kind::word); break;
    case Format::flt:
        if (h.kind == Kind::flt || memory)
            h.text = float_text(c.flt);
        else
            h.refused =
                "/f is for floats, and " + e.text +
                (h.kind == Kind::special ? " is a special register" : " is an integer register");
        break;
    }
    return h;
}

// ---------------------------------------------------------------------------
// Conditions

namespace {

struct Number {
    bool flt = false;
    bool hex = false;
    bool word = false;
    int64_t integer = 0;
    double real = 0;
};

bool number_like(std::string_view text) {
    return !text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == '.' ||
                             (text[0] >= '0' && text[0] <= '9'));
}

Number parse_number(std::string_view text) {
    Number n;
    const bool negative = text[0] == '-';
    std::string_view digits = text.substr(text[0] == '-' || text[0] == '+' ? 1 : 0);
    const std::string what =
        quoted(text) + " is no number: decimal, 0x hexadecimal, or a float such as 2.5.";
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        if (digits.size() > 16) bad(quoted(text) + " has more than 64 bits.");
        uint64_t v = 0;
        for (const char c : digits) {
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) bad(what);
            v = v << 4 | static_cast<uint64_t>(d);
        }
        n.hex = true;
        n.word = digits.size() <= 8;
        n.integer = static_cast<int64_t>(negative ? 0 - v : v);
        return n;
    }
    if (const std::optional<uint64_t> v = decimal(digits)) {
        if (*v > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0))
            bad(quoted(text) + " does not fit in 64 bits.");
        n.integer = negative ? static_cast<int64_t>(0 - *v) : static_cast<int64_t>(*v);
        return n;
    }
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    n.real = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || copy.find_first_of("xXnNiI") != std::string::npos)
        bad(what);
    if (errno == ERANGE && std::isinf(n.real)) bad(quoted(text) + " is beyond the floats.");
    n.flt = true;
    return n;
}

Condition::Compare flipped(Condition::Compare c) {
    using C = Condition::Compare;
    switch (c) {
    case C::lt: return C::gt;
    case C::le: return C::ge;
    case C::gt: return C::lt;
    case C::ge: return C::le;
    case C::eq:
    case C::ne: break;
    }
    return c;
}

}  // namespace

Condition parse_condition(std::string_view text, const Registers& regs) {
    using C = Condition::Compare;
    const size_t at = text.find_first_of("=!<>");
    if (at == std::string_view::npos)
        bad("a condition is one comparison, as in r2 == 5: ==, !=, <, <=, > or >=; not " +
            quoted(trimmed(text)) + '.');
    const bool two = at + 1 < text.size() && text[at + 1] == '=';
    const std::string_view op = text.substr(at, two ? 2 : 1);
    C compare;
    if (op == "==")
        compare = C::eq;
    else if (op == "!=")
        compare = C::ne;
    else if (op == "<")
        compare = C::lt;
    else if (op == "<=")
        compare = C::le;
    else if (op == ">")
        compare = C::gt;
    else if (op == ">=")
        compare = C::ge;
    else
        bad(quoted(op) + " is no comparison: ==, !=, <, <=, > or >=.");
    const std::string_view left = trimmed(text.substr(0, at));
    const std::string_view right = trimmed(text.substr(at + op.size()));
    if (left.empty() || right.empty())
        bad("a comparison has two sides, as in r2 == 5; not " + quoted(trimmed(text)) + '.');
    if (right.find_first_of("=!<>") != std::string_view::npos)
        bad("a condition is one comparison, as in r2 == 5; not " + quoted(trimmed(text)) + '.');
    const bool left_number = number_like(left), right_number = number_like(right);
    if (left_number == right_number)
        bad("a condition compares a register or memory word with a number, as in r2 == 5; not " +
            quoted(trimmed(text)) + '.');
    Condition c;
    c.place = parse_expression(left_number ? right : left, regs);
    c.compare = left_number ? flipped(compare) : compare;
    const Number n = parse_number(left_number ? left : right);
    c.flt = n.flt;
    c.integer = n.integer;
    c.real = n.real;
    c.word = n.word;
    const bool memory = c.place.kind == Expression::Kind::memory;
    if (!memory && c.place.reg.kind == Reg::f && n.hex)
        bad(c.place.text + " holds a float: compare it with a decimal number, not " +
            std::string(left_number ? left : right) + '.');
    if (!memory && c.place.reg.kind != Reg::f && n.flt)
        bad(c.place.text + " holds an integer: compare it with an integer, not " +
            std::string(left_number ? left : right) + '.');
    c.text = std::string(left) + ' ' + std::string(op) + ' ' + std::string(right);
    return c;
}

namespace {

template <class T>
bool compared(Condition::Compare c, T a, T b) {
    switch (c) {
    case Condition::Compare::eq: return a == b;
    case Condition::Compare::ne: return a != b;
    case Condition::Compare::lt: return a < b;
    case Condition::Compare::le: return a <= b;
    case Condition::Compare::gt: return a > b;
    case Condition::Compare::ge: return a >= b;
    }
    return false;
}

}  // namespace

Verdict evaluate(const Session& s, const Condition& c) {
    Verdict v;
    const Registers& r = s.regs;
    bool flt = false, word = false;
    int64_t integer = 0;
    double real = 0;
    const Expression& e = c.place;
    if (e.kind == Expression::Kind::memory) {
        const Located at = locate(e, r);
        if (at.problem != Located::Problem::none) {
            v.problem = problem_text(e, at, true);
            return v;
        }
        const size_t cell = static_cast<size_t>(at.address) / cell_bytes;
        flt = s.memory.stored[cell] == Stored::flt && !s.memory.in_text(cell * cell_bytes);
        real = s.memory.cells[cell].flt;
        integer = s.memory.cells[cell].word;
        word = true;
    } else {
        switch (e.reg.kind) {
        case Reg::r: integer = r.R(e.reg.num), word = true; break;
        case Reg::f: real = r.F(e.reg.num), flt = true; break;
        case Reg::pc: integer = static_cast<int64_t>(r.pc); break;
        case Reg::sp: integer = static_cast<int64_t>(r.sp); break;
        case Reg::fp: integer = static_cast<int64_t>(r.fp); break;
        case Reg::ra: integer = static_cast<int64_t>(r.ra); break;
        }
    }
    // A word's hexadecimal number is a word too: 0xffffffd6 is -42.
    const int64_t number = c.word && word
                               ? int64_t{static_cast<int32_t>(static_cast<uint32_t>(c.integer))}
                               : c.integer;
    if (flt || c.flt)
        v.holds = compared(c.compare, flt ? real : static_cast<double>(integer),
                           c.flt ? c.real : static_cast<double>(number));
    else
        v.holds = compared(c.compare, integer, number);
    return v;
}

}  // namespace tarvo
