// Line, token and row reading of MIF and MID files.
#include "formats/mif/MifReader.h"

#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::size_t CutRowLines(std::string_view lines, char delimiter, long& rows, long& lineCount,
                        bool& inQuote) {
  const char* const data = lines.data();
  const std::size_t size = lines.size();
  const long wanted = rows;
  rows = 0;
  lineCount = 0;
  // Only quotes, delimiters and line feeds change the state. Outside a quoted value,
  // `valueStart` is where the value began (a quote after nothing but blanks opens a quoted
  // value), or npos after a closing quote, until the next delimiter.
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t valueStart = inQuote ? kNone : 0;
  std::size_t skip = 0;  // the second quote of a doubled quote is no event
  std::size_t taken = 0;
  auto event = [&](std::size_t at) {  // false once the wanted rows are cut
    const char c = data[at];
    if (at < skip) return true;
    if (c == '\n') {
      ++lineCount;
      taken = at + 1;
      if (inQuote) return true;
      valueStart = at + 1;
      return ++rows < wanted;
    }
    if (inQuote) {
      if (c != '"') return true;
      if (data[at + 1] == '"') {  // the line's LF follows at the latest
        skip = at + 2;
      } else {
        inQuote = false;
        valueStart = kNone;
      }
      return true;
    }
    if (c == delimiter) {
      valueStart = at + 1;
    } else if (valueStart != kNone) {  // a quote outside a quoted value
      std::size_t j = valueStart;
      while (j < at && (data[j] == ' ' || data[j] == '\t')) ++j;
      if (j == at) inQuote = true;
      valueStart = kNone;  // a quote later in this value opens nothing
    }
    return true;
  };
  std::size_t p = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i delim = _mm_set1_epi8(delimiter);
  for (; size - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, feed)),
                     _mm_cmpeq_epi8(bytes, delim));
    for (auto found = static_cast<unsigned>(_mm_movemask_epi8(hits)); found != 0;
         found &= found - 1)
      if (!event(p + static_cast<std::size_t>(std::countr_zero(found)))) return taken;
  }
#endif
  for (; p < size; ++p) {
    const char c = data[p];
    if ((c == '"' || c == '\n' || c == delimiter) && !event(p)) return taken;
  }
  return taken;
}

}  // namespace vecconv::mif
