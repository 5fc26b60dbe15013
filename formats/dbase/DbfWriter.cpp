// dBASE III table writer used by the Shapefile and Generate exports.
#include "formats/dbase/DbfWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/Gbk.h"
#include "platform/Names.h"
#include "platform/Progress.h"
#include "vct/Dataset.h"

namespace vecconv {

namespace {

// Lays out fixed-width rows in memory and streams them to the table behind a header written up
// front. The writer's constructor settles widths, offsets and names, writes the header with a
// record count of zero, and hands the finished fields to its maker. The maker appends one row at a
// time to a string it only points to between BeginRecord and EndRecord, so values can be put only
// inside that pair. The writer then writes the string and counts the row. Close fills in the
// count, so it comes after the last record.
constexpr int kHeaderBytes = 32;
constexpr int kDescriptorBytes = 32;
constexpr int kMaxNumberWidth = 255;
constexpr int kMaxWideTextWidth = 65535;
// The header length is a 16-bit count: 32 + 32 * 2046 + 1 is the most it can say.
constexpr std::size_t kMaxFields = 2046;
// dBASE keeps a value in at most 254 bytes of text before it is fitted to the field.
constexpr std::size_t kMaxValueBytes = 254;

// True for an empty text as well, so a missing real becomes a blank field and is never parsed as a
// number.
bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The number part of text when text is already what printf("%.*f", decimals) prints for its
// value: a plain decimal after white space, "-" its only sign, no leading zeros, exactly
// `decimals` places and at most 15 digits (a double keeps 15 digits exactly enough to print them
// back). Empty otherwise.
std::string_view AsPrinted(std::string_view text, int decimals) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  const std::size_t start = i;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t wholeStart = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  const std::size_t whole = i - wholeStart;
  // Refuses a lone "-" and padded forms such as "007", while "0.50" passes with its single zero.
  if (whole == 0 || (whole > 1 && text[wholeStart] == '0')) return {};
  if (decimals > 0) {
    if (i == text.size() || text[i] != '.') return {};
    const std::size_t fractionStart = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i - fractionStart != static_cast<std::size_t>(decimals)) return {};
  }
  // Anything left over, even a trailing blank, refuses the text. With 2 decimals "1234.50" counts
  // 4 + 2 = 6 digits and passes.
  if (i != text.size() || whole + static_cast<std::size_t>(decimals) > 15) return {};
  return text.substr(start);
}

}  // namespace

DbfDate DbfToday(DbfClock clock) {
  std::time_t now = std::time(nullptr);
  std::tm date{};
  if (clock == DbfClock::Utc) {
    gmtime_r(&now, &date);
  } else {
    localtime_r(&now, &date);
  }
  // tm_year already counts from 1900 as the header does, but tm_mon starts at 0.
  return DbfDate{date.tm_year, date.tm_mon + 1, date.tm_mday};
}

// Dates and logicals ignore the declared width. The others get at least 1 byte: a text field
// declared 300 wide stays 300 with wideText and becomes 255 without it.
int DbfStoredWidth(const DbfField& field, const DbfWriterOptions& options) {
  switch (field.kind) {
    case DbfValueKind::Date:
      return 8;
    case DbfValueKind::Logical:
      return 1;
    case DbfValueKind::Text:
      return std::clamp(field.width, 1, options.wideText ? kMaxWideTextWidth : kMaxNumberWidth);
    default:
      return std::clamp(field.width, 1, kMaxNumberWidth);
  }
}

DbfRecordMaker::DbfRecordMaker(std::string path, std::vector<DbfField> fields,
                               DbfWriterOptions options)
    : fields_(std::move(fields)), options_(options), path_(std::move(path)) {}

