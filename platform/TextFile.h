// Buffered text input and output: lines are read whole (up to kMaxLineBytes) and numbers are
// formatted without printf on the hot paths.
#pragma once

#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vecconv {

// Reads a file line by line through a large buffer. Returned views stay valid until the next
// read. Both LF and CR LF line ends are accepted; a line longer than kMaxLineBytes is a
// FormatError naming the file and line.
class TextReader {
 public:
  TextReader() = default;
  explicit TextReader(const std::string& path);  // throws FileError when it cannot be opened
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  void Open(const std::string& path);  // throws FileError
  bool IsOpen() const { return file_ != nullptr; }
  void Close();
  const std::string& path() const { return path_; }

  // The next physical line without its line end (a trailing CR is removed). False at the end
  // of the file, when no further line exists.
  bool ReadRawLine(std::string_view& line);
  // The whole lines in the buffer from the next one on, as they stand (each with its LF), for a
  // scan that looks at many lines at once; a line the buffer does not hold whole comes as
  // ReadRawLine gives it. False at the end of the file. The lines given together are not counted
  // in lineNumber: a scan Seeks back before lines are read one at a time again.
  bool ReadRawLines(std::string_view& lines);
  // Number of the line last returned, counting from 1.
  long lineNumber() const { return lineNumber_; }
  // Byte offset at which the next line starts; Seek returns to such an offset.
  std::int64_t Tell() const { return fileOffset_ - static_cast<std::int64_t>(end_ - pos_); }
  void Seek(std::int64_t offset, long lineNumber = 0);
  void Rewind() { Seek(0, 0); }
  bool AtEnd();  // true when no further byte can be read

 private:
  bool Fill();
  bool ReadLineAcrossFill(std::string_view& line);  // ReadRawLine when the buffer ends first

  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t fileOffset_ = 0;  // file offset of buffer_[end_]
  long lineNumber_ = 0;
  bool eof_ = false;
};

// How a writer ends its lines. The system's text files end lines with CR LF, as the
// Windows program's text-mode streams did.
enum class LineEnd { CrLf, Lf };

// A buffered output file. A file opened with Commit semantics is written in a private staging
// directory beside the target (TargetStaging) and put in place only when closed complete, so a
// failed or interrupted conversion never leaves a half-written target that looks complete.
class OutputFile {
 public:
  enum class Mode { Direct, Commit };
  OutputFile() = default;
  OutputFile(const std::string& path, Mode mode = Mode::Direct);  // throws FileError
  ~OutputFile();  // an uncommitted Commit-mode file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Open(const std::string& path, Mode mode = Mode::Direct);
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  void Write(const void* data, std::size_t size) {
    if (size > buffer_.size() - used_) {
      WriteSlow(data, size);
      return;
    }
    std::char_traits<char>::copy(buffer_.data() + used_, static_cast<const char*>(data), size);
    used_ += size;
  }
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // The same for a piece the caller made whole, large enough that a copy through the buffer
  // costs more than the system call: written from where it stands, after what is buffered.
  void WriteThrough(std::string_view text);
  // Appends the bytes [begin, end) of the file at `path`, to its end when end is -1, after what
  // is buffered; the system copies them where it can, without taking them through this
  // process. Throws FileError naming that file when it cannot be read so far, and as Write
  // does on a write error.
  void AppendFrom(const std::string& path, std::int64_t begin = 0, std::int64_t end = -1);
  void Put(char c) {
    if (used_ == buffer_.size()) Flush();
    buffer_[used_++] = c;
  }
  std::int64_t Tell() const { return written_ + static_cast<std::int64_t>(used_); }
  void Flush();  // throws FileError on a write error
  // Overwrites bytes already written (flushes first).
  void Overwrite(std::int64_t offset, std::string_view bytes);
  // Flushes and closes; a Commit-mode file is moved to its final name. Throws FileError.
  void Close();
  // Close(), but a Commit-mode file is moved to `path` instead of its target.
  void CloseAs(const std::string& path);

 private:
  void WriteSlow(const void* data, std::size_t size);
  bool CloseFile();  // false when nothing was open
  void Discard();

  std::string path_;
  std::string writePath_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::int64_t written_ = 0;
  Mode mode_ = Mode::Direct;
};

// A text file writer: lines end with the chosen line end; numbers are formatted as printf's
// "%.Nf" and "%d" would format them.
class TextWriter {
 public:
  TextWriter() = default;
  explicit TextWriter(const std::string& path, LineEnd lineEnd = LineEnd::CrLf,
                      OutputFile::Mode mode = OutputFile::Mode::Direct)
      : out_(path, mode), lineEnd_(lineEnd) {}
  void Open(const std::string& path, LineEnd lineEnd = LineEnd::CrLf,
            OutputFile::Mode mode = OutputFile::Mode::Direct) {
    out_.Open(path, mode);
    lineEnd_ = lineEnd;
  }
  bool IsOpen() const { return out_.IsOpen(); }
  const std::string& path() const { return out_.path(); }

