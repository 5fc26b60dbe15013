// Hub texts and numbers as XML content of a document declared GB18030.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vecconv::fml {

// The encoding the document declares. The hub's texts are GBK (code page 936); GB18030 holds
// every two-byte GBK code, the user-defined areas included, which decoders of "GBK" refuse.
inline constexpr std::string_view kEncoding = "GB18030";

// Appends GBK text as XML character data, or as the value of a double-quoted attribute: the
// markup characters become entities; two-byte characters are copied as they stand; a byte that
// is no character of the encoding (a lead byte without its trail byte, 0xFF) and a control
// character XML cannot hold become U+FFFD as a character reference; 0x80 is the euro sign of
// code page 936. In attribute values tab, line feed and carriage return are references too, so
// that they survive the value normalisation of XML parsers.
void AppendXmlText(std::string& out, std::string_view text, bool attribute = false);

// Appends the shortest fixed-point form that reads back as the same double ("500100.5",
// "-0.000001", "12").
void AppendCoordinate(std::string& out, double value);
// The same into buf, which has room for kCoordinateRoom bytes (the longest fixed form of a
// double is 309 digits and a sign); returns the length.
inline constexpr std::size_t kCoordinateRoom = 400;
std::size_t FormatCoordinate(char* buf, double value);

}  // namespace vecconv::fml
