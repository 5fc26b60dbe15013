// Line and number reading of E00 files, with the expansion of compressed E00.
//
// A compressed file ("EXP  1") keeps its head line; the rest is one character stream cut into
// stored lines of 80 characters whose breaks carry no meaning. In that stream "~}" ends a
// line, "~~" is a tilde, "~ " and a count character c stand for c - 32 blanks, and "~" with a
// character from '!' to 'z' starts a packed number: that character n - '!' tells the position
// of the decimal point (n mod 15), the exponent (n / 15 mod 3: none, "E+", "E-") and whether
// the digit count is odd (n / 45); then each following character stands for two digits
// (c - '!', or 92 + c' - '!' for "}c'"), ending at a blank or a tilde. A tilde that ends a
// number introduces the next character as it is (a blank count and "}" keep their meaning).
#include "formats/coverage/E00Input.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/Error.h"
#include "platform/FileSystem.h"

namespace vecconv {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "00" to "99": the two digits a packed number's character stands for.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The length of the number at the start of s: [sign] digits [. digits] [E|D [sign] digits];
// 0 when s does not start with one.
std::size_t NumberLength(std::string_view s, bool real) {
  std::size_t i = 0, n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(s[i])) ++i, ++digits;
  if (!real) return digits > 0 ? i : 0;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < n && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    if (j < n && (s[j] == '-' || s[j] == '+')) ++j;
    std::size_t k = j;
    while (k < n && IsDigit(s[k])) ++k;
    if (k > j) i = k;
  }
  return i;
}

}  // namespace

E00Input::E00Input(const std::string& path) {
  in_.Open(path);
  fileSize_ = FileSize(path);
  std::string_view head;
  if (!in_.ReadRawLine(head) || head.substr(0, 3) != "EXP")
    throw FormatError(path, 1, "not an E00 file (its first line must begin with EXP)");
  line_ = 1;
  std::string_view flag = Trim(head.substr(3));
  long compression = ParseLong(flag);
  if (flag.empty() || !IsDigit(flag[0]) || (compression != 0 && compression != 1))
    throw FormatError(path, 1,
                      "unknown compression flag \"" + std::string(flag.substr(0, 8)) +
                          "\" (only 0 and 1 are known)");
  compressed_ = compression == 1;
  current_ = head;
}

void E00Input::Fail(const std::string& what) const {
  throw FormatError(path(), line_, what);
}

bool E00Input::ReadLine() {
  if (held_) {
    held_ = false;
    rest_ = current_;
    return true;
  }
  ++line_;  // errors inside a compressed line name the line being expanded
  if (compressed_) {
    if (!ExpandLine()) {
      --line_;
      return false;
    }
    current_ = expanded_;
  } else if (!in_.ReadRawLine(current_)) {
    --line_;
    return false;
  }
  rest_ = current_;
  return true;
}

bool E00Input::NextLine(std::string_view& line) {
  if (!ReadLine()) return false;
  line = current_;
  rest_ = {};
  return true;
}

bool E00Input::NextNonBlankLine(std::string_view& line) {
  while (NextLine(line))
    if (!Trim(line).empty()) return true;
  return false;
}

int E00Input::Peek() {
  while (physical_.empty()) {
    if (!in_.ReadRawLine(physical_)) return -1;
  }
  return static_cast<unsigned char>(physical_.front());
}

int E00Input::Get() {
  int c = Peek();
  if (c >= 0) physical_.remove_prefix(1);
  return c;
}