  TextWriter& Write(std::string_view text) {
    out_.Write(text);
    return *this;
  }
  TextWriter& Put(char c) {
    out_.Put(c);
    return *this;
  }
  TextWriter& EndLine() {
    if (lineEnd_ == LineEnd::CrLf) out_.Put('\r');
    out_.Put('\n');
    return *this;
  }
  TextWriter& Line(std::string_view text) { return Write(text).EndLine(); }
  TextWriter& Fixed(double value, int decimals = 6);  // "%.6lf" by default
  TextWriter& Integer(long long value);
  // printf-style output for the rare fixed layouts (widths, exponents); not for hot paths.
  TextWriter& Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::int64_t Tell() const { return out_.Tell(); }
  OutputFile& file() { return out_; }
  void Close() { out_.Close(); }

 private:
  OutputFile out_;
  LineEnd lineEnd_ = LineEnd::CrLf;
};

// Appends value as printf("%.*f", decimals, value) would print it.
void AppendFixed(std::string& out, double value, int decimals = 6);
// Room FormatFixedInto needs: the longest fixed form of a double (309 digits, a sign, a point
// and the decimals) fits.
inline constexpr std::size_t kFixedRoom = 400;
// The same into buf, which has room for kFixedRoom bytes; returns the length.
std::size_t FormatFixedInto(char* buf, double value, int decimals = 6);
// Appends x, `between`, y and `after`, the numbers as AppendFixed writes them, in one append: a
// coordinate line appended piece by piece cost more than its numbers.
void AppendCoordinates(std::string& out, double x, std::string_view between, double y,
                       std::string_view after);
// AppendCoordinates for `count` points, x and y of each `stride` doubles after the last: the
// texts of many points are put together before they are appended.
void AppendCoordinateRun(std::string& out, const double* xy, std::size_t count, std::size_t stride,
                         std::string_view between, std::string_view after);
// Room FormatIntegerInto needs.
inline constexpr std::size_t kIntegerRoom = 32;
namespace detail {
// The digits of every number below 1000 without zeros in front; the fourth byte is their count.
extern const std::array<std::array<char, 4>, 1000> kSmallNumberText;
}  // namespace detail
// printf("%lld", value) into buf, which has room for kIntegerRoom bytes; returns the length.
// Inline: it is called for every id, type and count the hub writes.
inline std::size_t FormatIntegerInto(char* buf, long long value) {
  if (static_cast<unsigned long long>(value) < 1000) {  // types, counts and codes
    const char* small = detail::kSmallNumberText[static_cast<std::size_t>(value)].data();
    std::memcpy(buf, small, 4);
    return static_cast<std::size_t>(small[3]);
  }
  return static_cast<std::size_t>(std::to_chars(buf, buf + kIntegerRoom, value).ptr - buf);
}
// Appends value as printf("%lld", value) would print it.
inline void AppendInteger(std::string& out, long long value) {
  char buf[kIntegerRoom];
  out.append(buf, FormatIntegerInto(buf, value));
}
// printf into a std::string.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Number conversions with the C library's leniency: leading blanks are skipped, the longest
// valid prefix is taken, text without a number gives 0 and a value out of range the nearest
// one.
double ParseDouble(std::string_view text);
long ParseLong(std::string_view text);
// A plain decimal ("-123.456", no exponent, at most 19 digits) at text[pos]: its value as
// ParseDouble gives it, and pos moved past it. False (nothing changed) for any other text,
// which then takes ParseDouble.
bool ParsePlainDecimal(std::string_view text, std::size_t& pos, double& value);
// A decimal with an optional sign and exponent ("-1.25E+02", "+7.5e-3", at most 19 digits and
// three of exponent) whose value one exact operation gives, at text[pos]: its value as
// ParseDouble gives it, and pos moved past it. False (nothing changed) for any other text.
bool ParseScientific(std::string_view text, std::size_t& pos, double& value);
// True when the whole text is `count` plain decimals, each but the last followed by the
// separator ("12.5,-3.25"); their values, as ParsePlainDecimal gives them, go to values. False
// for any other text (values may then have changed).
bool ParsePlainDecimals(std::string_view text, char separator, double* values, int count);
inline int ParseInt(std::string_view text) {
  long value = ParseLong(text);
  return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

namespace detail {
std::string_view TrimBlanks(std::string_view text);
}
// Removes leading and trailing white space (blank, tab, CR, LF, VT, FF). Nearly every text has
// none: two looks settle it without a call.
inline std::string_view Trim(std::string_view text) {
  if (!text.empty() && static_cast<unsigned char>(text.front()) > ' ' &&
      static_cast<unsigned char>(text.back()) > ' ')
    return text;
  return detail::TrimBlanks(text);
}
// Case-insensitive ASCII comparison of the first n characters of text with key; text shorter
// than n never matches.
bool StartsWithNoCase(std::string_view text, std::string_view key, std::size_t n);
inline bool StartsWithNoCase(std::string_view text, std::string_view key) {
  return StartsWithNoCase(text, key, key.size());
}
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace vecconv
