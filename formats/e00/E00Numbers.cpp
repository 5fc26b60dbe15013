#include "formats/e00/E00Numbers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/TextFile.h"

namespace vecconv::e00 {

namespace {

// std::nearbyint below 2^52 in the default rounding mode, without its call: past 2^52 a double
// holds no fraction, so the sum is rounded to a whole number, ties to even; the sign as the
// value's, zeros included.
double RoundedBelow2To52(double t) {
  constexpr double kNoFraction = 4503599627370496.0;
  const double n = t >= 0 ? (t + kNoFraction) - kNoFraction : (t - kNoFraction) + kNoFraction;
  return std::copysign(n, t);
}

// The shortest form that reads back as the value, in scientific notation; returns how many
// significant digits it has.
int ShortestDigits(double value, char* buffer, std::size_t size, char*& end) {
  auto result = std::to_chars(buffer, buffer + size, value, std::chars_format::scientific);
  end = result.ptr;
  if (result.ec != std::errc()) return 99;
  int digits = 0;
  for (const char* p = buffer; p < end && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') ++digits;
  return digits;
}

// Lays out printf's "%width.decimalsE" from significant digits: `digits` holds `count` of them
// (count <= decimals + 1), the rest are zeros; an exponent of at least `exponentDigits` digits.
char* PutLaidOut(char* p, bool negative, const char* digits, int count, int exponent, int decimals,
                 int width, int exponentDigits) {
  unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  int exponentLength = magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
  if (magnitude >= 1000) exponentLength = 4;
  exponentLength = std::max(exponentLength, exponentDigits);
  const int length = (negative ? 1 : 0) + 2 + decimals + 2 + exponentLength;
  const int pad = std::max(0, width - length);
  std::memset(p, ' ', static_cast<std::size_t>(pad));
  p += pad;
  if (negative) *p++ = '-';
  *p++ = digits[0];
  *p++ = '.';
  std::memcpy(p, digits + 1, static_cast<std::size_t>(count - 1));
  p += count - 1;
  std::memset(p, '0', static_cast<std::size_t>(decimals - (count - 1)));
  p += decimals - (count - 1);
  *p++ = 'E';
  *p++ = exponent < 0 ? '-' : '+';
  for (int i = exponentLength - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  return p + exponentLength;
}

constexpr std::uint64_t kPowers[] = {1,
                                     10,
                                     100,
                                     1000,
                                     10000,
                                     100000,
                                     1000000,
                                     10000000,
                                     100000000,
                                     1000000000,
                                     10000000000,
                                     100000000000,
                                     1000000000000,
                                     10000000000000,
                                     100000000000000,
                                     1000000000000000,
                                     10000000000000000,
                                     100000000000000000,
                                     1000000000000000000,
                                     10000000000000000000u};

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int DigitCount(std::uint64_t v) {
  // log10 from the bit width (1233 / 4096 just above log10(2)), one short at most.
  const int guess = (std::bit_width(v) * 1233) >> 12;
  return guess + (v >= kPowers[guess] ? 1 : 0) + (v == 0 ? 1 : 0);
}

// The digits of v, `count` of them, ending just before `end`.
void PutDigits(char* end, std::uint64_t v, int count) {
  // Eight digits at a time in 32 bits: cheaper than 64-bit division.
  while (count > 8) {
    auto low = static_cast<std::uint32_t>(v % 100000000);
    v /= 100000000;
    for (int i = 0; i < 4; ++i) {
      const std::size_t pair = (low % 100) * 2;
      low /= 100;
      *--end = kPairs[pair + 1];
      *--end = kPairs[pair];
    }
    count -= 8;
  }
  auto rest = static_cast<std::uint32_t>(v);
  for (; count >= 2; count -= 2) {
    const std::size_t pair = (rest % 100) * 2;
    rest /= 100;
    *--end = kPairs[pair + 1];
    *--end = kPairs[pair];
  }
  if (count == 1) *--end = static_cast<char>('0' + rest);
}

// The eight digits of v (below 10^8, zeros in front) as eight bytes, the first digit in the
// lowest: v's two halves of four digits, then their halves, then their digits, each step on all
// lanes of the word at once.
std::uint64_t EightDigits(std::uint32_t v) {
  const std::uint64_t fours = (v / 10000) | (std::uint64_t(v % 10000) << 32);
  // x * 10486 >> 20 is x / 100 below 10^4, and x * 103 >> 10 is x / 10 below 100.
  const std::uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t twos = hundreds | ((fours - hundreds * 100) << 16);
  const std::uint64_t tens = ((twos * 103) >> 10) & 0x000F000F000F000FULL;
  return tens | ((twos - tens * 10) << 8);
}

// A value that is the decimal `whole` * 10^-6 (whole > 0, below 10^15) as the field lays it out;
// null when its digits do not fit the field and it needs rounding. Every digit past the field's
// is a zero, so the digits are the correctly rounded ones as they stand. Every layout's field is
// `kWidth` wide, a sign and at least one blank included.
template <int kDecimals, int kWidth, int kExponentDigits>
char* PutSixDecimals(char* at, bool negative, std::uint64_t whole) {
  constexpr int kField = 2 + kDecimals + 2 + kExponentDigits;  // without the sign
  static_assert(kField < kWidth && kExponentDigits >= 2 && kDecimals <= 15);
  const int length = DigitCount(whole);
  const int extra = length - (kDecimals + 1);
  if (extra > 0 && whole % kPowers[extra] != 0) return nullptr;
  // The sixteen digits of whole, zeros in front, as two words (the first digit in the lowest
  // byte), moved down past the leading zeros: the digits, then zeros.
  const unsigned shift = 8 * static_cast<unsigned>(16 - length);  // length <= 15
  std::uint64_t head, tail;
  if (whole < 100000000) {
    head = EightDigits(static_cast<std::uint32_t>(whole)) >> (shift - 64);
    tail = 0;
  } else {
    const std::uint64_t high = EightDigits(static_cast<std::uint32_t>(whole / 100000000));
    const std::uint64_t low = EightDigits(static_cast<std::uint32_t>(whole % 100000000));
    head = (high >> shift) | (low << (64 - shift));  // shift <= 56: nine digits or more
    tail = low >> shift;
  }
  const int exponent = length - 1 - 6;  // from -6 to 8: two digits
  char* p = at;
  std::memset(p, ' ', kWidth - kField);
  if (negative) p[kWidth - kField - 1] = '-';
  p += kWidth - kField;
  // The first digit, the point, and fifteen digits after it in two stores of eight (the last
  // byte, a zero, lies where the exponent goes).
  constexpr std::uint64_t kZeros = 0x3030303030303030ULL;
  p[0] = static_cast<char>('0' + (head & 0xFF));
  p[1] = '.';
  StoreU64Le(reinterpret_cast<unsigned char*>(p + 2), ((head >> 8) | (tail << 56)) + kZeros);
  StoreU64Le(reinterpret_cast<unsigned char*>(p + 10), (tail >> 8) + kZeros);
  p += 2 + kDecimals;
  *p++ = 'E';
  *p++ = exponent < 0 ? '-' : '+';
  for (int i = 2; i < kExponentDigits; ++i) *p++ = '0';
  *p++ = '0';
  *p++ = static_cast<char>('0' + (exponent < 0 ? -exponent : exponent));
  return p;
}

// printf's "%width.decimalsE" without printf: the same correctly rounded digits, an exponent of
// at least `exponentDigits` digits.
char* PutScientific(char* at, double value, int decimals, int width, int exponentDigits) {
  char buffer[64];
  // Whole numbers below 10^15 are their own decimal at any number of digits.
  const bool exact = value == std::trunc(value) && std::fabs(value) < 1e15;
  auto shortest =
      decimals <= 14 || exact
          ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific)
          : std::to_chars_result{buffer, std::errc::value_too_large};
  if (shortest.ec == std::errc() && std::isfinite(value)) {
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[24];
    int count = 0;
    digits[count++] = *p++;
    if (*p == '.') {
      ++p;
      while (*p != 'e' && count < 24) digits[count++] = *p++;
    }
    if (*p == 'e' && count <= decimals + 1) {
      ++p;
      const bool below = *p == '-';
      ++p;
      int exponent = 0;
      for (; p < shortest.ptr; ++p) exponent = exponent * 10 + (*p - '0');
      return PutLaidOut(at, negative, digits, count, below ? -exponent : exponent, decimals, width,
                        exponentDigits);
    }
  }
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, decimals);
  if (ec != std::errc()) {
    std::memset(at, ' ', static_cast<std::size_t>(width));
    return at + width;
  }
  char* e = static_cast<char*>(std::memchr(buffer, 'e', static_cast<std::size_t>(end - buffer)));
  std::size_t length;
  char text[64];
  if (e == nullptr) {  // inf, nan
    length = static_cast<std::size_t>(end - buffer);
    std::memcpy(text, buffer, length);
  } else {
    std::size_t mantissa = static_cast<std::size_t>(e - buffer);
    std::memcpy(text, buffer, mantissa);
    length = mantissa;
    text[length++] = 'E';
    text[length++] = e[1];  // sign
    const char* exponent = e + 2;
    int count = static_cast<int>(end - exponent);
    for (int i = count; i < exponentDigits; ++i) text[length++] = '0';
    std::memcpy(text + length, exponent, static_cast<std::size_t>(count));
    length += static_cast<std::size_t>(count);
  }
  const std::size_t pad =
      static_cast<int>(length) < width ? static_cast<std::size_t>(width) - length : 0;
  std::memset(at, ' ', pad);
  std::memcpy(at + pad, text, length);
  return at + pad + length;
}

// A layout's field: six-decimal values straight, the others by PutScientific. Most values
// come from text with six decimals or fewer: when the nearest such decimal reads back as the
// value, its digits (padded with zeros) are printf's answer as long as the value lies closer to
// them than half a unit of the field's last place. Up to fifteen significant digits a double's
// own spacing is far below that; at sixteen and more it may not be, and the exact distance of the
// value from the decimal decides.
template <int kDecimals, int kWidth, int kExponentDigits>
char* PutField(char* at, double value) {
  if (value == 0) {
    // Areas and perimeters of points, and the zeros of empty values.
    constexpr int kField = 2 + kDecimals + 2 + kExponentDigits;
    std::memset(at, ' ', kWidth - kField);
    if (std::signbit(value)) at[kWidth - kField - 1] = '-';
    char* p = at + kWidth - kField;
    std::memset(p, '0', kField);
    p[1] = '.';
    p[2 + kDecimals] = 'E';
    p[3 + kDecimals] = '+';
    return at + kWidth;
  }
  if (std::fabs(value) < 1e9) {
    const double n = RoundedBelow2To52(value * 1e6);
    if (n != 0 && n / 1e6 == value) {
      // Below 10^15: the signed conversion is one instruction, the unsigned one is not.
      const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::fabs(n)));
      bool close = kDecimals <= 14;
      if (!close) {
        // value * 10^6 - n, exact but for one rounding; half a unit of the last place, in
        // millionths, with room to spare for that rounding.
        const double off = std::fabs(std::fma(value, 1e6, -n));
        const int places = kDecimals - (DigitCount(whole) - 1);
        close = places > 0 && off < 0.4 / static_cast<double>(kPowers[std::min(places, 16)]);
      }
      if (close) {
        if (char* end = PutSixDecimals<kDecimals, kWidth, kExponentDigits>(at, n < 0, whole))
          return end;
      }
    }
  }
  return PutScientific(at, value, kDecimals, kWidth, kExponentDigits);
}

