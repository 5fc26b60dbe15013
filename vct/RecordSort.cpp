// External merge sort of fixed-size records: what the sorts share that does not depend on the
// order (the sorting itself is a template in the header, so that comparisons are inlined).
#include "vct/RecordSort.h"

#include <cstdio>

#include "platform/ByteOrder.h"
#include "platform/Error.h"

namespace vecconv {

std::int64_t RecordKey(const unsigned char* record) {
  return static_cast<std::int64_t>(LoadU64Le(record));
}

void StoreRecordKey(unsigned char* record, std::int64_t key) {
  StoreU64Le(record, static_cast<std::uint64_t>(key));
}

namespace detail {

void OpenWorkInput(BinaryInput& in, const std::string& path) {
  if (!in.Open(path)) throw FileError(path + ": cannot open the work file");
}

void WorkFileEndsEarly(const std::string& path) {
  throw FileError(path + ": the work file ends early");
}

void RemoveWorkFile(const std::string& path) {
  std::remove(path.c_str());
}

}  // namespace detail

}  // namespace vecconv
