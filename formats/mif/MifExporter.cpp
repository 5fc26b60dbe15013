// MapInfo interchange export: the header and column block of every layer's MIF file, one object
// per feature, and the matching MID rows.
#include "formats/mif/MifExporter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "formats/mif/MifText.h"
#include "platform/Encoding.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Names.h"
#include "platform/Progress.h"
#include "platform/Staging.h"
#include "platform/TextFile.h"

namespace vecconv {
namespace {

// A Bounds line that has to wait for the features is written padded to this width and
// overwritten in place at the end.
constexpr std::size_t kBoundsLineWidth = 200;
// Output buffer memory, shared out among the layers' files.
constexpr std::size_t kBufferBudget = 32 << 20;
constexpr std::size_t kMinBuffer = 8 << 10;
constexpr std::size_t kMaxBuffer = 1 << 20;

bool IsExported(char type) {
  switch (type) {
    case 'C':
    case 'c':
    case 'F':
    case 'f':
    case 'I':
    case 'i':
    case 'B':
    case 'b':
    case 'D':
    case 'd':
      return true;
    default:
      return false;
  }
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A value in double quotes with its quotes doubled, as MapInfo writes Char values.
void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t quote; (quote = text.find('"')) != std::string_view::npos;) {
    out.append(text.substr(0, quote + 1)).push_back('"');
    text.remove_prefix(quote + 1);
  }
  out.append(text).push_back('"');
}

void AppendRightAligned(std::string& out, std::string_view digits, int width) {
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out.push_back(' ');
  out.append(digits);
}

// MapInfo column names hold at most 31 characters: letters, digits and "_"; a blank or a sign
// would end the name for every reader.
constexpr std::size_t kColumnNameCharacters = 31;

std::string ColumnName(DistinctNames& names, const std::string& given, std::string_view file) {
  std::string valid = given;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(valid[i]);
    if (gbk::IsLeadByte(c) && i + 1 < valid.size()) {
      ++i;
    } else if (!(std::isalnum(c) && c < 0x80) && c != '_') {
      valid[i] = '_';
    }
  }
  std::string name = names.Take(valid);
  if (name != given) {
    ShowMessage(MessageKind::Warning, std::string(file) + ": column '" + GbkForDisplay(given) +
                                          "' is written as '" + GbkForDisplay(name) + "'");
  }
  return name;
}

std::string BoundsLine(double minX, double minY, double maxX, double maxY) {
  std::string line = "Bounds (";
  AppendFixed(line, minX);
  line += ',';
  AppendFixed(line, minY);
  line += ") (";
  AppendFixed(line, maxX);
  line += ',';
  AppendFixed(line, maxY);
  line += ')';
  return line;
}

}  // namespace

// One output file of a layer. A dataset may have any number of layers, and features of
// different layers come interleaved, so no file keeps a descriptor open: its bytes gather in a
// buffer whose size is shared out among the layers and are appended when it is full. Like a
// committed OutputFile, it is written under a temporary name and renamed into place only when
// complete; an unfinished file is removed.
class MifExporter::OutputText {
 public:
  OutputText(std::string path, std::size_t bufferLimit)
      : path_(std::move(path)), part_(TargetStaging::Stage(path_)), limit_(bufferLimit) {
    std::FILE* f = std::fopen(part_.c_str(), "wb");
    if (f == nullptr) {
      std::string reason = std::strerror(errno);
      TargetStaging::Abandon(part_);
      throw FileError(path_ + ": cannot create file: " + reason);
    }
    std::fclose(f);
    buffer_.reserve(limit_);
  }
  ~OutputText() {
    if (!committed_) TargetStaging::Abandon(part_);
  }
  OutputText(const OutputText&) = delete;
  OutputText& operator=(const OutputText&) = delete;

