// The number fields of the E00 layouts.
#pragma once

#include <cstddef>
#include <string>

namespace vecconv::e00 {

// A real of the single-precision layout: 14 columns, seven decimals, two-digit exponent
// (" 1.5000000E+00", "-1.2345000E+03").
std::string FormatReal(double value);
// A real of the double-precision layout: 21 columns, fourteen decimals.
std::string FormatDouble(double value);
// An 8-byte INFO real: 24 columns, fifteen decimals.
std::string FormatInfoDouble(double value);
// A real of the TX7 section's single-precision layout: 14 columns, six decimals, three-digit
// exponent (" 1.250000E+001").
std::string FormatTextReal(double value);
// The same, appended.
void AppendReal(std::string& out, double value);
void AppendDouble(std::string& out, double value);
void AppendInfoDouble(std::string& out, double value);
void AppendTextReal(std::string& out, double value);
// printf's "%*lld".
void AppendInteger(std::string& out, long long value, int width);
// The same fields written at `at`, returning their end, for writers that lay out whole records
// in place: each takes at most kMaxField bytes (an integer's width at most kMaxField), and the
// bytes from its end up to at + kMaxField may be overwritten.
inline constexpr std::size_t kMaxField = 32;
char* PutReal(char* at, double value);
char* PutDouble(char* at, double value);
char* PutInfoDouble(char* at, double value);
char* PutInteger(char* at, long long value, int width);
// The value a hub written with six decimals holds: strtod of printf's "%.6f".
double HeldBySixDecimals(double value);
// True when the value reads back unchanged from its single-precision field.
bool KeepsSinglePrecision(double value);

}  // namespace vecconv::e00
