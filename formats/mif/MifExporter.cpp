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
  dataBox_.Reset();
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

// One object per feature in the layer's MIF text (output 2 * layer) and its row in the MID text
// (output 2 * layer + 1).
class MifExporter::Formatter : public FeatureFormatter {
 public:
  explicit Formatter(const MifExporter& exporter) : e_(exporter) {}
  void Format(const ExportFeature& feature, RecordView row, FeatureText& text) override {
    const int layer = feature.record.layer;
    const LayerFiles* files = e_.files_[static_cast<std::size_t>(layer)].get();
    if (files == nullptr) return;
    text_ = &text;
    Object(feature, text.To(2 * layer));
    Row(e_.layers[static_cast<std::size_t>(layer)], files->columns, row, text.To(2 * layer + 1));
  }

 private:
  // Points spaced `stride` doubles apart.
  struct PointRun {
    const double* coords;
    std::size_t count;
    int stride;
  };

  void Run(std::string& mif, const PointRun& run) {
    const auto stride = static_cast<std::size_t>(run.stride);
    AppendCoordinateRun(mif, run.coords, run.count, stride, " ", "\r\n");
    if (!e_.boundsFromFeatures_) return;
    for (std::size_t i = 0; i < run.count; ++i)
      text_->extent.Extend(run.coords[i * stride], run.coords[i * stride + 1]);
  }
  void AddParts(const PartList& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      runs_.push_back({parts.Part(i).data(), parts.PointCount(i), 2});
    }
  }

  void Object(const ExportFeature& f, std::string& mif) {
    // Every feature becomes exactly one object (none when it has no geometry to write), so that
    // row n of the MID file stays the row of object n.
    const VctRecord& r = f.record;
    switch (r.section) {
      case kSectionPoint:
        mif += "Point  ";
        AppendCoordinates(mif, r.x, "  ", r.y, "\r\n    Symbol(34,0,10)\r\n");
        if (e_.boundsFromFeatures_) text_->extent.Extend(r.x, r.y);
        break;
      case kSectionLine:
        Line(f, mif);
        break;
      case kSectionPolygon:
        Polygon(f, mif);
        break;
      case kSectionAnnotation:
        Text(r.annotation, mif);
        break;
      default:
        mif += "none\r\n";
        break;
    }
  }

  void Line(const ExportFeature& f, std::string& mif) {
    const VctRecord& r = f.record;
    const int dim = e_.head.dim;
    runs_.clear();
    if (r.lineType == 100) {
      AddParts(f.parts);
    } else if (r.lineType >= 2 && r.lineType <= 4) {
      // MIF's Arc and Ellipse objects are axis-parallel only: the curve becomes a polyline.
      LineAsPolyline(r.lineType, r.coords, dim, given_, curve_);
      AddParts(curve_);
    } else if (const std::size_t n = r.coords.size() / static_cast<std::size_t>(dim); n > 0) {
      runs_.push_back({r.coords.data(), n, dim});
    }
    if (runs_.empty()) {
      mif += "none\r\n";
      return;
    }
    if (runs_.size() == 1) {
      mif += "Pline  ";
      AppendInteger(mif, static_cast<long long>(runs_[0].count));
      mif += "\r\n";
      Run(mif, runs_[0]);
    } else {
      mif += "Pline Multiple  ";
      AppendInteger(mif, static_cast<long long>(runs_.size()));
      mif += "\r\n";
      for (const PointRun& run : runs_) {
        mif += "  ";
        AppendInteger(mif, static_cast<long long>(run.count));
        mif += "\r\n";
        Run(mif, run);
      }
    }
    mif += "    Pen(1,2,0)\r\n";
  }

  void Polygon(const ExportFeature& f, std::string& mif) {
    const VctRecord& r = f.record;
    const int dim = e_.head.dim;
    runs_.clear();
    if (e_.head.topo == 0) {
      for (const auto& ring : r.rings) {
        const std::size_t n = ring.size() / static_cast<std::size_t>(dim);
        if (n > 0) runs_.push_back({ring.data(), n, dim});
      }
    } else {
      // MIF closes every ring itself; a ring is written as its lines give it.
      AddParts(f.parts);
    }
    if (runs_.empty()) {
      mif += "none\r\n";
      return;
    }
    mif += "Region  ";
    AppendInteger(mif, static_cast<long long>(runs_.size()));
    mif += "\r\n";
    for (const PointRun& run : runs_) {
      mif += "  ";
      AppendInteger(mif, static_cast<long long>(run.count));
      mif += "\r\n";
      Run(mif, run);
    }
    mif += "    Pen(1,2,0)\r\n    Brush(1,16777215,16777215)\r\n    Center  ";
    AppendFixed(mif, r.x);
    mif += "  ";
    AppendFixed(mif, r.y);
    mif += "\r\n";
  }

  void Text(const Annotation& annotation, std::string& mif) {
    if (annotation.anchors.size() < 3) {
      mif += "none\r\n";  // a text without a place
      return;
    }
    const double ax = annotation.anchors[0], ay = annotation.anchors[1];
    const double angle = annotation.anchors[2];
    mif += "Text\r\n";
    mif::AppendQuotedText(mif, annotation.text);
    mif += "\r\n";
    const mif::TextBox box = mif::BoxOfText(
        ax, ay, angle, static_cast<double>(annotation.text.size()) * annotation.charWidth,
        annotation.charHeight);
    AppendFixed(mif, box.x1);
    mif += "  ";
    AppendFixed(mif, box.y1);
    mif += "  ";
    AppendFixed(mif, box.x2);
    mif += "  ";
    AppendFixed(mif, box.y2);
    mif += "\r\nFont(";
    AppendQuoted(mif, annotation.fontName);
    mif += ",0,0,0)\r\n";
    if (angle != 0.0) {
      mif += "Angle ";
      AppendFixed(mif, angle);
      mif += "\r\n";
    }
    mif += "\r\n";
    if (e_.boundsFromFeatures_) {
      text_->extent.Extend(box.x1, box.y1);
      text_->extent.Extend(box.x2, box.y2);
    }
  }

  void Row(const LayerEntry& entry, const std::vector<int>& columns, RecordView record,
           std::string& mid) {
    bool first = true;
    for (int f : columns) {
      if (!first) mid.push_back(',');
      first = false;
      const FieldDef& field = entry.fields[static_cast<std::size_t>(f)];
      if (!record) {
        // No attribute record for this feature.
        if (Upper(field.type) != 'D') mid.push_back('0');
        continue;
      }
      switch (Upper(field.type)) {
        case 'D':
          // YYYYMMDD; a text that is no date is left empty rather than written as a wrong date.
          mid += DateDigits(record.Text(f));
          break;
        case 'C':
          AppendQuoted(mid, record.Text(f));
          break;
        case 'F':
          digits_.clear();
          AppendFixed(digits_, record.Real(f), field.decimals);
          AppendRightAligned(mid, digits_, field.width);
          break;
        case 'I': {
          char number[16];
          char* end = std::to_chars(number, number + sizeof number, record.Integer(f)).ptr;
          AppendRightAligned(mid, std::string_view(number, static_cast<std::size_t>(end - number)),
                             field.width);
          break;
        }
        default: {
          std::string_view value = record.Text(f);
          char c = value.empty() ? 'F' : Upper(value[0]);
          mid.push_back(c == 'T' || c == 'Y' || c == '1' ? 'T' : 'F');
          break;
        }
      }
    }
    mid += "\r\n";
  }

  const MifExporter& e_;
  FeatureText* text_ = nullptr;
  std::vector<PointRun> runs_;  // the current feature's rings or line parts
  PartList curve_;              // a curve as a polyline
  std::vector<double> given_;
  std::string digits_;
};

std::unique_ptr<FeatureFormatter> MifExporter::NewFeatureFormatter() const {
  return std::make_unique<Formatter>(*this);
}

void MifExporter::CommitText(FeatureText& text, std::span<const ExportFeature> /*features*/) {
  for (int o : text.touched) {
    LayerFiles& files = *files_[static_cast<std::size_t>(o / 2)];
    (o % 2 == 0 ? files.mif : files.mid).Write(text.outputs[static_cast<std::size_t>(o)]);
  }
  // Kept as the features came: the first of equal values stays.
  const Box& b = text.extent;
  if (b.minX < dataBox_.minX) dataBox_.minX = b.minX;
  if (b.minY < dataBox_.minY) dataBox_.minY = b.minY;
  if (b.maxX > dataBox_.maxX) dataBox_.maxX = b.maxX;
  if (b.maxY > dataBox_.maxY) dataBox_.maxY = b.maxY;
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
  if (std::string text = unknownLines().Warning(targetPath); !text.empty()) {
    ShowMessage(MessageKind::Warning, text);
  }
  finished_ = true;
  return 0;
}

}  // namespace vecconv
