// Readers of the files the Shapefile export writes, for its tests: the .shp records, the
// .shx index and the .dbf rows, decoded byte by byte.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "TestUtil.h"
#include "platform/ByteOrder.h"

namespace vecconv::test {

// parts holds indexes into points where each part starts, and it is filled only for types 3 and 5;
// a type 1 record leaves it empty. contentWords is the stored length in 16-bit words, without the
// 8-byte record header.
struct ShpRecord {
  int number = 0;
  int contentWords = 0;
  int type = 0;
  std::vector<int> parts;
  std::vector<std::pair<double, double>> points;
};

// bytes is the real size of the file and lengthWords what its header claims, so a test can hold
// one against the other: 184 bytes must go with 92 words. A file shorter than the 100-byte header
// leaves every field but bytes at its default.
struct ShpFile {
  int fileCode = 0;
  int lengthWords = 0;
  int version = 0;
  int type = 0;
  double box[4] = {};  // Xmin, Ymin, Xmax, Ymax
  std::vector<ShpRecord> records;
  std::size_t bytes = 0;
};

// There is no bounds check here, so the caller compares with the size first. The pointer lasts
// only as long as the string is neither changed nor destroyed.
inline const unsigned char* At(const std::string& s, std::size_t offset) {
  return reinterpret_cast<const unsigned char*>(s.data()) + offset;
}

inline ShpFile ReadShp(const std::string& path) {
  std::string b = ReadFile(path);
  ShpFile f;
  f.bytes = b.size();
  if (b.size() < 100) return f;
  f.fileCode = LoadI32Be(At(b, 0));
  f.lengthWords = LoadI32Be(At(b, 24));
  f.version = LoadI32Le(At(b, 28));
  f.type = LoadI32Le(At(b, 32));
  for (int i = 0; i < 4; ++i) f.box[i] = LoadF64Le(At(b, 36 + 8 * i));
  std::size_t pos = 100;
  // A record needs at least its 8-byte header and the 4-byte shape type.
  while (pos + 12 <= b.size()) {
    ShpRecord r;
    r.number = LoadI32Be(At(b, pos));
    r.contentWords = LoadI32Be(At(b, pos + 4));
    std::size_t c = pos + 8;
    r.type = LoadI32Le(At(b, c));
    if (r.type == 1) {
      r.points.emplace_back(LoadF64Le(At(b, c + 4)), LoadF64Le(At(b, c + 12)));
    } else if (r.type == 3 || r.type == 5) {
      // The counts come after the type (4 bytes) and the record's own box (32 bytes).
      int parts = LoadI32Le(At(b, c + 36));
      int points = LoadI32Le(At(b, c + 40));
      for (int i = 0; i < parts; ++i) r.parts.push_back(LoadI32Le(At(b, c + 44 + 4 * i)));
      // The points begin right after the part starts: with two parts at c + 52.
      std::size_t p = c + 44 + 4 * parts;
      for (int i = 0; i < points; ++i) {
        r.points.emplace_back(LoadF64Le(At(b, p + 16 * i)), LoadF64Le(At(b, p + 16 * i + 8)));
      }
    }
    f.records.push_back(r);
    // The stored length decides where the next record is looked for, so a wrong contentWords also
    // spoils the records after it. A point advances by 8 + 2 * 10 = 28 bytes.
    pos += 8 + 2 * static_cast<std::size_t>(r.contentWords);
  }
  return f;
}

// The offsets (in 16-bit words) of the .shx entries.
inline std::vector<int> ReadShxOffsets(const std::string& path, int* lengthWords = nullptr) {
  std::string b = ReadFile(path);
  std::vector<int> offsets;
  if (b.size() < 100) return offsets;
  if (lengthWords != nullptr) *lengthWords = LoadI32Be(At(b, 24));
  for (std::size_t pos = 100; pos + 8 <= b.size(); pos += 8)
    offsets.push_back(LoadI32Be(At(b, pos)));
  return offsets;
}

struct DbfFile {
  std::vector<std::string> fieldNames;
  std::vector<int> widths;
  std::vector<char> types;
  std::vector<std::vector<std::string>> rows;  // each field's bytes, as stored
  unsigned recordCount = 0;
};

inline DbfFile ReadDbf(const std::string& path) {
  std::string b = ReadFile(path);
  DbfFile f;
  if (b.size() < 33) return f;
  f.recordCount = LoadU32Le(At(b, 4));
  int headerLength = LoadU16Le(At(b, 8));
  int recordLength = LoadU16Le(At(b, 10));
  // The bound leaves out the terminator byte: with two fields the header is 97 bytes long, and the
  // loop stops at d = 96.
  for (std::size_t d = 32; d + 32 <= static_cast<std::size_t>(headerLength); d += 32) {
    std::string name(b.data() + d, 11);
    f.fieldNames.push_back(name.substr(0, name.find('\0')));
    f.types.push_back(b[d + 11]);
    f.widths.push_back(At(b, d + 16)[0]);
  }
  for (unsigned r = 0; r < f.recordCount; ++r) {
    // The added 1 steps over the deletion flag in front of the values.
    std::size_t pos = headerLength + static_cast<std::size_t>(r) * recordLength + 1;
    std::vector<std::string> row;
    for (int w : f.widths) {
      row.push_back(b.substr(pos, w));
      pos += w;
    }
    f.rows.push_back(row);
  }
  return f;
}

}  // namespace vecconv::test
