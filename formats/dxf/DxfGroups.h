// Group pairs of a DXF text file: a group code line and a value line, read without
// interpretation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/TextFile.h"

namespace vecconv::dxf {

struct GroupPair {
  long code = -1;  // -1 until the first pair is read
  std::string_view value;
};

// What ParseGroupCode gives for a code line that is not a number.
inline constexpr long kBadGroupCode = std::numeric_limits<long>::min();

// A code line is a whole number with optional blanks around it (and an optional sign);
// anything else gives kBadGroupCode. Values keep every byte but the line end; names are compared
// exactly and case-sensitively.
inline long ParseGroupCode(std::string_view line) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const char* p = line.data();
  const char* end = p + line.size();
  while (p < end && blank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* digits = p;
  long value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    // Codes have at most four digits; a run long enough to overflow is no code.
    if (p - digits >= 18) return kBadGroupCode;
    value = value * 10 + (*p - '0');
  }
  if (p == digits) return kBadGroupCode;
  while (p < end && blank(*p)) ++p;
  if (p != end) return kBadGroupCode;
  return negative ? -value : value;
}

namespace detail {

// Buffers that the scanners below read keep this many readable bytes after their data, the
// first of them a line feed: the line feed ends every search without a bounds check, and the
// rest lets the search look at 16 bytes at a time.
inline constexpr std::size_t kScanPadding = 16;

// The first line feed at or after p.
inline const char* FindLineFeed(const char* p) {
#ifdef __SSE2__
  const __m128i lineFeed = _mm_set1_epi8('\n');
  for (;; p += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lineFeed)));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
#else
  while (*p != '\n') ++p;
  return p;
#endif
}

// The ends (the line feeds) of the two lines starting at p; when the first runs into limit, both
// are limit.
inline void FindPairEnds(const char* p, const char* limit, const char*& codeEnd,
                         const char*& valueEnd) {
#ifdef __SSE2__
  // Most pairs fit in 16 bytes: one look finds both line feeds.
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  unsigned mask =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))));
  unsigned rest = mask & (mask - 1);
  if (rest != 0) {
    codeEnd = p + __builtin_ctz(mask);
    valueEnd = p + __builtin_ctz(rest);
    return;
  }
#endif
  codeEnd = FindLineFeed(p);
  valueEnd = codeEnd < limit ? FindLineFeed(codeEnd + 1) : codeEnd;
}

// The line starting at p, without its line end (one trailing CR is dropped), and where the next
// line starts. The data ends at limit and is padded as kScanPadding says; a line that runs
// into limit is the data's last line.
inline const char* ScanLine(const char* p, const char* limit, std::string_view& line) {
  const char* stop = FindLineFeed(p);
  const char* next = stop + 1;
  if (stop >= limit) next = stop = limit;
  if (stop > p && stop[-1] == '\r') --stop;
  line = std::string_view(p, static_cast<std::size_t>(stop - p));
  return next;
}

// The code of a code line of one to three bytes, right-aligned digits ("0", " 10", "330"), the
// form nearly every file uses; -1 for any other line.
inline long ShortGroupCode(const char* p, unsigned size) {
  auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0'); };
  const unsigned d0 = digit(p[0]), d1 = digit(p[1]), d2 = digit(p[2]);
  switch (size) {
    case 1:
      return d0 < 10 ? static_cast<long>(d0) : -1;
    case 2:
      if (d1 >= 10) return -1;
      if (d0 < 10) return static_cast<long>(d0 * 10 + d1);
      return p[0] == ' ' ? static_cast<long>(d1) : -1;
    case 3:
      if (d2 >= 10) return -1;
      if (d1 < 10) {
        if (d0 < 10) return static_cast<long>(d0 * 100 + d1 * 10 + d2);
        return p[0] == ' ' ? static_cast<long>(d1 * 10 + d2) : -1;
      }
      return p[0] == ' ' && p[1] == ' ' ? static_cast<long>(d2) : -1;
    default:
      return -1;
  }
}

