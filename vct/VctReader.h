// The one reader of the hub: head, feature codes and table structures, then the feature records
// one at a time in file order, with the attribute rows and the lines found by id through indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/BinaryInput.h"
#include "platform/FileSystem.h"
#include "vct/Dataset.h"
#include "vct/HubLayout.h"
#include "vct/VctText.h"

namespace vecconv {

class LineStore;

// A line as the hub gives it, for assembling polygons and composed lines.
struct StoredLine {
  long id = 0;
  int lineType = 0;
  std::vector<double> coords;  // dim values per point
  long fromNode = 0, toNode = 0, leftPolygon = 0, rightPolygon = 0;
  int pointCount(int dim) const { return static_cast<int>(coords.size() / dim); }
};

// One feature record. (VctRecordStream hands records on member by member: a new member goes
// there too.)
struct VctRecord {
  int section = kSectionNone;
  long id = 0;
  std::string code;
  std::string layerName;
  int layer = -1;  // index into the layer table; -1 when the code names no layer
  int pointType = 0;
  double x = 0, y = 0, z = 0;  // point, or a polygon's label point
  double x2 = 0, y2 = 0, z2 = 0;
  int lineType = 0;
  std::vector<double> coords;  // lines: dim values per point
  long fromNode = 0, toNode = 0, leftPolygon = 0, rightPolygon = 0;
  std::vector<long> arcIds;                // lines of type 100; polygons when Topo is not 0
  std::vector<std::vector<double>> rings;  // polygons when Topo is 0: dim values per point
  Annotation annotation;

  void ClearGeometry();
};

// Where a record starts, to come back to it.
struct VctPosition {
  std::int64_t offset = 0;
  long line = 0;
  int section = kSectionNone;
};

// Consecutive feature records of one layer (the one their code names; -1 for none) in one
// section, in file order: Seek to the position, and Next gives the run's records.
struct VctFeatureRun {
  VctPosition position;
  int layer = -1;
  long count = 0;
  long unknownLineTypes = 0;  // line records whose type is not 1 to 4 or 100
  long maxId = 0;             // the greatest id of its records
};

// Where the values of an attribute row stand in the hub, to be read apart from the reader.
struct VctRowPlace {
  std::int64_t offset = -1;  // -1: none
  std::uint32_t length = 0;
};

// How the attribute rows are found. Rows in id order are found by a cursor beside the features
// with every `stride`-th row kept in memory; other tables are sorted on disk in runs of
// `runRows` rows.
struct RowIndexOptions {
  std::size_t stride = kHubRowStride;
  std::size_t runRows = std::size_t(1) << 18;
};

// A field of a table structure line as this reader takes it: the type from the type word's
// first letter, and the reader's width and decimals where the line gives none.
FieldDef ParseFieldLine(std::string_view line);

class VctReader {
 public:
  explicit VctReader(std::string path, RowIndexOptions rowOptions = {});
  ~VctReader();
  VctReader(const VctReader&) = delete;
  VctReader& operator=(const VctReader&) = delete;

  // Reads the head, the feature codes and the table structures and indexes the attribute rows
  // and the feature sections. False when the file is not a VCT file (its first line is not
  // HeadBegin, its DataMark does not begin with CNSDTF-VCT, or it ends inside the head).
  // Throws FileError when it cannot be opened, FormatError for a table it cannot hold.
  // With an observer the scan reads the feature records too (without their geometry) and hands
  // each one with its position to the observer, so that a caller needing to know where each
  // layer's features stand saves a pass over the file.
  using RecordObserver = std::function<void(const VctRecord&, const VctPosition&)>;
  bool Open(const RecordObserver& observer = {});
  // Open, giving the runs of feature records too: as the writer of a hub this process has just
  // written recorded them, or else from the scan (which reads the records without geometry).
  // unknownCodeCount() then counts the records of the runs whose code names no layer.
  bool OpenWithRuns(std::vector<VctFeatureRun>& runs);
  // Before Open: the DataMark a file must begin with instead of CNSDTF-VCT, for formats that
  // share the hub's head, layer, table, annotation and attribute layout (NREDIS).
  void AcceptDataMark(std::string mark) { dataMark_ = std::move(mark); }
  // Before Open: lines equal to one of `words` that stand outside the hub's own sections, for
  // such a format's blocks between them. The scan notes where the first of each stands.
  void WatchLines(std::vector<std::string> words);
  // The place after the first line equal to the i-th watched word (offset -1 when there was
  // none), for a line reader of the same file to go on from.
  VctPosition WatchedLine(std::size_t i) const { return watched_[i]; }
  // What the head and the sections after it held: a Topo line with a value, the feature codes
  // and table structures right after the head, an attribute section.
  bool topoGiven() const { return topoGiven_; }
  enum class Part { kFeatureCodes, kTableStructure, kAttributes };
  bool has(Part part) const;
  // The marker that opens the part, for messages that name one missing.
  static std::string_view BeginMarker(Part part);

