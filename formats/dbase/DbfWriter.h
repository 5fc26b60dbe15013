// Writes dBASE III tables (.dbf): header, field descriptors, records and the end-of-file byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dbase/DbfField.h"
#include "platform/Encoding.h"
#include "platform/TextFile.h"

namespace vecconv {

// Header bytes 1 to 3, stored as given. dBASE counts the year from 1900 (2024 is 124); the last
// two digits alone make readers date the table a century early.
struct DbfDate {
  int year = 0;
  int month = 1;
  int day = 1;
};

enum class DbfClock { Local, Utc };
// Today's date on the given clock.
DbfDate DbfToday(DbfClock clock);

struct DbfWriterOptions {
  // Character fields up to 65535 bytes wide, the high byte of the width kept in the decimals
  // byte as Clipper and FoxPro read it (GDAL 3.6 and pyshp 2.3 take the low byte alone and
  // misread such a table); otherwise a field takes at most 255 bytes.
  bool wideText = false;
  // The 0x1A byte after the last record.
  bool endMarker = true;
  // A real too long for its field gives up decimals before it is written as asterisks.
  bool dropDecimals = true;
  // Header byte 29: the code page of the texts, for readers that do not look for a .cpg.
  unsigned char languageDriver = kGbkLanguageDriver;
};

// The width `field` takes in each record.
int DbfStoredWidth(const DbfField& field, const DbfWriterOptions& options = {});

// The bytes of a table's records, put together apart from the file, so that they can be made on
// any thread and written in order (DbfWriter::AppendRecords).
class DbfRecordMaker {
 public:
  DbfRecordMaker() = default;
  // `fields` as the table at `path` stores them (DbfWriter::fields()).
  DbfRecordMaker(std::string path, std::vector<DbfField> fields, DbfWriterOptions options);

  // Appends the record DbfWriter::AddRecord writes for `values` to `out`.
  void AddRecord(std::span<const std::string_view> values, std::string& out);
  // A record put together value by value into `out`, as DbfWriter::BeginRecord to EndRecord.
  void BeginRecord(std::string& out);
  void PutText(std::string_view text);
  void PutInteger(long long value);
  void PutReal(double value);
  void EndRecord();

  const std::vector<DbfField>& fields() const { return fields_; }
  const DbfWriterOptions& options() const { return options_; }
  // Numbers too wide for their field written so far.
  long overflowCount() const { return overflows_; }

 private:
  const DbfField& NextField();
  void AppendValue(const DbfField& field, std::string_view value);
  void AppendNumber(const DbfField& field, std::string_view digits, bool right);
  void AppendPadded(const DbfField& field, std::string_view text);
  void AppendReal(const DbfField& field, double value);

  std::vector<DbfField> fields_;
  DbfWriterOptions options_;
  std::string* record_ = nullptr;  // the record being put together
  std::string number_;             // scratch for a real's digits
  std::size_t next_ = 0;           // the field the next Put fills
  long overflows_ = 0;
  std::string path_;  // for errors
};

class DbfWriter {
 public:
  // Creates the table (written under a temporary name until Close). Throws FileError, or Error
  // when the fields do not fit into a dBASE header. Field names are cut to 10 bytes and made
  // distinct (NAME, NAME_1, ...); each one changed is reported once as a warning.
  DbfWriter(const std::string& path, std::vector<DbfField> fields, DbfDate date,
            DbfWriterOptions options = {});
  DbfWriter(const DbfWriter&) = delete;
  DbfWriter& operator=(const DbfWriter&) = delete;

  // Appends one record of texts: values[i] is the text of field i, first cut to 254 bytes and
  // then fitted as the field's kind says; fields without a value are blank.
  void AddRecord(std::span<const std::string_view> values);

  // A record put together value by value, in field order; fields left out are blank.
  void BeginRecord();
  // Blank-padded, cut at the field's width without splitting a GBK character.
  void PutText(std::string_view text);
  // Right-aligned decimal digits.
  void PutInteger(long long value);
  // Right-aligned fixed notation with the field's decimals (fewer when they would not fit and
  // the options allow it).
  void PutReal(double value);
  void EndRecord();
  // Appends `count` records made by a DbfRecordMaker of this table's fields.
  void AppendRecords(std::string_view records, std::uint32_t count);

  // Writes the record count (and the end-of-file byte) and moves the table into place.
  void Close();

  const std::string& path() const { return out_.path(); }
  const std::vector<DbfField>& fields() const { return maker_.fields(); }
  const DbfWriterOptions& options() const { return maker_.options(); }
  std::uint32_t recordCount() const { return recordCount_; }
  int recordLength() const { return recordLength_; }
  int headerLength() const { return headerLength_; }
  // Numbers too wide for their field, written as asterisks rather than cut into other numbers.
  long overflowCount() const { return maker_.overflowCount(); }
  // The warning for values written as asterisks ("3 attribute values were too wide ..."); empty
  // for none.
  static std::string OverflowWarning(long count);

 private:
  OutputFile out_;
  DbfRecordMaker maker_;  // the fields with widths as stored, offsets set
  std::string record_;
  std::uint32_t recordCount_ = 0;
  int recordLength_ = 1;
  int headerLength_ = 33;
};

}  // namespace vecconv