  OutputText& Write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= limit_) Flush();
    return *this;
  }
  OutputText& Fixed(double value) {
    AppendFixed(buffer_, value, 6);
    return *this;
  }
  OutputText& Integer(long long value) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, value);
    buffer_.append(digits, r.ptr);
    return *this;
  }
  OutputText& EndLine() { return Write("\r\n"); }
  OutputText& Line(std::string_view text) { return Write(text).EndLine(); }
  std::int64_t Tell() const { return written_ + static_cast<std::int64_t>(buffer_.size()); }

  // Replaces bytes at offset, which must already be in the file or in the buffer.
  void Overwrite(std::int64_t offset, std::string_view bytes) {
    Flush();
    std::FILE* f = std::fopen(part_.c_str(), "r+b");
    bool ok = f != nullptr && fseeko(f, offset, SEEK_SET) == 0 &&
              std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) throw FileError(path_ + ": write error: " + std::strerror(errno));
  }
  void Commit() {
    Flush();
    committed_ = true;
    TargetStaging::Finished(part_, path_);
  }

 private:
  void Flush() {
    if (buffer_.empty()) return;
    std::FILE* f = std::fopen(part_.c_str(), "ab");
    bool ok = f != nullptr && std::fwrite(buffer_.data(), 1, buffer_.size(), f) == buffer_.size();
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) throw FileError(path_ + ": write error: " + std::strerror(errno));
    written_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
  }

  std::string path_;
  std::string part_;
  std::size_t limit_;
  std::string buffer_;
  std::int64_t written_ = 0;
  bool committed_ = false;
};

struct MifExporter::LayerFiles {
  LayerFiles(const std::string& base, std::size_t bufferLimit)
      : mif(base + ".MIF", bufferLimit), mid(base + ".MID", bufferLimit) {}
  OutputText mif;
  OutputText mid;
  std::vector<int> columns;  // indexes of the exported fields
  std::int64_t boundsOffset = -1;
};

MifExporter::MifExporter(std::string vct, std::string target)
    : VctExporter(std::move(vct), std::move(target)) {}

MifExporter::~MifExporter() {
  // A failed export leaves no directory it made: an empty one would pass for a result.
  files_.clear();
  if (madeDirectory_ && !finished_) std::remove(targetPath.c_str());
}

int MifExporter::BeginOutput() {
  bool existed = FileExists(targetPath);
  MakeDirectory(targetPath);  // an existing directory is reused; FileError when impossible
  madeDirectory_ = !existed;
  files_.clear();
  files_.resize(layers.size());
  unknown_ = UnknownLineCount();
  // A head without extent (all zero) gets the extent of the features, written at the end.
  boundsFromFeatures_ = head.minX == head.maxX && head.minY == head.maxY;
  UniqueFileNames taken;
  std::size_t selected = 0;
  for (const LayerEntry& layer : layers) selected += layer.selected ? 1 : 0;
  const std::size_t bufferLimit = std::clamp<std::size_t>(
      kBufferBudget / (2 * std::max<std::size_t>(selected, 1)), kMinBuffer, kMaxBuffer);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const LayerEntry& layer = layers[i];
    if (!layer.selected) continue;
    // Table names become file names: kept inside the directory, and two layers with the same
    // table name (or names that differ only in case) get distinct files.
    const std::string name = taken.Take(layer.tableName);
    auto files = std::make_unique<LayerFiles>(JoinPath(targetPath, name), bufferLimit);
    OutputText& mif = files->mif;
    mif.Line("Version  300");
    // The texts are GBK: without this line GDAL and MapInfo take them for their own code page.
    mif.Line("Charset \"WindowsSimpChinese\"");
    mif.Line("Delimiter  \",\"");
    mif.Line("CoordSys Nonearth");
    mif.Line("Units  \"m\"");
    if (boundsFromFeatures_) {
      files->boundsOffset = mif.Tell();
      std::string line = BoundsLine(0, 0, 0, 0);
      line.resize(kBoundsLineWidth, ' ');
      mif.Line(line);
    } else {
      mif.Line(BoundsLine(head.minX, head.minY, head.maxX, head.maxY));
    }
    for (int f = 0; f < layer.fieldCount(); ++f) {
      if (IsExported(layer.fields[f].type)) files->columns.push_back(f);
    }
    if (files->columns.empty()) {
      mif.Line("Columns 1").Line("A Char(1)");  // MIF needs at least one column
    } else {
      mif.Write("Columns ").Integer(static_cast<long long>(files->columns.size())).EndLine();
      DistinctNames names(kColumnNameCharacters, DistinctNames::Unit::Characters);
      for (int f : files->columns) {
        FieldDef field = layer.fields[f];
        field.name = ColumnName(names, field.name, JoinPath(targetPath, name) + ".MIF");
        switch (Upper(field.type)) {
          case 'C':
            mif.Write(StringPrintf("%s   Char(%d)", field.name.c_str(),
                                   field.width > 0 ? field.width : 1));
            break;
          case 'F':
            if (field.width != 0) {
              mif.Write(StringPrintf("%s   Decimal(%d,%d)", field.name.c_str(), field.width,
                                     field.decimals));
            } else {
              mif.Write(field.name).Write("   Decimal(12,3)");
            }
            break;
          case 'I':
            mif.Write(field.name).Write("   Integer");
            break;
          case 'D':
            mif.Write(field.name).Write("   Date");
            break;
          default:
            mif.Write(field.name).Write("   Logical");
            break;
        }
        mif.EndLine();
      }
    }
    mif.Line("Data");
    files_[i] = std::move(files);
  }
  return 0;
}

