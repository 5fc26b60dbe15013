// MapInfo interchange import: header and columns, the objects of the Data part, and the MID rows
// that belong to them.
#include "formats/mif/MifImporter.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/mif/MifText.h"
#include "platform/Encoding.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Limits.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"
#include "vct/Geometry.h"
#include "vct/VctWriter.h"

namespace vecconv {
namespace {

using mif::LooksNumeric;
using Part = mif::ObjectPart;

// Counts of vertices, rings and sections beyond this are refused; below it, memory follows
// the coordinates actually read.
constexpr long kMaxCount = 2000000000;

enum Keyword : int {
  kNoKeyword,
  kPoint,
  kLine,
  kPline,
  kRegion,
  kRect,
  kRoundrect,
  kEllipse,
  kArc,
  kText,
  kMultipoint,
  kCollection,
  kNone,
};

struct KeywordName {
  std::string_view name;
  Keyword keyword;
};
constexpr KeywordName kKeywords[] = {
    {"Point", kPoint},
    {"Line", kLine},
    {"Pline", kPline},
    {"Region", kRegion},
    {"Rect", kRect},
    {"Roundrect", kRoundrect},
    {"Ellipse", kEllipse},
    {"Arc", kArc},
    {"Text", kText},
    {"Multipoint", kMultipoint},
    {"Collection", kCollection},
    {"None", kNone},
};

// The keywords by the first letter of their name, in the order of kKeywords.
struct KeywordsByLetter {
  int names[26][4];
  constexpr KeywordsByLetter() : names() {
    for (auto& letter : names)
      for (int& n : letter) n = -1;
    for (int k = 0; k < static_cast<int>(std::size(kKeywords)); ++k) {
      int* slot = names[(kKeywords[k].name[0] | 0x20) - 'a'];
      while (*slot >= 0) ++slot;
      *slot = k;
    }
  }
};
constexpr KeywordsByLetter kByFirstLetter;

// The object a line starts, judged by its first token.
Keyword ObjectKeyword(std::string_view token) {
  if (token.size() < 3 || token.size() > 10) return kNoKeyword;
  char c = token[0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return kNoKeyword;
  // Most lines are settled by their first letter: only the names that begin with it are tried.
  for (int n : kByFirstLetter.names[(c | 0x20) - 'a']) {
    if (n < 0) break;
    const KeywordName& k = kKeywords[n];
    if (k.name.size() != token.size()) continue;
    // The names are letters only: setting the case bit of both sides compares them, and a
    // byte that is no letter never matches one.
    std::size_t i = 1;
    while (i < token.size() && (token[i] | 0x20) == (k.name[i] | 0x20)) ++i;
    if (i == token.size()) return k.keyword;
  }
  return kNoKeyword;
}

constexpr GeometryKind KindOf(Keyword keyword) {
  switch (keyword) {
    case kPoint:
    case kMultipoint:
      return kKindPoint;
    case kLine:
    case kPline:
    case kArc:
      return kKindLine;
    case kRegion:
    case kRect:
    case kRoundrect:
    case kEllipse:
      return kKindPolygon;
    case kText:
      return kKindAnnotation;
    default:
      return kKindTable;
  }
}

// Reads a text value: quoted parts joined with "+", where CHR$(n) stands for the character n;
// a doubled quote inside a part is one quote. Returns the number of characters used.
std::size_t ParseTextValue(std::string_view s, std::string& text) {
  text.clear();
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  skipBlanks();
  if (i >= s.size() || s[i] != '"') {
    text = std::string(Trim(s));  // not quoted: the line as it stands
    return s.size();
  }
  for (;;) {
    if (i < s.size() && s[i] == '"') {
      ++i;
      while (i < s.size()) {
        char c = s[i++];
        if (gbk::IsLeadByte(static_cast<unsigned char>(c)) && i < s.size()) {
          text.push_back(c);
          text.push_back(s[i++]);  // a trail byte is never a quote or a backslash
        } else if (c == '\\' && i < s.size() && (s[i] == '"' || s[i] == '\\' || s[i] == 'n')) {
          // \" \\ and \n, as MapInfo and GDAL write a quote, a backslash and a line break
          char e = s[i++];
          text.push_back(e == 'n' ? '\n' : e);
        } else if (c != '"') {
          text.push_back(c);
        } else if (i < s.size() && s[i] == '"') {
          text.push_back('"');
          ++i;
        } else {
          break;
        }
      }
    } else if (StartsWithNoCase(s.substr(i), "CHR$(")) {
      i += 5;
      std::size_t close = s.find(')', i);
      if (close == std::string_view::npos) close = s.size();
      long code = ParseLong(s.substr(i, close - i));
      if (code > 0 && code < 256) text.push_back(static_cast<char>(code));
      i = close < s.size() ? close + 1 : close;
    } else {
      break;
    }
    skipBlanks();
    if (i >= s.size() || s[i] != '+') break;
    ++i;
    skipBlanks();
  }
  return i;
}

std::vector<double> EllipsePoints(double x1, double y1, double x2, double y2, double start,
                                  double sweep, int segments) {
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const double rx = std::fabs(x2 - x1) / 2, ry = std::fabs(y2 - y1) / 2;
  std::vector<double> points;
  points.reserve(2 * (segments + 1));
  for (int i = 0; i <= segments; ++i) {
    double a = (start + sweep * i / segments) * kPi / 180.0;
    points.push_back(cx + rx * std::cos(a));
    points.push_back(cy + ry * std::sin(a));
  }
  return points;
}

// Reads the objects of the Data part, the whole of it or a chunk, from one line reader.
class ObjectParser {
 public:
  ObjectParser(mif::MifLineReader& mif, std::vector<Part>& parts, GeometryKind passKind)
      : mif_(mif), parts_(parts), passKind_(passKind) {}

  // Reads the next object into the parts (its MID row into `row` when `mid` is given; `hasRow`
  // tells whether there was one); false at the end of the lines.
  bool ReadObject(mif::MidReader* mid, char delimiter, mif::MidRow& row, bool& hasRow) {
    used_ = 0;
    Keyword keyword = kNoKeyword;
    while (keyword == kNoKeyword) {
      if (!mif_.NextLine()) {
        parts_.clear();
        return false;
      }
      keyword = ObjectKeyword(mif_.FirstToken());
    }
    // Every object has its row, also one that gives no feature, so rows stay with their objects.
    if (mid != nullptr) hasRow = mid->ReadRow(delimiter, row);
    ReadObjectBody(keyword);
    if (parts_.size() > used_) parts_.resize(used_);
    return true;
  }

 private:
  void ReadObjectBody(int keyword);
  void ReadPline(Part& part);
  void ReadRegion(Part& part);
  void ReadText(Part& part);
  void ReadArc(Part& part);
  void ReadEllipse(Part& part);
  void ReadRect(Part& part);
  void ReadPoints(Part& part, long count);
  // Reads the clause lines after an object (Pen, Brush, Center, Font, Angle ...) up to the
  // line that starts the next object, which is held.
  void ReadClauses(Part* part);
  double RequireNumber(const char* what);
  long RequireCount(const char* what);
  bool Counting(GeometryKind kind) const { return passKind_ != kind; }
  // The next part of the object: one left from an earlier object where there is one, so that
  // its vectors are not allocated again for every object.
  Part& NextPart() {
    if (used_ == parts_.size()) {
      parts_.emplace_back();
    } else {
      parts_[used_].Reset();
    }
    return parts_[used_++];
  }

  mif::MifLineReader& mif_;
  std::vector<Part>& parts_;
  std::size_t used_ = 0;  // parts of the current object
  GeometryKind passKind_;
};

double ObjectParser::RequireNumber(const char* what) {
  double value = 0;
  if (!mif_.Number(value)) {
    throw FormatError(mif_.path(), mif_.lineNumber(), std::string("expected ") + what);
  }
  return value;
}

long ObjectParser::RequireCount(const char* what) {
  long count = 0;
  if (!CountFrom(RequireNumber(what), kMaxCount, count))
    throw FormatError(mif_.path(), mif_.lineNumber(), std::string("bad ") + what);
  return count;
}

void ObjectParser::ReadObjectBody(int keyword) {
  if (keyword == kCollection) {
    // Collection n: the n parts (Region, Pline, Multipoint) follow, sharing the row.
    long count = RequireCount("the number of parts after Collection");
    ReadClauses(nullptr);
    for (long i = 0; i < count && mif_.NextLine(); ++i) {
      Keyword inner = ObjectKeyword(mif_.FirstToken());
      if (inner != kRegion && inner != kPline && inner != kMultipoint) {
        mif_.Hold();
        break;
      }
      ReadObjectBody(inner);
    }
    return;
  }
  if (KindOf(static_cast<Keyword>(keyword)) == kKindTable) {  // None: an object without geometry
    ReadClauses(nullptr);
    return;
  }
  Part& part = NextPart();
  part.kind = KindOf(static_cast<Keyword>(keyword));
  part.featureCount = 1;
  switch (keyword) {
    case kPoint:
      ReadPoints(part, 1);
      break;
    case kMultipoint:
      ReadPoints(part, RequireCount("the number of points after Multipoint"));
      break;
    case kLine: {
      std::vector<double> piece(4);
      for (double& v : piece) v = RequireNumber("the coordinates of a Line");
      part.pieces.push_back(std::move(piece));
      break;
    }
    case kPline:
      ReadPline(part);
      break;
    case kArc:
      ReadArc(part);
      break;
    case kRegion:
      ReadRegion(part);
      break;
    case kRect:
    case kRoundrect:
      ReadRect(part);
      break;
    case kEllipse:
      ReadEllipse(part);
      break;
    case kText:
      ReadText(part);
      break;
    default:
      break;
  }
  ReadClauses(&part);
  if (keyword == kText && part.text.anchors.size() >= 3 && part.text.anchors[2] != 0.0) {
    // The box of a turned text is placed by its angle, which comes after it.
    const double* b = part.textBox;
    mif::AnchorOfBox({b[0], b[1], b[2], b[3]}, part.text.anchors[2], part.text.anchors[0],
                     part.text.anchors[1]);
  }
}

void ObjectParser::ReadPoints(Part& part, long count) {
  part.featureCount = count;
  if (Counting(kKindPoint)) {
    for (long i = 0; i < 2 * count; ++i) {
      if (!mif_.SkipNumber()) RequireNumber("point coordinates");
    }
    return;
  }
  part.points.reserve(2 * static_cast<std::size_t>(std::min(count, 1L << 16)));
  for (long i = 0; i < 2 * count; ++i) part.points.push_back(RequireNumber("point coordinates"));
}

void ObjectParser::ReadPline(Part& part) {
  // "Pline n" or "Pline Multiple k" with each section's count on a line of its own.
  long sections = 1;
  std::string_view token = mif_.Token();
  long count = -1;
  if (EqualsNoCase(token, "Multiple")) {
    sections = RequireCount("the number of sections after Pline Multiple");
  } else if (LooksNumeric(token)) {
    if (!CountFrom(ParseDouble(token), kMaxCount, count))
      throw FormatError(mif_.path(), mif_.lineNumber(), "bad vertex count");
  }
  part.featureCount = sections;
  const bool counting = Counting(kKindLine);
  for (long s = 0; s < sections; ++s) {
    if (count < 0) count = RequireCount("the vertex count of a Pline section");
    std::vector<double> piece;
    if (counting) {
      for (long i = 0; i < 2 * count; ++i) {
        if (!mif_.SkipNumber()) RequireNumber("Pline coordinates");
      }
    } else {
      piece.reserve(2 * static_cast<std::size_t>(std::min(count, 1L << 16)));
      for (long i = 0; i < 2 * count; ++i) piece.push_back(RequireNumber("Pline coordinates"));
    }
    part.pieces.push_back(std::move(piece));
    count = -1;
  }
}

void ObjectParser::ReadRegion(Part& part) {
  std::string_view token = mif_.Token();
  if (!LooksNumeric(token)) {
    throw FormatError(mif_.path(), mif_.lineNumber(), "It must be Circle numbers after Region!");
  }
  long rings = 0;
  if (!CountFrom(ParseDouble(token), kMaxCount, rings))
    throw FormatError(mif_.path(), mif_.lineNumber(), "bad number of rings after Region");
  const bool counting = Counting(kKindPolygon);
  for (long r = 0; r < rings; ++r) {
    long count = RequireCount("the vertex count of a Region ring");
    std::vector<double> ring;
    if (counting) {
      for (long i = 0; i < 2 * count; ++i) {
        if (!mif_.SkipNumber()) RequireNumber("Region coordinates");
      }
    } else {
      ring.reserve(2 * static_cast<std::size_t>(std::min(count, 1L << 16)));
      for (long i = 0; i < 2 * count; ++i) ring.push_back(RequireNumber("Region coordinates"));
    }
    if (!counting && !ring.empty()) part.pieces.push_back(std::move(ring));
  }
}

void ObjectParser::ReadRect(Part& part) {
  double v[4];
  for (double& value : v) value = RequireNumber("the corners of a Rect");
  const double x0 = std::min(v[0], v[2]), x1 = std::max(v[0], v[2]);
  const double y0 = std::min(v[1], v[3]), y1 = std::max(v[1], v[3]);
  part.pieces.push_back({x0, y0, x1, y0, x1, y1, x0, y1, x0, y0});
  part.labelX = (x0 + x1) / 2;
  part.labelY = (y0 + y1) / 2;
  part.hasLabel = true;
}

void ObjectParser::ReadEllipse(Part& part) {
  double v[4];
  for (double& value : v) value = RequireNumber("the box of an Ellipse");
  std::vector<double> ring =
      EllipsePoints(v[0], v[1], v[2], v[3], 0, 360, MifImporter::kEllipsePoints);
  ring[2 * MifImporter::kEllipsePoints] = ring[0];  // closed exactly
  ring[2 * MifImporter::kEllipsePoints + 1] = ring[1];
  part.pieces.push_back(std::move(ring));
  part.labelX = (v[0] + v[2]) / 2;
  part.labelY = (v[1] + v[3]) / 2;
  part.hasLabel = true;
}

void ObjectParser::ReadArc(Part& part) {
  // Arc x1 y1 x2 y2 (the box of its ellipse), then the start and end angle in degrees, counted
  // counter-clockwise from the x axis; the arc runs counter-clockwise from start to end.
  double v[4];
  for (double& value : v) value = RequireNumber("the box of an Arc");
  double start = RequireNumber("the start angle of an Arc");
  double end = RequireNumber("the end angle of an Arc");
  double sweep = std::fmod(end - start, 360.0);
  if (sweep <= 0) sweep += 360.0;
  int segments =
      std::max(1, ClampToInteger(std::ceil(sweep / MifImporter::kArcStepDegrees - 1e-9), 1, 360));
  part.pieces.push_back(EllipsePoints(v[0], v[1], v[2], v[3], start, sweep, segments));
}

void ObjectParser::ReadText(Part& part) {
  // Text "the text" (on the Text line or the next one), the box line x1 y1 x2 y2, then
  // optional Font, Spacing, Justify, Angle and Label clauses.
  std::string_view rest = mif_.Rest();
  if (Trim(rest).empty()) {
    rest = {};
    while (mif_.NextLine()) {
      if (Trim(mif_.line()).empty()) continue;
      std::string_view first = mif_.FirstToken();
      mif_.RestartLine();
      if (ObjectKeyword(first) != kNoKeyword || LooksNumeric(first)) {
        mif_.Hold();  // no text: the box or the next object follows
      } else {
        rest = mif_.Rest();
      }
      break;
    }
  }
  Annotation& a = part.text;
  a.ResetToDefaultStyle();
  if (!rest.empty()) mif_.Advance(ParseTextValue(rest, a.text));
  double v[4];
  for (double& value : v) value = RequireNumber("the box of a Text");
  a.charWidth = a.charHeight = std::fabs(v[1] - v[3]);
  a.charSpacing = 0;
  a.anchors = {v[0], v[1], 0.0};
  std::copy(v, v + 4, part.textBox);
}

void ObjectParser::ReadClauses(Part* part) {
  while (mif_.NextLine()) {
    std::string_view token = mif_.FirstToken();
    if (token.empty()) continue;
    if (ObjectKeyword(token) != kNoKeyword) {
      mif_.Hold();
      return;
    }
    if (part == nullptr) continue;
    if (part->kind == kKindPolygon && EqualsNoCase(token, "Center")) {
      double cx, cy;
      if (mif_.Number(cx) && mif_.Number(cy)) {
        part->labelX = cx;
        part->labelY = cy;
        part->hasLabel = true;
      }
    } else if (part->kind == kKindAnnotation && EqualsNoCase(token, "Angle")) {
      double angle;
      if (mif_.Number(angle)) part->text.anchors[2] = angle;
    }
  }
}

}  // namespace

namespace {

std::atomic<std::size_t> chunkBytes{std::size_t(1) << 16};
// The importer's own thread takes the objects in order and hands them on; more readers than
// this only wait for it.
constexpr int kMaxReadWorkers = 8;

// An object read by a worker thread, with its MID row.
struct ParsedObject {
  std::vector<Part> parts;
  mif::MidRow row;
  bool hasRow = false;
  std::string rowText;  // the row's values in the hub's form
};

// A run of whole objects of the Data part and their MID rows, lines as the file readers gave
// them, each ended by LF; then the objects read from them.
struct Chunk {
  std::string mif, mid;
  std::int64_t mifOffset = 0, midOffset = 0;  // where the chunk's first lines start
  long mifLine = 0, midLine = 0;              // the number of the line before each
  bool failed = false;  // reading failed somewhere in it: it is read again on one thread
  std::vector<ParsedObject> objects;
  std::size_t count = 0;
  // In a point pass, when every object is a point part and has its row (or no rows are read):
  // the points, each with its object's row text, and their box, handed on at once.
  bool pointRun = false;
  std::vector<double> runXy;
  std::string runRows;
  std::vector<std::size_t> runRowEnds;
  Box runBox;
};

// The values of the row as the hub writes them from the record MifImporter::ReadFeature fills:
// a value the row lacks is a blank text, an empty date or logical, or zero.
void AppendRowText(const std::vector<FieldDef>& fields, const mif::MidRow& row, char separator,
                   std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldDef& field = fields[i];
    if (i < row.size()) {
      AppendRowValue(out, field, row[i], separator);
    } else if (field.type == 'C') {
      AppendRowValue(out, field,
                     std::string(static_cast<std::size_t>(std::max(field.width, 0)), ' '),
                     separator);
    } else {
      AppendRowValue(out, field, field.type == 'F' || field.type == 'I' ? "0" : "", separator);
    }
  }
}

// True when the line starts an object (the test ObjectParser::ReadObject makes).
bool StartsObject(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && mif::IsTokenSeparator(line[i])) ++i;
  // Clause lines ("Symbol", "Brush") are settled by their first letter.
  const char c = i < line.size() ? line[i] : '\0';
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ||
      kByFirstLetter.names[(c | 0x20) - 'a'][0] < 0)
    return false;
  std::size_t begin = i;
  while (i < line.size() && !mif::IsTokenSeparator(line[i])) ++i;
  return ObjectKeyword(line.substr(begin, i - begin)) != kNoKeyword;
}

