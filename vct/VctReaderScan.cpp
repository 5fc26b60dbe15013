// The hub reader's opening scan on several threads: the file is cut into byte ranges, each
// worker guesses where the first record (or row, or marker line) at or after its range's
// beginning stands and scans from there, and the caller chains the ranges, taking a range's
// results only where the previous one truly ended at the place the worker began; any other
// range is scanned again on the caller. A file that fools the guess is only scanned slower.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>

#include "platform/BinaryInput.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"
#include "vct/VctReader.h"

namespace vecconv {

namespace {

// Below this a file is scanned on the caller: threads cost more than they save.
constexpr std::int64_t kLeastParallelBytes = std::int64_t(4) << 20;
constexpr std::int64_t kLeastRangeBytes = std::int64_t(1) << 20;
// The guess looks at this many non-blank lines after a range's beginning, and a look-ahead at
// this many lines, before it gives up.
constexpr int kGuessLines = 64;
constexpr long kProbeLines = 4096;
// Records (or rows) a guess reads ahead to be taken.
constexpr int kProbeRecords = 3;

std::atomic<std::int64_t> forcedRangeBytes{0};

bool IsBlankByte(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// An id or a count as the writer writes it: digits after an optional sign, nothing else.
bool IsPlainInteger(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsCoordinateLine(std::string_view line) {
  double v[3];
  return ParsePlainDecimals(line, ',', v, 2) || ParsePlainDecimals(line, ',', v, 3);
}

int SectionOpenedBy(std::string_view line) {
  for (int s = kSectionPoint; s <= kSectionAnnotation; ++s)
    if (IsMarker(line, SectionBeginMarker(s))) return s;
  return kSectionNone;
}

int SectionClosedBy(std::string_view line) {
  for (int s = kSectionPoint; s <= kSectionAnnotation; ++s)
    if (IsMarker(line, SectionEndMarker(s))) return s;
  return kSectionNone;
}

// The next non-blank physical line, trimmed, and where it starts; false at the end.
bool NextLine(VctLineReader& in, std::int64_t& offset, std::string_view& line) {
  for (;;) {
    offset = in.Tell();
    std::string_view raw = in.ReadTextLine();
    if (in.eof()) return false;
    line = Trim(raw);
    if (!line.empty()) return true;
  }
}

}  // namespace

// Where the scan stands between two of its steps (a record, a row, a line elsewhere).
struct VctReader::ScanState {
  enum Kind : unsigned char { kBetween, kRecords, kSkip, kRowsOut, kRowsIn };
  Kind kind = kBetween;
  int section = kSectionNone;
  bool operator==(const ScanState&) const = default;
};

// What one range's scan found. Line numbers count from the range's start.
struct VctReader::ScanPiece {
  struct Rows {
    std::string table;  // the block's name; empty for rows going on from before the range
    bool opensBlock = false;
    std::int64_t blockStart = 0;  // after the name line
    std::int64_t first = 0;       // the first row's line
    long count = 0, firstId = 0, lastId = 0;
    bool decreases = false;         // an id below the one before, among these rows
    std::vector<HubRowMark> marks;  // rows 0, stride, ... of these (indexes among them)
  };
  std::int64_t stopAt = 0;  // the next range's beginning
  bool started = false, failed = false;
  bool absolute = false;  // scanned on the caller: line numbers as in the file
  std::int64_t start = 0;
  ScanState startState;
  std::int64_t end = 0;
  long endLine = 0;
  ScanState endState;
  bool atEnd = false;  // the file ended
  long records = 0, unknownCodes = 0;
  std::vector<HubFeatureRun> runs;
  std::vector<SectionStart> lineSections;
  std::vector<VctPosition> watched;
  bool attributes = false;
  std::vector<Rows> rows;
};

// The caller's side of the chaining: the table rows go on in, and the kept rows of tables in id
// order, in file order, some to be found again with another phase.
struct VctReader::ScanMerge {
  struct Marks {
    RowTable* table;
    std::vector<HubRowMark> marks;
    std::int64_t first = 0;  // to find again: the rows' first line, count, index of the first
    long count = 0, index = 0;
    bool again = false;
  };
  std::vector<HubFeatureRun>* runs = nullptr;
  long seen = 0;
  RowTable* table = nullptr;
  std::vector<Marks> marks;
  std::unordered_map<RowTable*, std::size_t> keptFrom;  // marks before were cleared
};

void VctReader::SetScanRangeBytes(std::int64_t bytes) {
  forcedRangeBytes = bytes;
}

// The scan's steps from `in`'s place until the first step whose first line starts at or after
// `stopAt` (or the end of the file), as Scan and ScanAttributes take them.
void VctReader::ScanSteps(VctLineReader& in, ScanState& state, std::int64_t stopAt, bool records,
                          ScanPiece& piece) const {
  const char sep = head_.separator;
  const std::size_t stride = rowOptions_.stride;
  std::string scratch, lastCode;
  int lastLayer = -2;
  VctRecord record;
  ScanPiece::Rows* rows = nullptr;
  piece.watched.assign(watchWords_.size(), VctPosition{-1, 0, kSectionNone});
  for (;;) {
    const std::int64_t before = in.Tell();
    const long beforeLine = in.lineNumber();
    std::int64_t offset = 0;
    std::string_view line;
    const bool more = NextLine(in, offset, line);
    if (more && offset >= stopAt) {
      piece.end = before;
      piece.endLine = beforeLine;
      piece.endState = state;
      return;
    }
    if (!more) {
      if (state.kind == ScanState::kRecords) {
        throw FormatError(path_, in.lineNumber(),
                          "the file ends inside a feature section (no " +
                              std::string(SectionEndMarker(state.section)) + " line)");
      }
      piece.end = before;
      piece.endLine = beforeLine;
      piece.endState = state;
      piece.atEnd = true;
      return;
    }
    switch (state.kind) {
      case ScanState::kBetween: {
        const int section = SectionOpenedBy(line);
        if (section != kSectionNone) {
          if (section == kSectionLine) piece.lineSections.push_back({in.Tell(), in.lineNumber()});
          state = {records ? ScanState::kRecords : ScanState::kSkip, section};
        } else if (IsMarker(line, marker::kAttributeBegin)) {
          piece.attributes = true;
          state = {ScanState::kRowsOut, kSectionNone};
        } else {
          for (std::size_t i = 0; i < watchWords_.size(); ++i)
            if (piece.watched[i].offset < 0 && line == watchWords_[i])
              piece.watched[i] = {in.Tell(), in.lineNumber(), kSectionNone};
        }
        break;
      }
      case ScanState::kSkip:
        if (IsMarker(line, SectionEndMarker(state.section))) state = {};
        break;
      case ScanState::kRecords: {
        if (IsMarker(line, SectionEndMarker(state.section))) {
          state = {};
          break;
        }
        record.section = state.section;
        record.id = ParseLong(line);
        std::string_view codeLine = in.ReadTextLine();
        if (in.eof()) RequireLine(in, record.id);
        std::string_view code = ReadHubText(codeLine, scratch);
        if (code != lastCode || lastLayer == -2) {
          lastCode.assign(code);
          lastLayer = FindLayer(code);
        }
        if (lastLayer < 0) ++piece.unknownCodes;
        if (record.section == kSectionAnnotation) record.ClearGeometry();  // the anchors
        ParseRecord<true>(in, scratch, record, false);
        HubFeatureRun start;
        start.offset = before;
        start.line = beforeLine;
        start.section = state.section;
        start.layer = lastLayer;
        AddToRuns(piece.runs, start, 1,
                  state.section == kSectionLine && !IsHubLineType(record.lineType) ? 1 : 0,
                  record.id);
        ++piece.records;
        break;
      }
      case ScanState::kRowsOut:
      case ScanState::kRowsIn: {
        if (IsMarker(line, marker::kAttributeEnd)) {
          state = {};
          rows = nullptr;
          break;
        }
        if (state.kind == ScanState::kRowsOut) {
          piece.rows.emplace_back();
          rows = &piece.rows.back();
          rows->table = std::string(ReadHubText(line, scratch));
          rows->opensBlock = true;
          rows->blockStart = in.Tell();
          state.kind = ScanState::kRowsIn;
          break;
        }
        if (IsMarker(line, marker::kTableEnd)) {
          state.kind = ScanState::kRowsOut;
          rows = nullptr;
          break;
        }
        if (rows == nullptr) {  // rows going on from before the range
          piece.rows.emplace_back();
          rows = &piece.rows.back();
        }
        const std::size_t cut = line.find(sep);
        const long id = ParseLong(line.substr(0, cut));
        if (rows->count == 0) {
          rows->first = offset;
          rows->firstId = id;
        } else if (id < rows->lastId && !rows->decreases) {
          rows->decreases = true;
          rows->marks = {};  // the table will not be in id order
        }
        if (!rows->decreases && static_cast<std::size_t>(rows->count) % stride == 0)
          rows->marks.push_back({id, offset, rows->count});
        rows->lastId = id;
        ++rows->count;
        break;
      }
    }
  }
}

// Whether records of the section begin at this id line: the structure lines of a few records
// read as the writer writes them.
bool VctReader::LooksLikeRecords(VctLineReader& in, int section, std::string_view idLine) const {
  std::string scratch;
  long budget = kProbeLines;
  std::int64_t offset = 0;
  std::string_view line = idLine;
  auto next = [&](std::string_view& out) { return --budget > 0 && NextLine(in, offset, out); };
  auto integer = [&](long& value) {
    std::string_view text;
    if (!next(text) || !IsPlainInteger(text)) return false;
    value = ParseLong(text);
    return true;
  };
  auto coordinates = [&](long count) {
    std::string_view text;
    for (long i = 0; i < count; ++i)
      if (!next(text) || !IsCoordinateLine(text)) return budget <= 0;
    return true;
  };
  auto ids = [&](long count) {
    std::string_view text;
    long read = 0;
    while (read < count) {
      if (!next(text)) return budget <= 0;
      SplitToken tok(text, ',');
      std::string_view value;
      while (read < count && tok.Next(value)) {
        value = Trim(value);
        if (value.empty()) continue;
        if (!IsPlainInteger(value)) return false;
        ++read;
      }
    }
    return true;
  };
  for (int n = 0; n < kProbeRecords; ++n) {
    if (!IsPlainInteger(line)) return false;
    std::string_view codeLine = in.ReadTextLine();
    if (in.eof()) return false;
    const int layer = FindLayer(ReadHubText(codeLine, scratch));
    if (layer < 0 || layers_[layer].kind != section) return false;
    std::string_view text;
    long type = 0, count = 0;
    switch (section) {
      case kSectionPoint:
        if (!next(text) || !integer(type) || !coordinates(type == 3 ? 2 : 1)) return false;
        break;
      case kSectionLine:
        if (!next(text) || !integer(type) || !integer(count) || count < 0) return false;
        if (!(type == 100 ? ids(count) : coordinates(count))) return false;
        for (int i = 0; head_.topo == 2 && i < 4; ++i)
          if (!integer(count)) return false;
        break;
      case kSectionPolygon:
        if (!next(text) || !coordinates(1)) return false;
        if (head_.topo != 0) {
          if (!integer(count) || count < 0 || !ids(count)) return false;
        } else {
          for (;;) {
            if (!integer(count)) return false;
            if (count <= 0) break;
            if (!coordinates(count)) return false;
          }
        }
        break;
      default: {
        VctRecord record;
        record.section = section;
        try {
          ParseRecord<true>(in, scratch, record, false);
        } catch (const FormatError&) {
          return false;
        }
        break;
      }
    }
    if (budget <= 0) return true;  // a long record read this far as one
    if (!next(line)) return true;
    if (IsMarker(line, SectionEndMarker(section))) return true;
  }
  return true;
}

// A likely place for the scan's state at or after `begin`: the first record's id line (or,
// in the attribute section and between sections, the first non-blank line), what is around it
// telling the state. `start` is where the scan stands before that step: after the last
// non-blank line before it.
bool VctReader::GuessScanStart(VctLineReader& in, BinaryInput& bytes, std::int64_t begin,
                               bool records, ScanState& state, std::int64_t& start) const {
  in.Seek(begin - 1);
  in.ReadTextLine();  // the rest of the line `begin` falls in
  if (in.eof()) return false;
  const char sep = head_.separator;
  auto rowLike = [&](std::string_view line) {
    return IsPlainInteger(line.substr(0, line.find(sep)));
  };
  std::int64_t first = -1, at = -1;
  for (int tries = 0; tries < kGuessLines && at < 0; ++tries) {
    std::int64_t offset = 0;
    std::string_view line;
    if (!NextLine(in, offset, line)) return false;
    if (first < 0) first = offset;
    const std::int64_t resume = in.Tell();
    const long resumeLine = in.lineNumber();
    bool decided = true;
    if (SectionOpenedBy(line) != kSectionNone || IsMarker(line, marker::kAttributeBegin)) {
      state = {};
    } else if (int closed = SectionClosedBy(line); closed != kSectionNone) {
      state = {records ? ScanState::kRecords : ScanState::kSkip, closed};
    } else if (IsMarker(line, marker::kTableEnd)) {
      state = {ScanState::kRowsIn, kSectionNone};
    } else if (IsMarker(line, marker::kAttributeEnd)) {
      state = {ScanState::kRowsOut, kSectionNone};
    } else {
      int section = kSectionNone;
      for (int s = kSectionPoint; s <= kSectionAnnotation && section == kSectionNone; ++s) {
        in.Seek(resume, resumeLine);
        if (LooksLikeRecords(in, s, line)) section = s;
      }
      if (section != kSectionNone) {
        state = {records ? ScanState::kRecords : ScanState::kSkip, section};
      } else {
        // Rows: this line and the next ones begin with an id; a table's name comes before
        // them.
        in.Seek(resume, resumeLine);
        int rowsAfter = 0;
        std::int64_t o = 0;
        std::string_view after;
        while (rowsAfter < kProbeRecords && NextLine(in, o, after) && rowLike(after)) ++rowsAfter;
        if (rowsAfter == kProbeRecords || (rowsAfter > 0 && IsMarker(after, marker::kTableEnd)))
          state = {rowLike(line) ? ScanState::kRowsIn : ScanState::kRowsOut, kSectionNone};
        else
          decided = false;
      }
    }
    if (decided) at = offset;
    in.Seek(resume, resumeLine);
  }
  if (at < 0) return false;
  // Every step but a record is one line: the first line after `begin` starts one.
  if (state.kind != ScanState::kRecords) at = first;
  // Back over the blank lines before it.
  const std::int64_t floor = walkStart_.offset;
  start = floor;
  for (std::int64_t pos = at; pos > floor;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(4096, pos - floor));
    const char* p = reinterpret_cast<const char*>(bytes.View(pos - count, count));
    if (p == nullptr) return false;
    std::size_t i = count;
    while (i > 0 && IsBlankByte(p[i - 1])) --i;
    if (i > 0) {
      const char* nl = static_cast<const char*>(std::memchr(p + i, '\n', count - i));
      if (nl == nullptr) return false;  // `at` starts a line: one is there
      start = pos - static_cast<std::int64_t>(count) + (nl - p) + 1;
      break;
    }
    pos -= static_cast<std::int64_t>(count);
  }
  return true;
}

void VctReader::MergeScanPiece(const ScanPiece& piece, long lineBase, ScanMerge& merge) {
  if (merge.runs != nullptr) {
    for (HubFeatureRun run : piece.runs) {
      run.line += lineBase;
      AddToRuns(*merge.runs, run, run.count, run.unknownLineTypes, run.maxId);
    }
    // As the scan on one thread advances the progress: once every 1024 records.
    const long calls = (merge.seen + piece.records) / 1024 - merge.seen / 1024;
    for (long i = 0; i < calls; ++i) AdvanceProgress();
    merge.seen += piece.records;
  }
  unknownCodes_ += piece.unknownCodes;
  for (const SectionStart& s : piece.lineSections)
    lineSections_.push_back({s.offset, s.line + lineBase});
  for (std::size_t i = 0; i < watched_.size(); ++i)
    if (watched_[i].offset < 0 && piece.watched[i].offset >= 0)
      watched_[i] = {piece.watched[i].offset, piece.watched[i].line + lineBase, kSectionNone};
  if (piece.attributes) hasAttributes_ = true;
  const std::size_t stride = rowOptions_.stride;
  for (const ScanPiece::Rows& rows : piece.rows) {
    if (rows.opensBlock) {
      merge.table = &rows_[rows.table];
      merge.table->blocks.push_back(rows.blockStart);
      if (merge.table->blocks.size() > 1) merge.table->ordered = false;
    }
    if (merge.table == nullptr) continue;  // rows go on only from a block's name line
    RowTable& t = *merge.table;
    if (rows.count == 0) continue;
    if (t.ordered && ((t.count > 0 && rows.firstId < t.lastId) || rows.decreases)) {
      t.ordered = false;
      merge.keptFrom[&t] = merge.marks.size();
    }
    if (t.ordered) {
      ScanMerge::Marks kept{&t, {}, rows.first, rows.count, t.count, false};
      if (static_cast<std::size_t>(t.count) % stride == 0) {
        kept.marks = rows.marks;
        for (HubRowMark& m : kept.marks) m.index += t.count;
      } else {
        kept.again = true;
      }
      merge.marks.push_back(std::move(kept));
    }
    t.lastId = rows.lastId;
    t.count += rows.count;
  }
}

bool VctReader::ScanInParallel(std::vector<HubFeatureRun>* runs) {
  const int threads = ConversionThreads();
  if (threads < 2 || HasUnsizedChar()) return false;
  BinaryInput bytes;
  if (!bytes.Open(path_)) return false;
  const std::int64_t size = bytes.size();
  const std::int64_t from = walkStart_.offset;
  if (size <= from) return false;
  std::int64_t rangeBytes = forcedRangeBytes.load();
  if (rangeBytes <= 0) {
    if (size - from < kLeastParallelBytes) return false;
    rangeBytes = std::max(kLeastRangeBytes, (size - from) / (std::int64_t(threads) * 4) + 1);
  }
  const std::size_t count = static_cast<std::size_t>((size - from + rangeBytes - 1) / rangeBytes);
  const bool records = runs != nullptr;
  std::vector<ScanPiece> pieces(count);
  for (std::size_t k = 0; k < count; ++k)
    pieces[k].stopAt = k + 1 < count ? from + std::int64_t(k + 1) * rangeBytes
                                     : std::numeric_limits<std::int64_t>::max();
  {
    std::atomic<std::size_t> nextRange{1};  // the first range is the caller's
    ThreadGroup group;
    const int workers = static_cast<int>(std::min<std::size_t>(threads - 1, count - 1));
    for (int w = 0; w < workers; ++w) {
      group.Start([&] {
        VctLineReader in;
        BinaryInput around;
        try {
          in.Open(path_);
          if (!around.Open(path_)) return;
        } catch (const std::exception&) {
          return;
        }
        for (std::size_t k; (k = nextRange++) < count;) {
          ScanPiece& piece = pieces[k];
          try {
            ScanState state;
            std::int64_t start = 0;
            if (!GuessScanStart(in, around, pieces[k - 1].stopAt, records, state, start)) continue;
            piece.start = start;
            piece.startState = state;
            piece.started = true;
            in.Seek(start, 0);
            ScanSteps(in, state, piece.stopAt, records, piece);
          } catch (const std::exception&) {
            piece.failed = true;  // scanned again on the caller, which then throws the same
          }
        }
      });
    }
    // Meanwhile the first range, whose start is known, on the caller: its error, if any, is
    // the first in the file.
    ScanPiece& first = pieces[0];
    first.started = first.absolute = true;
    first.start = from;
    in_.Seek(from, walkStart_.line);
    ScanState state;
    ScanSteps(in_, state, first.stopAt, records, first);
    group.Join();
  }

  ScanMerge merge;
  merge.runs = runs;
  ScanState state;
  std::int64_t at = from;
  long line = walkStart_.line;
  for (std::size_t k = 0; k < count; ++k) {
    ScanPiece& piece = pieces[k];
    if (!piece.started || piece.failed || piece.start != at || !(piece.startState == state)) {
      ScanPiece again;
      again.stopAt = piece.stopAt;
      again.absolute = true;
      in_.Seek(at, line);
      ScanSteps(in_, state, piece.stopAt, records, again);
      piece = std::move(again);
    }
    const long base = piece.absolute ? 0 : line;
    MergeScanPiece(piece, base, merge);
    at = piece.end;
    line = piece.endLine + base;
    state = piece.endState;
    if (piece.atEnd) break;
  }

  // The kept rows of tables still in id order; rows whose first index is not a multiple of
  // the stride are read again, on the workers, for the rows kept at the right places.
  std::vector<std::size_t> again;
  for (std::size_t i = 0; i < merge.marks.size(); ++i) {
    auto cleared = merge.keptFrom.find(merge.marks[i].table);
    if (merge.marks[i].again && (cleared == merge.keptFrom.end() || i >= cleared->second))
      again.push_back(i);
  }
  if (!again.empty()) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr error;
    std::mutex errorMutex;
    ThreadGroup group;
    const int workers = static_cast<int>(std::min<std::size_t>(threads, again.size()));
    for (int w = 0; w < workers; ++w) {
      group.Start([&] {
        try {
          VctLineReader in(path_);
          for (std::size_t j; (j = next++) < again.size();) {
            ScanMerge::Marks& m = merge.marks[again[j]];
            in.Seek(m.first, 0);
            std::int64_t offset = 0;
            std::string_view row;
            for (long i = 0; i < m.count && NextLine(in, offset, row); ++i) {
              const long index = m.index + i;
              if (static_cast<std::size_t>(index) % rowOptions_.stride != 0) continue;
              m.marks.push_back(
                  {ParseLong(row.substr(0, row.find(head_.separator))), offset, index});
            }
          }
        } catch (...) {
          std::lock_guard lock(errorMutex);
          if (!error) error = std::current_exception();
        }
      });
    }
    group.Join();
    if (error) std::rethrow_exception(error);
  }
  for (auto& entry : merge.keptFrom) entry.first->marks.clear();
  for (std::size_t i = 0; i < merge.marks.size(); ++i) {
    ScanMerge::Marks& m = merge.marks[i];
    auto cleared = merge.keptFrom.find(m.table);
    if (cleared != merge.keptFrom.end() && i < cleared->second) continue;
    m.table->marks.insert(m.table->marks.end(), m.marks.begin(), m.marks.end());
  }
  return true;
}

std::string VctReader::DescribeScan() const {
  std::string out = "unknown " + std::to_string(unknownCodes_) + " attributes " +
                    std::to_string(hasAttributes_) + "\nline sections";
  for (const SectionStart& s : lineSections_)
    out += " " + std::to_string(s.offset) + "@" + std::to_string(s.line);
  out += "\nwatched";
  for (const VctPosition& w : watched_)
    out += " " + std::to_string(w.offset) + "@" + std::to_string(w.line);
  std::vector<std::string> names;
  for (const auto& [name, table] : rows_) names.push_back(name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const RowTable& t = rows_.at(name);
    out += "\ntable " + name + " count " + std::to_string(t.count) + " ordered " +
           std::to_string(t.ordered) + " last " + std::to_string(t.lastId) + " blocks";
    for (std::int64_t b : t.blocks) out += " " + std::to_string(b);
    out += " marks";
    for (const HubRowMark& m : t.marks)
      out += " " + std::to_string(m.id) + ":" + std::to_string(m.offset) + ":" +
             std::to_string(m.index);
  }
  for (const LayerEntry& layer : layers_) {
    out += "\nlayer " + layer.code;
    for (const FieldDef& f : layer.fields) out += " " + std::to_string(f.width);
  }
  return out + "\n";
}

}  // namespace vecconv
