// The VCT line reader: next non-blank line, trimmed.
#include "vct/VctText.h"

namespace vecconv {

// The end shows only when a raw read fails, so the last non-blank line is still returned with
// eof() false. Blank lines are skipped here, so an empty result means the end.
std::string_view VctLineReader::ReadLine() {
  std::string_view line;
  while (reader_.ReadRawLine(line)) {
    std::string_view trimmed = Trim(line);
    if (!trimmed.empty()) return trimmed;
  }
  eof_ = true;
  return {};
}

// An empty result may be an empty line or the end of the file; only eof() tells them apart.
std::string_view VctLineReader::ReadTextLine() {
  std::string_view line;
  if (!reader_.ReadRawLine(line)) {
    eof_ = true;
    return {};
  }
  return line;
}

// With ',' as separator, a,b"c becomes "a,b""c", while a"b goes out unchanged. The caller adds the
// separator between values.
void AppendAttributeValue(std::string& row, std::string_view value, char separator) {
  // Nearly every value has no separator, quote or line break: one look, one append.
  if (IsPlainAttributeValue(value, separator)) {
    row.append(value);
    return;
  }
  // What comes before the first of them is copied as it stands.
  std::size_t special = 0;
  while (special < value.size()) {
    char c = value[special];
    if (c == separator || c == '"' || c == '\r' || c == '\n') break;
    ++special;
  }
  // A quote further in needs no quoting by itself, because AttributeValues::Next treats a value as
  // quoted only when its first character is a quote.
  bool quote =
      (!value.empty() && value[0] == '"') || value.find(separator) != std::string_view::npos;
  if (quote) row.push_back('"');
  row.append(value.substr(0, special));
  for (char c : value.substr(special)) {
    // Each character is replaced singly, so a CR LF pair leaves two blanks.
    if (c == '\r' || c == '\n') c = ' ';
    row.push_back(c);
    if (quote && c == '"') row.push_back('"');
  }
  if (quote) row.push_back('"');
}

namespace {
// BeginsWithMarker depends on this list: a marker added here also needs its first letter in the
// switch there, and must not be shorter than its length test.
constexpr std::string_view kMarkers[] = {marker::kHeadBegin,
                                         marker::kHeadEnd,
                                         marker::kFeatureCodeBegin,
                                         marker::kFeatureCodeEnd,
                                         marker::kTableStructureBegin,
                                         marker::kTableStructureEnd,
                                         marker::kPointBegin,
                                         marker::kPointEnd,
                                         marker::kLineBegin,
                                         marker::kLineEnd,
                                         marker::kPolygonBegin,
                                         marker::kPolygonEnd,
                                         marker::kAnnotationBegin,
                                         marker::kAnnotationEnd,
                                         marker::kAttributeBegin,
                                         marker::kAttributeEnd,
                                         marker::kTableEnd};
}  // namespace

std::string_view SectionBeginMarker(int section) {
  constexpr std::string_view kBegin[] = {marker::kPointBegin, marker::kLineBegin,
                                         marker::kPolygonBegin, marker::kAnnotationBegin};
  // Sections count from 1 and the array from 0: section 3 reads kBegin[2], the polygon marker.
  return section >= 1 && section <= 4 ? kBegin[section - 1] : std::string_view();
}

std::string_view SectionEndMarker(int section) {
  constexpr std::string_view kEnd[] = {marker::kPointEnd, marker::kLineEnd, marker::kPolygonEnd,
                                       marker::kAnnotationEnd};
  return section >= 1 && section <= 4 ? kEnd[section - 1] : std::string_view();
}

bool BeginsWithMarker(std::string_view text) {
  if (text.size() < 7) return false;  // "HeadEnd" and "LineEnd" are the shortest
  // Every marker begins with one of these letters: most texts are settled by the first byte.
  switch (text[0] | 0x20) {
    case 'h':
    case 'f':
    case 't':
    case 'p':
    case 'l':
    case 'a':
      break;
    default:
      return false;
  }
  // The first letter only rules texts out; a layer named "Parcel" passes the switch and is settled
  // here.
  for (std::string_view m : kMarkers)
    if (IsMarker(text, m)) return true;
  return false;
}

bool HubTextNeedsQuotes(std::string_view text, char delimiter) {
  // Leaving early also keeps front() and back() below from being called on an empty text.
  if (text.empty()) return false;
  // Line breaks count as blanks because AppendHubText turns them into blanks, which trimming would
  // remove at either end.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  return text.front() == '"' || blank(text.front()) || blank(text.back()) ||
         text.find(delimiter) != std::string_view::npos || BeginsWithMarker(text);
}

// The need for quotes is judged on the text before its line breaks are replaced. LineBeginX is
// written as "LineBeginX" in quotes, so that it is not taken for a marker.
void AppendHubText(std::string& out, std::string_view text, char delimiter) {
  bool quote = HubTextNeedsQuotes(text, delimiter);
  if (quote) out.push_back('"');
  for (char c : text) {
    if (c == '\r' || c == '\n') c = ' ';
    out.push_back(c);
    if (quote && c == '"') out.push_back('"');
  }
  if (quote) out.push_back('"');
}

std::string HubText(std::string_view text, char delimiter) {
  std::string out;
  AppendHubText(out, text, delimiter);
  return out;
}

// Unquoted text comes back as a view of `written` with `scratch` untouched; otherwise the view is
// of `scratch`, and reusing that string for another call overwrites it.
std::string_view ReadHubText(std::string_view written, std::string& scratch) {
  if (written.empty() || written.front() != '"') return written;
  scratch.clear();
  std::size_t i = 1;
  for (; i < written.size(); ++i) {
    if (written[i] == '"') {
      // A doubled quote is consumed as a pair: in "a""b" the quotes at 2 and 3 give one quote, and
      // the one at 5 closes the text, leaving a"b.
      if (i + 1 < written.size() && written[i + 1] == '"') {
        scratch.push_back('"');
        ++i;
        continue;
      }
      ++i;
      break;
    }
    scratch.push_back(written[i]);
  }
  // Without a closing quote the loop stops at i == size, where substr is still valid and gives an
  // empty text.
  scratch.append(written.substr(i));  // whatever follows the closing quote stays part of it
  return scratch;
}

// The row a,,b gives a, an empty value and b, but a, gives only a: an empty value after the last
// separator is not reported.
bool AttributeValues::Next(std::string_view& value) {
  if (pos_ >= row_.size()) return false;
  if (row_[pos_] != '"') {
    std::size_t end = row_.find(separator_, pos_);
    if (end == std::string_view::npos) end = row_.size();
    value = row_.substr(pos_, end - pos_);
    // After the last value this is one past the row's size, hence the >= in the test at the top.
    pos_ = end + 1;
    return true;
  }
  // A quoted value: up to the closing quote; a doubled quote stands for one.
  scratch_.clear();
  std::size_t i = pos_ + 1;
  // Separators are not looked for inside the quotes, so "a,b",c splits into a,b and c.
  for (; i < row_.size(); ++i) {
    if (row_[i] == '"') {
      if (i + 1 < row_.size() && row_[i + 1] == '"') {
        scratch_.push_back('"');
        ++i;
        continue;
      }
      ++i;
      break;
    }
    scratch_.push_back(row_[i]);
  }
  // Anything between the closing quote and the next separator belongs to the value too.
  std::size_t end = row_.find(separator_, i);
  if (end == std::string_view::npos) end = row_.size();
  scratch_.append(row_.substr(i, end - i));
  pos_ = end + 1;
  value = scratch_;
  return true;
}

std::string_view HeadDataMark(std::string_view firstBytes) {
  constexpr std::string_view kKey = "DataMark:";
  std::size_t at = firstBytes.find(kKey);
  if (at == std::string_view::npos) return {};
  std::string_view value = firstBytes.substr(at + kKey.size());
  // If the bytes stop before the line does, find_first_of gives npos and substr takes all that is
  // left.
  return Trim(value.substr(0, value.find_first_of("\r\n")));
}

}  // namespace vecconv
