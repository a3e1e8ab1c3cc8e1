// pirsel: brings alphabet-encoded text into canonical form, decodes and
// encodes it, checks that characters come in strictly ascending order, and
// writes random but valid re-encodings of standard input.
//
// Each text (an argument, or one line of standard input) is read whole,
// checked, and only then written, so a decoding failure leaves the output of
// earlier texts intact and none of its own.

#include "alphabetencoding.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace ae = alphabetencoding;

namespace {

enum class Operation { decode, encode };

Operation operation = Operation::decode;
bool test_ascend = false;
// Code, as a signed byte, of the last character seen by the ascending check.
// Every byte code is a possible predecessor, negative ones included, so "no
// predecessor yet" is a value outside the byte range.
constexpr int NO_PREDECESSOR = INT_MIN;
int asc = NO_PREDECESSOR;
int exitstatus = 0;

// Standard output goes through one buffer written with write(2).
char outbuf[1 << 16];
std::size_t outlen = 0;

// Writes all n bytes to standard output; false on a write error.
bool write_out(const char* p, std::size_t n) {
  while (n != 0) {
    const ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Reports on standard error and ends the process with status 1; what was
// written to standard output so far stays.
[[noreturn]] void fail(const std::string& msg) {
  const std::size_t n = outlen;
  outlen = 0;
  write_out(outbuf, n);
  std::fwrite(msg.data(), 1, msg.size(), stderr);
  std::fputc('\n', stderr);
  std::exit(1);
}

[[noreturn]] void fail_errno(const char* what) {
  fail(std::string("error: ") + what + ": " + std::strerror(errno));
}

void flush_out() {
  const std::size_t n = outlen;
  outlen = 0;
  if (!write_out(outbuf, n)) fail_errno("cannot write standard output");
}

inline void put(char c) {
  if (outlen == sizeof outbuf) flush_out();
  outbuf[outlen++] = c;
}

void put(std::string_view s) {
  for (char c : s) put(c);
}

[[noreturn]] void usage() {
  put("usage: pirsel [options] arg1 arg2 ...\n"
      "       pirsel [options] {-|}\n"
      "       pirsel [options] arg1 arg2 ... - arg3 arg4 ...\n"
      "\n"
      "pirsel standardizes the format of alphabet encoding arguments or data\n"
      "read on stdin.  - (dash) can be used to force reading of stdin within two\n"
      "command line arguments.\n"
      "\n"
      "Command line arguments are written to stdout with a space between their\n"
      "normalized versions.  Each line from stdin has all tokens normalized individually\n"
      "but the output per line is globbed together without intervening delimitters.\n"
      "\n"
      "options\n"
      " -d    decode parameters from alphabet encoding to normal characters (default)\n"
      " -e    encode parameters from normal characters to alphabet encoded characters\n"
      " -a    make sure all non-whitespace characters are in ASCII ascending order.\n"
      " -r SEED PROB\n"
      "       accumulate all lines (");
  put(ae::ESCAPE);
  put("0a instead of \\n) and do unneeded encoding of\n"
      "       'standard glyphs' randomly with varying upper and lower case hex.\n"
      "       Designed to be used only as a pipe,   pirsel -r 425 0.7 <inputfile\n"
      "\n");
  flush_out();
  std::exit(0);
}

// Every character must be above its predecessor, across all texts of the run.
void test_ascending(std::string_view text) {
  std::size_t i = 0;
  if (asc == NO_PREDECESSOR) {
    asc = static_cast<signed char>(text[0]);
    i = 1;
  }
  for (; i < text.size(); ++i) {
    const int code = static_cast<signed char>(text[i]);
    if (code <= asc) {
      std::string msg = "character '";
      char enc[3];
      msg.append(enc, ae::encode_char(text[i], enc));
      msg += "' is not in strict ascending order to its predecessor.\n";
      std::fwrite(msg.data(), 1, msg.size(), stderr);
      exitstatus = 1;
    }
    asc = code;
  }
}

// Applies the operation to one text and writes the result, nothing after it.
void apply(std::string_view text) {
  static std::string decoded;
  if (operation == Operation::decode) {
    decoded.clear();
    ae::decode_append(decoded, text);
    text = decoded;
  }
  if (test_ascend && !text.empty()) test_ascending(text);
  while (!text.empty()) {
    const std::size_t room = (sizeof outbuf - outlen) / 3;
    if (room == 0) {
      flush_out();
      continue;
    }
    const std::string_view part = text.substr(0, room);
    outlen = static_cast<std::size_t>(ae::encode_to(outbuf + outlen, part) - outbuf);
    text.remove_prefix(part.size());
  }
}

// Applies the operation to every line of standard input, each followed by a
// newline.  An empty fragment after the last newline is no line.
void read_stdin() {
  static char* line = nullptr;
  static std::size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, stdin)) >= 0) {
    std::size_t len = static_cast<std::size_t>(n);
    if (len != 0 && line[len - 1] == '\n') --len;
    apply(std::string_view(line, len));
    put('\n');
  }
  if (std::ferror(stdin)) fail_errno("cannot read standard input");
}

