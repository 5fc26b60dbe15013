// Cutting names to a limit and keeping them distinct.
#include "platform/Names.h"

#include "platform/Gbk.h"

namespace vecconv {

std::string_view CutCharacters(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < limit; ++count) {
    std::size_t step = gbk::IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    // A lead byte that ends the text has no second byte; it counts as one character and i stops at
    // text.size().
    if (i + step > text.size()) step = text.size() - i;
    i += step;
  }
  return text.substr(0, i);
}

std::string_view DistinctNames::Fit(std::string_view text, std::size_t limit) const {
  return unit_ == Unit::Bytes ? gbk::Cut(text, limit) : CutCharacters(text, limit);
}

std::string DistinctNames::Take(std::string_view name) {
  if (name.empty()) name = "_";
  std::string candidate(Fit(name, limit_));
  // The set holds the folded key while the caller gets the original case: after "Roads", "ROADS"
  // becomes "ROADS_1".
  if (taken_.insert(gbk::FoldCase(candidate)).second) return candidate;
  for (unsigned long n = 1;; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    if (suffix.size() >= limit_) return candidate;  // no room for a suffix at all
    // Cuts name afresh, so suffixes never pile up. The suffix is ASCII, so its size is right in
    // either unit.
    candidate.assign(Fit(name, limit_ - suffix.size()));
    candidate += suffix;
    if (taken_.insert(gbk::FoldCase(candidate)).second) return candidate;
  }
}

}  // namespace vecconv