// Object kinds as bits: point, line, polygon and text (bits 0 to 3, as the importer's
// presence), and Collection (bit 4).
constexpr unsigned KindBit(Keyword keyword) {
  if (keyword == kCollection) return 16;
  switch (KindOf(keyword)) {
    case kKindPoint:
      return 1;
    case kKindLine:
      return 2;
    case kKindPolygon:
      return 4;
    case kKindAnnotation:
      return 8;
    default:
      return 0;
  }
}

// The kind bit of the object the line starts; 0 when it starts none.
unsigned KindBitOfLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size() ||
      !((line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= 'a' && line[i] <= 'z'))) {
    return 0;  // vertex lines and texts
  }
  std::size_t end = i;
  while (end < line.size() && !mif::IsTokenSeparator(line[end])) ++end;
  return KindBit(ObjectKeyword(line.substr(i, end - i)));
}

void NoteKindBits(unsigned bits, bool presence[4], bool& collection) {
  for (int k = 0; k < 4; ++k)
    if (bits & (1u << k)) presence[k] = true;
  if (bits & 16) collection = true;
}

// Notes the kind of object the line starts, if any.
void NoteKind(std::string_view line, bool presence[4], bool& collection) {
  NoteKindBits(KindBitOfLine(line), presence, collection);
}

