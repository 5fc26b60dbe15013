// The VCT line reader: next non-blank line, trimmed.
#include "vct/VctText.h"

namespace vecconv {

std::string_view VctLineReader::ReadLine() {
  std::string_view line;
  while (reader_.ReadRawLine(line)) {
    std::string_view trimmed = Trim(line);
    if (!trimmed.empty()) return trimmed;
  }
  eof_ = true;
  return {};
}

std::string_view VctLineReader::ReadTextLine() {
  std::string_view line;
  if (!reader_.ReadRawLine(line)) {
    eof_ = true;
    return {};
  }
  return line;
}

}  // namespace vecconv