void MifExporter::WriteCoordinate(LayerFiles& files, double px, double py) {
  files.mif.Fixed(px).Write(" ").Fixed(py).EndLine();
  if (boundsFromFeatures_) dataBox_.Extend(px, py);
}

int MifExporter::WriteFeature(int layer) {
  LayerFiles* files = files_[layer].get();
  if (files == nullptr) return 0;
  OutputText& mif = files->mif;
  // Every feature becomes exactly one object (none when it has no geometry to write), so that
  // row n of the MID file stays the row of object n.
  switch (sectionKind) {
    case kSectionPoint:
      mif.Write("Point  ").Fixed(x).Write("  ").Fixed(y).EndLine();
      mif.Line("    Symbol(34,0,10)");
      if (boundsFromFeatures_) dataBox_.Extend(x, y);
      break;
    case kSectionLine:
      WriteLine(*files);
      break;
    case kSectionPolygon:
      WritePolygon(*files);
      break;
    case kSectionAnnotation:
      WriteText(*files);
      break;
    default:
      mif.Line("none");
      break;
  }
  return 0;
}

void MifExporter::AddParts() {
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    runs_.push_back({parts_.Part(i).data(), parts_.PointCount(i), 2});
  }
}

void MifExporter::WriteRun(LayerFiles& files, const PointRun& run) {
  for (std::size_t i = 0; i < run.count; ++i) {
    const double* p = run.coords + i * run.stride;
    WriteCoordinate(files, p[0], p[1]);
  }
}

void MifExporter::WriteLine(LayerFiles& files) {
  const int dim = head.dim;
  runs_.clear();
  if (lineType == 100) {
    unknown_.parts += ResolveCompositeLine(arcIds, Lines(), parts_);
    AddParts();
  } else if (lineType >= 2 && lineType <= 4) {
    // MIF's Arc and Ellipse objects are axis-parallel only: the curve becomes a polyline.
    CurrentLineAsPolyline(parts_);
    AddParts();
  } else if (pointCount() > 0) {
    runs_.push_back({coords.data(), static_cast<std::size_t>(pointCount()), dim});
  }
  OutputText& mif = files.mif;
  if (runs_.empty()) {
    mif.Line("none");
    return;
  }
  if (runs_.size() == 1) {
    mif.Write("Pline  ").Integer(static_cast<long long>(runs_[0].count)).EndLine();
    WriteRun(files, runs_[0]);
  } else {
    mif.Write("Pline Multiple  ").Integer(static_cast<long long>(runs_.size())).EndLine();
    for (const PointRun& run : runs_) {
      mif.Write("  ").Integer(static_cast<long long>(run.count)).EndLine();
      WriteRun(files, run);
    }
  }
  mif.Line("    Pen(1,2,0)");
}

void MifExporter::WritePolygon(LayerFiles& files) {
  const int dim = head.dim;
  runs_.clear();
  if (head.topo == 0) {
    for (const auto& ring : ringCoords) {
      const std::size_t n = ring.size() / dim;
      if (n > 0) runs_.push_back({ring.data(), n, dim});
    }
  } else {
    // MIF closes every ring itself; a ring is written as its lines give it.
    unknown_.rings += AssembleRings(arcIds, Lines(), parts_);
    AddParts();
  }
  OutputText& mif = files.mif;
  if (runs_.empty()) {
    mif.Line("none");
    return;
  }
  mif.Write("Region  ").Integer(static_cast<long long>(runs_.size())).EndLine();
  for (const PointRun& run : runs_) {
    mif.Write("  ").Integer(static_cast<long long>(run.count)).EndLine();
    WriteRun(files, run);
  }
  mif.Line("    Pen(1,2,0)");
  mif.Line("    Brush(1,16777215,16777215)");
  mif.Write("    Center  ").Fixed(x).Write("  ").Fixed(y).EndLine();
}

