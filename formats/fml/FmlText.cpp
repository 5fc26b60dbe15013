// XML escaping of GBK text and the number form of coordinates.
#include "formats/fml/FmlText.h"

#include <charconv>

namespace vecconv::fml {

namespace {

constexpr std::string_view kReplacement = "&#xFFFD;";

bool IsTrailByte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

// Printable ASCII that stands for itself in character data and in attribute values.
constexpr bool IsPlain(unsigned char c) {
  return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"';
}

}  // namespace

void AppendXmlText(std::string& out, std::string_view text, bool attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Most texts are plain ASCII: copied a run at a time.
    std::size_t run = i;
    while (run < text.size() && IsPlain(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      if (i == text.size()) return;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x81 && c <= 0xFE) {
      if (i + 1 < text.size() && IsTrailByte(static_cast<unsigned char>(text[i + 1]))) {
        out.append(text.data() + i, 2);
        ++i;
      } else {
        out += kReplacement;  // the next byte is read on its own
      }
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
}

void AppendCoordinate(std::string& out, double value) {
  char buffer[400];  // the longest fixed form of a double is 309 digits and a sign
  std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (r.ec != std::errc()) {
    out += '0';
    return;
  }
  out.append(buffer, r.ptr);
}

}  // namespace vecconv::fml