// The kind bits that keywords beginning with a letter stand for.
struct KindsByLetter {
  unsigned masks[26] = {};
  constexpr KindsByLetter() {
    for (const KeywordName& k : kKeywords) masks[(k.name[0] | 0x20) - 'a'] |= KindBit(k.keyword);
  }
};
constexpr KindsByLetter kKindsByLetter;

// NoteKind for every line of `lines` (lines as TextReader::ReadRawLines gives them). Only a
// line that starts, after blanks, with a letter some keyword of a kind not yet noted begins with
// is looked at further; the line feeds are looked for sixteen bytes at a time.
void NoteKinds(std::string_view lines, bool presence[4], bool& collection) {
  const char* const begin = lines.data();
  const char* const end = begin + lines.size();
  unsigned seen = 0;
  auto note = [&](const char* start) {
    const char* c = start;
    while (c != end && (*c == ' ' || *c == '\t')) ++c;
    if (c == end || !((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'))) return;
    if ((kKindsByLetter.masks[(*c | 0x20) - 'a'] & ~seen) == 0) return;
    // The first token ends at the line's end at the latest: LF and CR separate tokens.
    seen |= KindBitOfLine(std::string_view(c, static_cast<std::size_t>(end - c)));
  };
  note(begin);
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    for (auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
         found != 0; found &= found - 1)
      note(p + std::countr_zero(found) + 1);
  }
#endif
  for (; p != end; ++p)
    if (*p == '\n') note(p + 1);
  NoteKindBits(seen, presence, collection);
}

// Takes the lines of `block` (whole lines, each ended by LF, no CR) from `pos` on, up to the
// line that starts an object at or after `limit` (not the chunk's first line); counts the
// objects and lines taken. The line feeds are looked for sixteen bytes at a time. Returns the
// position reached: the start of that line, else the block's end.
std::size_t TakeWholeLines(std::string_view block, std::size_t pos, std::size_t limit, bool& first,
                           long& objects, long& lines) {
  const char* const data = block.data();
  const std::size_t size = block.size();
  std::size_t start = pos;
  // False when the line [start, end) is where the chunk ends.
  auto take = [&](std::size_t end) {
    const std::string_view line(data + start, end - start);
    const char c = line.empty() ? '\0' : line[0];
    const bool starts = !(c >= '0' && c <= '9') && c != '-' && StartsObject(line);
    if (starts && !first && start >= limit) return false;
    first = false;
    if (starts) ++objects;
    ++lines;
    start = end + 1;
    return true;
  };
  std::size_t p = pos;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  for (; size - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    for (auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
         found != 0; found &= found - 1)
      if (!take(p + static_cast<std::size_t>(std::countr_zero(found)))) return start;
  }
#endif
  for (; p < size; ++p)
    if (data[p] == '\n' && !take(p)) return start;
  return start;
}

}  // namespace

// The Data part read on several threads: one thread cuts it into chunks of whole objects with
// their MID rows, workers read the objects of a chunk each, and the importer takes them in file
// order. A chunk that fails is read again on one thread from its start, so that what is
// delivered before the failure and the failure's message are those of one thread.
class MifImporter::ParallelReader {
 public:
  struct Source {
    std::string mifPath, midPath;  // midPath empty: no rows are read
    std::int64_t dataOffset;
    long dataLine;
    char delimiter;
    GeometryKind passKind;
    std::vector<FieldDef> columns;
    char separator;  // of the hub's rows
  };

  ParallelReader(Source source, int workers)
      : source_(std::move(source)), pipe_(static_cast<std::size_t>(2 * workers + 2)) {
    threads_.Start([this] { Cut(); });
    for (int i = 0; i < workers; ++i) threads_.Start([this] { Work(); });
  }
  ~ParallelReader() {
    pipe_.Stop();
    threads_.Join();
  }

  // The next object in file order; null at the end of the data, or at a chunk that failed
  // (failed() then tells where it starts).
  ParsedObject* Take() {
    for (;;) {
      if (current_ != nullptr && taken_ < current_->count) return &current_->objects[taken_++];
      if (current_ != nullptr) pipe_.Release(current_);
      current_ = nullptr;
      taken_ = 0;
      std::unique_lock lock(mutex_);
      done_.wait(lock,
                 [&] { return ready_.count(next_) != 0 || (cutDone_ && next_ >= cutCount_); });
      auto it = ready_.find(next_);
      if (it == ready_.end()) return nullptr;
      Chunk* chunk = it->second;
      ready_.erase(it);
      ++next_;
      if (chunk->failed) {
        failed_ = chunk;
        return nullptr;
      }
      current_ = chunk;
    }
  }
  const Chunk* failed() const { return failed_; }
  // The next chunk when it is a run of points and every object before it has been taken: it
  // then counts as taken, and stays until the next Take or TakeRun. Null otherwise.
  const Chunk* TakeRun() {
    if (current_ != nullptr && taken_ < current_->count) return nullptr;
    if (current_ != nullptr) pipe_.Release(current_);
    current_ = nullptr;
    taken_ = 0;
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return ready_.count(next_) != 0 || (cutDone_ && next_ >= cutCount_); });
    auto it = ready_.find(next_);
    if (it == ready_.end() || it->second->failed || !it->second->pointRun) return nullptr;
    current_ = it->second;
    ready_.erase(it);
    ++next_;
    taken_ = current_->count;
    return current_;
  }

 private:
  void Cut() {
    std::size_t sent = 0;
    // The first chunk is taken before the files are opened, so that a failure to open them
    // fails it and is met again on one thread.
    Chunk* chunk = pipe_.Acquire();
    if (chunk == nullptr) return;
    Reset(*chunk, source_.dataOffset, source_.dataLine, 0, 0);
    try {
      TextReader mif(source_.mifPath);
      mif.Seek(source_.dataOffset, source_.dataLine);
      TextReader mid;
      if (!source_.midPath.empty()) mid.Open(source_.midPath);
      const std::size_t target = chunkBytes.load();
      // The lines come many at a time (TextReader::ReadRawLines); where they end with LF and
      // hold no CR, they go to the chunk as they stand, a run of lines at once.
      std::string_view block;
      std::size_t pos = 0;      // of the next line in the block
      std::size_t pending = 0;  // start of the lines of the block not yet in the chunk
      std::int64_t blockOffset = source_.dataOffset;
      bool whole = true;                   // the block is lines as they stand
      long lineNumber = source_.dataLine;  // of the line before the next
      auto flush = [&] {
        if (whole && pos > pending) chunk->mif.append(block.substr(pending, pos - pending));
        pending = pos;
      };
      for (bool more = true; more;) {
        if (chunk == nullptr) {
          chunk = pipe_.Acquire();
          if (chunk == nullptr) return;
          Reset(*chunk, blockOffset + static_cast<std::int64_t>(pos), lineNumber,
                mid.IsOpen() ? mid.Tell() : 0, mid.IsOpen() ? mid.lineNumber() : 0);
        }
        long objects = 0;
        bool first = true;  // the chunk's first line, which may start an object at any size
        for (;;) {
          if (pos >= block.size()) {
            flush();
            blockOffset = mif.Tell();
            if (!mif.ReadRawLines(block)) {
              block = {};
              pos = pending = 0;
              more = false;
              break;
            }
            pos = pending = 0;
            // A line across the buffer's end comes without its LF, and may be empty.
            whole = !block.empty() && block.back() == '\n' &&
                    std::memchr(block.data(), '\r', block.size()) == nullptr;
          }
          if (whole) {
            const std::size_t size = chunk->mif.size() + (pos - pending);
            const std::size_t limit = size >= target ? pos : pos + (target - size);
            pos = TakeWholeLines(block, pos, limit, first, objects, lineNumber);
            if (pos < block.size()) {
              flush();
              break;  // the next chunk starts with this line
            }
            continue;
          }
          const void* feed = std::memchr(block.data() + pos, '\n', block.size() - pos);
          const std::size_t end =
              feed != nullptr
                  ? static_cast<std::size_t>(static_cast<const char*>(feed) - block.data())
                  : block.size();
          std::string_view line = block.substr(pos, end - pos);
          if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
          const char c = line.empty() ? '\0' : line[0];
          const bool starts = !(c >= '0' && c <= '9') && c != '-' && StartsObject(line);
          if (starts && !first && chunk->mif.size() + (pos - pending) >= target) {
            flush();
            break;  // the next chunk starts with this line
          }
          first = false;
          if (starts) ++objects;
          pos = end + 1;
          ++lineNumber;
          if (!whole) {
            chunk->mif.append(line);
            chunk->mif.push_back('\n');
            pending = pos;
          }
        }
        if (!more) flush();
        if (mid.IsOpen()) CutRows(mid, objects, *chunk);
        Chunk* full = chunk;
        chunk = nullptr;
        pipe_.Send(full);
        ++sent;
      }
    } catch (...) {
      if (chunk != nullptr) {
        chunk->failed = true;
        pipe_.Send(chunk);
        ++sent;
      }
    }
    pipe_.Close();
    std::lock_guard lock(mutex_);
    cutDone_ = true;
    cutCount_ = sent;
    done_.notify_all();
  }

  static void Reset(Chunk& chunk, std::int64_t mifOffset, long mifLine, std::int64_t midOffset,
                    long midLine) {
    chunk.mif.clear();
    chunk.mid.clear();
    chunk.failed = false;
    chunk.count = 0;
    chunk.mifOffset = mifOffset;
    chunk.mifLine = mifLine;
    chunk.midOffset = midOffset;
    chunk.midLine = midLine;
  }

  // The MID rows of the chunk's objects. Where the buffer holds whole lines without CR they are
  // cut many at a time and go to the chunk as they stand; the file's first line (which may hold a
  // byte order mark) and lines with CR are taken one at a time.
  void CutRows(TextReader& mid, long rows, Chunk& chunk) {
    std::string_view line;
    const char delimiter = source_.delimiter;
    bool inQuote = false;
    while (rows > 0) {
      const std::int64_t start = mid.Tell();
      const long lineBefore = mid.lineNumber();
      if (bulkRows_ && start != 0 && delimiter != '"' && delimiter != '\n') {
        std::string_view block;
        if (!mid.ReadRawLines(block)) return;
        if (!block.empty() && block.back() == '\n') {
          long cut = rows;
          long lines = 0;
          bool quote = inQuote;
          const std::size_t used = mif::CutRowLines(block, delimiter, cut, lines, quote);
          if (std::memchr(block.data(), '\r', used) == nullptr) {
            chunk.mid.append(block.substr(0, used));
            rows -= cut;
            inQuote = quote;
            mid.Seek(start + static_cast<std::int64_t>(used), lineBefore + lines);
            continue;
          }
          bulkRows_ = false;  // CR LF lines: one at a time from here on
        }
        mid.Seek(start, lineBefore);
      }
      if (!mid.ReadRawLine(line)) return;
      if (start == 0 && StartsWithUtf8Bom(line)) line.remove_prefix(kUtf8Bom.size());
      if (mif::RowEndsWithLine(line, delimiter, inQuote)) --rows;
      chunk.mid.append(line);
      chunk.mid.push_back('\n');
    }
  }

  void Work() {
    std::size_t sequence = 0;
    while (Chunk* chunk = pipe_.Receive(sequence)) {
      if (!chunk->failed) Read(*chunk);
      std::lock_guard lock(mutex_);
      ready_[sequence] = chunk;
      done_.notify_all();
    }
  }

  void Read(Chunk& chunk) {
    try {
      mif::MifLineReader lines;
      lines.OpenMemory(source_.mifPath, chunk.mif, chunk.mifLine);
      mif::MidReader rows;
      rows.OpenMemory(source_.midPath, chunk.mid, chunk.midLine);
      mif::MidRow row;
      for (;;) {
        if (chunk.count == chunk.objects.size()) chunk.objects.emplace_back();
        ParsedObject& object = chunk.objects[chunk.count];
        ObjectParser parser(lines, object.parts, source_.passKind);
        object.hasRow = false;
        if (!parser.ReadObject(source_.midPath.empty() ? nullptr : &rows, source_.delimiter,
                               object.row, object.hasRow))
          break;
        if (object.hasRow)
          AppendRowText(source_.columns, object.row, source_.separator, object.rowText);
        for (Part& part : object.parts)
          if (part.kind == source_.passKind) Prepare(part);
        ++chunk.count;
      }
      MakePointRun(chunk);
    } catch (...) {
      chunk.failed = true;
    }
  }

  void MakePointRun(Chunk& chunk) const {
    chunk.pointRun = false;
    if (source_.passKind != kKindPoint || chunk.count == 0) return;
    const bool rows = !source_.midPath.empty();
    for (std::size_t i = 0; i < chunk.count; ++i) {
      const ParsedObject& object = chunk.objects[i];
      if (object.parts.size() != 1 || object.parts[0].kind != kKindPoint ||
          object.parts[0].points.size() < 2 || (rows && !object.hasRow))
        return;
    }
    chunk.runXy.clear();
    chunk.runRows.clear();
    chunk.runRowEnds.clear();
    chunk.runBox = Box();
    for (std::size_t i = 0; i < chunk.count; ++i) {
      const ParsedObject& object = chunk.objects[i];
      const std::vector<double>& points = object.parts[0].points;
      for (std::size_t p = 0; p + 1 < points.size(); p += 2) {
        chunk.runXy.push_back(points[p]);
        chunk.runXy.push_back(points[p + 1]);
        chunk.runBox.Extend(points[p], points[p + 1]);
        if (rows) {
          chunk.runRows += object.rowText;
          chunk.runRowEnds.push_back(chunk.runRows.size());
        }
      }
    }
    chunk.pointRun = true;
  }

  // What the importer's thread would work out when it delivers the part: its box, and the
  // label point of a polygon without a Center.
  static void Prepare(Part& part) {
    Box& box = part.box;
    switch (part.kind) {
      case kKindPolygon:
        if (!part.hasLabel) {
          std::tie(part.labelX, part.labelY) = InteriorPoint(part.pieces);
          part.hasLabel = true;
        }
        [[fallthrough]];
      case kKindLine:
        for (const auto& piece : part.pieces)
          for (std::size_t i = 0; i + 1 < piece.size(); i += 2) box.Extend(piece[i], piece[i + 1]);
        break;
      case kKindAnnotation:
        box.Extend(part.text.anchors[0], part.text.anchors[1]);
        break;
      default:
        return;
    }
    part.boxed = true;
    part.boxPoints = !box.IsEmpty() || part.kind == kKindAnnotation || !part.points.empty() ||
                     std::any_of(part.pieces.begin(), part.pieces.end(),
                                 [](const std::vector<double>& p) { return p.size() >= 2; });
  }

  Source source_;
  bool bulkRows_ = true;  // of the cutting thread
  BlockPipe<Chunk> pipe_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::map<std::size_t, Chunk*> ready_;
  std::size_t next_ = 0;
  std::size_t cutCount_ = 0;
  bool cutDone_ = false;
  Chunk* current_ = nullptr;
  std::size_t taken_ = 0;
  const Chunk* failed_ = nullptr;
  ThreadGroup threads_;  // last: joined before the rest goes
};