bool E00Input::ExpandLine() {
  expanded_.clear();
  bool any = false;
  bool afterNumber = false;  // a tilde now only introduces the next character
  for (;;) {
    // Plain characters are copied up to the next tilde.
    if (Peek() < 0) return any;
    std::size_t plain = std::min(physical_.find('~'), physical_.size());
    if (plain > 0) {
      expanded_.append(physical_.substr(0, plain));
      physical_.remove_prefix(plain);
      any = true;
      afterNumber = false;
      continue;
    }
    int c = Get();
    any = true;
    if (c != '~') {
      expanded_ += static_cast<char>(c);
      afterNumber = false;
      continue;
    }
    int code = Get();
    if (code < 0) Fail("the compressed text ends inside an escape");
    if (code == '}') return true;
    if (code == ' ') {
      int count = Get();
      if (count < ' ') Fail("damaged blank run in the compressed text");
      expanded_.append(static_cast<std::size_t>(count - ' '), ' ');
      afterNumber = false;
      continue;
    }
    if (code == '~' || afterNumber || code < '!' || code > 'z') {
      if (!afterNumber && code != '~') Fail("damaged escape in the compressed text");
      expanded_ += static_cast<char>(code);
      afterNumber = false;
      continue;
    }
    int n = code - '!';
    digits_.clear();
    for (;;) {
      if (physical_.empty() && Peek() < 0) break;
      // The pairs up to the end of the stored line, a blank, a tilde or a "}" escape.
      const char* begin = physical_.data();
      const char* end = begin + physical_.size();
      const char* q = begin;
      char* out = nullptr;
      std::size_t have = digits_.size();
      digits_.resize(have + 2 * physical_.size());
      out = digits_.data() + have;
      for (; q < end; ++q) {
        auto d = static_cast<unsigned char>(*q);
        if (d <= ' ' || d == '~' || d == '}') break;
        int value = d - '!';
        if (value > 99) Fail("damaged number in the compressed text");
        std::memcpy(out, kPairs + 2 * value, 2);
        out += 2;
      }
      digits_.resize(static_cast<std::size_t>(out - digits_.data()));
      physical_.remove_prefix(static_cast<std::size_t>(q - begin));
      if (q == end) continue;  // on in the next stored line
      if (*q != '}') break;
      physical_.remove_prefix(1);
      int next = Get();
      if (next < '!') Fail("damaged number in the compressed text");
      int value = 92 + next - '!';
      if (value > 99) Fail("damaged number in the compressed text");
      digits_.append(kPairs + 2 * value, 2);
    }
    if (n / 45 == 1 && !digits_.empty()) digits_.pop_back();
    std::size_t point = static_cast<std::size_t>(n % 15);
    int exponent = (n / 15) % 3;
    std::string_view mantissa = digits_;
    std::string_view exponentDigits;
    if (exponent != 0) {
      if (mantissa.size() < 2) Fail("damaged number in the compressed text");
      exponentDigits = mantissa.substr(mantissa.size() - 2);
      mantissa.remove_suffix(2);
    }
    if (point > mantissa.size()) Fail("damaged number in the compressed text");
    expanded_.append(mantissa.substr(0, point));
    if (point > 0) expanded_ += '.';
    expanded_.append(mantissa.substr(point));
    if (exponent != 0) {
      expanded_.append(exponent == 1 ? "E+" : "E-");
      expanded_.append(exponentDigits);
    }
    afterNumber = true;
  }
}

bool E00Input::FillToken(const char* what) {
  for (;;) {
    while (!rest_.empty() && IsBlank(rest_.front())) rest_.remove_prefix(1);
    if (!rest_.empty()) return true;
    if (!ReadLine()) Fail(std::string("the file ends inside ") + what);
  }
}

bool E00Input::RestIsBlank() const {
  for (char c : rest_)
    if (!IsBlank(c)) return false;
  return true;
}

std::int32_t E00Input::Int(const char* what) {
  FillToken(what);
  std::size_t n = NumberLength(rest_, false);
  std::string_view token = rest_.substr(0, n);
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (n == 0 || ec != std::errc() || end != token.data() + token.size())
    Fail(std::string("expected an integer in ") + what + ", found \"" +
         std::string(rest_.substr(0, 16)) + "\"");
  rest_.remove_prefix(n);
  return value;
}

double E00Input::Real(const char* what) {
  FillToken(what);
  double quick = 0;
  // Most reals take one exact operation; a "D" exponent and the rest take the general path.
  if (std::size_t length = 0;
      ParseScientific(rest_, length, quick) &&
      (length == rest_.size() || (rest_[length] != 'D' && rest_[length] != 'd'))) {
    rest_.remove_prefix(length);
    return quick;
  }
  std::string_view token = TakeRealText(what);
  double value = 0;
  if (const char* problem = RealValue(token, value, number_)) Fail(problem + std::string(what));
  return value;
}

std::string_view E00Input::RealText(const char* what) {
  FillToken(what);
  return TakeRealText(what);
}

std::string_view E00Input::TakeRealText(const char* what) {
  std::size_t n = NumberLength(rest_, true);
  if (n == 0)
    Fail(std::string("expected a number in ") + what + ", found \"" +
         std::string(rest_.substr(0, 16)) + "\"");
  std::string_view token = rest_.substr(0, n);
  rest_.remove_prefix(n);
  return token;
}

