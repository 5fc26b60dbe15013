#include "formats/e00/E00Numbers.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace vecconv::e00 {

namespace {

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
    const char* digits = e + 2;
    int count = static_cast<int>(end - digits);
    for (int i = count; i < exponentDigits; ++i) text[length++] = '0';
    std::memcpy(text + length, digits, static_cast<std::size_t>(count));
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
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 7);
  if (ec != std::errc()) return false;
  double back = 0;
  std::from_chars(buffer, end, back);
  return back == value;
}

}  // namespace vecconv::e00