void MifImporter::SetChunkBytes(std::size_t bytes) {
  chunkBytes = bytes < 1 ? 1 : bytes;
}

MifImporter::MifImporter(std::string source, std::string vct)
    : VctImporter(std::move(source), std::move(vct)) {
  head.topo = 0;  // polygons carry their own rings
  OpenMifFiles();
}

MifImporter::~MifImporter() = default;

void MifImporter::OpenMifFiles() {
  mif_.Open(sourcePath);  // throws FileError naming the file
  if (auto midPath = FindSideFile(sourcePath, ".MID")) mid_.Open(*midPath);
}

int MifImporter::ScanSource() {
  ReadMifHeader();
  if (!sawColumns_ && !presence_[0] && !presence_[1] && !presence_[2] && !presence_[3])
    throw FormatError(sourcePath, 0, "no MIF objects and no Columns block");
  const std::string base = Stem(sourcePath);
  struct LayerPlan {
    int presence;
    const char* suffix;
    GeometryKind kind;
  };
  constexpr LayerPlan kLayers[] = {{0, "_P", kKindPoint},
                                   {1, "_L", kKindLine},
                                   {2, "_S", kKindPolygon},
                                   {3, "_A", kKindAnnotation}};
  for (const LayerPlan& plan : kLayers) {
    if (!presence_[plan.presence]) continue;
    LayerEntry layer;
    layer.name = base + plan.suffix;
    layer.tableName = layer.name;
    layer.code = layer.name;
    layer.kind = plan.kind;
    layer.fields = columns_;
    layers.push_back(std::move(layer));
  }
  return 0;
}