  const std::string& path() const { return path_; }
  const VctHeader& header() const { return head_; }
  const std::vector<LayerEntry>& layers() const { return layers_; }
  // The first layer whose code equals `code` without regard to the case of ASCII letters.
  int FindLayer(std::string_view code) const;

  // The next feature record in file order; false after the last one. Without geometry only
  // the id, the code and the layer are kept (the record is still read whole). Throws
  // FormatError when the file ends inside a record.
  bool Next(VctRecord& record, bool geometry = true);
  // The position of the record Next reads next, and the way back to it.
  VctPosition Tell() const;
  void Seek(const VctPosition& position);
  // Records whose code names no layer, among those read so far.
  long unknownCodeCount() const { return unknownCodes_; }

  // Parsing on several threads: the walk cut into blocks of whole records (structure lines
  // read, coordinates not parsed), and each block's bytes parsed apart from the walk.
  struct RecordBlock {
    std::int64_t start = 0, end = 0;  // the records' bytes in the file
    long firstLine = 0;               // the number of the line before them
    int section = kSectionNone;
    std::size_t records = 0;
  };
  // Cuts the next records of one section (at least one, at most `maxRecords`, stopping once
  // `maxBytes` are held); false when the walk has ended. Throws what Next throws, with `block`
  // holding the whole records read before. Codes are not looked up: see AddUnknownCodes.
  bool CutRecords(RecordBlock& block, std::size_t maxRecords, std::size_t maxBytes);
  // What a thread parsing blocks keeps from one record to the next.
  struct ParseState {
    std::string scratch;
    std::string lastCode;
    int lastLayer = -2;
  };
  // Parses a cut block, given its bytes, into records[0..count) as Next would give them; throws
  // what Next throws there, with `count` the records parsed before. Safe on several threads.
  void ParseRecords(const RecordBlock& block, std::string_view bytes,
                    std::vector<VctRecord>& records, std::size_t& count, bool geometry,
                    ParseState& state) const;
  // Records of cut blocks whose code names no layer, counted as they are handed on.
  void AddUnknownCodes(long count) { unknownCodes_ += count; }

  // The attribute row of the layer's table with this id (the first one in the file), as the
  // text after the id and its separator. False when there is none.
  // The view is valid until the next FindRow or ReadRecord.
  bool FindRow(const LayerEntry& layer, long id, std::string_view& values);
  // While on, the rows of tables in id order are walked ahead on a thread of their own, by
  // blocks of `blockRows`, so that LocateRow costs the caller about a comparison of ids; off
  // stops the thread. Memory stays at a few blocks of places.
  void WalkRowsAhead(bool on, std::size_t blockRows = 4096);
  // The row FindRow finds: as its place in the file where the walk ahead has it, otherwise as
  // its values (valid as FindRow's). False when there is none.
  bool LocateRow(const LayerEntry& layer, long id, std::string_view& values, VctRowPlace& place);
  // Every row of the layer's table in the order of their ids (rows of one id in file order),
  // as FindRow gives them; a table-only layer's rows have no feature to be found by. Uses none
  // of what the walk of the features uses: it may run on a thread of its own beside a
  // VctRecordStream, while nothing else looks up rows or lines.
  void ForEachRow(const LayerEntry& layer,
                  const std::function<void(long id, std::string_view values)>& visit);
  // The row as an exporter-side packed record laid out by layer.layout: C values cut to their
  // width at a character boundary (blanks when missing), D and B as text, F and I as numbers
  // (0 when missing). False when the feature has no row.
  bool ReadRecord(const LayerEntry& layer, long id, std::vector<unsigned char>& record);
  // The row text FindRow gave, packed as ReadRecord packs it. Reads nothing but the head: safe
  // on several threads.
  void PackRow(const LayerEntry& layer, std::string_view values,
               std::vector<unsigned char>& record) const;

  // The line with id |id| (the first in the file), from every line section whatever their
  // order; false for 0 or an unknown id. The index is built on first use.
  bool FindLine(long id, StoredLine& line);

  // For tests: the scan on several threads cuts the file into ranges of this many bytes, small
  // files included (0: the usual ranges, and small files on one thread).
  static void SetScanRangeBytes(std::int64_t bytes);
  // For tests: what the scan found besides the runs (sections, row index, counts, watched
  // lines), as text to compare.
  std::string DescribeScan() const;

 private:
  struct RowRef {
    long id;
    std::uint32_t length;
    std::int64_t offset;  // of the values, after the id and its separator
  };
  // A row line: where it starts, its id and its number among the table's rows.
  using RowMark = HubRowMark;
  // One table's rows. In id order (always for hubs this program writes, one block only), every
  // stride-th row is kept and a cursor walks forward from the row last found; otherwise the
  // rows are sorted into a work file on first use.
  struct RowTable {
    std::vector<std::int64_t> blocks;  // where each block's rows begin
    long count = 0;
    bool ordered = true;
    long lastId = 0;
    std::vector<RowMark> marks;   // ordered: rows 0, stride, 2 stride, ...
    RowMark cursor{0, -1, 0};     // the first row of its id; offset -1: none yet
    std::int64_t cursorNext = 0;  // where the line after the cursor's row starts
    bool cursorAtEnd = false;
    std::string sortedPath;  // unordered: (id, offset, length) by id
    long sortedCount = 0;
    std::vector<long> sortedMarks;  // ids of entries 0, stride, 2 stride, ...
  };
  struct SectionStart {
    std::int64_t offset;
    long line;
  };

