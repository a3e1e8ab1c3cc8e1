#include "frontend.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "alphabetencoding.hpp"
#include "error.hpp"
#include "grammar.tab.hh"

namespace tarvo {

// The scanner (scanner.ll).
void* scanner_new(Frontend* fe, FILE* in);
void scanner_delete(void* scanner);
int scan(void* scanner);

namespace {

// tolower() is undefined for negative values other than EOF, so a plain char has to pass through
// unsigned char first.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Every operation of a family keeps the distances of its first one.
constexpr bool forms_at(std::initializer_list<Opcode> family, std::initializer_list<int> distances,
                        std::initializer_list<std::initializer_list<Opcode>> forms) {
    // Distances and forms advance in step, and within a form the operations must be listed in the
    // family's order. A form shorter than the family would be read past its end, which a constant
    // expression does not allow, so that mistake stops the build too.
    auto form = forms.begin();
    for (int distance : distances) {
        auto other = form->begin();
        for (Opcode op : family)
            if (int(*other++) != int(op) + distance) return false;
        ++form;
    }
    return true;
}
// claim_form() adds a distance measured on the add operations alone to whichever operator the line
// chose. Reordering the Opcode enumerators could make it yield a different operation; this stops
// such a build.
static_assert(forms_at(
    {Opcode::bi_add, Opcode::bi_div, Opcode::bi_mul, Opcode::bi_rem, Opcode::bi_sub},
    {immediate_form, float_form, float_immediate_form},
    {{Opcode::bii_add, Opcode::bii_div, Opcode::bii_mul, Opcode::bii_rem, Opcode::bii_sub},
     {Opcode::bf_add, Opcode::bf_div, Opcode::bf_mul, Opcode::bf_rem, Opcode::bf_sub},
     {Opcode::bfi_add, Opcode::bfi_div, Opcode::bfi_mul, Opcode::bfi_rem, Opcode::bfi_sub}}));
// Comparisons share the immediate distance with arithmetic but have float distances of their own,
// measured from bi_lt.
static_assert(forms_at(
    {Opcode::bi_lt, Opcode::bi_lte, Opcode::bi_eq, Opcode::bi_neq, Opcode::bi_gt, Opcode::bi_gte},
    {immediate_form, float_comparison_form, float_comparison_immediate_form},
    {{Opcode::bii_lt, Opcode::bii_lte, Opcode::bii_eq, Opcode::bii_neq, Opcode::bii_gt,
      Opcode::bii_gte},
     {Opcode::bf_lt, Opcode::bf_lte, Opcode::bf_eq, Opcode::bf_neq, Opcode::bf_gt, Opcode::bf_gte},
     {Opcode::bfi_lt, Opcode::bfi_lte, Opcode::bfi_eq, Opcode::bfi_neq, Opcode::bfi_gt,
      Opcode::bfi_gte}}));
static_assert(forms_at({Opcode::bb_or, Opcode::bb_and, Opcode::bb_xor, Opcode::bb_nand},
                       {immediate_form},
                       {{Opcode::bbi_or, Opcode::bbi_and, Opcode::bbi_xor, Opcode::bbi_nand}}));

}  // namespace

// Options are copied, but limits and memory are held by reference and must outlive the front end.
Frontend::Frontend(FILE* in, std::string input_name, const Options& options, const Limits& limits,
                   Memory& memory)
    : options_(options),
      limits_(limits),
      memory_(memory),
      input_name_(std::move(input_name)),
      in_(in) {
    // Created in the body because the scanner receives `this`: by now every member is initialised,
    // including those declared after scanner_.
    scanner_ = scanner_new(this, in);
}

// Only the scanner is released; the input stream stays open and belongs to whoever opened it.
Frontend::~Frontend() { scanner_delete(scanner_); }

// ---------------------------------------------------------------------------
// Input

// A line from a terminal, so that a person typing sees each line handled
// once it is complete; otherwise as much as one read gives. An interrupted
// read is retried; any other read error ends the input, and the reading
// with status 2.
size_t Frontend::read_input(char* buf, size_t max_size, bool interactive) {
    size_t n = 0;
    // Returning 0 looks like the end of input to the scanner, so the error waits in error_ instead
    // of being thrown through the scanner.
    const auto failed = [&] {
        if (!error_)
            error_ = std::make_exception_ptr(Error::plain(
                input_name_ + ": error reading input: " + std::strerror(errno) + '\n', 2));
        return size_t{0};
    };
    if (interactive) {
        while (n < max_size) {
            const int c = std::getc(in_);
            if (c == EOF) {
                // A true end of input still delivers the bytes gathered so far. A line longer than
                // max_size is handed over in pieces, one per call.
                if (!std::ferror(in_)) break;
                if (errno != EINTR) return failed();
                // The stream's error flag stays set until cleared, and the next EOF would
                // otherwise be taken for a failure. Bytes already in buf are kept.
                std::clearerr(in_);
                continue;
            }
            buf[n++] = static_cast<char>(c);
            if (c == '\n') break;
        }
    } else {
        for (;;) {
            n = std::fread(buf, 1, max_size, in_);
            if (!std::ferror(in_)) break;
            if (errno != EINTR) return failed();
            std::clearerr(in_);
            // An interrupted read may still have delivered bytes. They must be returned now, since
            // another fread would overwrite them from the start of buf.
            if (n > 0) break;
        }
    }
    if (options_.source != nullptr) options_.source->append(buf, n);
    return n;
}

int Frontend::token(int code, const char* text, size_t length) {
    if (after_newline_) {
        tokens_.clear();
        codes_.clear();
    }
    after_newline_ = code == TOK_eol;
    // String data may be as long as the input: it is decoded from the
    // scanner's buffer, and its encoded text is kept only for the listing.
    if (code == TOK_alphaenc && !listing_) {
        string_.clear();
        alphabetencoding::decode_append(string_, std::string_view(text + 1, length - 2));
        length = 0;
    }
    tokens_.emplace_back(text, length);
    codes_.push_back(code);
    last_token_ = static_cast<int>(tokens_.size() - 1);
    return code;
}

int Frontend::stray(char c) {
    if (!error_)
        error_ = std::make_exception_ptr(Error(__FILE__, __LINE__, line_)
                                         << "unexpected character '" << alphabetencoding::string(c)
                                         << "'");
    return TOK_YYerror;  // the parse ends through the parser's own cleanup
}

bool Frontend::echo(const char* text, size_t length) {
    if (std::fwrite(text, 1, length, options_.echo) == length) return true;
    if (!error_)
        error_ = std::make_exception_ptr(
            Error::plain(std::string("stdout: ") + std::strerror(errno) + '\n', 2)
                .stop(Error::Stop::write_error));
    return false;
}

void Frontend::at_end() {
    at_eof_ = true;
    // The error names line_ directly: with at_eof_ now set, statement_line() would give the line
    // before the unfinished one.
    if (options_.strict && line_has_text_ && !error_)
        error_ = std::make_exception_ptr(Error(__FILE__, __LINE__, line_)
                                         << "the last line has no newline");
}

void Frontend::raise_error() {
    if (!error_) return;
    // Emptying error_ before the rethrow means an error is raised once. A decoding error is turned
    // into an argument error with the reading status; other exceptions pass unchanged.
    const std::exception_ptr e = std::exchange(error_, nullptr);
    try {
        std::rethrow_exception(e);
    } catch (const alphabetencoding::decode_error& decode) {
        throw Error::argument(decode.text()).status(status_reading);
    }
}

void Frontend::syntax_error(std::string text) {
    if (!error_)
        error_ = std::make_exception_ptr(
            Error::plain(std::move(text), status_reading).report_line(statement_line()));
}

void Frontend::read_program() {
    // A failed parse is recognised by what it left in error_, not by the value parse() returns.
    parse(*this);
    raise_error();
}

void Frontend::list_tokens(FILE* out) {
    listing_ = true;
    for (;;) {
        const int code = scan(scanner_);
        raise_error();
        if (at_eof_) break;
        // The token is written as it stands, not copied into the line.
        const std::string head =
            input_name_ + ':' + std::to_string(line_) + ':' + terminal_name(code) + ':';
        const std::string& token = tokens_.back();
        if (std::fwrite(head.data(), 1, head.size(), out) != head.size() ||
            std::fwrite(token.data(), 1, token.size(), out) != token.size() ||
            std::fwrite(":\n", 1, 2, out) != 2 || std::fflush(out) != 0)
            write_failed();
        tokens_.clear();
        codes_.clear();
    }
    if (std::fflush(out) != 0) write_failed();
}

void Frontend::write_failed() {
    throw Error::plain(std::string("stdout: ") + std::strerror(errno) + '\n', 2)
        .stop(Error::Stop::write_error);
}

void list_tokens(const std::string& file_name, bool strict, FILE* out, std::string& input_name) {
    // Set before anything can throw, so the caller can name the input even when opening it fails.
    input_name = file_name.empty() ? "stdin" : file_name;
    // For standard input the pointer is null and unique_ptr does not call fclose, so stdin stays
    // open.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(
        file_name.empty() ? nullptr : std::fopen(file_name.c_str(), "r"), std::fclose);
    if (!file_name.empty() && !file)
        throw Error(__FILE__, __LINE__, " error opening input file '") << file_name << "'";
    Frontend::Options options;
    options.strict = strict;
    options.echo = out;
    const Limits limits;
    Memory memory;
    // Declared after the file, limits and memory it refers to, and therefore destroyed before
    // them.
    Frontend fe(file ? file.get() : stdin, input_name, options, limits, memory);
    fe.list_tokens(out);
}