DbfWriter::DbfWriter(const std::string& path, std::vector<DbfField> fields, DbfDate date,
                     DbfWriterOptions options) {
  // Starts at 1 for the deletion flag, so widths 8 and 10 get offsets 1 and 9 and a record of 19
  // bytes. The sum is 64-bit so that it can be compared with the limit before it is narrowed.
  std::int64_t recordLength = 1;
  for (DbfField& field : fields) {
    field.width = DbfStoredWidth(field, options);
    field.decimals = field.kind == DbfValueKind::Integer || field.kind == DbfValueKind::Float
                         ? std::clamp(field.decimals, 0, 255)
                         : 0;
    field.offset = static_cast<int>(recordLength);
    recordLength += field.width;
  }
  // Checked before the file is opened, so a refused table creates no output.
  if (fields.size() > kMaxFields || recordLength > 65535) {
    throw Error(path + ": " + std::to_string(fields.size()) + " fields with " +
                std::to_string(recordLength) +
                " bytes a record are more than a dBASE table holds (2046 fields, 65535 bytes)");
  }
  recordLength_ = static_cast<int>(recordLength);
  headerLength_ = static_cast<int>(kHeaderBytes + kDescriptorBytes * fields.size() + 1);

  out_.Open(path, OutputFile::Mode::Commit);
  // Names that end alike after the cut, or differ only in case, would be one column to readers.
  DistinctNames names(kDbfNameBytes);
  for (DbfField& field : fields) {
    std::string name = names.Take(field.name);
    if (name != field.name) {
      ShowMessage(MessageKind::Warning, path + ": field '" + GbkForDisplay(field.name) +
                                            "' is written as '" + GbkForDisplay(name) + "'");
      field.name = std::move(name);
    }
  }
  // Bytes 4 to 7, the record count, stay zero here until Close overwrites them.
  unsigned char header[kHeaderBytes] = {};
  header[0] = 3;
  header[1] = static_cast<unsigned char>(date.year);
  header[2] = static_cast<unsigned char>(date.month);
  header[3] = static_cast<unsigned char>(date.day);
  StoreU16Le(header + 8, static_cast<std::uint16_t>(headerLength_));
  StoreU16Le(header + 10, static_cast<std::uint16_t>(recordLength_));
  header[29] = options.languageDriver;
  out_.Write(header, sizeof header);
  for (const DbfField& field : fields) {
    unsigned char descriptor[kDescriptorBytes] = {};
    // The copy has no bound of its own: it relies on the names having been cut above, which also
    // leaves a zero byte after the name.
    std::copy(field.name.begin(), field.name.end(), descriptor);
    descriptor[11] = static_cast<unsigned char>(DbfTypeLetter(field));
    // A width of 300 is stored as 44 here and 1 in byte 17, since 44 + 1 * 256 = 300.
    descriptor[16] = static_cast<unsigned char>(field.width & 0xFF);
    // Readers take the decimals byte of a character field as the high byte of its width.
    descriptor[17] = static_cast<unsigned char>(field.kind == DbfValueKind::Text ? field.width >> 8
                                                                                 : field.decimals);
    out_.Write(descriptor, sizeof descriptor);
  }
  out_.Put('\x0D');
  record_.reserve(static_cast<std::size_t>(recordLength_));
  // Done last because it moves the fields away, after their names, widths and offsets are final.
  maker_ = DbfRecordMaker(path, std::move(fields), options);
}

const DbfField& DbfRecordMaker::NextField() {
  if (next_ >= fields_.size())
    throw Error(path_ + ": a record of " + std::to_string(fields_.size()) +
                " fields was given more values");
  return fields_[next_++];
}

void DbfRecordMaker::AppendPadded(const DbfField& field, std::string_view text) {
  // The cut may stop a byte short of the width to keep a character whole: three two-byte
  // characters in a 5-byte field leave 4 bytes and one blank.
  text = gbk::Cut(text, static_cast<std::size_t>(field.width));
  record_->append(text);
  record_->append(static_cast<std::size_t>(field.width) - text.size(), ' ');
}

// A number that does not fit is marked as overflowed, never cut into another number.
void DbfRecordMaker::AppendNumber(const DbfField& field, std::string_view digits, bool right) {
  auto width = static_cast<std::size_t>(field.width);
  if (digits.size() > width) {
    record_->append(width, '*');
    ++overflows_;
    return;
  }
  if (right) record_->append(width - digits.size(), ' ');
  record_->append(digits);
  if (!right) record_->append(width - digits.size(), ' ');
}

void DbfRecordMaker::AppendValue(const DbfField& field, std::string_view value) {
  // Applies to every kind, so a wide text field filled from here holds at most 254 bytes of text;
  // PutText has no such limit.
  value = gbk::Cut(value, kMaxValueBytes);
  switch (field.kind) {
    case DbfValueKind::Text:
      AppendPadded(field, value);
      return;
    case DbfValueKind::Integer:
      // The text as it stands, left-aligned.
      AppendNumber(field, value, false);
      return;
    case DbfValueKind::Float:
      if (IsBlank(value)) {
        record_->append(static_cast<std::size_t>(field.width), ' ');
      } else if (std::string_view printed = AsPrinted(value, field.decimals);
                 !printed.empty() && printed.size() <= static_cast<std::size_t>(field.width)) {
        // The hub's text as it stands: parsing and printing it again gives the same bytes.
        AppendNumber(field, printed, true);
      } else {
        AppendReal(field, ParseDouble(value));
      }
      return;
    case DbfValueKind::Date: {
      // A text that is no date is kept as it stands.
      std::string digits = DateDigits(value);
      AppendPadded(field, digits.empty() ? value : std::string_view(digits));
      return;
    }
    case DbfValueKind::Logical: {
      std::string_view trimmed = Trim(value);
      char c = trimmed.empty() ? ' ' : trimmed[0];
      // strchr also finds the string's closing zero, so a zero byte has to be excluded; it ends up
      // as '?'.
      if (std::strchr("TtYy1", c) != nullptr && c != '\0') {
        c = 'T';
      } else if (std::strchr("FfNn0", c) != nullptr && c != '\0') {
        c = 'F';
      } else if (c != ' ') {
        c = '?';
      }
      record_->push_back(c);
      return;
    }
  }
}

