#include "formats/e00/E00Numbers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vecconv::e00 {

namespace {

std::string Print(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string FormatReal(double value) {
  return Print("%14.7E", value);
}

std::string FormatDouble(double value) {
  return Print("%21.14E", value);
}

std::string FormatInfoDouble(double value) {
  return Print("%24.15E", value);
}

std::string FormatTextReal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6E", value);
  // The exponent takes three digits, as the layout's readers were written against.
  std::string text = buffer;
  std::size_t e = text.find('E');
  if (e != std::string::npos && text.size() - e == 4) text.insert(e + 2, "0");
  if (text.size() < 14) text.insert(0, 14 - text.size(), ' ');
  return text;
}

bool KeepsSinglePrecision(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.7E", value);
  return std::strtod(buffer, nullptr) == value;
}

}  // namespace vecconv::e00