  std::string_view RequireLine(long id);
  template <class Lines>
  std::string_view RequireLine(Lines& in, long id) const;
  void ReadHead();
  void ReadFeatureCodes();
  void ReadTableStructure();
  void Scan(const RecordObserver& observer);
  bool NextInSection(VctRecord& record, bool geometry);
  bool SkipRecord(VctRecord& record);
  bool EnterSection();
  bool BeginRecord(VctRecord& record, std::string_view& codeLine);
  void ScanAttributes();
  bool HasUnsizedChar() const;
  bool OpenFile(const RecordObserver& observer, std::vector<VctFeatureRun>* runs);
  // The scan on several threads (VctReaderScan.cpp), giving what Scan gives; false (nothing
  // read) when it does not pay or cannot be exact. With `runs` the records are cut for them.
  struct ScanState;
  struct ScanPiece;
  struct ScanMerge;
  bool ScanInParallel(std::vector<HubFeatureRun>* runs);
  void ScanSteps(VctLineReader& in, ScanState& state, std::int64_t stopAt, bool records,
                 ScanPiece& piece) const;
  bool GuessScanStart(VctLineReader& in, BinaryInput& bytes, std::int64_t begin, bool records,
                      ScanState& state, std::int64_t& start) const;
  bool LooksLikeRecords(VctLineReader& in, int section, std::string_view idLine) const;
  void MergeScanPiece(const ScanPiece& piece, long lineBase, ScanMerge& merge);
  void AdoptLayout(const HubLayout& layout);
  // `cut`: only the lines that show where the record ends are looked at (no names, no texts).
  template <bool cut = false, class Lines>
  void ParseRecord(Lines& in, std::string& scratch, VctRecord& record, bool geometry) const;
  void BuildLineStore();
  RowTable* RowsOf(const LayerEntry& layer);
  bool RowLineAt(BinaryInput& file, std::int64_t offset, std::string_view& line,
                 std::int64_t& next) const;
  bool RowAt(std::int64_t& offset, std::int64_t& next, long& id, std::string_view& values,
             std::int64_t& valuesOffset) {
    return RowAt(rowFile_, offset, next, id, values, valuesOffset);
  }
  bool RowAt(BinaryInput& file, std::int64_t& offset, std::int64_t& next, long& id,
             std::string_view& values, std::int64_t& valuesOffset) const;
  struct RowsAhead;  // VctReaderRows.cpp
  bool FindAheadRow(const RowTable& table, long id, VctRowPlace& place, bool& known);
  void WalkAhead(RowsAhead& ahead) const;
  bool FindOrderedRow(RowTable& table, long id, std::string_view& values);
  bool FindSortedRow(RowTable& table, long id, std::string_view& values);
  void SortRows(RowTable& table);
  BinaryInput& SortedFile(RowTable& table);
  std::string_view RowValues(const RowRef& row);

  std::string path_;
  std::string dataMark_ = "CNSDTF-VCT";
  std::vector<std::string> watchWords_;
  std::vector<VctPosition> watched_;
  bool topoGiven_ = false, hasFeatureCodes_ = false, hasTableStructure_ = false,
       hasAttributes_ = false;
  VctLineReader in_;
  VctHeader head_ = VctHeader::ForExporter();
  std::vector<LayerEntry> layers_;
  std::unordered_map<std::string, int> layerByCode_;       // folded code -> first layer
  std::unordered_map<std::string, int> layerByExactCode_;  // code -> first layer

  VctPosition walkStart_;
  int section_ = kSectionNone;
  std::string_view endMarker_;
  long unknownCodes_ = 0;
  std::string lastCode_;
  int lastLayer_ = -2;  // none yet
  std::string scratch_;
  std::string scratch2_;

  RowIndexOptions rowOptions_;
  std::unordered_map<std::string, RowTable> rows_;  // by table name
  std::vector<RowTable*> rowsByLayer_;
  std::vector<bool> rowsLooked_;
  BinaryInput rowFile_;
  std::unique_ptr<TempDirectory> rowWork_;  // the sorted indexes of unordered tables
  BinaryInput sortedIn_;
  const RowTable* sortedOpen_ = nullptr;
  std::vector<unsigned char> sortedChunk_;
  int sortedTables_ = 0;
  bool rowsAheadOn_ = false;
  std::size_t rowsAheadBlock_ = 4096;
  struct StopRowsAhead {
    void operator()(RowsAhead* ahead) const;
  };
  std::unique_ptr<RowsAhead, StopRowsAhead> rowsAhead_;

  std::vector<SectionStart> lineSections_;
  std::unique_ptr<TempDirectory> work_;
  std::unique_ptr<LineStore> lines_;
};

}  // namespace vecconv
