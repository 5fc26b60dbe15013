// The one writer of the hub text: head, feature codes, table structures, the four feature
// sections and the attribute section, streamed one feature at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "vct/Dataset.h"
#include "vct/HubLayout.h"

namespace vecconv {

// Start and end node and left and right polygon of a line, written when the head's Topo is 2.
struct LineNodes {
  long fromNode = 0, toNode = 0, leftPolygon = 0, rightPolygon = 0;
};

// A field's line in the table structure section (a field of a type the section has no word
// for gets none).
void AppendFieldLine(std::string& out, const FieldDef& field);
// The field as a reader takes it back from that line: its width and decimals as written, or the
// reader's defaults where none are.
FieldDef FieldReadBack(const FieldDef& field);
// The separator and the value WriteRow writes for an importer-side field set from `text`: C, D
// and B fields cut to their record size and at a NUL byte, F as ParseDouble reads it, I as
// ParseLong reads it, kept to 32 bits. A plain decimal or integer is copied rather than read and
// formatted again, where that gives the same bytes.
void AppendRowValue(std::string& out, const FieldDef& field, std::string_view text, char separator);

// Writes a hub file in the order the format lays it out: WriteHead, WriteLayers, the four
// sections (BeginSection, features, EndSection), then Finish. Attribute rows may be written at
// any time between WriteLayers and Finish, table by table (BeginTable, rows, EndTable); they are
// gathered in a private work file and appended as the attribute section by Finish.
//
// The file is written under a temporary name beside the target and only put in place by
// Finish, so a writer destroyed before Finish (a reader that threw) leaves no target and no
// work file behind. Codes, names, font names and annotation texts are written through
// AppendHubText, attribute values through AppendAttributeValue, so no text can pass for the
// format's own syntax.
class VctWriter {
 public:
  struct Options {
    // Decimals of the head's bounds lines ("%12.3lf" by default).
    int boundsDecimals = 3;
    // A layer without geometry (kinds 0 and 5) is listed as "0,code,topology". With this set it
    // gets the full six values with an empty geometry word instead, so that a reader still
    // finds its table structure by the table name.
    bool fullTableLayerLines = false;
    // Format the features and rows on worker threads (ConversionThreads() - 1 of them, at
    // least one) once there are more than fill one block; the file comes out the same. Only
    // for callers that leave the layers they pass unchanged until Finish. A failure of a
    // worker is thrown, as the same exception, from a later call.
    bool pipelined = false;
    // The head's DataMark; with compactHead DataMark, Dim, Topo and Separator have no blank
    // after the colon. NREDIS, which shares the hub's layout, writes its head so.
    std::string dataMark = "CNSDTF-VCT";
    bool compactHead = false;
  };

  // Where the parts of the file stand once Finish has put it in place, as byte ranges
  // [begin, end); -1 for a part never written. A feature section runs from its opening marker
  // line to the end of its closing one; the attributes from the AttributeBegin line to the end
  // of the file.
  struct Span {
    std::int64_t begin = -1, end = -1;
  };
  struct Parts {
    std::int64_t headEnd = -1;
    Span sections[kSectionAnnotation + 1];
    Span attributes;
  };

  // Creates the target under its temporary name and the work directory. Throws FileError.
  explicit VctWriter(const std::string& path);
  VctWriter(const std::string& path, Options options);
  ~VctWriter();
  VctWriter(const VctWriter&) = delete;
  VctWriter& operator=(const VctWriter&) = delete;

  const std::string& path() const { return out_.path(); }
  const Parts& parts() const { return parts_; }

  // The sixteen head lines. The Date line holds head.date, or the current year when it is
  // empty; the Separator line head.separator, which the attribute rows then use.
  void WriteHead(const VctHeader& head);
  // The feature code and table structure sections, one entry per layer in the order given.
  void WriteLayers(std::span<const LayerEntry* const> layers);

  // Sections: point, line, polygon, annotation, each opened and closed once.
  void BeginSection(SectionKind section);
  void EndSection();

  void WritePoint(const LayerEntry& layer, long id, double x, double y);
  // A point of any type as a source gives it: type 3 carries a second point (x2, y2), every
  // other type one.
  void WriteTypedPoint(const LayerEntry& layer, long id, int pointType, double x, double y,
                       double x2 = 0, double y2 = 0);
  // Points of one layer and type handed over at once, as WriteTypedPoint writes each: their
  // ids, and their values one point after another (x, y; x, y, x2, y2 for type 3). A reader
  // that parses points in blocks costs the thread that hands them over a copy, not a call a
  // point.
  void WritePoints(const LayerEntry& layer, int pointType, std::span<const long> ids,
                   std::span<const double> values);
  // xy: x and y of each point. A line type of 0 is written as 1.
  void WriteLine(const LayerEntry& layer, long id, int lineType, std::span<const double> xy,
                 const LineNodes& nodes = {});
  // A line made of other lines (type 100), given by their signed ids.
  void WriteComposedLine(const LayerEntry& layer, long id, std::span<const long> lineIds,
                         const LineNodes& nodes = {});
  // Topo 0: the rings (x and y per point); Topo 2: the signed line ids (0 separates rings);
  // other Topo values: the label point only.
  void WritePolygon(const LayerEntry& layer, long id, double labelX, double labelY,
                    const std::vector<std::vector<double>>& rings,
                    std::span<const long> lineIds = {});
  void WriteAnnotation(const LayerEntry& layer, long id, const Annotation& annotation);

