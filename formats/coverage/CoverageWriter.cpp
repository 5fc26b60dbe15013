// The E00 sections written as binary coverage files (big-endian, lengths in 2-byte words).
#include "formats/coverage/CoverageWriter.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "formats/coverage/CoverageFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"
#include "platform/RecordsInTurn.h"
#include "platform/TextFile.h"

namespace vecconv {

using namespace coverage;

namespace {

// Workers turn the numbers of ARC and LAB sections with at least this much text after them,
// and INFO tables of at least this many records of up to this size, into binary; the tests
// force them for small files.
constexpr std::int64_t kParallelSectionBytes = 1 << 20;
constexpr long kParallelTableRecords = 4096;
constexpr long kParallelRecordBytes = 1 << 16;
// Longer arcs are written on this thread, so that a block in flight stays small.
constexpr std::int32_t kParallelVertices = 1 << 14;
constexpr int kMaxWorkers = 6;
std::atomic<bool> gForceWorkers{false};

// Workers beside this thread, which reads the text: none with fewer than three threads.
int NumberWorkers() {
  const int threads = ConversionThreads();
  return threads >= 3 ? std::min(threads - 1, kMaxWorkers) : 0;
}

// A record of integers, then reals whose texts are read into binary on a worker.
struct NumberRecord {
  std::int32_t ints[8];
  int intCount = 0;
  // Each real's text and a blank, or whole lines of them; a line feed for every line passed.
  std::string reals;
  long firstLine = 0;

  void Start(int count, long line) {
    intCount = count;
    reals.clear();
    firstLine = line;
  }
  // A real's text, or a whole line of them.
  void AddReals(std::string_view text, long line, long& lastLine) {
    if (line == lastLine + 1)
      reals += '\n';
    else if (line > lastLine)
      reals.append(static_cast<std::size_t>(line - lastLine), '\n');
    lastLine = line;
    reals.append(text);
    reals += ' ';
  }
};

// The reals of a record, `count` of them, from the text its lines give: whole lines where they
// are laid out as writers lay them out, else one number at a time.
void ReadReals(E00Input& in, bool dbl, std::int64_t count, const char* what, NumberRecord& r,
               long& lastLine) {
  while (count > 0) {
    count -= in.TakeRealLines(dbl, count, r.reals, lastLine);
    if (count == 0) break;
    std::string_view text = in.RealText(what);
    r.AddReals(text, in.lineNumber(), lastLine);
    --count;
  }
}

// Appends the record's binary form; a real out of range throws, naming its line. Runs on any
// worker: it keeps nothing between calls.
void AppendNumberRecord(const NumberRecord& record, bool dbl, const std::string& path,
                        const char* what, std::string& out) {
  std::string scratch;  // for the rare real that takes the general path
  unsigned char b[8];
  for (int i = 0; i < record.intCount; ++i) {
    StoreI32Be(b, record.ints[i]);
    out.append(reinterpret_cast<const char*>(b), 4);
  }
  long line = record.firstLine;
  const char* p = record.reals.data();
  const char* const end = p + record.reals.size();
  while (p != end) {
    if (*p == '\n' || *p == ' ') {
      line += *p++ == '\n';
      continue;
    }
    const std::size_t length =
        E00Input::RealLength(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (length == 0)  // the reading thread took only numbers
      throw FormatError(path, line, std::string("expected a number in ") + what);
    const char* q = p + length;
    double value = 0;
    if (const char* problem = E00Input::RealValue(std::string_view(p, length), value, scratch))
      throw FormatError(path, line, problem + std::string(what));
    if (dbl) {
      StoreF64Be(b, value);
      out.append(reinterpret_cast<const char*>(b), 8);
    } else {
      StoreF32Be(b, static_cast<float>(value));
      out.append(reinterpret_cast<const char*>(b), 4);
    }
    p = q;
  }
}

// An INFO field's number as ParseDouble reads it; the E form these fields hold mostly takes one
// exact operation.
double FieldReal(std::string_view field) {
  std::size_t at = field.find_first_not_of(' ');
  double value = 0;
  if (at != std::string_view::npos && ParseScientific(field, at, value)) return value;
  return ParseDouble(field);
}

constexpr std::int32_t kMaxCount = (std::numeric_limits<std::int32_t>::max() - 100) / 16;
constexpr long kMaxTextLength = 1 << 20;

// The number in the columns from..to (inclusive) of an item definition line, as far as it goes.
int ColumnInt(std::string_view line, std::size_t from, std::size_t to) {
  if (from >= line.size()) return 0;
  std::string_view s = line.substr(from, to - from + 1);
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  long value = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && value < 100000)
    value = value * 10 + (s[i++] - '0');
  return static_cast<int>(negative ? -value : value);
}

std::string Columns(std::string_view line, std::size_t from, std::size_t count) {
  std::string out(count, ' ');
  for (std::size_t i = 0; i < count && from + i < line.size(); ++i) out[i] = line[from + i];
  return out;
}

}  // namespace

void ForceE00WorkersForTesting(bool force) {
  gForceWorkers = force;
}

// A big-endian binary file with the 100-byte coverage header whose length field (offset 24,
// in words) is written when the file is finished.
class CoverageWriter::Binary {
 public:
  explicit Binary(const std::string& path) : out_(path) {}
  void Header(std::int32_t magic, std::int32_t precision, std::int32_t word8) {
    unsigned char h[kHeaderSize] = {};
    StoreI32Be(h, magic);
    StoreI32Be(h + 4, precision);
    StoreI32Be(h + 8, word8);
    out_.Write(h, sizeof h);
  }
  void I32(std::int32_t v) {
    unsigned char b[4];
    StoreI32Be(b, v);
    out_.Write(b, 4);
  }
  void I16(std::int16_t v) {
    unsigned char b[2] = {static_cast<unsigned char>((v >> 8) & 0xFF),
                          static_cast<unsigned char>(v & 0xFF)};
    out_.Write(b, 2);
  }
  void F32(double v) {
    unsigned char b[4];
    StoreF32Be(b, static_cast<float>(v));
    out_.Write(b, 4);
  }
  void F64(double v) {
    unsigned char b[8];
    StoreF64Be(b, v);
    out_.Write(b, 8);
  }
  void Real(double v, bool dbl) { dbl ? F64(v) : F32(v); }
  void Bytes(std::string_view bytes) { out_.Write(bytes); }
  void Zeros(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out_.Put('\0');
  }
  std::int64_t Tell() const { return out_.Tell(); }
  std::int32_t TellWords() const { return WordsAt(out_.Tell()); }
  // The offset in words of a byte position.
  std::int32_t WordsAt(std::int64_t tell) const {
    if (tell / 2 > std::numeric_limits<std::int32_t>::max())
      throw FileError(out_.path() + ": the coverage file grows beyond its 32-bit offsets");
    return static_cast<std::int32_t>(tell / 2);
  }
  OutputFile& file() { return out_; }
  // Writes the length field and closes.
  void Finish() {
    unsigned char b[4];
    StoreI32Be(b, TellWords());
    out_.Overwrite(24, std::string_view(reinterpret_cast<const char*>(b), 4));
    out_.Close();
  }
  void Close() { out_.Close(); }

