// Line, token and row reading of MIF and MID files.
#include "formats/mif/MifReader.h"

#include <algorithm>

#include "platform/Error.h"

namespace vecconv::mif {

bool MifLineReader::NextLine() {
  pos_ = 0;
  if (held_) {
    held_ = false;
    return true;
  }
  if (inMemory_) {
    if (!NextMemoryLine(memory_, memoryPos_, line_)) {
      line_ = {};
      return false;
    }
    ++memoryLine_;
    return true;  // lines in memory come from the Data part, after any byte order mark
  }
  lineStart_ = reader_.Tell();
  if (!reader_.ReadRawLine(line_)) {
    line_ = {};
    return false;
  }
  if (lineStart_ == 0 && StartsWithUtf8Bom(line_)) {
    bom_ = true;
    line_.remove_prefix(kUtf8Bom.size());
  }
  if (transcoder_ != nullptr) line_ = transcoder_->Convert(line_);
  return true;
}

namespace {

// IsTokenSeparator as a table: one load a byte on the hottest loop of the import.
struct SeparatorTable {
  bool separator[256] = {};
  constexpr SeparatorTable() {
    for (int c = 0; c < 256; ++c) separator[c] = IsTokenSeparator(static_cast<char>(c));
  }
};
constexpr SeparatorTable kSeparators;

bool IsSeparatorByte(char c) {
  return kSeparators.separator[static_cast<unsigned char>(c)];
}

}  // namespace

std::string_view MifLineReader::Token() {
  const std::size_t size = line_.size();
  std::size_t i = pos_;
  while (i < size && IsSeparatorByte(line_[i])) ++i;
  std::size_t begin = i;
  while (i < size && !IsSeparatorByte(line_[i])) ++i;
  pos_ = i;
  return line_.substr(begin, i - begin);
}

bool MifLineReader::NextNumberToken(std::string_view& token) {
  token = Token();
  if (!token.empty()) {
    if (LooksNumeric(token)) return true;
    pos_ = line_.size();  // a word where a number belongs: the rest of the line is not data
    return false;
  }
  // The current line is used up: numbers go on on the next non-blank line, if it has any.
  while (NextLine()) {
    token = Token();
    if (token.empty()) continue;
    if (LooksNumeric(token)) return true;
    Hold();
    return false;
  }
  return false;
}

bool MifLineReader::Number(double& value) {
  // NextNumberToken and ParseDouble in one: a plain decimal that is a whole token is read in
  // place.
  bool fresh = false;  // the current line was read here
  for (;;) {
    std::size_t i = pos_;
    while (i < line_.size() && IsSeparatorByte(line_[i])) ++i;
    if (i < line_.size()) {
      std::size_t end = i;
      double plain = 0;
      if (ParsePlainDecimal(line_, end, plain) &&
          (end == line_.size() || IsSeparatorByte(line_[end]))) {
        pos_ = end;
        value = plain;
        return true;
      }
      std::string_view token = Token();
      if (LooksNumeric(token)) {
        value = ParseDouble(token);
        return true;
      }
      // A word where a number belongs: the rest of the line is not data; a line read for the
      // number is given back.
      if (fresh) {
        Hold();
      } else {
        pos_ = line_.size();
      }
      return false;
    }
    // The current line is used up: numbers go on on the next non-blank line, if it has any.
    if (!NextLine()) return false;
    fresh = true;
  }
}

bool MifLineReader::SkipNumber() {
  std::string_view token;
  return NextNumberToken(token);
}

bool MidReader::ReadLine(std::string_view& line) {
  if (inMemory_) {
    if (!NextMemoryLine(memory_, memoryPos_, line)) return false;
    ++memoryLine_;
    return true;  // the byte order mark was dropped before
  }
  const bool first = reader_.Tell() == 0;
  if (!reader_.ReadRawLine(line)) return false;
  if (first && StartsWithUtf8Bom(line)) {
    bom_ = true;
    line.remove_prefix(kUtf8Bom.size());
  }
  if (transcoder_ != nullptr) line = transcoder_->Convert(line);
  return true;
}

bool MidReader::ReadRow(char delimiter, MidRow& row) {
  row.Clear();
  std::string_view line;
  if (!ReadLine(line)) return false;
  const long firstLine = lineNumber();
  std::string& text = row.text_;
  std::size_t i = 0;
  for (;;) {
    // Start of a value: a quoted value may have blanks before its opening quote.
    std::size_t j = i;
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t') && line[j] != delimiter) ++j;
    if (j < line.size() && line[j] == '"') {
      i = j + 1;
      for (;;) {
        if (i >= line.size()) {
          // The value holds a line break and goes on on the next line.
          if (!ReadLine(line)) {
            throw FormatError(path(), firstLine, "quoted value is not closed");
          }
          text.push_back('\n');
          i = 0;
          continue;
        }
        const std::size_t quote = line.find('"', i);
        if (quote == std::string_view::npos) {
          text.append(line.substr(i));
          i = line.size();
          continue;
        }
        text.append(line.substr(i, quote - i));
        i = quote + 1;
        if (i < line.size() && line[i] == '"') {
          text.push_back('"');  // a doubled quote stands for one quote
          ++i;
        } else {
          break;
        }
      }
      // Whatever stands between the closing quote and the delimiter is not part of the value.
      while (i < line.size() && line[i] != delimiter) ++i;
    } else {
      std::size_t end = line.find(delimiter, i);
      if (end == std::string_view::npos) end = line.size();
      text.append(line.substr(i, end - i));
      i = end;
    }
    row.ends_.push_back(text.size());
    if (i >= line.size()) break;
    ++i;  // the delimiter
  }
  return true;
}

bool RowEndsWithLine(std::string_view line, char delimiter, bool& inQuote) {
  std::size_t i = 0;
  for (;;) {
    if (!inQuote) {
      std::size_t j = i;
      while (j < line.size() && (line[j] == ' ' || line[j] == '\t') && line[j] != delimiter) ++j;
      if (j < line.size() && line[j] == '"') {
        i = j + 1;
        inQuote = true;
      } else {
        i = line.find(delimiter, i);
        if (i == std::string_view::npos) return true;
        ++i;
        continue;
      }
    }
    // Inside a quoted value: its closing quote, else it goes on on the next line.
    for (;;) {
      const std::size_t quote = i < line.size() ? line.find('"', i) : std::string_view::npos;
      if (quote == std::string_view::npos) return false;
      i = quote + 1;
      if (i < line.size() && line[i] == '"') {
        ++i;
      } else {
        break;
      }
    }
    inQuote = false;
    i = line.find(delimiter, i);
    if (i == std::string_view::npos) return true;
    ++i;
  }
}

}  // namespace vecconv::mif
