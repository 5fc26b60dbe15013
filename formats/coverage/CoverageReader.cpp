// Reading of the binary coverage files; every count and offset taken from a file is checked
// against the file's size before it is used.
#include "formats/coverage/CoverageReader.h"

#include <cstdio>

#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"

namespace vecconv {

using namespace coverage;

namespace {

// Trailing spaces and NULs go first, since the later loop would turn that padding into
// underscores: "2ND-CLASS" followed by blanks becomes "A2ND_CLASS". Bytes from 0x80 up are kept,
// so names in a non-ASCII encoding survive. An all-blank name gives an empty string.
std::string CleanItemName(std::string_view raw) {
  std::string name(raw);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') name.insert(name.begin(), 'A');
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    bool alnum = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    if (u < 0x80 && !alnum) c = '_';
  }
  return name;
}

}  // namespace

// The two files count as open only together: when the index cannot be opened the main file is
// closed again, so IsOpen() stays false.
bool IndexedFile::Open(const std::string& mainPath, const std::string& indexPath) {
  if (!main_.Open(mainPath)) return false;
  if (!index_.Open(indexPath)) {
    main_.Close();
    return false;
  }
  const unsigned char* h = index_.View(0, kHeaderSize);
  if (h == nullptr) throw FormatError(indexPath, 0, "shorter than its 100-byte header");
  magic = LoadI32Be(h);
  precision = LoadI32Be(h + 4);
  word8 = LoadI32Be(h + 8);
  std::int64_t words = LoadI32Be(h + 24);
  // The length field counts 16-bit words. The 100-byte header takes 50 of them and an entry of 8
  // bytes takes 4, so a length of 62 means (62 - 50) / 4 = 3 entries.
  std::int64_t entries = (words - 50) / 4;
  // The test for fewer than 50 words is needed on its own: integer division rounds toward zero, so
  // 49 words would otherwise pass as an index with 0 entries.
  if (words < 50 || kHeaderSize + entries * kIndexEntrySize > index_.size())
    throw FormatError(
        indexPath, 0,
        "its length field (" + std::to_string(words) + " words) does not fit the file");
  count_ = static_cast<long>(entries);
  return true;
}

// Only the record's start and its first need bytes are checked here. Callers whose records vary in
// length read their counts from that part and then check the rest themselves.
std::int64_t IndexedFile::Record(long k, std::int64_t need) {
  if (k < 1 || k > count_)
    throw FormatError(main_.path(), 0, "record " + std::to_string(k) + " is not in the file");
  unsigned char e[8];
  index_.Read(kHeaderSize + std::int64_t(k - 1) * kIndexEntrySize, 8, e);
  // Index entries hold offsets in 16-bit words, so an entry of 50 means byte 100, the first
  // position after the header. The 64-bit arithmetic keeps the doubling from overflowing.
  std::int64_t offset = std::int64_t(LoadI32Be(e)) * 2;
  if (offset < kHeaderSize || offset + need > main_.size())
    throw FormatError(main_.path(), 0, "record " + std::to_string(k) + " lies outside the file");
  return offset;
}

