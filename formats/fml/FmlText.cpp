// XML escaping of GBK text and the number form of coordinates.
#include "formats/fml/FmlText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vecconv::fml {

namespace {

constexpr std::string_view kReplacement = "&#xFFFD;";

bool IsTrailByte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

// Printable ASCII that stands for itself in character data and in attribute values: one load
// a byte, where the comparisons cost six.
constexpr std::array<bool, 256> PlainBytes() {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '&' && c != '<' && c != '>' && c != '"';
  return plain;
}
constexpr std::array<bool, 256> kPlain = PlainBytes();

bool IsPlain(unsigned char c) {
  return kPlain[c];
}

}  // namespace

void AppendXmlText(std::string& out, std::string_view text, bool attribute) {
  const std::size_t n = text.size();
  std::size_t from = 0;  // the bytes from here to i stand as they are
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Most texts are plain ASCII and two-byte characters: copied in one piece.
    if (IsPlain(c)) {
      ++i;
      continue;
    }
    if (c >= 0x81 && c <= 0xFE && i + 1 < n &&
        IsTrailByte(static_cast<unsigned char>(text[i + 1]))) {
      i += 2;
      continue;
    }
    out.append(text.data() + from, i - from);
    from = ++i;
    if (c >= 0x81 && c <= 0xFE) {
      out += kReplacement;  // the next byte is read on its own
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";  // "]]>" must not stand in character data
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\r':
        out += "&#13;";  // parsers turn a raw CR into LF
        break;
      case 0x80:
        out += "&#x20AC;";
        break;
      case 0xFF:
        out += kReplacement;
        break;
      default:
        if (c < 0x20) {
          out += kReplacement;  // not even a character reference may name these
        } else {
          out += static_cast<char>(c);
        }
        break;
    }
  }
  out.append(text.data() + from, n - from);
}

namespace {

constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                    100000, 1000000, 10000000, 100000000, 1000000000};
constexpr double kPow10Double[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The common case of the form below in one multiplication: a value below 10^8 that six
// decimals hold, as coordinates written with six decimals are. Below 10^8 the unit in the last
// place is below 10^-6 and value * 10^6 (below 2^47) is off the true product by 2^-7 at most,
// so unless it lies near halfway its nearest whole number is the value rounded to six decimals,
// the number the general path would try first. 0 when it does not apply or does not read back.
std::size_t FormatSixDecimals(char* out, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < 1e8)) return 0;
  const double scaled = magnitude * 1e6;
  // Adding 2^52 leaves no bits below the point: the sum is rounded to a whole number.
  const double nearest = (scaled + 0x1p52) - 0x1p52;
  const double off = scaled - nearest;
  if (!(off < 0.49 && off > -0.49)) return 0;
  const auto q = static_cast<std::uint64_t>(nearest);
  if (static_cast<double>(q) / 1e6 != magnitude) return 0;
  char* p = out;
  if (std::signbit(value)) *p++ = '-';
  auto whole = static_cast<std::uint32_t>(q / 1000000);
  const auto fraction = static_cast<std::uint32_t>(q % 1000000);
  char digits[8];
  char* const end = digits + sizeof digits;
  char* d = end;
  while (whole >= 100) {
    d -= 2;
    std::memcpy(d, kDigitPairs + 2 * (whole % 100), 2);
    whole /= 100;
  }
  if (whole >= 10) {
    d -= 2;
    std::memcpy(d, kDigitPairs + 2 * whole, 2);
  } else {
    *--d = static_cast<char>('0' + whole);
  }
  std::memcpy(p, d, static_cast<std::size_t>(end - d));
  p += end - d;
  if (fraction == 0) return static_cast<std::size_t>(p - out);
  *p = '.';
  std::memcpy(p + 1, kDigitPairs + 2 * (fraction / 10000), 2);
  std::memcpy(p + 3, kDigitPairs + 2 * (fraction / 100 % 100), 2);
  std::memcpy(p + 5, kDigitPairs + 2 * (fraction % 100), 2);
  p += 7;
  while (p[-1] == '0') --p;  // the shortest form has no zeros at the end of its fraction
  return static_cast<std::size_t>(p - out);
}

