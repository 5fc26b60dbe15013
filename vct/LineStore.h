// The lines of a hub file by id, for polygons and composed lines that name them: coordinates
// and the lines' entries in binary work files, sorted by id there when the file does not give
// them in id order, with one id in 63 in memory, so that memory does not grow with the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/BinaryInput.h"
#include "platform/TextFile.h"
#include "vct/VctReader.h"

namespace vecconv {

class LineStore {
 public:
  // coordsPath: the work file that receives the coordinates; the entries go beside it.
  // runRecords: how many entries are sorted in memory at a time.
  explicit LineStore(std::string coordsPath, std::size_t runRecords = std::size_t(1) << 17);

  // Adds a line while the store is built; the first line of an id wins.
  void Add(const StoredLine& line);
  // Ends the building; afterwards only lookups.
  void Finish();

  // The line with id |id|; false when there is none.
  bool Find(long id, StoredLine& line);

 private:
  std::string coordsPath_;
  std::string entriesPath_;
  std::size_t runRecords_;
  OutputFile coordsOut_;
  OutputFile entriesOut_;
  BinaryInput coordsIn_;
  BinaryInput entriesIn_;
  std::int64_t count_ = 0;
  bool ordered_ = true;
  long lastId_ = 0;
  std::vector<long> marks_;  // ids of entries 0, stride, 2 stride, ... in id order
  std::vector<unsigned char> buffer_;
  std::int64_t nextOffset_ = 0;
};

}  // namespace vecconv