// Trailing slashes are dropped before the path is split, so that the name is the last component
// and the workspace its parent. A missing arc.adf is accepted, but arc.adf without its index sets
// failed_ and returns before tables, labels, polygons and texts are looked for.
CoverageReader::CoverageReader(const std::string& coverageDirIn) : coverageDir_(coverageDirIn) {
  while (coverageDir_.size() > 1 && coverageDir_.back() == '/') coverageDir_.pop_back();
  coverageName_ = FileName(coverageDir_);
  files_ = DirectoryIndex(coverageDir_);
  std::string workspace = DirName(coverageDir_);

  auto find = [&](const char* name) { return files_.Find(name).value_or(""); };
  if (auto arc = files_.Find("arc.adf")) {
    if (!arcs_.Open(*arc, find("arx.adf"))) {
      failed_ = true;
      return;
    }
    unsigned char h[12];
    arcs_.main().Read(0, 12, h);
    arcsDouble_ = LoadI32Be(h) == kMagic && LoadI32Be(h + 4) == kArcDouble && LoadI32Be(h + 8) == 0;
  }

  // The INFO directory lies beside the coverage, not in it: a coverage /w/roads has its tables
  // described in /w/info.
  DirectoryIndex workspaceFiles(workspace);
  std::optional<std::string> info = workspaceFiles.Find("info");
  std::optional<std::string> dir;
  if (info) {
    infoDir_ = *info;
    dir = DirectoryIndex(infoDir_).Find("arc.dir");
  }
  // A coverage without INFO tables still has its arcs and texts.
  if (dir) ReadTables(*dir);

  // Labels have no index file. Their records have one fixed size per precision, so the number of
  // labels follows from the header's length field and NextLabel can compute each position.
  if (auto lab = files_.Find("lab.adf")) {
    labels_.Open(*lab);
    const unsigned char* h = labels_.View(0, kHeaderSize);
    if (h == nullptr) throw FormatError(*lab, 0, "shorter than its 100-byte header");
    labelsDouble_ =
        LoadI32Be(h) == kLabelMagic && LoadI32Be(h + 4) == kLabelDouble && LoadI32Be(h + 8) == 28;
    std::int64_t words = LoadI32Be(h + 24);
    std::int64_t count = (words - 50) / (LabelRecordSize(labelsDouble_) / 2);
    if (words < 50 || kHeaderSize + count * LabelRecordSize(labelsDouble_) > labels_.size())
      throw FormatError(*lab, 0, "its length field does not fit the file");
    labelCount_ = static_cast<long>(count);
  }
  // The results are ignored on purpose: a coverage may lack polygons or texts, and then
  // hasPolygons() is false and the counts stay 0.
  polygons_.Open(find("pal.adf"), find("pax.adf"));
  texts_.Open(find("txt.adf"), find("txx.adf"));
}

void CoverageReader::ReadTables(const std::string& dirPath) {
  BinaryInput dir;
  if (!dir.Open(dirPath)) return;
  DirectoryIndex infoFiles(infoDir_);
  for (std::int64_t at = 0; at + kDirRecordSize <= dir.size(); at += kDirRecordSize) {
    unsigned char r[kDirRecordSize];
    dir.Read(at, kDirRecordSize, r);
    if (r[63] != 0) continue;
    std::string name(reinterpret_cast<const char*>(r), 32);
    // The kind is compared in upper case, while the subclass name is later cut from the original
    // spelling. A suffix PATZONE gives kind 'P', subclass ZONE and the files ZONE.PAL and
    // ZONE.PAX; a plain PAT has no subclass and uses PAL.ADF.
    std::string part = Upper(TableSuffix(name));
    std::string kind3 = part.substr(0, 3);
    CoverageTable t;
    if (kind3 == "AAT" || kind3 == "RAT") {
      t.kind = 'A';
    } else if (kind3 == "PAT") {
      t.kind = 'P';
    } else if (kind3 == "TAT") {
      t.kind = 'T';
    } else {
      continue;
    }
    t.subclass = part.size() > 3;
    t.infoBase = std::string(reinterpret_cast<const char*>(r) + 32, 7);
    t.dataFile = DataFileName(name);
    std::string sub = t.subclass ? std::string(TableSuffix(name).substr(3)) : std::string();
    switch (t.kind) {
      case 'A':
        t.geometryFile = t.subclass ? sub + ".SEC" : "ARC.ADF";
        t.indexFile = t.subclass ? sub + ".---" : "ARX.ADF";
        break;
      case 'P':
        t.geometryFile = t.subclass ? sub + ".PAL" : "PAL.ADF";
        t.indexFile = t.subclass ? sub + ".PAX" : "PAX.ADF";
        break;
      default:
        t.geometryFile = t.subclass ? sub + ".TXT" : "TXT.ADF";
        t.indexFile = t.subclass ? sub + ".TXX" : "TXX.ADF";
        break;
    }
    // Arc and text tables are dropped without their geometry file. A 'P' table is kept, because it
    // may describe labels, which are not read from PAL.ADF.
    if (t.kind != 'P' && !files_.Find(t.geometryFile)) continue;
    t.dataPath = files_.Find(t.dataFile).value_or("");
    std::optional<std::string> nit = infoFiles.Find(t.infoBase + ".NIT");
    if (!nit) continue;
    ReadItems(t, *nit);
    // A row size of 0 means that ReadItems could not open the item file or found no cover number
    // in it.
    if (t.rowSize == 0) continue;
    tables_.push_back(std::move(t));
  }
}

