// Sorting work files of fixed-size records that may not fit in memory: the indexes of the hub
// reader (attribute rows out of id order, lines by id).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vecconv {

// The signed 64-bit little-endian key at the start of a record.
std::int64_t RecordKey(const unsigned char* record);
void StoreRecordKey(unsigned char* record, std::int64_t key);

// Orders two records: true when the first goes before the second.
using RecordLess = bool (*)(const unsigned char* a, const unsigned char* b);

// Writes the records of `from` (recordSize bytes each) to `to` sorted by their key, records of
// one key in the order of `from`, or by `less` when it is given (records that tie under it in any
// order, the same for the same input), holding at most runRecords
// records in memory: sorted runs go to a work file beside `to` and are merged. `visit` sees each
// record with its index as it is written. Throws FileError.
void SortRecordFile(
    const std::string& from, const std::string& to, std::size_t recordSize, std::size_t runRecords,
    const std::function<void(std::int64_t index, const unsigned char* record)>& visit = {},
    RecordLess less = nullptr);

}  // namespace vecconv