// ---------------------------------------------------------------------------
// Operands read from token text

// The number of a register token, "rN" or "fN", which must be below
// `count`; one beyond 32 bits reads as the largest.
uint32_t Frontend::register_number(int token, uint32_t count, const char* bank, char letter) {
    const std::string& t = text(token);
    uint32_t n = UINT32_MAX;
    std::from_chars(t.data() + 1, t.data() + t.size(), n);
    if (n >= count)
        throw Error(__FILE__, __LINE__, statement_line())
            << "invalid " << bank << " register " << letter << n;
    return n;
}

void Frontend::greg(int token) {
    cur_.reg[cur_.regs++] =
        Reg{Reg::r, register_number(token, limits_.iregs, "general purpose", 'r')};
}

void Frontend::freg(int token) {
    const uint32_t n = register_number(token, limits_.fregs, "floating point", 'f');
    // The first register alone decides whether the statement counts as floating point; a float
    // register after an integer one leaves flt as it was.
    if (cur_.regs == 0) cur_.flt = true;
    cur_.reg[cur_.regs++] = Reg{Reg::f, n};
}

void Frontend::special(Reg::Kind kind) { cur_.reg[cur_.regs++] = Reg{kind, 0}; }

// A count of units of the size letter read last: b bytes, w words, f float
// cells, i instruction cells. The count of bytes must fit in 64 bits as
// well as the count of units.
Frontend::Literal Frontend::literal_in_units(int64_t units, bool out_of_range) const {
    // The size letter must be set before the number is converted. With wordbytes of 4, 3 words
    // become 12 bytes. Any letter other than b, w or f, including none at all, counts instruction
    // cells.
    const char label = lower(size_letter_);
    const int64_t unit = label == 'b'   ? 1
                         : label == 'w' ? limits_.wordbytes
                         : label == 'f' ? limits_.floatbytes
                                        : limits_.codebytes;
    Literal literal;
    // The multiplication stands first so that bytes is stored even when the count was already out
    // of range; the other way round, || would skip it.
    literal.out_of_range = __builtin_mul_overflow(units, unit, &literal.bytes) || out_of_range;
    return literal;
}