 private:
  OutputFile out_;
};

CoverageWriter::CoverageWriter(std::string coverageDir, std::string infoDir)
    : coverageDir_(std::move(coverageDir)),
      infoDir_(std::move(infoDir)),
      coverageName_(FileName(coverageDir_)) {
  // An INFO directory without tables still has its (empty) directory file, which other
  // coverage readers look for.
  std::string dir = JoinPath(infoDir_, "ARC.DIR");
  if (!FileExists(dir)) OutputFile(dir).Close();
}

std::string CoverageWriter::CoverageFile(const std::string& name) {
  geometryFiles_.insert(Upper(name));
  return JoinPath(coverageDir_, name);
}

namespace {

// An arc's number and the six integers after it, the last its vertex count; false at the
// section's end (number -1).
// whole: a line of the seven integers as writers lay them out is taken at once.
bool ReadArcHead(E00Input& in, std::int32_t& number, std::int32_t (&head)[6], bool whole) {
  const char* what = "the ARC section";
  std::int32_t line[7];
  std::string_view none;
  int taken = 0;
  if (whole && in.TakeIntsAndRealLine(true, 7, line, 0, none, taken)) {
    number = line[0];
    if (number == -1) return false;
    std::copy(line + 1, line + 7, head);
  } else {
    number = in.Int(what);
    if (number == -1) return false;
    for (std::int32_t& v : head) v = in.Int(what);
  }
  const std::int32_t n = head[5];
  if (n < 0 || n > kMaxCount) in.Fail("bad vertex count " + std::to_string(n) + " in " + what);
  return true;
}

}  // namespace

void CoverageWriter::Arcs(E00Input& in, bool dbl) {
  Binary main(CoverageFile("ARC.ADF")), index(CoverageFile("ARX.ADF"));
  std::int32_t code = dbl ? kArcDouble : kArcSingle;
  main.Header(kMagic, code, 0);
  index.Header(kMagic, code, 0);
  const int workers = NumberWorkers();
  if (workers > 0 && (in.bytesLeft() >= kParallelSectionBytes || gForceWorkers)) {
    ArcsOnWorkers(in, dbl, main, index, workers);
  } else {
    std::int32_t number = 0, head[6];
    while (ReadArcHead(in, number, head, false)) WholeArc(in, dbl, main, index, number, head);
  }
  main.Finish();
  index.Finish();
}

void CoverageWriter::WholeArc(E00Input& in, bool dbl, Binary& main, Binary& index,
                              std::int32_t number, const std::int32_t (&head)[6]) {
  std::int32_t n = head[5];
  std::int32_t content = 12 + (dbl ? 8 : 4) * n;
  index.I32(main.TellWords());
  index.I32(content);
  main.I32(number);
  main.I32(content);
  for (std::int32_t v : head) main.I32(v);
  for (std::int32_t i = 0; i < 2 * n; ++i) main.Real(in.Real("the ARC section"), dbl);
  progress_.Step();
}

// The arcs' structure is read here and their vertices' texts kept; workers turn the texts into
// binary and the blocks go to the file in order. The index, which needs only the counts, is
// written here.
void CoverageWriter::ArcsOnWorkers(E00Input& in, bool dbl, Binary& main, Binary& index,
                                   int workers) {
  const char* what = "the ARC section";
  const std::string path = in.path();
  auto arcs = MakeRecordsInTurn<NumberRecord>(
      workers, main.file(), [dbl, &path, what](const NumberRecord& r, std::string& out) {
        AppendNumberRecord(r, dbl, path, what, out);
      });
  std::int64_t tell = main.Tell();
  try {
    std::int32_t number = 0, head[6];
    while (ReadArcHead(in, number, head, true)) {
      const std::int32_t n = head[5];
      if (n > kParallelVertices) {
        arcs.Finish();
        WholeArc(in, dbl, main, index, number, head);
        tell = main.Tell();
        continue;
      }
      std::int32_t content = 12 + (dbl ? 8 : 4) * n;
      index.I32(main.WordsAt(tell));
      index.I32(content);
      tell += 8 + 2 * static_cast<std::int64_t>(content);
      NumberRecord& r = arcs.Next();
      r.Start(8, in.lineNumber());
      r.ints[0] = number;
      r.ints[1] = content;
      std::copy(std::begin(head), std::end(head), r.ints + 2);
      long lastLine = r.firstLine;
      ReadReals(in, dbl, 2 * static_cast<std::int64_t>(n), what, r, lastLine);
      arcs.Weigh(2 * static_cast<std::size_t>(n) + 8);
      progress_.Step();
    }
  } catch (...) {
    arcs.Finish();  // an error in the arcs before this one comes first
    throw;
  }
  arcs.Finish();
}

void CoverageWriter::Labels(E00Input& in, bool dbl) {
  const char* what = "the LAB section";
  Binary main(CoverageFile("LAB.ADF"));
  main.Header(kLabelMagic, dbl ? kLabelDouble : kLabelSingle, LabelRecordSize(dbl) / 2);
  const int workers = NumberWorkers();
  if (workers > 0 && (in.bytesLeft() >= kParallelSectionBytes || gForceWorkers)) {
    const std::string path = in.path();
    auto labels = MakeRecordsInTurn<NumberRecord>(
        workers, main.file(), [dbl, &path, what](const NumberRecord& r, std::string& out) {
          AppendNumberRecord(r, dbl, path, what, out);
        });
    try {
      std::int32_t head[2];
      std::string_view reals;
      for (;;) {
        // A first line laid out as writers lay it out is taken whole.
        int taken = 0;
        const bool whole = in.TakeIntsAndRealLine(dbl, 2, head, 6, reals, taken);
        std::int32_t id = whole ? head[0] : in.Int(what);
        if (id == -1) break;
        NumberRecord& r = labels.Next();
        r.Start(2, in.lineNumber());
        r.ints[0] = id;
        r.ints[1] = whole ? head[1] : in.Int(what);
        long lastLine = r.firstLine;
        if (whole && taken > 0) r.AddReals(reals, in.lineNumber(), lastLine);
        ReadReals(in, dbl, 6 - taken, what, r, lastLine);
        labels.Weigh(8);
        progress_.Step();
      }
    } catch (...) {
      labels.Finish();  // an error in the labels before this one comes first
      throw;
    }
    labels.Finish();
  } else {
    for (;;) {
      std::int32_t id = in.Int(what);
      if (id == -1) break;
      main.I32(id);
      main.I32(in.Int(what));
      for (int i = 0; i < 6; ++i) main.Real(in.Real(what), dbl);
      progress_.Step();
    }
  }
  main.Finish();
}

void CoverageWriter::PolygonRecords(E00Input& in, bool dbl, Binary& main, Binary& index,
                                    bool zeroTriple, const char* what) {
  std::int32_t code = dbl ? kPolygonDouble : kPolygonSingle;
  main.Header(kMagic, code, 0);
  index.Header(kMagic, code, 0);
  for (std::int32_t number = 1;; ++number) {
    std::int32_t n = in.Int(what);
    if (n == -1) break;
    if (n < 0 || n > kMaxCount) in.Fail("bad arc count " + std::to_string(n) + " in " + what);
    std::int32_t content = (dbl ? 18 : 10) + 6 * n;
    index.I32(main.TellWords());
    index.I32(content);
    main.I32(number);
    main.I32(content);
    for (int i = 0; i < 4; ++i) main.Real(in.Real(what), dbl);
    main.I32(n);
    for (std::int32_t i = 0; i < 3 * n; ++i) main.I32(in.Int(what));
    // A polygon without arcs still carries one (empty) triple.
    if (n == 0 && zeroTriple)
      for (int i = 0; i < 3; ++i) in.Int(what);
    progress_.Step();
  }
}

void CoverageWriter::Polygons(E00Input& in, bool dbl) {
  Binary main(CoverageFile("PAL.ADF")), index(CoverageFile("PAX.ADF"));
  PolygonRecords(in, dbl, main, index, true, "the PAL section");
  main.Finish();
  index.Finish();
}

namespace {

// Big-endian values appended to a record kept in memory.
struct RecordBytes {
  std::string bytes;
  void I32(std::int32_t v) {
    unsigned char b[4];
    StoreI32Be(b, v);
    bytes.append(reinterpret_cast<const char*>(b), 4);
  }
  void I16(std::int16_t v) {
    bytes += static_cast<char>((v >> 8) & 0xFF);
    bytes += static_cast<char>(v & 0xFF);
  }
  void F32(double v) {
    unsigned char b[4];
    StoreF32Be(b, static_cast<float>(v));
    bytes.append(reinterpret_cast<const char*>(b), 4);
  }
  void Real(double v, bool dbl) {
    if (!dbl) return F32(v);
    unsigned char b[8];
    StoreF64Be(b, v);
    bytes.append(reinterpret_cast<const char*>(b), 8);
  }
};

}  // namespace

// One TX6/TX7 text into `record` (everything after its number and length); false at the
// record that ends the list.
bool CoverageWriter::TextRecord(E00Input& in, bool dbl, std::string& record,
                                std::int32_t& content) {
  const char* what = "a text of the TX6/TX7 section";
  std::int32_t a[7];
  a[0] = in.Int(what);
  if (a[0] == -1) return false;
  for (int i = 1; i < 7; ++i) a[i] = in.Int(what);
  // Values after the seventh on the head line (some writers put the first justification value
  // there) are not part of the head.
  in.SkipRest();
  std::int32_t c = std::abs(a[2]), arrow = std::abs(a[3]);
  std::int32_t length = a[6];
  if (c > kMaxCount || arrow > kMaxCount)
    in.Fail("bad coordinate count " + std::to_string(a[2]) + " in " + what);
  if (length < 0 || length > kMaxTextLength)
    in.Fail("bad text length " + std::to_string(length) + " in " + what);
  RecordBytes r;
  r.I32(a[0]);
  r.I32(a[1]);
  r.I32(a[3]);
  r.I32(a[4]);
  r.I32(c);
  r.I32(a[5]);
  r.I32(length);
  for (int i = 0; i < 40; ++i) r.I16(static_cast<std::int16_t>(in.Int(what)));
  r.F32(in.Real(what));
  for (int i = 0; i < 3; ++i) r.Real(in.Real(what), dbl);
  // The points are stored after the text, so they are kept until it has been read; the
  // arrow's points follow the text's own and are not kept.
  RecordBytes points;
  for (std::int64_t i = 0; i < 2 * (std::int64_t(c) + arrow); ++i) {
    double v = in.Real(what);
    if (i < 2 * c) points.Real(v, dbl);
  }
  in.SkipRest();
  std::string text = in.Text(length, what);
  text.resize(static_cast<std::size_t>(TextStorageSize(length)), ' ');
  record = std::move(r.bytes);
  record += text;
  record += points.bytes;
  content = static_cast<std::int32_t>((dbl ? 70 : 64) + (dbl ? 8 : 4) * std::int64_t(c) +
                                      2 * ((length - 1) / 4));
  progress_.Step();
  return true;
}

void CoverageWriter::Texts(E00Input& in, bool dbl, bool tx7) {
  Binary main(CoverageFile("TXT.ADF")), index(CoverageFile("TXX.ADF"));
  std::int32_t code = dbl ? kTextDouble : kTextSingle;
  main.Header(kMagic, code, 0);
  index.Header(kMagic, code, 0);
  long number = 1;
  std::string_view line;
  std::string record;
  std::int32_t content = 0;
  auto put = [&](Binary& m, Binary& x, long n) {
    x.I32(m.TellWords());
    x.I32(content);
    m.I32(static_cast<std::int32_t>(n));
    m.I32(content);
    m.Bytes(record);
  };
  // Texts come in subclasses, each named on a line of its own and ended by a -1 record, up
  // to the line JABBERWOCKY; a TX6 section may also hold one list of texts without a name.
  // Every text goes into TXT.ADF, and the texts of a subclass also into subclass.TXT, where a
  // text table of the subclass (TATsubclass) finds them numbered from 1.
  bool first = true;
  for (;;) {
    if (!in.NextNonBlankLine(line)) in.Fail("the file ends inside the text section");
    std::string name(Trim(line));
    if (name.substr(0, 11) == "JABBERWOCKY") break;
    bool unnamed =
        !tx7 && first && (std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '-');
    first = false;
    if (unnamed) {
      in.PutBack();
      while (TextRecord(in, dbl, record, content)) put(main, index, number++);
      break;
    }
    progress_.Step();
    std::string base = SafeFileName(name);
    Binary subMain(CoverageFile(base + ".TXT")), subIndex(CoverageFile(base + ".TXX"));
    subMain.Header(kMagic, code, 0);
    subIndex.Header(kMagic, code, 0);
    for (long k = 1; TextRecord(in, dbl, record, content); ++k) {
      put(main, index, number++);
      put(subMain, subIndex, k);
    }
    in.SkipRest();
    subMain.Finish();
    subIndex.Finish();
  }
  main.Finish();
  index.Finish();
}

void CoverageWriter::OldTexts(E00Input& in, bool dbl) {
  const char* what = "the TXT section";
  Binary main(CoverageFile("TXT.ADF")), index(CoverageFile("TXX.ADF"));
  std::int32_t code = dbl ? kTextDouble : kTextSingle;
  main.Header(kMagic, code, 0);
  index.Header(kMagic, code, 0);
  for (long number = 1;; ++number) {
    if (in.Int(what) == -1) break;
    std::int32_t c = in.Int(what);
    in.Int(what);
    in.Int(what);
    std::int32_t length = in.Int(what);
    if (c < 0) in.Fail("bad point count " + std::to_string(c) + " in " + what);
    if (length < 0 || length > kMaxTextLength)
      in.Fail("bad text length " + std::to_string(length) + " in " + what);
    if (c > 4) {
      ShowMessage(MessageKind::Warning, in.path() + ":" + std::to_string(in.lineNumber()) +
                                            ": a text of the TXT section " + "declares " +
                                            std::to_string(c) + " points; its first 4 are kept");
      c = 4;
    }
    double xs[4], ys[4];
    for (double& x : xs) x = in.Real(what);
    for (double& y : ys) y = in.Real(what);
    for (int i = 0; i < 6; ++i) in.Real(what);
    double h = in.Real(what);
    double g = in.Real(what);
    in.SkipRest();
    std::string text = in.Text(length, what);
    std::int32_t content = (dbl ? 70 : 64) + (dbl ? 8 : 4) * c + 2 * ((length - 1) / 4);
    index.I32(main.TellWords());
    index.I32(content);
    main.I32(static_cast<std::int32_t>(number));
    main.I32(content);
    for (int i = 0; i < 4; ++i) main.I32(0);
    main.I32(c);
    main.I32(0);
    main.I32(length);
    for (int i = 0; i < 40; ++i) main.I16(0);
    main.F32(g);
    for (int i = 0; i < 3; ++i) main.Real(h, dbl);
    text.resize(static_cast<std::size_t>(TextStorageSize(length)), ' ');
    main.Bytes(text);
    for (int i = 0; i < c; ++i) {
      main.Real(xs[i], dbl);
      main.Real(ys[i], dbl);
    }
    progress_.Step();
  }
  main.Finish();
  index.Finish();
}

void CoverageWriter::Projection(E00Input& in) {
  TextWriter out(CoverageFile("PRJ.ADF"), LineEnd::Lf);
  std::string_view line;
  for (;;) {
    if (!in.NextLine(line)) in.Fail("the file ends inside the PRJ section");
    progress_.Step();
    if (line.substr(0, 3) == "EOP") break;
    if (!line.empty() && line[0] == '~') continue;
    out.Write(line);
    for (std::size_t i = line.size(); i < 80; ++i) out.Put(' ');
    out.EndLine();
  }
  out.Close();
}

void CoverageWriter::RegionPairs(E00Input& in) {
  const char* what = "the RXP section";
  std::string_view line;
  for (;;) {
    if (!in.NextNonBlankLine(line)) in.Fail("the file ends inside the RXP section");
    std::string name(Trim(line));
    if (name.substr(0, 11) == "JABBERWOCKY") break;
    OutputFile out(CoverageFile(SafeFileName(name) + ".RXP"));
    for (;;) {
      std::int32_t region = in.Int(what);
      if (region == -1) break;
      std::int32_t polygon = in.Int(what);
      in.SkipRest();
      unsigned char b[8];
      StoreI32Be(b, region);
      StoreI32Be(b + 4, polygon);
      out.Write(b, 8);
    }
    in.SkipRest();
    out.Close();
  }
}

void CoverageWriter::RegionPolygons(E00Input& in, bool dbl) {
  std::string_view line;
  for (;;) {
    if (!in.NextNonBlankLine(line)) in.Fail("the file ends inside the RPL section");
    std::string name(Trim(line));
    if (name.substr(0, 11) == "JABBERWOCKY") break;
    std::string base = SafeFileName(name);
    Binary main(CoverageFile(base + ".PAL")), index(CoverageFile(base + ".PAX"));
    PolygonRecords(in, dbl, main, index, false, "the RPL section");
    in.SkipRest();
    main.Finish();
    index.Finish();
  }
}

void CoverageWriter::Tables(E00Input& in) {
  std::string dirPath = JoinPath(infoDir_, "ARC.DIR");
  if (nextTable_ < 0) {
    // A further import into the same INFO directory continues after its highest number.
    nextTable_ = 0;
    std::FILE* f = std::fopen(dirPath.c_str(), "rb");
    if (f != nullptr) {
      unsigned char record[kDirRecordSize];
      while (std::fread(record, 1, sizeof record, f) == sizeof record) {
        int number = 0;
        for (int i = 35; i < 39 && record[i] >= '0' && record[i] <= '9'; ++i)
          number = number * 10 + (record[i] - '0');
        if (number + 1 > nextTable_) nextTable_ = number + 1;
      }
      std::fclose(f);
    }
  }
  std::string_view line;
  for (;;) {
    if (!in.NextNonBlankLine(line)) in.Fail("the file ends inside the IFO section");
    if (line.substr(0, 3) == "EOI") break;
    if (nextTable_ > 9999) in.Fail("more INFO tables than ARC.DIR can number");
    Table(in, line, nextTable_++);
  }
}

void CoverageWriter::Table(E00Input& in, std::string_view headLine, int tableNumber) {
  std::string head(headLine);
  std::string name(Trim(head.substr(0, 32)));
  const std::string what = "the INFO table " + name;
  long counts[4] = {-1, -1, -1, -1};
  if (head.size() > 34) {
    std::string_view rest = std::string_view(head).substr(34);
    for (long& c : counts) {
      rest = Trim(rest);
      if (rest.empty()) break;
      std::size_t end = rest.find(' ');
      c = ParseLong(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
  }
  long items = counts[0], allItems = counts[1], records = counts[3];
  if (name.empty() || items < 0 || items > 9999 || allItems < 0 || records < 0 ||
      records > std::numeric_limits<std::int32_t>::max())
    in.Fail("bad INFO table head \"" + std::string(Trim(headLine)) + "\"");

  char base[16];
  std::snprintf(base, sizeof base, "ARC%04d", tableNumber);

  struct Item {
    int type, width, e00Width, columns19, outputWidth, outputDecimals;
  };
  std::vector<Item> defs;
  OutputFile nit(JoinPath(infoDir_, std::string(base) + ".NIT"));
  std::string_view line;
  long rowBytes = 0, e00Bytes = 0;
  for (long i = 0; i < items; ++i) {
    if (!in.NextLine(line)) in.Fail("the file ends inside the item definitions of " + what);
    Item item{ColumnInt(line, 34, 35), ColumnInt(line, 16, 19), 0,
              ColumnInt(line, 19, 20), ColumnInt(line, 28, 31), ColumnInt(line, 32, 33)};
    if (item.width < 0 || item.width > 4096)
      in.Fail("bad item width " + std::to_string(item.width) + " in " + what);
    item.e00Width = ItemE00Size(item.type, item.width);
    rowBytes += ItemStorageSize(item.type, item.width);
    e00Bytes += item.e00Width;
    defs.push_back(item);
    unsigned char r[kItemRecordSize] = {};
    std::string itemName = Columns(line, 0, 16);
    std::copy(itemName.begin(), itemName.end(), r);
    const std::pair<std::size_t, std::size_t> columns[] = {
        {16, 19}, {19, 20}, {21, 24}, {25, 25}, {26, 27}, {28, 31}, {32, 33},
        {34, 35}, {36, 36}, {37, 38}, {39, 42}, {43, 46}, {47, 48}};
    std::size_t at = 16;
    for (auto [from, to] : columns) {
      auto v = static_cast<std::uint16_t>(ColumnInt(line, from, to));
      r[at] = static_cast<unsigned char>(v >> 8);
      r[at + 1] = static_cast<unsigned char>(v);
      at += 2;
    }
    std::string alternate = Columns(line, 49, 16);
    std::copy(alternate.begin(), alternate.end(), r + 42);
    StoreI32Be(r + 74, -1);
    StoreI32Be(r + 110, -1);
    auto index = static_cast<std::uint16_t>(ColumnInt(line, 65, 68));
    r[114] = static_cast<unsigned char>(index >> 8);
    r[115] = static_cast<unsigned char>(index);
    nit.Write(r, sizeof r);
  }
  nit.Close();
  // Redefined items follow the items proper; they describe no further data.
  for (long i = items; i < allItems; ++i) {
    if (!in.NextLine(line)) in.Fail("the file ends inside the item definitions of " + what);
    if (!line.empty() && line[0] == ' ') {
      in.PutBack();
      break;
    }
  }
  if (rowBytes % 2 != 0) ++rowBytes;

  // The directory record, with the fields other coverage readers take the table's shape from.
  std::string dataName = DataFileName(name);
  {
    unsigned char r[kDirRecordSize] = {};
    std::string padded = Columns(name, 0, 32);
    std::copy(padded.begin(), padded.end(), r);
    std::string baseField = std::string(base) + " ";
    std::copy(baseField.begin(), baseField.end(), r + 32);
    auto store16 = [&](int at, long v) {
      r[at] = static_cast<unsigned char>((v >> 8) & 0xFF);
      r[at + 1] = static_cast<unsigned char>(v & 0xFF);
    };
    store16(40, items);
    store16(42, rowBytes);
    for (int i = 44; i < 60; ++i) r[i] = ' ';
    store16(60, 132);
    StoreI32Be(r + 64, static_cast<std::int32_t>(records));
    r[78] = 'X';
    r[79] = 'X';
    for (int i = 318; i < 326; ++i) r[i] = ' ';
    std::FILE* f = std::fopen(JoinPath(infoDir_, "ARC.DIR").c_str(), "ab");
    if (f == nullptr || std::fwrite(r, 1, sizeof r, f) != sizeof r || std::fclose(f) != 0) {
      if (f != nullptr) std::fclose(f);
      throw FileError(JoinPath(infoDir_, "ARC.DIR") + ": cannot write the INFO directory");
    }
    // The table's data lives in the coverage directory; the .DAT file names it.
    OutputFile dat(JoinPath(infoDir_, std::string(base) + ".DAT"));
    std::string pointer = Columns("../" + coverageName_ + "/" + dataName, 0, 80);
    dat.Write(pointer);
    dat.Close();
  }

  // A table whose data file would replace a geometry file (a table named X.ARC, or one named
  // after a region subclass) keeps its definition but not its rows.
  std::optional<OutputFile> data;
  if (dataName.empty() || geometryFiles_.count(Upper(dataName)) != 0) {
    ShowMessage(MessageKind::Warning, in.path() + ": the rows of the INFO table " + name +
                                          " are not kept (its data file name is taken)");
  } else {
    data.emplace(JoinPath(coverageDir_, dataName));
  }

  // Columns(), appended.
  auto appendColumns = [](std::string& out, std::string_view text, std::size_t from,
                          std::size_t count) {
    const std::size_t have = from < text.size() ? std::min(count, text.size() - from) : 0;
    if (have > 0) out.append(text.substr(from, have));
    out.append(count - have, ' ');
  };
  // One record as its data file holds it. Every record has the same length, so the pad byte
  // that keeps records at even offsets depends on that length alone.
  auto appendBinary = [&defs, appendColumns](std::string_view record, std::string& out) {
    const std::size_t begin = out.size();
    std::size_t at = 0;
    for (const Item& item : defs) {
      std::string_view field = record.substr(at, item.e00Width);
      at += item.e00Width;
      auto w = static_cast<std::size_t>(item.width);
      switch (item.type) {
        case kItemDate:
        case kItemCharacter:
          appendColumns(out, field, 0, w);
          break;
        case kItemInteger: {
          const std::string formatted = StringPrintf("%*ld", item.width, ParseLong(field));
          appendColumns(out, formatted, formatted.size() > w ? formatted.size() - w : 0, w);
          break;
        }
        case kItemNumeric: {
          double value = static_cast<float>(FieldReal(field));
          int fieldWidth = item.outputWidth, decimals = std::max(item.outputDecimals, 0);
          if (item.outputWidth > item.width) {
            fieldWidth = item.width;
            decimals = std::max(item.columns19, decimals);
          }
          std::string formatted = StringPrintf("%*.*f", fieldWidth, decimals, value);
          // Fewer decimals rather than a cut number when the text does not fit the width.
          while (formatted.size() > w && decimals > 0)
            formatted = StringPrintf("%*.*f", fieldWidth, --decimals, value);
          if (formatted.size() > w && w >= 7)
            formatted = StringPrintf("%*.*E", item.width, static_cast<int>(w) - 7, value);
          formatted.resize(w, '\0');
          out += formatted;
          break;
        }
        case kItemBinaryInteger: {
          unsigned char b[4];
          StoreI32Be(b, static_cast<std::int32_t>(ParseLong(field)));
          out.append(reinterpret_cast<const char*>(b), 4);
          break;
        }
        case kItemBinaryFloat: {
          unsigned char b[8];
          if (item.width == 8) {
            StoreF64Be(b, FieldReal(field));
            out.append(reinterpret_cast<const char*>(b), 8);
          } else {
            StoreF32Be(b, static_cast<float>(FieldReal(field)));
            out.append(reinterpret_cast<const char*>(b), 4);
            if (item.width > 4) out.append(static_cast<std::size_t>(item.width - 4), '\0');
          }
          break;
        }
        default:
          break;
      }
    }
    if ((out.size() - begin) % 2 != 0) out += '\0';
  };
  // A record is cut into lines of 80 characters; a shorter line counts as padded with blanks
  // (a longer one, from a writer that does not cut, is taken whole), and every record starts on
  // a new line.
  std::string_view recordLine;
  auto readRecord = [&](std::string& record) {
    record.clear();
    do {
      if (!in.NextLine(recordLine)) in.Fail("the file ends inside the records of " + what);
      std::size_t want = static_cast<std::size_t>(e00Bytes) - record.size();
      std::size_t take = std::min(want, recordLine.size());
      record.append(recordLine.substr(0, take));
      if (recordLine.size() < 80) record.append(std::min<std::size_t>(want, 80) - take, ' ');
    } while (static_cast<long>(record.size()) < e00Bytes);
    progress_.Step();
  };

  const int workers = NumberWorkers();
  if (data && workers > 0 && (records >= kParallelTableRecords || gForceWorkers) &&
      e00Bytes <= kParallelRecordBytes) {
    // The records are read here and turned into their binary form on workers.
    auto rows = MakeRecordsInTurn<std::string>(
        workers, *data, [&appendBinary](const std::string& record, std::string& out) {
          appendBinary(record, out);
        });
    for (long r = 0; r < records; ++r) {
      readRecord(rows.Next());
      rows.Weigh(static_cast<std::size_t>(e00Bytes) / 8 + 1);
    }
    rows.Finish();
  } else {
    std::string record, binary;
    for (long r = 0; r < records; ++r) {
      readRecord(record);
      if (!data) continue;
      binary.clear();
      appendBinary(record, binary);
      data->Write(binary);
    }
  }
  if (data) data->Close();
}

}  // namespace vecconv