namespace {

// True when the eight bytes at p are all digits.
bool EightDigits(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const std::uint64_t values = word ^ 0x3030303030303030ULL;  // digits become 0 to 9
  // 10 and up carry into the top bit of their byte when 0x76 is added, bytes from 0x80 have it.
  return (((values + 0x7676767676767676ULL) | values) & 0x8080808080808080ULL) == 0;
}

// A real as E00 writers lay it out, "%21.14E" (14 decimals) or "%14.7E" (7): a blank or minus,
// a digit, the point, the decimals, E, a sign and two digits.
bool IsLaidOutReal(const char* c, bool dbl) {
  const int decimals = dbl ? 14 : 7;
  if ((c[0] != ' ' && c[0] != '-') || !IsDigit(c[1]) || c[2] != '.') return false;
  if (dbl) {
    if (!EightDigits(c + 3) || !EightDigits(c + 9)) return false;
  } else {
    for (int i = 3; i < 10; ++i)
      if (!IsDigit(c[i])) return false;
  }
  const char* e = c + 3 + decimals;
  return e[0] == 'E' && (e[1] == '+' || e[1] == '-') && IsDigit(e[2]) && IsDigit(e[3]);
}

// How many reals of the writers' width make up `size` characters (two at most in double
// precision, four in single); 0 when they do not.
std::size_t LaidOutRealCount(std::size_t size, bool dbl) {
  if (dbl) return size == 42 ? 2 : size == 21 ? 1 : 0;
  switch (size) {
    case 14:
      return 1;
    case 28:
      return 2;
    case 42:
      return 3;
    case 56:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

bool E00Input::TakeRealLine(bool dbl, std::int64_t most, std::string_view& line, int& count) {
  if (!RestIsBlank() || !ReadLine()) return false;
  const std::size_t width = dbl ? 21 : 14;
  const std::size_t n = LaidOutRealCount(current_.size(), dbl);
  if (n == 0 || static_cast<std::int64_t>(n) > most)
    return false;  // read from rest_, which holds the line
  for (std::size_t i = 0; i < n; ++i)
    if (!IsLaidOutReal(current_.data() + i * width, dbl)) return false;
  line = current_;
  count = static_cast<int>(n);
  rest_ = {};
  return true;
}

std::int64_t E00Input::TakeRealLines(bool dbl, std::int64_t most, std::string& out,
                                     long& lastLine) {
  std::int64_t taken = 0;
  std::string_view line;
  int count = 0;
  while (taken < most && TakeRealLine(dbl, most - taken, line, count)) {
    if (line_ == lastLine + 1)
      out += '\n';
    else if (line_ > lastLine)
      out.append(static_cast<std::size_t>(line_ - lastLine), '\n');
    lastLine = line_;
    out.append(line);
    taken += count;
  }
  return taken;
}

bool E00Input::TakeIntsAndRealLine(bool dbl, int ints, std::int32_t* values, std::int64_t most,
                                   std::string_view& reals, int& count) {
  if (!RestIsBlank() || !ReadLine()) return false;
  const std::size_t head = 10 * static_cast<std::size_t>(ints);
  const std::size_t width = dbl ? 21 : 14;
  if (current_.size() < head) return false;
  const std::size_t n = LaidOutRealCount(current_.size() - head, dbl);
  if ((n == 0 && current_.size() != head) || static_cast<std::int64_t>(n) > most) return false;
  // A field led by a blank holds at most nine digits: it fits and never runs into the one
  // before, so the free-format reading gives the same values.
  for (int k = 0; k < ints; ++k) {
    const char* f = current_.data() + 10 * k;
    if (f[0] != ' ') return false;
    int i = 1;
    while (i < 10 && f[i] == ' ') ++i;
    bool negative = i < 10 && f[i] == '-';
    if (negative) ++i;
    if (i == 10) return false;
    std::int32_t v = 0;
    for (; i < 10; ++i) {
      if (!IsDigit(f[i])) return false;
      v = v * 10 + (f[i] - '0');
    }
    values[k] = negative ? -v : v;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!IsLaidOutReal(current_.data() + head + i * width, dbl)) return false;
  reals = current_.substr(head);
  count = static_cast<int>(n);
  rest_ = {};
  return true;
}

std::size_t E00Input::RealLength(std::string_view text) {
  return NumberLength(text, true);
}

const char* E00Input::RealValue(std::string_view token, double& value, std::string& scratch) {
  if (std::size_t length = 0; ParseScientific(token, length, value) && length == token.size())
    return nullptr;
  scratch.assign(token);
  for (char& c : scratch)
    if (c == 'D' || c == 'd') c = 'E';
  const char* first = scratch.data();
  if (*first == '+') ++first;
  auto [end, ec] = std::from_chars(first, scratch.data() + scratch.size(), value);
  if (ec == std::errc::result_out_of_range) return "number out of range in ";
  if (ec != std::errc()) return "expected a number in ";
  return nullptr;
}

std::string E00Input::Text(long length, const char* what) {
  std::string text;
  std::string_view line;
  while (static_cast<long>(text.size()) < length) {
    if (!NextLine(line)) Fail(std::string("the file ends inside ") + what);
    std::size_t want = static_cast<std::size_t>(length) - text.size();
    std::size_t take = std::min(want, line.size());
    text.append(line.substr(0, take));
    if (line.size() < 80 && text.size() < static_cast<std::size_t>(length)) {
      text.append(static_cast<std::size_t>(length) - text.size(), ' ');
    }
  }
  return text;
}

}  // namespace vecconv