  // The attribute block of a layer: its table name line (the layer's code), rows, "TableEnd".
  void BeginTable(const LayerEntry& layer);
  void EndTable();
  // A row: the feature id, then per value the separator and the value.
  void BeginRow(long id);
  void RowText(std::string_view value);
  void RowReal(double value);
  void RowInteger(long long value);
  void EndRow();
  // The values of a row as a hub reader hands them (the text after the id and its separator,
  // quoted as the hub quotes them, with `separator` between them): written as RowText would
  // write each value AttributeValues gives, and as they stand when that writes the same bytes.
  void RowValues(std::string_view values, char separator);
  // A row from an importer-side record: C, D and B fields as text, F as "%lf", I as integers;
  // fields of other types contribute nothing.
  void WriteRow(const LayerEntry& layer, long id, RecordView record);
  // A row whose values are already in the hub's form, each led by the separator (as
  // AppendRowValue gives them): the id, then the values as they stand.
  void WriteRowText(long id, std::string_view values);

  // Rows of fixed-width text values (a dBASE record and the like): where each value stands in
  // a row's bytes, for the rows written after, until set again.
  struct FixedColumn {
    std::size_t offset = 0, width = 0;
  };
  void SetFixedColumns(std::span<const FixedColumn> columns);
  // A whole row given once: the id, then per column its bytes (cut where the row ends) written
  // as RowText writes them, NUL bytes (the padding of a fixed column) as blanks.
  void WriteFixedRow(long id, std::string_view row);

  // Appends the attribute section, brings the head's bounds lines up to the bounds of `head`
  // (readers may widen them while features are read) and puts the file in place.
  void Finish(const VctHeader& head);

  // Waits until everything handed over so far is written and throws the first failure of a
  // worker, if any: a caller that fails itself calls it first, so that an error of an earlier
  // feature is the one reported, as it would be without workers.
  void ThrowPending();

 private:
  struct Text;
  class Formatter;
  struct Batch;
  struct Pool;

  std::string HeadText(const VctHeader& head) const;
  std::string BoundsText(const VctHeader& head) const;
  void WriteText(std::string_view text);
  void PutInPlace(const std::string& head);
  // Feature and row text formatted so far goes to the files.
  void FlushText();
  void NewFormatter();
  // The block being filled; null when features are formatted at once.
  Batch* Recording();
  Batch* NextBatch();
  void Submit();
  void DrainBatches();
  // The places marked in formatted text about to be written at `base`, for the layout.
  // Feature text also counts its lines and gives the runs of records.
  void NoteMarks(const Text& text, std::int64_t base, bool features = false);
  void NoteParts(const Text& text, std::int64_t base);
  void NoteRun(const Text& text, std::size_t mark, std::int64_t at, long line);
  int ResolveCode(std::string_view codeLine);
  void NoteTable(std::string_view nameLine, std::int64_t at);
  void NoteRow(long id, std::int64_t at);
  void MoveLayout(std::int64_t by);

  Options options_;
  TempDirectory work_;
  TextWriter out_;
  TextWriter rows_;
  int topo_ = 0;
  char separator_ = ',';
  SectionKind section_ = kSectionNone;
  VctHeader written_;  // the head as written, for the bounds update
  std::string bounds_;
  std::int64_t boundsOffset_ = 0;
  std::int64_t headEnd_ = 0;
  Parts parts_;
  int partSection_ = kSectionNone;   // the section whose end is still to be noted
  std::int64_t attributeLine_ = -1;  // of the AttributeBegin line, in the rows file
  std::string scratch_;
  std::unique_ptr<Formatter> formatter_;  // formats on this thread
  std::unique_ptr<Batch> first_;          // the first block, before any worker is started
  std::unique_ptr<Pool> pool_;
  Batch* batch_ = nullptr;
  std::unique_ptr<Text> features_, rowText_;  // formatted on this thread, not yet written
  // Every column set given, for the rows recorded with it; the one in use.
  std::deque<std::vector<FixedColumn>> fixedColumns_;
  const std::vector<FixedColumn>* columns_ = nullptr;
  std::vector<std::size_t> ringSizes_;
  std::vector<double> ringValues_;
  // Where the line sections and rows stand (row offsets in the rows file until Finish), for the
  // reader of this file in this process; not kept when a reader could see it otherwise.
  HubLayout layout_{kHubRowStride, {}, {}, true, {}};
  HubTableLayout* layoutTable_ = nullptr;
  bool layoutKnown_ = true;
  // The runs of feature records, known while every record stands in an open section of its
  // kind after the one list of layers.
  long lines_ = 0;    // in the file before the feature text not yet noted
  std::string tail_;  // the last bytes before it
  int noteSection_ = kSectionNone;
  bool layersWritten_ = false;
  std::unordered_map<std::string, int> exactCodes_, foldedCodes_;  // as a reader finds layers
  std::string lastCodeLine_;
  int lastCodeLayer_ = -2;
  int layerCount_ = 0;
};

}  // namespace vecconv