void CoverageReader::ReadItems(CoverageTable& t, const std::string& nitPath) {
  BinaryInput nit;
  if (!nit.Open(nitPath)) return;
  // The first items describe the geometry; the one after them is the cover number.
  int geometryItems = t.kind == 'P' ? 3 : (t.kind == 'A' && t.subclass ? 1 : 6);
  // A text table that starts with its cover number (as the E00 export of this system writes
  // it) has no geometry items before it.
  if (t.kind == 'T' && nit.size() >= kItemRecordSize) {
    const unsigned char* first = nit.View(0, 16);
    std::string raw = first ? std::string(reinterpret_cast<const char*>(first), 16) : "";
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.pop_back();
    // The raw name is tested because CleanItemName would have replaced the '#'. With one leading
    // item the cover number sits at offset 0 and all later items are fields.
    if (!raw.empty() && raw.back() == '#') geometryItems = 1;
  }
  long offset = 0, fields = 0;
  int index = 0;
  for (std::int64_t at = 0; at + kItemRecordSize <= nit.size(); at += kItemRecordSize, ++index) {
    unsigned char r[kItemRecordSize];
    nit.Read(at, kItemRecordSize, r);
    // The two bytes are stored high byte first. The cast to 16 bits restores the sign, which is
    // why a width can come out negative and is checked below.
    auto i16 = [&](int o) { return static_cast<std::int16_t>((r[o] << 8) | r[o + 1]); };
    InfoItem item;
    item.name = CleanItemName(std::string_view(reinterpret_cast<const char*>(r), 16));
    item.width = i16(16);
    item.decimals = i16(18);
    item.outputWidth = i16(26);
    item.outputDecimals = i16(28);
    item.type = i16(30);
    if (item.width < 0)
      throw FormatError(nitPath, 0, "item " + item.name + " has a negative width");
    // geometryItems includes the cover number itself. For a 'P' table it is 3: items 0 and 1 add
    // their widths to the offset, item 2 is the cover number and is passed over here, and fields
    // begin at item 3.
    if (index < geometryItems - 1) {
      offset += item.width;
    } else if (index >= geometryItems) {
      fields += ItemStorageSize(item.type, item.width);
      t.items.push_back(std::move(item));
    }
  }
  if (index < geometryItems) return;  // no cover number: not a table of this coverage
  t.coverOffset = offset;
  // The cover number takes 4 bytes, and an odd total is rounded up to an even one: 8 bytes of
  // geometry, the number and 5 bytes of fields make 17, so rows are 18 bytes apart. FindRow steps
  // through the data file by this size.
  t.rowSize = offset + 4 + fields;
  if (t.rowSize % 2 != 0) ++t.rowSize;
}

// The fixed part of an arc record is 32 bytes, of which the five values from byte 12 on are read;
// the vertices follow. The vertex count is checked against the file here, so 3 vertices in double
// precision need 32 + 3 * 16 = 80 bytes.
CoverageReader::ArcHeader CoverageReader::Arc(long k) {
  std::int64_t at = arcs_.Record(k, 32);
  unsigned char b[20];
  arcs_.main().Read(at + 12, 20, b);
  ArcHeader h{LoadI32Be(b), LoadI32Be(b + 4), LoadI32Be(b + 8), LoadI32Be(b + 12),
              LoadI32Be(b + 16)};
  int size = arcsDouble_ ? 8 : 4;
  if (h.vertexCount < 0 || at + 32 + std::int64_t(h.vertexCount) * 2 * size > arcs_.main().size())
    throw FormatError(arcs_.path(), 0, "arc " + std::to_string(k) + " has a bad vertex count");
  return h;
}

void CoverageReader::ArcVertices(long k, const ArcHeader& h, std::vector<double>& xy) {
  std::int64_t at = arcs_.Record(k, 32) + 32;
  int size = arcsDouble_ ? 8 : 4;
  xy.clear();
  xy.reserve(static_cast<std::size_t>(h.vertexCount) * 2);
  // The chunk is counted in coordinates, not vertices or bytes. An arc of 5000 vertices is viewed
  // in pieces of 4096, 4096 and 1808 numbers, so a long arc does not need one view of its whole
  // length.
  const std::size_t chunk = 4096;
  std::int64_t total = std::int64_t(h.vertexCount) * 2;
  for (std::int64_t done = 0; done < total;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(chunk, total - done));
    const unsigned char* p = arcs_.main().View(at + done * size, n * size);
    if (p == nullptr) throw FormatError(arcs_.path(), 0, "arc " + std::to_string(k) + " is cut");
    for (std::size_t i = 0; i < n; ++i)
      xy.push_back(arcsDouble_ ? LoadF64Be(p + i * 8) : double(LoadF32Be(p + i * 4)));
    done += static_cast<std::int64_t>(n);
  }
}