template <int kDecimals, int kWidth, int kExponentDigits>
void AppendField(std::string& out, double value) {
  char text[kMaxField];
  out.append(text, PutField<kDecimals, kWidth, kExponentDigits>(text, value));
}

}  // namespace

char* PutReal(char* at, double value) {
  return PutField<7, 14, 2>(at, value);
}

char* PutDouble(char* at, double value) {
  return PutField<14, 21, 2>(at, value);
}

char* PutInfoDouble(char* at, double value) {
  return PutField<15, 24, 2>(at, value);
}

void AppendReal(std::string& out, double value) {
  AppendField<7, 14, 2>(out, value);
}

void AppendDouble(std::string& out, double value) {
  AppendField<14, 21, 2>(out, value);
}

void AppendInfoDouble(std::string& out, double value) {
  AppendField<15, 24, 2>(out, value);
}

void AppendTextReal(std::string& out, double value) {
  AppendField<6, 14, 3>(out, value);
}

char* PutInteger(char* at, long long value, int width) {
  const bool negative = value < 0;
  // The magnitude as unsigned: the most negative value has no positive twin.
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  const int digits = DigitCount(magnitude);
  const int length = digits + (negative ? 1 : 0);
  const int field = std::max(width, length);
  char* end = at + field;
  if (magnitude < 100000000 && field >= 8) {
    // The eight digits in one store, their leading zeros turned into blanks.
    const std::uint64_t zeros = digits == 8 ? 0 : (std::uint64_t(1) << (8 * (8 - digits))) - 1;
    const std::uint64_t text = EightDigits(static_cast<std::uint32_t>(magnitude)) +
                               ((0x3030303030303030ULL & ~zeros) | (0x2020202020202020ULL & zeros));
    // Blanks for the widest field in front of the eight digits (field <= kMaxField), in a
    // store of fixed size.
    std::memset(at, ' ', kMaxField - 8);
    StoreU64Le(reinterpret_cast<unsigned char*>(end - 8), text);
  } else {
    std::memset(at, ' ', static_cast<std::size_t>(field - length));
    PutDigits(end, magnitude, digits);
  }
  if (negative) end[-length] = '-';
  return end;
}

