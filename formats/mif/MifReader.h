// Low-level readers of a MapInfo interchange pair, without interpretation: the MIF file's
// lines, tokens and number runs, and the MID file's delimited rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Encoding.h"
#include "platform/TextFile.h"

namespace vecconv::mif {

// MIF tokens are separated by blanks, commas and parentheses: "Bounds (0, 0) (10, 10)".
constexpr bool IsTokenSeparator(char c) {
  return c == ' ' || c == ',' || c == '(' || c == ')' || c == '\t' || c == '\r' || c == '\n';
}

// True when the token starts the way a number does.
inline bool LooksNumeric(std::string_view token) {
  if (token.empty()) return false;
  char c = token[0];
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// Reads the MIF file one line at a time and splits the current line into tokens. A line can be
// held (given back), so that the next read returns it again: object readers look one line
// ahead for their optional clauses and give back the line that starts the next object.
class MifLineReader {
 public:
  void Open(const std::string& path) { reader_.Open(path); }
  // Reads lines from memory instead: `text` holds lines as a file reader gave them, each ended
  // by LF; `lineBefore` is the number of the line before the first one. `path` names the file
  // they came from in messages. The text is not owned.
  void OpenMemory(const std::string& path, std::string_view text, long lineBefore) {
    memoryPath_ = path;
    memory_ = text;
    memoryPos_ = 0;
    memoryLine_ = lineBefore;
    inMemory_ = true;
    held_ = false;
    line_ = {};
    pos_ = 0;
  }
  void Close() { reader_.Close(); }
  bool IsOpen() const { return reader_.IsOpen(); }
  const std::string& path() const { return inMemory_ ? memoryPath_ : reader_.path(); }
  long lineNumber() const { return inMemory_ ? memoryLine_ : reader_.lineNumber(); }

  // Offset of the next line a read returns (the held line's own start when one is held).
  std::int64_t Tell() const { return held_ ? lineStart_ : reader_.Tell(); }
  void Seek(std::int64_t offset, long lineNumber) {
    reader_.Seek(offset, lineNumber);
    held_ = false;
    line_ = {};
    pos_ = 0;
  }

  // Makes the next physical line current (the held line first), in GBK when a transcoder is
  // set. A UTF-8 byte order mark before the first line is dropped. False at the end of the file.
  bool NextLine();
  // The texts' encoding from now on (null: the bytes as they stand); not owned.
  void SetTranscoder(GbkTranscoder* transcoder) { transcoder_ = transcoder; }
  bool sawByteOrderMark() const { return bom_; }
  // Gives the current line back; the next NextLine returns it again from its start.
  void Hold() {
    held_ = true;
    pos_ = 0;
  }

  std::string_view line() const { return line_; }
  // The part of the current line not yet taken by Token.
  std::string_view Rest() const { return line_.substr(pos_); }
  void Advance(std::size_t count) {
    pos_ = count > line_.size() - pos_ ? line_.size() : pos_ + count;
  }
  void RestartLine() { pos_ = 0; }
  // The next token of the current line; empty when none is left.
  std::string_view Token();
  // The first token of the current line, leaving the rest for Token.
  std::string_view FirstToken() {
    pos_ = 0;
    return Token();
  }

  // The next number: from the rest of the current line, else from the following non-blank
  // lines. A line that does not start with a number is held and false returned; false also at
  // the end of the file.
  bool Number(double& value);
  // As Number, without converting the text (for objects that are only being counted past).
  bool SkipNumber();

 private:
  bool NextNumberToken(std::string_view& token);

  TextReader reader_;
  GbkTranscoder* transcoder_ = nullptr;
  std::string_view line_;
  std::size_t pos_ = 0;
  std::int64_t lineStart_ = 0;
  bool held_ = false;
  bool bom_ = false;
  bool inMemory_ = false;
  std::string memoryPath_;
  std::string_view memory_;
  std::size_t memoryPos_ = 0;
  long memoryLine_ = 0;
};

// Takes the next LF-ended line of `text` from `pos` on; false at its end.
inline bool NextMemoryLine(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

// One MID row: the values, cut at the delimiter, with quotes removed.
class MidRow {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  void Clear() {
    text_.clear();
    ends_.clear();
  }
  void swap(MidRow& other) noexcept {
    text_.swap(other.text_);
    ends_.swap(other.ends_);
  }

 private:
  friend class MidReader;
  std::string text_;               // the values one after another
  std::vector<std::size_t> ends_;  // end of each value in text_
};

// Reads the MID file row by row. A value in double quotes may hold the delimiter, doubled
// quotes (one quote each) and line breaks (the value goes on on the next line, as MapInfo
// writes such values); blanks before the opening quote are passed over.
class MidReader {
 public:
  void Open(const std::string& path) { reader_.Open(path); }
  void Close() { reader_.Close(); }
  bool IsOpen() const { return reader_.IsOpen(); }
  const std::string& path() const { return inMemory_ ? memoryPath_ : reader_.path(); }
  void Rewind() { reader_.Rewind(); }
  // Returns to a row start given by Tell, whose line is the one after `lineBefore`.
  void Seek(std::int64_t offset, long lineBefore) { reader_.Seek(offset, lineBefore); }
  std::int64_t Tell() const { return reader_.Tell(); }
  long lineNumber() const { return inMemory_ ? memoryLine_ : reader_.lineNumber(); }
  // Reads rows from memory, as MifLineReader::OpenMemory reads lines.
  void OpenMemory(const std::string& path, std::string_view text, long lineBefore) {
    memoryPath_ = path;
    memory_ = text;
    memoryPos_ = 0;
    memoryLine_ = lineBefore;
    inMemory_ = true;
  }

  // The next row; false when the file holds no further row. Throws FormatError when the file
  // ends inside a quoted value. Lines are turned into GBK by the transcoder when one is set; a
  // UTF-8 byte order mark is dropped.
  bool ReadRow(char delimiter, MidRow& row);
  void SetTranscoder(GbkTranscoder* transcoder) { transcoder_ = transcoder; }
  bool sawByteOrderMark() const { return bom_; }

 private:
  bool ReadLine(std::string_view& line);

  TextReader reader_;
  GbkTranscoder* transcoder_ = nullptr;
  bool bom_ = false;
  bool inMemory_ = false;
  std::string memoryPath_;
  std::string_view memory_;
  std::size_t memoryPos_ = 0;
  long memoryLine_ = 0;
};

// Whether the MID row that starts on `line` (or goes on there, when `inQuote`) ends with it,
// judged as MidReader::ReadRow cuts values; `inQuote` tells whether a quoted value goes on.
bool RowEndsWithLine(std::string_view line, char delimiter, bool& inQuote);

// Cuts up to `rows` MID rows off the front of `lines` (whole lines, each ended by LF, without
// CR), each row ending as RowEndsWithLine judges; `inQuote` tells whether the first line goes on
// in a quoted value, and on return whether the last line taken does. Returns the bytes taken;
// `rows` becomes the number of rows ended in them and `lineCount` the number of lines. The
// delimiter is neither a quote nor LF.
std::size_t CutRowLines(std::string_view lines, char delimiter, long& rows, long& lineCount,
                        bool& inQuote);

}  // namespace vecconv::mif
