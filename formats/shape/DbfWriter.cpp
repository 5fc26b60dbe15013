// dBASE III table writer used by the Shapefile export.
#include "formats/shape/DbfWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/Gbk.h"
#include "vct/Dataset.h"

namespace vecconv {

namespace {

// dBASE keeps a value in at most 254 bytes of text before it is fitted to the field.
constexpr std::size_t kMaxValueBytes = 254;

// Integer and Float share the letter N; they differ in how AppendValue lays out their text.
char TypeLetter(DbfValueKind kind) {
  switch (kind) {
    case DbfValueKind::Text:
      return 'C';
    case DbfValueKind::Integer:
    case DbfValueKind::Float:
      return 'N';
    case DbfValueKind::Date:
      return 'D';
    case DbfValueKind::Logical:
      return 'L';
  }
  return 'C';
}

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

std::string CutFieldName(std::string_view name) {
  return std::string(gbk::Cut(name, 11));
}

// Dates and logicals ignore the declared width. Other kinds are held to 1 to 255, because the
// descriptor stores the width in one byte; a declared 0 becomes 1.
int DbfStoredWidth(const DbfField& field) {
  switch (field.kind) {
    case DbfValueKind::Date:
      return 8;
    case DbfValueKind::Logical:
      return 1;
    default:
      return std::clamp(field.width, 1, 255);
  }
}

DbfWriter::DbfWriter(const std::string& path, std::vector<DbfField> fields, DbfDate date)
    : fields_(std::move(fields)) {
  for (const DbfField& field : fields_) {
    widths_.push_back(DbfStoredWidth(field));
    recordLength_ += widths_.back();
  }
  // Both lengths go into 16-bit header slots: 2046 fields give a header of 32 * 2046 + 33 = 65505
  // bytes, one more would give 65537. Checked before the output is opened, so a refused table
  // creates nothing.
  if (fields_.size() > 2046 || recordLength_ > 65535) {
    throw Error(path + ": the table has more fields or wider records than a dBASE file holds");
  }
  // 32 bytes of fixed header, 32 for each field and one for the terminator written after the
  // descriptors: three fields give 129.
  headerLength_ = static_cast<int>(32 * fields_.size() + 33);

  out_.Open(path, OutputFile::Mode::Commit);
  unsigned char header[32] = {};
  header[0] = 3;
  header[1] = static_cast<unsigned char>(date.year);
  header[2] = static_cast<unsigned char>(date.month);
  header[3] = static_cast<unsigned char>(date.day);
  StoreU16Le(header + 8, static_cast<std::uint16_t>(headerLength_));
  StoreU16Le(header + 10, static_cast<std::uint16_t>(recordLength_));
  // The record count at bytes 4 to 7 is still zero here; Close fills it in.
  out_.Write(header, sizeof header);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const DbfField& field = fields_[i];
    unsigned char descriptor[32] = {};
    std::string name = CutFieldName(field.name);
    // A name of 11 bytes fills its slot up to the type letter at byte 11; a shorter one is
    // followed by the zeros already there.
    std::copy(name.begin(), name.end(), descriptor);
    descriptor[11] = static_cast<unsigned char>(TypeLetter(field.kind));
    descriptor[16] = static_cast<unsigned char>(widths_[i]);
    // Readers take the decimal byte of a C field as the high byte of its width.
    if (TypeLetter(field.kind) == 'N') {
      descriptor[17] = static_cast<unsigned char>(std::clamp(field.decimals, 0, 255));
    }
    out_.Write(descriptor, sizeof descriptor);
  }
  out_.Put('\x0D');
  record_.reserve(static_cast<std::size_t>(recordLength_));
}

// Each kind must append exactly width bytes, since a row has no separators and one byte more or
// less would shift every later column.
void DbfWriter::AppendValue(const DbfField& field, int width, std::string_view value) {
  auto w = static_cast<std::size_t>(width);
  auto pad = [&](std::string_view text, bool right) {
    // This cut also keeps the blank counts below from wrapping under zero. In a width of 5, "ab"
    // becomes "ab" and three blanks, or three blanks and "ab" when right-aligned.
    text = text.substr(0, std::min(text.size(), w));
    if (right) record_.append(w - text.size(), ' ');
    record_.append(text);
    if (!right) record_.append(w - text.size(), ' ');
  };
  value = gbk::Cut(value, kMaxValueBytes);
  switch (field.kind) {
    case DbfValueKind::Text:
      // Cut by whole GBK characters first, because pad cuts by bytes and could split one.
      pad(gbk::Cut(value, w), false);
      return;
    case DbfValueKind::Integer:
      // A number that does not fit is marked as overflowed, never cut into another number.
      if (value.size() > w) {
        record_.append(w, '*');
      } else {
        pad(value, false);
      }
      return;
    case DbfValueKind::Float: {
      // A blank value stays blank instead of being written as a number.
      if (IsBlank(value)) {
        pad("", false);
        return;
      }
      double number = ParseDouble(value);
      std::string text;
      // Too long for the field: give up decimals before the value itself is lost.
      for (int decimals = std::clamp(field.decimals, 0, 255); decimals >= 0; --decimals) {
        // With width 4 and 3 decimals, 12.5 is tried as "12.500", then "12.50", and fits as
        // "12.5".
        text.clear();
        AppendFixed(text, number, decimals);
        if (text.size() <= w) break;
      }
      // Even without decimals the number is too wide, as 1234567 is in a width of 5.
      if (text.size() > w) {
        record_.append(w, '*');
      } else {
        pad(text, true);
      }
      return;
    }
    case DbfValueKind::Date: {
      // A text that is no date is kept as it stands.
      std::string digits = DateDigits(value);
      pad(digits.empty() ? value : std::string_view(digits), false);
      return;
    }
    case DbfValueKind::Logical: {
      // Only the first character of the trimmed text decides: "yes" gives T, "0" gives F, "maybe"
      // gives a question mark, and an empty text stays blank.
      std::string_view trimmed = Trim(value);
      char c = trimmed.empty() ? ' ' : trimmed[0];
      // strchr also finds the terminating zero of its list, so a zero byte in the value has to be
      // ruled out separately.
      if (std::strchr("TtYy1", c) != nullptr && c != '\0') {
        c = 'T';
      } else if (std::strchr("FfNn0", c) != nullptr && c != '\0') {
        c = 'F';
      } else if (c != ' ') {
        c = '?';
      }
      record_.push_back(c);
      return;
    }
  }
}

// Values beyond the last field are ignored, and the row comes to recordLength_ bytes however many
// are passed.
void DbfWriter::AddRecord(std::span<const std::string_view> values) {
  record_.clear();
  record_.push_back(' ');  // not deleted
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i < values.size()) {
      AppendValue(fields_[i], widths_[i], values[i]);
    } else {
      record_.append(static_cast<std::size_t>(widths_[i]), ' ');
    }
  }
  out_.Write(record_);
  ++recordCount_;
}

// The count is known only after the last row, so it is written back over bytes 4 to 7 once the end
// byte has been appended.
void DbfWriter::Close() {
  out_.Put('\x1A');
  unsigned char count[4];
  StoreU32Le(count, recordCount_);
  out_.Overwrite(4, std::string_view(reinterpret_cast<const char*>(count), 4));
  out_.Close();
}

}  // namespace vecconv
