// Names written into formats that limit them (dBASE field names, MIF columns, DXF layers):
// cut on GBK character boundaries and kept distinct without regard to ASCII letter case.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vecconv {

// The longest prefix of text that holds at most `limit` characters (a GBK character counts
// once, whatever its two bytes).
std::string_view CutCharacters(std::string_view text, std::size_t limit);

class DistinctNames {
 public:
  enum class Unit { Bytes, Characters };
  explicit DistinctNames(std::size_t limit = std::numeric_limits<std::size_t>::max(),
                         Unit unit = Unit::Bytes)
      : limit_(limit), unit_(unit) {}

  // `name` cut to the limit; when that is taken, the cut name with "_1", "_2", ... (cut shorter
  // to leave room: LONGNAME_1, LONGNAM_10). An empty name is taken as "_".
  std::string Take(std::string_view name);

 private:
  std::string_view Fit(std::string_view text, std::size_t limit) const;

  std::size_t limit_;
  Unit unit_;
  std::unordered_set<std::string> taken_;  // upper-cased
};

}  // namespace vecconv