void AppendInteger(std::string& out, long long value, int width) {
  // Blanks past the widest field first: the field itself is written in one piece.
  const int widest = static_cast<int>(kMaxField);
  if (width > widest) {
    out.append(static_cast<std::size_t>(width - widest), ' ');
    width = widest;
  }
  char text[kMaxField];
  out.append(text, PutInteger(text, value, width));
}

std::string FormatReal(double value) {
  std::string out;
  AppendReal(out, value);
  return out;
}

std::string FormatDouble(double value) {
  std::string out;
  AppendDouble(out, value);
  return out;
}

std::string FormatInfoDouble(double value) {
  std::string out;
  AppendInfoDouble(out, value);
  return out;
}

std::string FormatTextReal(double value) {
  std::string out;
  AppendTextReal(out, value);
  return out;
}

double HeldBySixDecimals(double value) {
  const double t = value * 1e6;
  // Most values are six-decimal text already: when the nearest such decimal reads back as the
  // value (and lies within half a unit of the sixth decimal, below 2^32), it is kept.
  if (std::fabs(value) < 4294967296.0 && RoundedBelow2To52(t) / 1e6 == value) return value;
  if (!std::isfinite(value) || !(std::fabs(t) < 4503599627370496.0) ||
      (value != 0 && std::fabs(value) < 1e-290)) {
    std::string text;
    AppendFixed(text, value, 6);
    return ParseDouble(text);
  }
  // The product with 10^6 rounded half to even from its exact value: the rounded product, its
  // error, and the nearest integer (exact differences, at most a half apart).
  const double error = std::fma(value, 1e6, -t);
  double n = RoundedBelow2To52(t);
  const double fraction = t - n;
  if (fraction == 0.5 && error > 0) n += 1;
  if (fraction == -0.5 && error < 0) n -= 1;
  // Both exact: the quotient is the decimal correctly rounded, as strtod reads it.
  return n / 1e6;
}

bool KeepsSinglePrecision(double value) {
  // Eight significant digits read back unchanged exactly when the shortest form has no more.
  if (std::fabs(value) < 1e9) {
    // A decimal of six places that reads back as the value has at most fifteen significant
    // digits, and no two such decimals read back as the same double: its own digits, the zeros
    // at its end left off, are the shortest form.
    const double n = RoundedBelow2To52(value * 1e6);
    if (n != 0 && n / 1e6 == value) {
      auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::fabs(n)));
      if (whole < 100000000) return true;
      while (whole % 10 == 0) whole /= 10;
      return whole < 100000000;
    }
  }
  char buffer[64];
  char* end = nullptr;
  return ShortestDigits(value, buffer, sizeof buffer, end) <= 8;
}

}  // namespace vecconv::e00