// Appends without clearing, so several records can be gathered in one string. The string must
// outlive the calls up to EndRecord.
void DbfRecordMaker::BeginRecord(std::string& out) {
  record_ = &out;
  out.push_back(' ');  // not deleted
  next_ = 0;
}

void DbfRecordMaker::PutText(std::string_view text) {
  AppendPadded(NextField(), text);
}

void DbfRecordMaker::PutInteger(long long value) {
  // The longest long long takes 20 characters with its sign, so the conversion cannot run out of
  // room.
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  AppendNumber(NextField(), std::string_view(digits, static_cast<std::size_t>(end - digits)), true);
}

void DbfRecordMaker::PutReal(double value) {
  AppendReal(NextField(), value);
}

void DbfRecordMaker::AppendReal(const DbfField& field, double value) {
  auto width = static_cast<std::size_t>(field.width);
  std::string& text = number_;
  // Too long for the field: give up decimals before the value itself is lost.
  const int fewest = options_.dropDecimals ? 0 : field.decimals;
  // For 1234.5678 in a field of width 6 with 3 decimals, "1234.568" and "1234.57" are too long and
  // "1234.6" is kept. If even the last try is too long, AppendNumber writes asterisks. Without
  // dropDecimals there is a single try.
  for (int decimals = field.decimals; decimals >= fewest; --decimals) {
    text.clear();
    AppendFixed(text, value, decimals);
    if (text.size() <= width) break;
  }
  AppendNumber(field, text, true);
}

// Blanks the remaining fields so that the row has its full length; readers find rows by
// multiplying the record length.
void DbfRecordMaker::EndRecord() {
  for (; next_ < fields_.size(); ++next_)
    record_->append(static_cast<std::size_t>(fields_[next_].width), ' ');
}

// Values beyond the last field are ignored here, whereas the Put methods throw for them.
void DbfRecordMaker::AddRecord(std::span<const std::string_view> values, std::string& out) {
  BeginRecord(out);
  for (; next_ < fields_.size() && next_ < values.size(); ++next_)
    AppendValue(fields_[next_], values[next_]);
  EndRecord();
}

void DbfWriter::AddRecord(std::span<const std::string_view> values) {
  record_.clear();
  maker_.AddRecord(values, record_);
  out_.Write(record_);
  ++recordCount_;
}

void DbfWriter::BeginRecord() {
  record_.clear();
  maker_.BeginRecord(record_);
}

void DbfWriter::PutText(std::string_view text) {
  maker_.PutText(text);
}

void DbfWriter::PutInteger(long long value) {
  maker_.PutInteger(value);
}

void DbfWriter::PutReal(double value) {
  maker_.PutReal(value);
}

// The row reaches the file and the count only here, so one begun but not ended is dropped by the
// next BeginRecord.
void DbfWriter::EndRecord() {
  maker_.EndRecord();
  out_.Write(record_);
  ++recordCount_;
}

// The count is taken as given and must match the rows in the text. Overflows met by the other
// maker are not included in this writer's overflowCount.
void DbfWriter::AppendRecords(std::string_view records, std::uint32_t count) {
  out_.Write(records);
  recordCount_ += count;
}

void DbfWriter::Close() {
  if (maker_.options().endMarker) out_.Put('\x1A');
  unsigned char count[4];
  StoreU32Le(count, recordCount_);
  // Replaces the zero count in the header, which is possible only once all records are counted and
  // before the file is closed.
  out_.Overwrite(4, std::string_view(reinterpret_cast<const char*>(count), 4));
  out_.Close();
}

std::string DbfWriter::OverflowWarning(long count) {
  if (count <= 0) return {};
  return std::to_string(count) + (count == 1 ? " attribute value was" : " attribute values were") +
         " too wide for the table column and written as asterisks";
}

}  // namespace vecconv
