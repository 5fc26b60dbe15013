#include "formats/e00/E00Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/TextFile.h"

namespace vecconv::e00 {

namespace {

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
void AppendLaidOut(std::string& out, bool negative, const char* digits, int count, int exponent,
                   int decimals, int width, int exponentDigits) {
  unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  int exponentLength = magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
  if (magnitude >= 1000) exponentLength = 4;
  exponentLength = std::max(exponentLength, exponentDigits);
  const int length = (negative ? 1 : 0) + 2 + decimals + 2 + exponentLength;
  const int pad = std::max(0, width - length);
  // The whole field, blanks first, in one piece.
  char text[80];
  char* p = text;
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
  p += exponentLength;
  out.append(text, static_cast<std::size_t>(p - text));
}

// printf's "%width.decimalsE" without printf: the same correctly rounded digits, an exponent of
// at least `exponentDigits` digits.
void AppendScientific(std::string& out, double value, int decimals, int width,
                      int exponentDigits = 2) {
  char buffer[64];
  // The shortest digits that read back as the value are, when there are no more of them than
  // the field holds, the correctly rounded digits too (the value lies far closer to them than
  // half a unit of the last place): padded with zeros they are printf's answer. That holds up
  // to fifteen significant digits; at sixteen a double's own spacing may exceed half a unit.
  // Values read from text with few decimals take this way; the others the exact, slower one.
  // The same holds for any decimal that reads back as the value, not only the shortest: most
  // values come from text with six decimals or fewer, whose digits one division confirms.
  if (decimals <= 14 && value != 0 && std::fabs(value) < 1e9) {
    const double n = std::nearbyint(value * 1e6);
    if (n != 0 && n / 1e6 == value) {
      auto whole = static_cast<std::uint64_t>(std::fabs(n));
      char reversed[20] = {};
      int length = 0;
      while (whole != 0) {
        reversed[length++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
      }
      int zeros = 0;
      while (zeros < length && reversed[zeros] == '0') ++zeros;
      const int count = length - zeros;
      if (count <= decimals + 1) {
        char digits[20];
        for (int i = 0; i < count; ++i) digits[i] = reversed[length - 1 - i];
        AppendLaidOut(out, n < 0, digits, count, length - 1 - 6, decimals, width, exponentDigits);
        return;
      }
    }
  }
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
      AppendLaidOut(out, negative, digits, count, below ? -exponent : exponent, decimals, width,
                    exponentDigits);
      return;
    }
  }
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, decimals);
  if (ec != std::errc()) {
    out.append(static_cast<std::size_t>(width), ' ');
    return;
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
  if (static_cast<int>(length) < width) out.append(static_cast<std::size_t>(width) - length, ' ');
  out.append(text, length);
}

}  // namespace

void AppendReal(std::string& out, double value) {
  AppendScientific(out, value, 7, 14);
}

void AppendDouble(std::string& out, double value) {
  AppendScientific(out, value, 14, 21);
}

void AppendInfoDouble(std::string& out, double value) {
  AppendScientific(out, value, 15, 24);
}

void AppendTextReal(std::string& out, double value) {
  AppendScientific(out, value, 6, 14, 3);
}

void AppendInteger(std::string& out, long long value, int width) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::size_t length = ec == std::errc() ? static_cast<std::size_t>(end - buffer) : 0;
  if (static_cast<int>(length) < width) out.append(static_cast<std::size_t>(width) - length, ' ');
  out.append(buffer, length);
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
  AppendScientific(out, value, 6, 14, 3);
  return out;
}

double HeldBySixDecimals(double value) {
  const double t = value * 1e6;
  // Most values are six-decimal text already: when the nearest such decimal reads back as the
  // value (and lies within half a unit of the sixth decimal, below 2^32), it is kept.
  if (std::fabs(value) < 4294967296.0 && std::nearbyint(t) / 1e6 == value) return value;
  if (!std::isfinite(value) || !(std::fabs(t) < 4503599627370496.0) ||
      (value != 0 && std::fabs(value) < 1e-290)) {
    std::string text;
    AppendFixed(text, value, 6);
    return ParseDouble(text);
  }
  // The product with 10^6 rounded half to even from its exact value: the rounded product, its
  // error, and the nearest integer (exact differences, at most a half apart).
  const double error = std::fma(value, 1e6, -t);
  double n = std::nearbyint(t);
  const double fraction = t - n;
  if (fraction == 0.5 && error > 0) n += 1;
  if (fraction == -0.5 && error < 0) n -= 1;
  // Both exact: the quotient is the decimal correctly rounded, as strtod reads it.
  return n / 1e6;
}

bool KeepsSinglePrecision(double value) {
  // Eight significant digits read back unchanged exactly when the shortest form has no more.
  char buffer[64];
  char* end = nullptr;
  return ShortestDigits(value, buffer, sizeof buffer, end) <= 8;
}

}  // namespace vecconv::e00