// The shortest fixed form of nearly every coordinate, without the general algorithm. The value
// is m * 2^-shift. With d decimals such that 10^d < 2^shift, the unit in the last place is below
// 10^-d, so a number of at most d decimals that reads back as the value lies within half a unit
// of it and is the value rounded to d decimals (computed exactly in 128 bits); with its trailing
// zeros cut off it is the shortest form, provided it reads back, which the division checks:
// digits below 2^53 over an exact power of ten is one correctly rounded operation, as strtod
// does. False when the check fails or the value is out of reach; the general path then decides.
std::size_t FormatShortFixed(char* out, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
  if (exponent == 0) {
    if (mantissa != 0) return 0;  // subnormal
    if (negative) {
      std::memcpy(out, "-0", 2);
      return 2;
    }
    *out = '0';
    return 1;
  }
  if (exponent == 0x7FF) return 0;
  mantissa |= std::uint64_t(1) << 52;
  const int shift = 1075 - exponent;
  if (shift <= 0 || shift >= 100) return 0;
  const double magnitude = negative ? -value : value;
  // The value rounded to d decimals, its trailing zeros cut off; false when it does not read
  // back (or does not fit).
  std::uint64_t q = 0;
  int decimals = 0;
  auto rounded = [&](int d) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPow10[d];
    unsigned __int128 whole = scaled >> shift;
    const unsigned __int128 rest = scaled - (whole << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    if (whole >= (static_cast<unsigned __int128>(1) << 53)) return false;
    q = static_cast<std::uint64_t>(whole);
    decimals = d;
    while (decimals > 0 && q % 10 == 0) {
      q /= 10;
      --decimals;
    }
    return static_cast<double>(q) / kPow10Double[decimals] == magnitude;
  };
  // Six decimals first, the form most coordinates were written in (10^6 < 2^20); then the most
  // the value's precision allows (10^9 < 2^30; and 10^0 < 2^shift always holds).
  if (shift < 20 || !rounded(6)) {
    int most = 9;
    if (shift < 30)
      while (kPow10[most] >= (std::uint64_t(1) << shift)) --most;
    if (most <= 6 && shift >= 20) return 0;  // six was the most, and it did not read back
    if (!rounded(most)) return 0;
  }
  // The digits from the last one backwards, two at a time, with constant divisors only.
  char buffer[32];
  char* const end = buffer + sizeof buffer;
  char* p = end;
  int fractionDigits = decimals;
  for (; fractionDigits >= 2; fractionDigits -= 2) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (q % 100), 2);
    q /= 100;
  }
  if (fractionDigits == 1) {
    *--p = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  if (decimals > 0) *--p = '.';
  while (q >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (q % 100), 2);
    q /= 100;
  }
  if (q >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * q, 2);
  } else {
    *--p = static_cast<char>('0' + q);
  }
  if (negative) *--p = '-';
  std::memcpy(out, p, static_cast<std::size_t>(end - p));
  return static_cast<std::size_t>(end - p);
}

}  // namespace

std::size_t FormatCoordinate(char* buf, double value) {
  if (std::size_t n = FormatSixDecimals(buf, value)) return n;
  if (std::size_t n = FormatShortFixed(buf, value)) return n;
  std::to_chars_result r =
      std::to_chars(buf, buf + kCoordinateRoom, value, std::chars_format::fixed);
  if (r.ec != std::errc()) {
    *buf = '0';
    return 1;
  }
  return static_cast<std::size_t>(r.ptr - buf);
}

void AppendCoordinate(std::string& out, double value) {
  char buf[kCoordinateRoom];
  out.append(buf, FormatCoordinate(buf, value));
}

}  // namespace vecconv::fml