void MifImporter::UseEncoding(const std::string& encoding) {
  mifText_ = GbkTranscoder(encoding, sourcePath);
  midText_ = GbkTranscoder(encoding, mid_.IsOpen() ? mid_.path() : sourcePath);
  mif_.SetTranscoder(mifText_.active() ? &mifText_ : nullptr);
  mid_.SetTranscoder(midText_.active() ? &midText_ : nullptr);
}

void MifImporter::ReadMifHeader() {
  columns_.clear();
  declaredColumns_ = 0;
  sawColumns_ = false;
  delimiter_ = '\t';  // MIF's default when there is no Delimiter clause
  bool inColumns = false;
  dataOffset_ = -1;
  // The texts' encoding: --source-encoding, else a byte order mark, else the Charset clause
  // (header lines before it are ASCII), else GBK.
  encodingFixed_ = !CurrentEncodingOptions().sourceEncoding.empty();
  if (encodingFixed_) UseEncoding(ChooseSourceEncoding(""));
  while (mif_.NextLine()) {
    if (!encodingFixed_ && mif_.sawByteOrderMark()) {
      encodingFixed_ = true;
      UseEncoding("UTF-8");
    }
    std::string_view token = mif_.FirstToken();
    if (token.empty()) continue;
    if (EqualsNoCase(token, "Data")) {
      dataOffset_ = mif_.Tell();
      dataLine_ = mif_.lineNumber();
      break;
    }
    if (inColumns) {
      if (static_cast<long>(columns_.size()) < declaredColumns_) ReadColumn(token);
      continue;
    }
    if (EqualsNoCase(token, "Charset")) {
      if (!encodingFixed_) {
        std::string_view name = Trim(mif_.Rest());
        if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.find('"', 1) - 1);
        UseEncoding(ChooseSourceEncoding(EncodingOfMifCharset(name)));
      }
    } else if (EqualsNoCase(token, "Delimiter")) {
      // Delimiter "," (a blank or a tab may stand between the quotes as well).
      std::string_view rest = mif_.Rest();
      std::size_t quote = rest.find('"');
      if (quote != std::string_view::npos && quote + 1 < rest.size() && rest[quote + 1] != '"') {
        delimiter_ = rest[quote + 1];
      } else {
        std::string_view bare = Trim(rest);
        if (!bare.empty()) delimiter_ = bare[0];
      }
    } else if (EqualsNoCase(token, "Bounds")) {
      ReadBounds();
    } else if (EqualsNoCase(token, "Units") || EqualsNoCase(token, "CoordSys")) {
      // Units and Bounds may also stand inside the CoordSys clause:
      // CoordSys NonEarth Units "m" Bounds (0, 0) (100, 100)
      bool unitsNext = EqualsNoCase(token, "Units");
      for (std::string_view t = mif_.Token(); !t.empty(); t = mif_.Token()) {
        if (unitsNext) {
          std::size_t k = 0;
          while (k < t.size() && t[k] == '"') ++k;
          if (k < t.size()) {
            char c = t[k];
            head.unit = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
          }
          unitsNext = false;
        } else if (EqualsNoCase(t, "Units")) {
          unitsNext = true;
        } else if (EqualsNoCase(t, "Bounds")) {
          ReadBounds();
          break;
        }
      }
    } else if (EqualsNoCase(token, "Columns")) {
      double n = 0;
      mif_.Number(n);
      declaredColumns_ = ClampToInteger<long>(n, 0, 1L << 30);
      inColumns = true;
      sawColumns_ = true;
    }
    // Version, Charset, Index, Unique, Transform and the like carry nothing we keep.
  }
  if (dataOffset_ < 0) {
    dataOffset_ = mif_.Tell();  // no Data line: there are no objects
    dataLine_ = mif_.lineNumber();
  }
  if (!ScanKindsInParallel()) {
    bool scanned = false;
    if (!mifText_.active()) {
      // The lines as they stand, many at a time.
      try {
        TextReader reader(sourcePath);
        reader.Seek(dataOffset_);
        std::string_view lines;
        while (reader.ReadRawLines(lines)) NoteKinds(lines, presence_, sawCollection_);
        scanned = true;
      } catch (const Error&) {
        // Read again line by line, which meets the failure and names its line.
      }
    }
    if (!scanned)
      while (mif_.NextLine()) NoteKind(mif_.line(), presence_, sawCollection_);
  }
  mif_.Seek(dataOffset_, dataLine_);
}

