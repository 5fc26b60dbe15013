#include "formats/e00/E00Numbers.h"

#include <charconv>
#include <cstdio>
#include <cstring>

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

// printf's "%width.decimalsE" without printf: the same correctly rounded digits, an exponent of
// at least `exponentDigits` digits.
void AppendScientific(std::string& out, double value, int decimals, int width,
                      int exponentDigits = 2) {
  char buffer[64];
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

bool KeepsSinglePrecision(double value) {
  // Eight significant digits read back unchanged exactly when the shortest form has no more.
  char buffer[64];
  char* end = nullptr;
  return ShortestDigits(value, buffer, sizeof buffer, end) <= 8;
}

}  // namespace vecconv::e00