// -r SEED PROB: writes all of standard input as one line in which every byte
// that needs escaping is escaped and every other byte is escaped with
// probability PROB, each escape with upper- or lowercase digits at even odds.
void random_full_stream_encode(const char* seed_arg, const char* prob_arg) {
  std::uint32_t seed;
  std::istringstream seed_in(seed_arg);
  if (!(seed_in >> seed)) fail(std::string("error: cannot read >=0 seed from '") + seed_arg + "'");
  double prob;
  std::istringstream prob_in(prob_arg);
  if (!(prob_in >> prob) || prob < 0 || prob > 1)
    fail(std::string("error: cannot read 0<=p<=1 probability from '") + prob_arg + "'");

  std::minstd_rand0 flip;
  flip.seed(seed);
  std::bernoulli_distribution trial(prob);
  static const char lower[] = "0123456789abcdef";
  static const char upper[] = "0123456789ABCDEF";

  static char inbuf[1 << 16];
  std::size_t n;
  while ((n = std::fread(inbuf, 1, sizeof inbuf, stdin)) != 0) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = inbuf[i];
      if (ae::char_requires_encoding(c) || trial(flip)) {
        const char* hex = trial(flip) ? upper : lower;
        const auto u = static_cast<unsigned char>(c);
        if (sizeof outbuf - outlen < 3) flush_out();
        outbuf[outlen++] = ae::ESCAPE;
        outbuf[outlen++] = hex[u >> 4];
        outbuf[outlen++] = hex[u & 0xf];
      } else {
        put(c);
      }
    }
  }
  if (std::ferror(stdin)) fail_errno("cannot read standard input");
}

// The texts after option parsing: arguments separated by blanks, a "-"
// reading standard input in its place (only the first "-"), a final newline
// when arguments were written after the last reading of standard input.
void run(int argc, char** argv, int first) {
  if (first == argc) {
    read_stdin();
    return;
  }
  bool stdin_read = false;
  bool need_newline = false;
  const char* sep = "";
  for (int i = first; i < argc; ++i) {
    if (!stdin_read && std::strcmp(argv[i], "-") == 0) {
      put('\n');
      read_stdin();
      stdin_read = true;
      need_newline = false;
      sep = "";
      continue;
    }
    put(sep);
    sep = " ";
    apply(argv[i]);
    need_newline = true;
  }
  if (need_newline) put('\n');
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    switch (argv[i][1]) {
      case 'd':
        operation = Operation::decode;
        break;
      case 'e':
        operation = Operation::encode;
        break;
      case 'a':
        test_ascend = true;
        asc = NO_PREDECESSOR;
        break;
      case 'h':
        usage();
      case 'r':
        if (argc - i < 3) fail("error:  insufficient arguments for -r");
        random_full_stream_encode(argv[i + 1], argv[i + 2]);
        i += 2;
        break;
      default:  // a lone "-" and unknown letters
        break;
    }
  }
  try {
    run(argc, argv, i);
  } catch (const ae::decode_error& e) {
    fail(e.text());
  } catch (const std::bad_alloc&) {
    fail("error: out of memory");
  }
  flush_out();
  return exitstatus;
}