// One pair at p whose two lines both end with a line feed before limit: the usual case. Returns
// where the next pair starts, or nullptr when the pair is not such a pair.
inline const char* ScanTerminatedPair(const char* p, const char* limit, GroupPair& pair) {
  const char *codeEnd, *valueEnd;
  FindPairEnds(p, limit, codeEnd, valueEnd);
  if (valueEnd >= limit) return nullptr;
  long code = ShortGroupCode(p, static_cast<unsigned>(codeEnd - p));
  if (code < 0) {
    const char* stop = codeEnd;
    if (stop > p && stop[-1] == '\r') --stop;
    code = ParseGroupCode(std::string_view(p, static_cast<std::size_t>(stop - p)));
  }
  pair.code = code;
  p = codeEnd + 1;
  const char* stop = valueEnd;
  if (stop > p && stop[-1] == '\r') --stop;
  pair.value = std::string_view(p, static_cast<std::size_t>(stop - p));
  return valueEnd + 1;
}

// One pair at p, both lines inside [p, limit) (same rule for limit as ScanLine). Returns where
// the next pair starts, or nullptr when the data ends before a value line begins.
inline const char* ScanPair(const char* p, const char* limit, GroupPair& pair) {
  if (p >= limit) return nullptr;
  if (const char* next = ScanTerminatedPair(p, limit, pair)) return next;
  std::string_view line;
  p = ScanLine(p, limit, line);
  pair.code = ParseGroupCode(line);
  if (p >= limit) return nullptr;
  return ScanLine(p, limit, pair.value);
}

}  // namespace detail

// Sequential pairs from a file, with the byte offset at which each pair starts. The file is read
// in large blocks into one padded buffer, so that a pair costs a scan of its own bytes and
// nothing else.
class GroupFileReader {
 public:
  explicit GroupFileReader(const std::string& path);  // throws FileError
  ~GroupFileReader();
  GroupFileReader(const GroupFileReader&) = delete;
  GroupFileReader& operator=(const GroupFileReader&) = delete;
  const std::string& path() const { return path_; }

  // False at the end of the file (also when a code line has no value line after it, or when
  // only blank lines follow). A code line that is not a number throws FormatError naming its
  // line.
  bool Next(GroupPair& pair) {
    pairOffset_ = bufferOffset_ + static_cast<std::int64_t>(pos_);
    if (TryBuffered(pair)) return pair.code != kBadGroupCode || BadCode(pair);
    return NextSlow(pair);
  }
  // Next until a pair with code 0; false at the end of the file.
  bool NextWithCodeZero(GroupPair& pair);
  // The same, handing every pair before the one with code 0 to take (each valid during the
  // call): an entity's groups. The loop keeps to the buffer, which is where the time goes.
  template <class Take>
  bool ForEachBeforeCodeZero(GroupPair& pair, Take&& take) {
    for (;;) {
      const char* data = buffer_.get();
      const char* p = data + pos_;
      const char* limit = data + end_;
      while (const char* next = detail::ScanTerminatedPair(p, limit, pair)) {
        if (pair.code <= 0) {
          if (pair.code == 0) {
            pairOffset_ = bufferOffset_ + (p - data);
            pos_ = static_cast<std::size_t>(next - data);
            return true;
          }
          if (pair.code == kBadGroupCode) break;  // Next below reports it
        }
        take(static_cast<const GroupPair&>(pair));
        p = next;
      }
      pos_ = static_cast<std::size_t>(p - data);
      if (!Next(pair)) return false;
      if (pair.code == 0) return true;
      take(static_cast<const GroupPair&>(pair));
    }
  }
  // Goes on reading at offset, which must be where a pair starts. Throws FileError.
  void Seek(std::int64_t offset);
  // Where the pair last returned by Next starts; after a failed Next, where the attempt began.
  std::int64_t pairOffset() const { return pairOffset_; }
  // The file began with a UTF-8 byte order mark (passed over).
  bool sawByteOrderMark() const { return bom_; }

 private:
  // The next pair when both its lines end with a line feed inside the buffer: the usual case.
  bool TryBuffered(GroupPair& pair) {
    const char* next = detail::ScanTerminatedPair(buffer_.get() + pos_, buffer_.get() + end_, pair);
    if (next == nullptr) return false;
    pos_ = static_cast<std::size_t>(next - buffer_.get());
    return true;
  }
  bool NextSlow(GroupPair& pair);
  bool Fill();
  // The pair at pairOffset_ has a bad code: false when nothing but blanks follows it (the end
  // of the file), else throws.
  bool BadCode(GroupPair& pair);
  bool RestIsBlank();
  long LineAt(std::int64_t offset);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // capacity_ bytes for the data, then the padding
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  std::int64_t pairOffset_ = 0;
  bool eof_ = false;
  bool bomChecked_ = false;
  bool bom_ = false;
};

}  // namespace vecconv::dxf