// Non-negative digits in `base`, to the end of the token.
void Frontend::value(unsigned int base, int token) {
    std::string_view digits = text(token);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    const auto radix = static_cast<int64_t>(base);
    int64_t val = 0;
    bool out_of_range = false;
    for (const char c : digits) {
        const int64_t d =
            std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : lower(c) - 'a' + 10;
        // In base 16, "1f" gives 1, then 1 * 16 + 15 = 31. After an overflow the loop carries on
        // with a wrapped value, but the flag stays set, and raising the error is left to the code
        // that uses the literal.
        if (__builtin_mul_overflow(val, radix, &val) || __builtin_add_overflow(val, d, &val))
            out_of_range = true;
    }
    value_ = literal_in_units(val, out_of_range);
}

// A signed decimal literal such as -12.
void Frontend::negative_value(int token) {
    const std::string& t = text(token);
    int64_t val = 0;
    const bool out_of_range = std::from_chars(t.data(), t.data() + t.size(), val).ec != std::errc();
    value_ = literal_in_units(out_of_range ? INT64_MIN : val, out_of_range);
}

void Frontend::size(int token) { size_letter_ = text(token).front(); }

// A size letter alone is one unit.
void Frontend::size_only(int token) {
    // The letter has to be stored first, because literal_in_units() reads it.
    size(token);
    value_ = literal_in_units(1, false);
}

void Frontend::address_value() {
    cur_.addr.kind = Address::value;
    // Copied out of value_ because a later literal on the same line, such as the data itself,
    // overwrites it.
    cur_.addr.offset = value_.bytes;
    cur_.addr.out_of_range = value_.out_of_range;
}

