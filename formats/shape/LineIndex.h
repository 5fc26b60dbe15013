// The lines a VCT file's line references name: an index by identifier, built once, with the
// coordinates kept in a binary work file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/BinaryInput.h"
#include "platform/TextFile.h"

namespace vecconv {

class LineIndex {
 public:
  // coordsPath: the work file that receives the coordinates.
  explicit LineIndex(std::string coordsPath);

  // Adds a line while the index is built; the first line of an identifier wins.
  void Add(std::int32_t id, std::span<const double> xy);
  // Ends the building; afterwards only lookups are allowed.
  void Finish();
  bool built() const { return built_; }

  // Appends the points of the line that the reference names (its absolute value), last to
  // first for a negative reference. False when there is no such line.
  bool AppendPoints(std::int32_t reference, std::vector<double>& xy);

 private:
  struct Entry {
    std::int32_t id;
    std::int32_t count;
    std::int64_t offset;  // of the first point in the coordinates file
  };

  std::string coordsPath_;
  OutputFile coordsOut_;
  BinaryInput coordsIn_;
  std::vector<Entry> entries_;
  std::vector<unsigned char> buffer_;
  std::int64_t nextOffset_ = 0;
  bool built_ = false;
};

}  // namespace vecconv