// The pair has the right polygon first, the reverse of the order in ArcHeader. k must be a plain
// arc number: callers strip the sign of a polygon's entry and skip the 0 between rings, since
// anything below 1 throws.
std::pair<std::int32_t, std::int32_t> CoverageReader::ArcSides(long k) {
  if (arcSides_.empty() && arcCount() > 0) {
    arcSides_.reserve(static_cast<std::size_t>(arcCount()));
    for (long i = 1; i <= arcCount(); ++i) {
      ArcHeader h = Arc(i);
      arcSides_.emplace_back(h.rightPolygon, h.leftPolygon);
    }
  }
  if (k < 1 || k > static_cast<long>(arcSides_.size()))
    throw FormatError(arcs_.path(), 0, "arc " + std::to_string(k) + " is not in the file");
  return arcSides_[static_cast<std::size_t>(k - 1)];
}

// The position is shared by all callers, so a second pass needs RewindLabels() first. It moves on
// only once the record has been viewed.
bool CoverageReader::NextLabel(std::int32_t& polygon, double& x, double& y) {
  if (nextLabel_ >= labelCount_) return false;
  int size = LabelRecordSize(labelsDouble_);
  const unsigned char* p = labels_.View(kHeaderSize + std::int64_t(nextLabel_) * size, size);
  if (p == nullptr) throw FormatError(labels_.path(), 0, "a label record is cut");
  ++nextLabel_;
  polygon = LoadI32Be(p + 4);
  if (labelsDouble_) {
    x = LoadF64Be(p + 8);
    y = LoadF64Be(p + 16);
  } else {
    x = LoadF32Be(p + 8);
    y = LoadF32Be(p + 12);
  }
  return true;
}

void CoverageReader::PolygonArcs(IndexedFile& file, long k, std::vector<long>& arcs) {
  // Precision is decided from the header of the file passed in, because region polygons come from
  // files of their own.
  bool dbl = file.magic == kMagic && (file.precision == kPolygonDouble || file.precision == -11) &&
             file.word8 == 0;
  std::int64_t skip = dbl ? 40 : 24;
  std::int64_t at = file.Record(k, skip + 4);
  unsigned char b[4];
  file.main().Read(at + skip, 4, b);
  std::int32_t n = LoadI32Be(b);
  at += skip + 4;
  // Each entry takes 12 bytes, of which only the first 4, the signed arc number, are used.
  // Checking the count first also keeps a damaged one from reserving a huge list.
  if (n < 0 || at + std::int64_t(n) * 12 > file.main().size())
    throw FormatError(file.path(), 0, "polygon " + std::to_string(k) + " has a bad arc count");
  arcs.clear();
  arcs.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const unsigned char* p = file.main().View(at + std::int64_t(i) * 12, 4);
    if (p == nullptr) throw FormatError(file.path(), 0, "polygon " + std::to_string(k) + " is cut");
    arcs.push_back(LoadI32Be(p));
  }
}