bool MifImporter::ScanKindsInParallel() {
  const int threads = ConversionThreads();
  if (threads < 2 || mifText_.active()) return false;
  std::error_code error;
  const auto size = std::filesystem::file_size(sourcePath, error);
  const auto begin = static_cast<std::uintmax_t>(dataOffset_);
  if (error || size < begin || size - begin < 2 * chunkBytes.load()) return false;
  // Each thread takes the lines that start in its share of the bytes.
  struct Share {
    bool presence[4] = {false, false, false, false};
    bool collection = false;
    bool failed = false;
  };
  std::vector<Share> shares(static_cast<std::size_t>(threads));
  const std::uintmax_t step = (size - begin) / shares.size() + 1;
  {
    ThreadGroup group;
    for (std::size_t t = 0; t < shares.size(); ++t) {
      group.Start([&, t] {
        Share& share = shares[t];
        try {
          const auto from = static_cast<std::int64_t>(begin + t * step);
          const auto to =
              static_cast<std::int64_t>(std::min<std::uintmax_t>(size, begin + (t + 1) * step));
          TextReader reader(sourcePath);
          std::string_view line;
          if (t > 0) {
            reader.Seek(from - 1);
            reader.ReadRawLine(line);  // the end of a line that started before the share
          } else {
            reader.Seek(from);
          }
          while (reader.Tell() < to && reader.ReadRawLine(line))
            NoteKind(line, share.presence, share.collection);
        } catch (...) {
          share.failed = true;  // read again on one thread, which meets the failure itself
        }
      });
    }
  }
  for (const Share& share : shares)
    if (share.failed) return false;
  for (const Share& share : shares) {
    for (int k = 0; k < 4; ++k) presence_[k] = presence_[k] || share.presence[k];
    sawCollection_ = sawCollection_ || share.collection;
  }
  return true;
}

