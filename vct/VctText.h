// The VCT reader's line reader and value splitter, and the section markers of the format.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/TextFile.h"

namespace vecconv {

// Reads the next non-blank line, trimmed (ReadLine); at the end of the file it yields an empty
// text and eof() turns true. Lines are read whole.
class VctLineReader {
 public:
  VctLineReader() = default;
  explicit VctLineReader(const std::string& path) { Open(path); }
  void Open(const std::string& path) {
    reader_.Open(path);
    eof_ = false;
  }
  void Close() { reader_.Close(); }
  bool IsOpen() const { return reader_.IsOpen(); }
  const std::string& path() const { return reader_.path(); }

  std::string_view ReadLine();
  // The next physical line as it stands (only its line end removed), empty lines included:
  // for values such as an annotation's text, which may be empty.
  std::string_view ReadTextLine();
  bool eof() const { return eof_; }
  long lineNumber() const { return reader_.lineNumber(); }
  std::int64_t Tell() const { return reader_.Tell(); }
  void Seek(std::int64_t offset, long lineNumber = 0) {
    reader_.Seek(offset, lineNumber);
    eof_ = false;
  }
  void Rewind() { Seek(0, 0); }

 private:
  TextReader reader_;
  bool eof_ = false;
};

// Splits a line at one delimiter character: each call to Next returns the text up to the next
// delimiter; two delimiters in a row give an empty value; values are never trimmed.
class SplitToken {
 public:
  SplitToken(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}
  bool Next(std::string_view& value) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find(delimiter_, pos_);
    if (end == std::string_view::npos) end = text_.size();
    value = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }
  // The next value, or an empty text when none is left.
  std::string_view Next() {
    std::string_view value;
    return Next(value) ? value : std::string_view();
  }
  bool HasMore() const { return pos_ < text_.size(); }
  std::string_view Rest() const {
    return pos_ < text_.size() ? text_.substr(pos_) : std::string_view();
  }

 private:
  std::string_view text_;
  char delimiter_;
  std::size_t pos_ = 0;
};

// Attribute values in a row are separated by the head's Separator character. A value that holds
// the separator or begins with a double quote is written in double quotes with inner quotes
// doubled, so it keeps its columns; a line break in a value would end the row, so it is written
// as a blank. Every other value is written as it stands.
void AppendAttributeValue(std::string& row, std::string_view value, char separator);
// Whether AppendAttributeValue writes the value as it stands: it holds no separator, double
// quote or line break. Values are looked at eight bytes at a time: a lane of x = w ^ c is zero
// where a byte equals c, and (x - 0x01..01) & ~x & 0x80..80 is non-zero exactly when one is.
inline bool IsPlainAttributeValue(std::string_view value, char separator) {
  constexpr std::uint64_t kLanes = 0x0101010101010101, kHighs = 0x8080808080808080;
  auto holds = [](std::uint64_t w, char c) {
    const std::uint64_t x = w ^ (kLanes * static_cast<unsigned char>(c));
    return (x - kLanes) & ~x & kHighs;
  };
  auto plain = [&](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return !(holds(w, separator) | holds(w, '"') | holds(w, '\r') | holds(w, '\n'));
  };
  const char* p = value.data();
  const std::size_t n = value.size();
  if (n >= 8) {
    // Whole words, then the last eight bytes (over bytes already looked at).
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (!plain(p + i)) return false;
    return plain(p + n - 8);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] == separator || p[i] == '"' || p[i] == '\r' || p[i] == '\n') return false;
  return true;
}

// Splits an attribute row into its values, undoing the quoting above; unquoted values are
// returned untouched (never trimmed). A returned view is valid until the next call.
class AttributeValues {
 public:
  AttributeValues(std::string_view row, char separator) : row_(row), separator_(separator) {}
  bool Next(std::string_view& value);
  std::string_view Next() {
    std::string_view value;
    return Next(value) ? value : std::string_view();
  }
  // Whether Next would give no further value (the view it gave last stays valid).
  bool AtEnd() const { return pos_ >= row_.size(); }

 private:
  std::string_view row_;
  char separator_;
  std::size_t pos_ = 0;
  std::string scratch_;
};

// Texts the hub carries in its own lines (feature codes, layer, table and field names, font names
// and annotation texts) are written as they stand unless the reader would take them for
// something else: a text that holds the line's delimiter, begins with a double quote, begins or
// ends with a blank or tab (lines and values are trimmed), or begins with a marker word
// ("FeatureCodeEnd", "LineBeginX", ...) is written in double quotes with inner quotes doubled.
// A line break becomes a blank. ReadHubText undoes it.
bool HubTextNeedsQuotes(std::string_view text, char delimiter = ',');
void AppendHubText(std::string& out, std::string_view text, char delimiter = ',');
std::string HubText(std::string_view text, char delimiter = ',');
// The text a hub line or value holds: unquoted when it begins with a double quote, else as it
// stands. The view is valid while both `written` and `scratch` are.
std::string_view ReadHubText(std::string_view written, std::string& scratch);

// True when the text begins with one of the format's marker words, compared without regard to
// case (markers are recognised by their beginning).
bool BeginsWithMarker(std::string_view text);

namespace marker {
inline constexpr std::string_view kHeadBegin = "HeadBegin";
inline constexpr std::string_view kHeadEnd = "HeadEnd";
inline constexpr std::string_view kFeatureCodeBegin = "FeatureCodeBegin";
inline constexpr std::string_view kFeatureCodeEnd = "FeatureCodeEnd";
inline constexpr std::string_view kTableStructureBegin = "TableStructureBegin";
inline constexpr std::string_view kTableStructureEnd = "TableStructureEnd";
inline constexpr std::string_view kPointBegin = "PointBegin";
inline constexpr std::string_view kPointEnd = "PointEnd";
inline constexpr std::string_view kLineBegin = "LineBegin";
inline constexpr std::string_view kLineEnd = "LineEnd";
inline constexpr std::string_view kPolygonBegin = "PolygonBegin";
inline constexpr std::string_view kPolygonEnd = "PolygonEnd";
inline constexpr std::string_view kAnnotationBegin = "AnnotationBegin";
inline constexpr std::string_view kAnnotationEnd = "AnnotationEnd";
inline constexpr std::string_view kAttributeBegin = "AttributeBegin";
inline constexpr std::string_view kAttributeEnd = "AttributeEnd";
inline constexpr std::string_view kTableEnd = "TableEnd";
}  // namespace marker

// The markers that open and close the point (1), line (2), polygon (3) and annotation (4)
// sections; empty for any other number.
std::string_view SectionBeginMarker(int section);
std::string_view SectionEndMarker(int section);

// Markers are recognised by a case-insensitive comparison of the line's beginning with the
// whole marker.
inline bool IsMarker(std::string_view line, std::string_view marker) {
  return StartsWithNoCase(line, marker, marker.size());
}

// Whether the line opens a hub-like head (the hub's or NREDIS's).
inline bool OpensHead(std::string_view line) {
  return IsMarker(line, marker::kHeadBegin);
}

// The value of the first "DataMark:" line in the first bytes of a hub-like head (the hub's or
// NREDIS's), blanks around it left out; empty when there is none.
std::string_view HeadDataMark(std::string_view firstBytes);

}  // namespace vecconv