void MifExporter::WriteText(LayerFiles& files) {
  OutputText& mif = files.mif;
  if (annotation.anchors.size() < 3) {
    mif.Line("none");  // a text without a place
    return;
  }
  const double ax = annotation.anchors[0], ay = annotation.anchors[1];
  const double angle = annotation.anchors[2];
  std::string line;
  mif::AppendQuotedText(line, annotation.text);
  mif.Line("Text").Line(line);
  const mif::TextBox box = mif::BoxOfText(
      ax, ay, angle, static_cast<double>(annotation.text.size()) * annotation.charWidth,
      annotation.charHeight);
  mif.Fixed(box.x1)
      .Write("  ")
      .Fixed(box.y1)
      .Write("  ")
      .Fixed(box.x2)
      .Write("  ")
      .Fixed(box.y2)
      .EndLine();
  line = "Font(";
  AppendQuoted(line, annotation.fontName);
  line += ",0,0,0)";
  mif.Line(line);
  if (angle != 0.0) mif.Write("Angle ").Fixed(angle).EndLine();
  mif.EndLine();
  if (boundsFromFeatures_) {
    dataBox_.Extend(box.x1, box.y1);
    dataBox_.Extend(box.x2, box.y2);
  }
}

int MifExporter::WriteAttributes(int layer) {
  LayerFiles* files = files_[layer].get();
  if (files == nullptr) return 0;
  const LayerEntry& entry = layers[layer];
  row_.clear();
  std::string digits;
  bool first = true;
  for (int f : files->columns) {
    if (!first) row_.push_back(',');
    first = false;
    const FieldDef& field = entry.fields[f];
    if (!currentRecord) {
      // No attribute record for this feature.
      if (Upper(field.type) != 'D') row_.push_back('0');
      continue;
    }
    switch (Upper(field.type)) {
      case 'D':
        // YYYYMMDD; a text that is no date is left empty rather than written as a wrong date.
        row_ += DateDigits(currentRecord.Text(f));
        break;
      case 'C':
        AppendQuoted(row_, currentRecord.Text(f));
        break;
      case 'F':
        digits.clear();
        AppendFixed(digits, currentRecord.Real(f), field.decimals);
        AppendRightAligned(row_, digits, field.width);
        break;
      case 'I': {
        char number[16];
        char* end = std::to_chars(number, number + sizeof number, currentRecord.Integer(f)).ptr;
        AppendRightAligned(row_, std::string_view(number, static_cast<std::size_t>(end - number)),
                           field.width);
        break;
      }
      default: {
        std::string_view value = currentRecord.Text(f);
        char c = value.empty() ? 'F' : Upper(value[0]);
        row_.push_back(c == 'T' || c == 'Y' || c == '1' ? 'T' : 'F');
        break;
      }
    }
  }
  files->mid.Line(row_);
  return 0;
}

int MifExporter::EndOutput() {
  const std::string bounds =
      BoundsLine(dataBox_.IsEmpty() ? 0 : dataBox_.minX, dataBox_.IsEmpty() ? 0 : dataBox_.minY,
                 dataBox_.IsEmpty() ? 0 : dataBox_.maxX, dataBox_.IsEmpty() ? 0 : dataBox_.maxY);
  for (auto& files : files_) {
    if (!files) continue;
    if (files->boundsOffset >= 0 && bounds.size() <= kBoundsLineWidth) {
      std::string line = bounds;
      line.resize(kBoundsLineWidth, ' ');
      files->mif.Overwrite(files->boundsOffset, line);
    }
    files->mif.Commit();
    files->mid.Commit();
  }
  files_.clear();
  if (std::string text = unknown_.Warning(targetPath); !text.empty()) {
    ShowMessage(MessageKind::Warning, text);
  }
  finished_ = true;
  return 0;
}

}  // namespace vecconv
