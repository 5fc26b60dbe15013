// The E00 text as the section readers see it: whole lines, compressed files expanded on the
// fly, and the free-format numbers of the geometry sections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/TextFile.h"

namespace vecconv {

class E00Input {
 public:
  // Opens the file and reads its head line. Throws FileError when it cannot be opened and
  // FormatError when it is no E00 file (the head line must begin with "EXP") or names a
  // compression this reader does not know.
  explicit E00Input(const std::string& path);

  const std::string& path() const { return in_.path(); }
  bool compressed() const { return compressed_; }
  // Bytes of the file (as stored) not read yet.
  std::int64_t bytesLeft() const { return fileSize_ - in_.Tell(); }
  // Number of the current (expanded) line, counting the head line as 1.
  long lineNumber() const { return line_; }

  // The next whole line; what was left of the current one is dropped. False at the end.
  bool NextLine(std::string_view& line);
  // Makes the line NextLine returned last the next one to be returned again.
  void PutBack() { held_ = true; }
  // The next line that holds more than blanks, or false at the end.
  bool NextNonBlankLine(std::string_view& line);

  // Free-format numbers: blanks and line ends separate them, and a sign starts a new number
  // even where fixed-width fields touch. Both throw FormatError at the end of the file or on
  // text that is no number; `what` names the place for the message.
  std::int32_t Int(const char* what);
  double Real(const char* what);
  // The text of the next real, as Real bounds it, for RealValue to read later (elsewhere); it
  // stays valid until the next line is read.
  std::string_view RealText(const char* what);
  // The value of a RealText token: null, or the start of the message, to be followed by the
  // place ("number out of range in "). scratch is working room.
  static const char* RealValue(std::string_view token, double& value, std::string& scratch);
  // The length of the real at the start of text as Real bounds it (0: none there).
  static std::size_t RealLength(std::string_view text);
  // When only blanks are left on the current line and the next holds nothing but reals in the
  // layout E00 writers give them (two of "%21.14E" in double precision, two or four of "%14.7E"
  // in single) and no more than `most`: that line, taken whole, and their count. Otherwise
  // false, and the numbers are read on from where they were.
  bool TakeRealLine(bool dbl, std::int64_t most, std::string_view& line, int& count);
  // Whole lines as TakeRealLine takes them, one after another while they hold no more than
  // `most` reals in all: each appended to out after a line feed per line passed since lastLine
  // (which follows). The count of reals taken; 0 leaves the numbers to be read on as before.
  std::int64_t TakeRealLines(bool dbl, std::int64_t most, std::string& out, long& lastLine);
  // The same for a line that begins with `ints` integers laid out as "%10d", each field led by
  // a blank, before its reals (none is enough): the integers in values and the reals' text.
  bool TakeIntsAndRealLine(bool dbl, int ints, std::int32_t* values, std::int64_t most,
                           std::string_view& reals, int& count);
  // True when only blanks remain on the current line.
  bool RestIsBlank() const;
  // Drops what is left of the current line.
  void SkipRest() { rest_ = {}; }

  // A text of `length` characters starting on the next line; a line of 80 characters or more
  // continues on the next line, a shorter line is taken as padded with blanks.
  std::string Text(long length, const char* what);

  // A FormatError at the current line.
  [[noreturn]] void Fail(const std::string& what) const;

 private:
  bool ReadLine();
  bool ExpandLine();
  int Get();
  int Peek();
  bool FillToken(const char* what);
  std::string_view TakeRealText(const char* what);

  TextReader in_;
  std::int64_t fileSize_ = 0;
  bool compressed_ = false;
  std::string_view current_;  // the line last returned or being split into numbers
  std::string_view rest_;     // what the number reader has not taken of current_
  std::string expanded_;
  std::string_view physical_;  // compressed input: what is left of the stored line
  std::string digits_, number_;
  bool held_ = false;
  long line_ = 0;
};

}  // namespace vecconv