void MifImporter::ReadColumn(std::string_view name) {
  FieldDef field;
  field.name = std::string(name);
  std::string_view type = mif_.Token();
  std::string_view first = mif_.Token();
  std::string_view second = mif_.Token();
  const int n1 = LooksNumeric(first) ? ParseInt(first) : 0;
  const int n2 = LooksNumeric(second) ? ParseInt(second) : 0;
  // Widths are taken as declared only where some row could hold them.
  if (n1 > kMaxCharWidth || n2 > 255 || n1 < 0 || n2 < 0)
    throw FormatError(mif_.path(), mif_.lineNumber(),
                      "the column " + field.name + " declares the width " + std::to_string(n1) +
                          (n2 != 0 ? "," + std::to_string(n2) : std::string()) + " (at most " +
                          std::to_string(kMaxCharWidth) + ")");
  if (EqualsNoCase(type, "Char")) {
    field.type = 'C';
    field.width = n1 > 0 ? n1 : 254;
  } else if (EqualsNoCase(type, "Decimal") || EqualsNoCase(type, "Float")) {
    field.type = 'F';
    field.width = n1;
    field.decimals = n2;
  } else if (EqualsNoCase(type, "Integer") || EqualsNoCase(type, "Smallint")) {
    field.type = 'I';
    field.width = n1;
  } else if (EqualsNoCase(type, "Date")) {
    field.type = 'D';
    field.width = 10;  // the date's text, "20240131" or "2024/01/31"
  } else if (EqualsNoCase(type, "Logical")) {
    field.type = 'B';
  } else {
    // DateTime, Time or a type we do not know: its values are kept as text, so that every
    // later column still gets its own value from the row.
    field.type = 'C';
    field.width = 254;
  }
  // A width counts characters of a UTF-8 table and bytes of a one-byte code page; in GBK a
  // character may take two bytes.
  if (mifText_.active() && field.type == 'C') field.width *= 2;
  field.outputWidth = field.width;
  field.outputDecimals = field.decimals;
  columns_.push_back(std::move(field));
}

void MifImporter::ReadBounds() {
  double v[4];
  for (double& value : v) {
    if (!mif_.Number(value)) return;
  }
  head.minX = std::min(v[0], v[2]);
  head.minY = std::min(v[1], v[3]);
  head.maxX = std::max(v[0], v[2]);
  head.maxY = std::max(v[1], v[3]);
  headerBounds_ = true;
}

int MifImporter::NextFeature(int layer, int rewind) {
  passKind_ = layers[layer].kind;
  if (rewind) {
    parallel_.reset();
    mif_.Seek(dataOffset_, dataLine_);
    if (mid_.IsOpen()) mid_.Rewind();
    parts_.clear();
    nextPart_ = nextPoint_ = 0;
    featureNumber = 0;
    missingRows_ = 0;
    dataEnded_ = false;
    StartWorkers();
  }
  for (;;) {
    if (Deliver()) return passKind_;
    if (!NextObject()) {
      // A pass reads the whole file: what it could not turn into GBK is known now.
      if (!lossesChecked_) {
        lossesChecked_ = true;
        mifText_.CheckLosses();
        midText_.CheckLosses();
      }
      if (missingRows_ > 0 && !warned_) {
        warned_ = true;
        ShowMessage(MessageKind::Warning,
                    mid_.path() + ": " + std::to_string(missingRows_) +
                        " objects have no row (the MID file has fewer rows than the MIF file "
                        "has objects); they are written without attributes");
      }
      return 0;
    }
  }
}