void CoverageReader::Text(IndexedFile& file, long k, CoverageText& text) {
  bool dbl = file.magic == kMagic && file.precision == kTextDouble && file.word8 == 0;
  // The fixed part is 120 bytes, followed by three reals, the text and the points. The text
  // therefore starts at byte 144 of the record in double precision and at 132 in single.
  std::int64_t at = file.Record(k, 8 + 28 + 80 + 4);
  BinaryInput& f = file.main();
  unsigned char head[28];
  f.Read(at + 8, 28, head);
  std::int32_t c = LoadI32Be(head + 16);
  std::int32_t length = LoadI32Be(head + 24);
  int size = dbl ? 8 : 4;
  std::int64_t reals = at + 8 + 28 + 80 + 4;
  std::int64_t textAt = reals + 3 * size;
  // Both counts are checked before the string is resized, so a damaged length throws FormatError
  // instead of causing a large allocation.
  if (c < 0 || length < 0 ||
      textAt + TextStorageSize(length) + std::int64_t(c) * 2 * size > f.size())
    throw FormatError(file.path(), 0, "text " + std::to_string(k) + " does not fit the file");
  unsigned char b[8];
  f.Read(reals, size, b);
  text.height = dbl ? LoadF64Be(b) : double(LoadF32Be(b));
  text.text.resize(static_cast<std::size_t>(length));
  if (length > 0) f.Read(textAt, static_cast<std::size_t>(length), text.text.data());
  // The points follow the storage of the text, which TextStorageSize gives, and not its last
  // character.
  std::int64_t pointsAt = textAt + TextStorageSize(length);
  text.points.clear();
  for (std::int64_t i = 0; i < 2 * std::int64_t(c); ++i) {
    f.Read(pointsAt + i * size, size, b);
    text.points.push_back(dbl ? LoadF64Be(b) : double(LoadF32Be(b)));
  }
}

const unsigned char* CoverageReader::FindRow(CoverageTable& table, std::int32_t feature) {
  if (table.dataPath.empty() || table.rowSize <= 0) return nullptr;
  // One data file is open at a time. Searching another table closes it, which ends the life of the
  // row pointer returned before.
  if (data_.path() != table.dataPath || !data_.IsOpen()) {
    data_.Close();
    if (!data_.Open(table.dataPath)) return nullptr;
  }
  long rows = static_cast<long>(data_.size() / table.rowSize);
  if (rows == 0) return nullptr;
  if (table.position >= rows) table.position = 0;
  // Rows asked for in file order are found at once; otherwise the search goes round once.
  for (long tried = 0; tried < rows; ++tried) {
    long r = (table.position + tried) % rows;
    const unsigned char* p =
        data_.View(std::int64_t(r) * table.rowSize, static_cast<std::size_t>(table.rowSize));
    if (p == nullptr) return nullptr;
    if (LoadI32Be(p + table.coverOffset) == feature) {
      table.position = r;
      return p;  // data_ is viewed only here
    }
  }
  return nullptr;
}

bool CoverageReader::Bounds(double box[4]) {
  std::optional<std::string> path = files_.Find("BND.ADF");
  if (!path) return false;
  BinaryInput f;
  if (!f.Open(*path)) return false;
  // The file size alone tells the precision: 16 bytes are four floats, 32 or more are four
  // doubles, and sizes between are refused before box is touched.
  bool dbl = f.size() > 16;
  if (f.size() < (dbl ? 32 : 16)) return false;
  for (int i = 0; i < 4; ++i) {
    unsigned char b[8];
    f.Read(i * (dbl ? 8 : 4), dbl ? 8 : 4, b);
    box[i] = dbl ? LoadF64Be(b) : double(LoadF32Be(b));
  }
  return true;
}

CoverageReader::ProjectionText CoverageReader::Projection() {
  ProjectionText p;
  std::optional<std::string> path = files_.Find("PRJ.ADF");
  if (!path) return p;
  TextReader in(*path);
  std::string_view line;
  bool inParameters = false;
  std::string parameters;
  bool anyParameter = false;
  while (in.ReadRawLine(line)) {
    if (inParameters) {
      std::string_view value = line.substr(0, line.find('/'));
      if (anyParameter) parameters += ',';
      parameters += std::string(Trim(value));
      anyParameter = true;
      continue;
    }
    // The keywords are padded to 14 characters; the values follow. The padding to 80
    // characters that PRJ.ADF adds is not part of a value.
    auto rest = [&](std::size_t n) {
      return std::string(Trim(line.substr(std::min(n, line.size()))));
    };
    if (StartsWithNoCase(line, "Units         ", 14)) {
      p.unit = line.size() > 14 ? line[14] : ' ';
    } else if (StartsWithNoCase(line, "Projection    ", 14)) {
      // 66 is what remains of an 80-character line after the 14-character keyword.
      p.projection = rest(14).substr(0, 66);
    } else if (StartsWithNoCase(line, "Spheroid      ", 14)) {
      p.spheroid = rest(14).substr(0, 66);
    } else if (StartsWithNoCase(line, "Parameters", 10)) {
      inParameters = true;
    }
  }
  if (inParameters) p.parameters = anyParameter ? parameters : std::string(" ");
  return p;
}

}  // namespace vecconv
