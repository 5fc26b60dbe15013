// Small shapefile and dBASE fixtures built byte by byte for the import tests.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "platform/ByteOrder.h"

namespace vecconv::test {

// One .shp record: a shape type, part starts and x, y pairs. A stale record is written into
// the .shp but left out of the .shx, as an edit in place leaves the old copy of a record.
struct TestShape {
  int type = 1;
  std::vector<int> parts;
  std::vector<double> xy;
  bool stale = false;
};

inline void PutBe(std::string& s, std::int32_t v) {
  unsigned char b[4];
  StoreI32Be(b, v);
  s.append(reinterpret_cast<char*>(b), 4);
}
inline void PutLe(std::string& s, std::int32_t v) {
  unsigned char b[4];
  StoreI32Le(b, v);
  s.append(reinterpret_cast<char*>(b), 4);
}
inline void PutF64(std::string& s, double v) {
  unsigned char b[8];
  StoreF64Le(b, v);
  s.append(reinterpret_cast<char*>(b), 8);
}

inline std::string ShapeContent(const TestShape& shape) {
  std::string c;
  PutLe(c, shape.type);
  if (shape.type == 0) return c;
  if (shape.type == 1) {
    PutF64(c, shape.xy.at(0));
    PutF64(c, shape.xy.at(1));
    return c;
  }
  for (int i = 0; i < 4; ++i) PutF64(c, 0);  // box: not read
  PutLe(c, static_cast<std::int32_t>(shape.parts.size()));
  PutLe(c, static_cast<std::int32_t>(shape.xy.size() / 2));
  for (int p : shape.parts) PutLe(c, p);
  for (double v : shape.xy) PutF64(c, v);
  return c;
}

inline std::string ShapeHeader(int fileType, std::int64_t bytes, double box[4]) {
  std::string h;
  PutBe(h, 9994);
  for (int i = 0; i < 5; ++i) PutBe(h, 0);
  PutBe(h, static_cast<std::int32_t>(bytes / 2));
  PutLe(h, 1000);
  PutLe(h, fileType);
  for (int i = 0; i < 4; ++i) PutF64(h, box[i]);
  for (int i = 0; i < 4; ++i) PutF64(h, 0);
  return h;
}

// Writes base.shp and, unless withIndex is false, base.shx.
inline void WriteShapefile(const std::string& base, int fileType,
                           const std::vector<TestShape>& shapes, bool withIndex = true,
                           double minX = 0, double minY = 0, double maxX = 0, double maxY = 0) {
  std::string records, index;
  std::int32_t number = 0;
  for (const TestShape& shape : shapes) {
    std::string content = ShapeContent(shape);
    if (!shape.stale) {
      PutBe(index, static_cast<std::int32_t>((100 + records.size()) / 2));
      PutBe(index, static_cast<std::int32_t>(content.size() / 2));
    }
    PutBe(records, shape.stale ? 0 : ++number);
    PutBe(records, static_cast<std::int32_t>(content.size() / 2));
    records += content;
  }
  double box[4] = {minX, minY, maxX, maxY};
  WriteFile(base + ".shp", ShapeHeader(fileType, 100 + records.size(), box) + records);
  if (withIndex) WriteFile(base + ".shx", ShapeHeader(fileType, 100 + index.size(), box) + index);
}

struct TestField {
  std::string name;
  char type = 'C';
  int width = 10;
  int decimals = 0;
};

// A dBASE III table; each row is a deletion flag (' ' or '*') followed by its values, each
// padded with blanks to its field's width.
inline void WriteDbf(const std::string& path, int yearByte, const std::vector<TestField>& fields,
                     const std::vector<std::vector<std::string>>& rows,
                     const std::vector<bool>& deleted = {}) {
  int recordLength = 1;
  for (const TestField& f : fields) recordLength += f.width;
  std::string d;
  d += char(3);
  d += char(yearByte);
  d += char(1);
  d += char(2);
  PutLe(d, static_cast<std::int32_t>(rows.size()));
  unsigned char b[2];
  StoreU16Le(b, static_cast<std::uint16_t>(32 + 32 * fields.size() + 1));
  d.append(reinterpret_cast<char*>(b), 2);
  StoreU16Le(b, static_cast<std::uint16_t>(recordLength));
  d.append(reinterpret_cast<char*>(b), 2);
  d.append(20, '\0');
  for (const TestField& f : fields) {
    std::string desc(32, '\0');
    desc.replace(0, f.name.size(), f.name);
    desc[11] = f.type;
    desc[16] = static_cast<char>(f.width & 0xFF);
    desc[17] = static_cast<char>(f.width > 255 ? f.width >> 8 : f.decimals);
    d += desc;
  }
  d += char(0x0D);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    d += r < deleted.size() && deleted[r] ? '*' : ' ';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string v = i < rows[r].size() ? rows[r][i] : "";
      v.resize(static_cast<std::size_t>(fields[i].width), ' ');
      d += v;
    }
  }
  d += char(0x1A);
  WriteFile(path, d);
}

}  // namespace vecconv::test