bool MifImporter::Deliver() {
  while (nextPart_ < parts_.size()) {
    Part& part = parts_[nextPart_];
    if (part.kind != passKind_) {
      featureNumber += part.featureCount;
      ++nextPart_;
      continue;
    }
    // A worker's box stands for the part's coordinates: the bounds come out the same.
    const bool extend = !part.boxed;
    if (part.boxed && nextPoint_ == 0 && part.boxPoints) ExtendBy(part.box);
    switch (part.kind) {
      case kKindPoint:
        if (2 * nextPoint_ + 1 < part.points.size()) {
          ++featureNumber;
          pointX = part.points[2 * nextPoint_];
          pointY = part.points[2 * nextPoint_ + 1];
          ++nextPoint_;
          if (extend) Extend(pointX, pointY);
          return true;
        }
        nextPoint_ = 0;
        ++nextPart_;
        continue;
      case kKindLine: {
        ++nextPart_;
        featureNumber += part.featureCount;
        std::erase_if(part.pieces, [](const std::vector<double>& p) { return p.empty(); });
        if (part.pieces.empty()) continue;
        partCoords = std::move(part.pieces);
        lineType = 0;
        fromNode = toNode = leftPolygon = rightPolygon = 0;
        if (extend) {
          for (const auto& piece : partCoords) {
            for (std::size_t i = 0; i + 1 < piece.size(); i += 2) Extend(piece[i], piece[i + 1]);
          }
        }
        return true;
      }
      case kKindPolygon:
        ++nextPart_;
        ++featureNumber;
        ringCoords = std::move(part.pieces);
        if (!part.hasLabel) std::tie(part.labelX, part.labelY) = InteriorPoint(ringCoords);
        pointX = part.labelX;
        pointY = part.labelY;
        if (extend) {
          for (const auto& ring : ringCoords) {
            for (std::size_t i = 0; i + 1 < ring.size(); i += 2) Extend(ring[i], ring[i + 1]);
          }
        }
        return true;
      case kKindAnnotation:
        ++nextPart_;
        ++featureNumber;
        annotation = std::move(part.text);
        if (extend) Extend(annotation.anchors[0], annotation.anchors[1]);
        return true;
      default:
        ++nextPart_;
        continue;
    }
  }
  return false;
}

void MifImporter::ExtendBy(const Box& box) {
  if (headerBounds_) return;
  // As Extend of every point inside: each side on its own, so that a box empty on one axis
  // (coordinates that are no numbers) leaves that axis alone.
  Box& d = dataBox_;
  if (box.minX < d.minX) d.minX = box.minX;
  if (box.maxX > d.maxX) d.maxX = box.maxX;
  if (box.minY < d.minY) d.minY = box.minY;
  if (box.maxY > d.maxY) d.maxY = box.maxY;
  head.minX = d.minX;
  head.minY = d.minY;
  head.maxX = d.maxX;
  head.maxY = d.maxY;
}

void MifImporter::Extend(double px, double py) {
  if (headerBounds_) return;
  dataBox_.Extend(px, py);
  head.minX = dataBox_.minX;
  head.minY = dataBox_.minY;
  head.maxX = dataBox_.maxX;
  head.maxY = dataBox_.maxY;
}

void MifImporter::StartWorkers() {
  const int threads = ConversionThreads();
  if (threads < 2 || sawCollection_ || mifText_.active() || midText_.active()) return;
  std::error_code error;
  const auto size = std::filesystem::file_size(sourcePath, error);
  if (error || size < static_cast<std::uintmax_t>(dataOffset_) ||
      size - static_cast<std::uintmax_t>(dataOffset_) < 2 * chunkBytes.load())
    return;
  const bool rows = mid_.IsOpen() && !columns_.empty();
  parallel_ = std::make_unique<ParallelReader>(
      ParallelReader::Source{sourcePath, rows ? mid_.path() : std::string(), dataOffset_, dataLine_,
                             delimiter_, passKind_, columns_, separator},
      std::min(threads - 1, kMaxReadWorkers));
}

void MifImporter::ReadPointRuns(int layer, const std::function<void(const PointRun&)>& write) {
  if (parallel_ == nullptr || dataEnded_ || layers[layer].kind != kKindPoint) return;
  // Rows come as text from the MID file, or a layer without fields has none.
  const bool rows = mid_.IsOpen() && !columns_.empty();
  if (!rows && !layers[layer].fields.empty()) return;
  // Only once the object at hand has given all its features.
  for (std::size_t p = nextPart_; p < parts_.size(); ++p) {
    const Part& part = parts_[p];
    if (p != nextPart_ || part.kind != kKindPoint || 2 * nextPoint_ + 1 < part.points.size())
      return;
  }
  while (const Chunk* chunk = parallel_->TakeRun()) {
    nextPart_ = parts_.size();
    nextPoint_ = 0;
    PointRun run;
    run.firstNumber = featureNumber + 1;
    run.xy = chunk->runXy;
    run.rows = chunk->runRows;
    run.rowEnds = chunk->runRowEnds;
    featureNumber += static_cast<long>(chunk->runXy.size() / 2);
    ExtendBy(chunk->runBox);
    write(run);
  }
}

bool MifImporter::NextObject() {
  if (dataEnded_) return false;
  if (parallel_ != nullptr) {
    if (ParsedObject* object = parallel_->Take()) {
      parts_.swap(object->parts);
      nextPart_ = nextPoint_ = 0;
      if (mid_.IsOpen() && !columns_.empty()) {
        row_.swap(object->row);
        rowText.swap(object->rowText);
        hasRow_ = object->hasRow;
        rowTextMade_ = hasRow_;
        if (!hasRow_) ++missingRows_;
      }
      return true;
    }
    const Chunk* failed = parallel_->failed();
    if (failed == nullptr) {
      parallel_.reset();
      dataEnded_ = true;
      return false;
    }
    // From the chunk that failed on, the objects are read here.
    mif_.Seek(failed->mifOffset, failed->mifLine);
    if (mid_.IsOpen()) mid_.Seek(failed->midOffset, failed->midLine);
    parallel_.reset();
  }
  if (!ReadMifObject()) {
    dataEnded_ = true;
    return false;
  }
  return true;
}

bool MifImporter::ReadMifObject() {
  nextPart_ = nextPoint_ = 0;
  ObjectParser parser(mif_, parts_, passKind_);
  const bool rows = mid_.IsOpen() && !columns_.empty();
  rowTextMade_ = false;
  if (!parser.ReadObject(rows ? &mid_ : nullptr, delimiter_, row_, hasRow_)) return false;
  if (rows && !hasRow_) ++missingRows_;
  return true;
}

int MifImporter::ReadFeature(int layer, int /*flag*/) {
  const LayerEntry& entry = layers[layer];
  if (entry.fields.empty()) return 0;
  const bool haveMid = mid_.IsOpen();
  if (haveMid && !hasRow_) return 1;  // the MID file ran out of rows
  if (haveMid) {
    // Once for an object that gives several features.
    if (!rowTextMade_) AppendRowText(entry.fields, row_, separator, rowText);
    rowTextMade_ = true;
    return kRowAsText;
  }
  // Without a MID file every feature has the blank row.
  RecordWriter record = Record();
  for (int i = 0; i < entry.fieldCount(); ++i) {
    const FieldDef& field = entry.fields[i];
    switch (field.type) {
      case 'C':
        record.SetText(i, std::string(field.width, ' '));
        break;
      case 'D':
      case 'B':
        record.SetText(i, {});
        break;
      case 'F':
        record.SetReal(i, 0.0);
        break;
      case 'I':
        record.SetInteger(i, 0);
        break;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace vecconv
