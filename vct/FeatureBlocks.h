// Features formatted by blocks on workers and committed in the order of the hub: the machinery
// of every export whose features are formatted apart from the walk of the hub.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vct/Dataset.h"
#include "vct/Geometry.h"
#include "vct/VctReader.h"

namespace vecconv {

class VctRecordStream;

// One feature as a target formats it on any thread: its record, its attribute row and the lines
// it names already looked up, so that the hub's reader is not needed.
struct ExportFeature {
  VctRecord record;
  std::vector<unsigned char> row;  // the feature's first attribute record, when hasRow
  bool hasRow = false;
  // The row as the hub's text gives it (VctReader::FindRow), for targets that split it alone.
  std::string rowText;
  // Polygons of a hub with topology and composite lines (type 100): the parts their lines give.
  PartList parts;
  // The feature's place among those its target numbers (from 1), for targets that number them.
  long number = 0;
};

// The text of consecutive features for the outputs of a target (numbered by the target), each
// output's bytes in the features' order, and the extent of what they hold where the target
// gathers one.
struct FeatureText {
  std::vector<std::string> outputs;
  std::vector<int> touched;  // the outputs asked for, each once, in the order first asked for
  Box extent;

  std::string& To(int output) {
    const std::size_t i = static_cast<std::size_t>(output);
    if (i >= outputs.size()) {
      outputs.resize(i + 1);
      asked_.resize(i + 1);
    }
    // Not by emptiness: a feature may ask for an output and write nothing to it.
    if (!asked_[i]) {
      asked_[i] = 1;
      touched.push_back(output);
    }
    return outputs[i];
  }
  void Clear() {
    for (int o : touched) {
      outputs[static_cast<std::size_t>(o)].clear();
      asked_[static_cast<std::size_t>(o)] = 0;
    }
    touched.clear();
    extent.Reset();
  }

 private:
  std::vector<unsigned char> asked_;
};

// Formats features into text; one for each thread that formats. It reads only what the target
// fixed before the first feature.
class FeatureFormatter {
 public:
  virtual ~FeatureFormatter() = default;
  // `row` is the feature's attribute record, or empty.
  virtual void Format(const ExportFeature& feature, RecordView row, FeatureText& text) = 0;
};

// What an export does with each feature, and where.
class FeatureSteps {
 public:
  virtual ~FeatureSteps() = default;
  // On the caller's thread, in the order of the hub: looks up what the feature of `record`
  // needs from the hub's reader (the row, the lines); false when it is not written. The record
  // is the feature's by the time it is formatted. Errors thrown here come after the text of the
  // features before it.
  virtual bool Prepare(const VctRecord& record, ExportFeature& feature) = 0;
  // A formatter for a worker.
  virtual std::unique_ptr<FeatureFormatter> NewFormatter() const = 0;
  // On the thread that formats the feature, before Format: what is left of its preparation
  // that needs no reader of the hub (a row found as text and packed there, say).
  virtual void Complete(ExportFeature& /*feature*/) const {}
  // The attribute record Format is given.
  virtual RecordView RowOf(const ExportFeature& /*feature*/) const { return RecordView(); }
  // Appends the text of `features`, formatted since the last call, to the outputs; called for
  // one block at a time, in the order of the hub, on any thread.
  virtual void Commit(FeatureText& text, std::span<const ExportFeature> features) = 0;
  // Without workers: whether blocks are formatted and committed on the caller's thread, as the
  // workers would (a target whose commit costs much for each call), rather than one feature at
  // a time.
  virtual bool FormatsByBlocksAlone() const { return false; }
};

// In Prepare: the feature's row of the layer's table as text (hasRow, rowText), found as
// VctReader::FindRow finds it; while FormatFeatures has workers, only its place is found here
// and the text is read where the feature is formatted. False when there is none.
bool FindRowText(VctReader& reader, const LayerEntry& layer, long id, ExportFeature& feature);

// The workers that format the features of the hub at `hubPath`: 0 (the caller formats) with one
// or two threads, or for a small hub, where threads would cost more than they save.
int FormattingWorkers(const std::string& hubPath);

// Takes every record of `records` through `steps`: with workers, prepared here and formatted
// by blocks on them; without, one feature at a time on this thread with `own`. Throws the first
// error in the order of the hub. Returns the blocks formatted on workers.
std::size_t FormatFeatures(VctRecordStream& records, FeatureSteps& steps, FeatureFormatter& own,
                           int workers);

// Blocks formatted on workers since the program started: for tests of exports that do not say.
std::size_t BlocksFormattedOnWorkers();

// For tests: blocks of at most `records` features, and hubs of any size formatted on workers;
// 0 restores the defaults.
void SetFeatureBlockRecordsForTesting(std::size_t records);

}  // namespace vecconv