// @Reg or @Offset(Reg): the register just read leaves the operand registers.
void Frontend::address_register(bool with_offset) {
    cur_.addr.kind = with_offset ? Address::reg_offset : Address::reg;
    // At least one register must have been read. With two, the second becomes the base and regs
    // drops to 1.
    cur_.addr.base = cur_.reg[--cur_.regs];
    cur_.addr.offset = with_offset ? value_.bytes : 0;
    cur_.addr.out_of_range = value_.out_of_range;
}

// The token is a whole literal, read by strtod in the C locale: a stream
// of one C++ library refuses a literal below the smallest normal double
// where another reads it as the nearest double, subnormal or zero, as strtod
// does. A literal beyond the range of a double, which strtod reads as
// infinity, is an error.
void Frontend::immediate_float(int token) {
    const double v = std::strtod(text(token).c_str(), nullptr);
    if (std::isinf(v))
        throw Error(__FILE__, __LINE__, statement_line()) << "float literal out of range";
    cur_.fimm = v;
}

void Frontend::declared_name(int token, bool signature) {
    if (!options_.names) return;
    const std::string& t = text(token);
    name_ = signature ? t.substr(0, t.find('/')) : t;
}

std::vector<Name>& Frontend::names() {
    for (const size_t i : naming_)
        names_[i].address = memory_.text_end;
    naming_.clear();
    return names_;
}

// ---------------------------------------------------------------------------
// Lines

void Frontend::reset_line() {
    cur_ = Statement();
    value_ = Literal();
    string_.clear();
    size_letter_ = 0;
    // A line whose operator is never set is treated as word data.
    line_op_ = Opcode::dataw;
}

int64_t Frontend::bytes_of(const Literal& literal) const {
    if (literal.out_of_range)
        throw Error(__FILE__, __LINE__, statement_line()) << "integer literal out of range";
    return literal.bytes;
}

void Frontend::claim_form(int distance) {
    // bi_mul plus float_form gives bf_mul. The caller must pick a distance that belongs to the
    // operator's family, as a comparison needs the comparison distances for its float forms.
    claim(static_cast<Opcode>(static_cast<int>(line_op_) + distance));
}

// Finishes the line: writes its data, sets the initial address, or checks
// the instruction of `op` and stores it as the next one. A line that the end
// of input cuts off, or that turns out to be a syntax error, writes nothing.
void Frontend::claim(Opcode op) {
    const Literal address{cur_.addr.offset, cur_.addr.out_of_range};
    switch (op) {
    case Opcode::dataw: {
        const int64_t v = bytes_of(value_);
        const auto a = static_cast<uint64_t>(bytes_of(address));
        memory_.word(a, static_cast<int32_t>(v));
        memory_.stored[a / cell_bytes] = Stored::word;
        break;
    }
    case Opcode::dataf: {
        const auto a = static_cast<uint64_t>(bytes_of(address));
        memory_.float_(a, cur_.fimm);
        memory_.stored[a / cell_bytes] = Stored::flt;
        break;
    }
    case Opcode::datas: {
        const auto a = static_cast<uint64_t>(bytes_of(address));
        for (uint64_t i = 0; i < string_.size(); ++i) {
            memory_.byte(a + i, static_cast<int8_t>(string_[i]));
            memory_.stored[(a + i) / cell_bytes] = Stored::word;
        }
        break;
    }
    case Opcode::init: memory_.set_init(static_cast<uint64_t>(bytes_of(address))); break;
    case Opcode::label:
        // An address beyond 64 bits names nothing; the line stays legal.
        if (options_.names && !address.out_of_range)
            names_.push_back(
                {std::move(name_), static_cast<size_t>(address.bytes), statement_line(), false});
        break;
    case Opcode::function:
        if (options_.names) {
            naming_.push_back(names_.size());
            names_.push_back({std::move(name_), 0, statement_line(), true});
        }
        break;
    default: {
        Statement s = cur_;
        s.op = op;
        s.line = statement_line();
        s.imm = value_.bytes;
        s.imm_out_of_range = value_.out_of_range;
        check(s, limits_);
        const size_t at = memory_.add_instruction();
        statements_.push_back(s);
        for (const size_t i : naming_)
            names_[i].address = at;
        naming_.clear();
        break;
    }
    }
    reset_line();
}

}  // namespace tarvo
