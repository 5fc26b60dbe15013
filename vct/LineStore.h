// The lines of a hub file by id, for polygons and composed lines that name them: the ids in
// memory, the coordinates in a binary work file, so that memory does not grow with the data.
#pragma once

#include <string>
#include <vector>

#include "platform/BinaryInput.h"
#include "platform/TextFile.h"
#include "vct/VctReader.h"

namespace vecconv {

class LineStore {
 public:
  // coordsPath: the work file that receives the coordinates.
  explicit LineStore(std::string coordsPath);

  // Adds a line while the store is built; the first line of an id wins.
  void Add(const StoredLine& line);
  // Ends the building; afterwards only lookups.
  void Finish();

  // The line with id |id|; false when there is none.
  bool Find(long id, StoredLine& line);

 private:
  struct Entry {
    long id;
    int lineType;
    std::int64_t count;   // values, not points
    std::int64_t offset;  // of the first value in the coordinates file
    long fromNode, toNode, leftPolygon, rightPolygon;
  };

  std::string coordsPath_;
  OutputFile coordsOut_;
  BinaryInput coordsIn_;
  std::vector<Entry> entries_;
  std::vector<unsigned char> buffer_;
  std::int64_t nextOffset_ = 0;
};

}  // namespace vecconv
