// Buffered line reading, atomic buffered output and the number conversions of the text formats.
#include "platform/TextFile.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Error.h"
#include "platform/Limits.h"
#include "platform/Staging.h"

namespace vecconv {

namespace {

constexpr std::size_t kReadBuffer = 1 << 20;
constexpr std::size_t kWriteBuffer = 1 << 20;

std::string ErrnoText() {
  return std::strerror(errno);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The first line feed from p on, null when none comes before end. Most lines are short: sixteen
// bytes are compared at once without the set-up of a library call.
const char* FindLineFeed(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)); found != 0)
      return p + std::countr_zero(static_cast<unsigned>(found));
    p += 16;
  }
  for (; p != end; ++p)
    if (*p == '\n') return p;
  return nullptr;
#else
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
#endif
}

}  // namespace

// ---- TextReader ----

TextReader::TextReader(const std::string& path) {
  Open(path);
}

TextReader::~TextReader() {
  Close();
}

void TextReader::Open(const std::string& path) {
  Close();
  path_ = path;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) throw FileError(path + ": cannot open file: " + ErrnoText());
  buffer_.resize(kReadBuffer);
  pos_ = end_ = 0;
  fileOffset_ = 0;
  lineNumber_ = 0;
  eof_ = false;
}

void TextReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool TextReader::Fill() {
  if (eof_ || file_ == nullptr) return false;
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == buffer_.size()) {  // a line longer than the buffer
    if (buffer_.size() >= kMaxLineBytes)
      throw FormatError(path_, lineNumber_ + 1, "a line longer than 64 MiB (not a text file?)");
    buffer_.resize(std::min(buffer_.size() * 2, kMaxLineBytes));
  }
  std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  if (got == 0) {
    if (std::ferror(file_)) throw FileError(path_ + ": read error: " + ErrnoText());
    eof_ = true;
    return false;
  }
  end_ += got;
  fileOffset_ += static_cast<std::int64_t>(got);
  return true;
}

bool TextReader::ReadRawLine(std::string_view& line) {
  // A whole line in the buffer, nearly every time: no call that needs registers saved.
  const char* data = buffer_.data();
  const char* start = data + pos_;
  const char* nl = FindLineFeed(start, data + end_);
  if (nl == nullptr) [[unlikely]]
    return ReadLineAcrossFill(line);
  std::size_t len = static_cast<std::size_t>(nl - start);
  if (len > 0 && nl[-1] == '\r') --len;
  line = std::string_view(start, len);
  pos_ = static_cast<std::size_t>(nl - data) + 1;
  ++lineNumber_;
  return true;
}

bool TextReader::ReadRawLines(std::string_view& lines) {
  const char* data = buffer_.data();
  if (pos_ < end_) {
    if (const void* last = memrchr(data + pos_, '\n', end_ - pos_)) {
      const auto stop = static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1;
      lines = std::string_view(data + pos_, stop - pos_);
      pos_ = stop;
      return true;
    }
  }
  return ReadRawLine(lines);  // across the buffer's end, or the last line without its LF
}

bool TextReader::ReadLineAcrossFill(std::string_view& line) {
  std::size_t scanFrom = pos_;
  for (;;) {
    const char* nl = FindLineFeed(buffer_.data() + scanFrom, buffer_.data() + end_);
    if (nl != nullptr) {
      std::size_t lineEnd = static_cast<std::size_t>(nl - buffer_.data());
      std::size_t len = lineEnd - pos_;
      if (len > 0 && buffer_[lineEnd - 1] == '\r') --len;
      line = std::string_view(buffer_.data() + pos_, len);
      pos_ = lineEnd + 1;
      ++lineNumber_;
      return true;
    }
    std::size_t scanned = end_ - pos_;
    if (!Fill()) break;
    scanFrom = pos_ + scanned;
  }
  if (pos_ == end_) return false;
  // Last line without a line feed.
  std::size_t len = end_ - pos_;
  if (len > 0 && buffer_[pos_ + len - 1] == '\r') --len;
  line = std::string_view(buffer_.data() + pos_, len);
  pos_ = end_;
  ++lineNumber_;
  return true;
}

bool TextReader::AtEnd() {
  if (pos_ < end_) return false;
  return !Fill() && pos_ == end_;
}

void TextReader::Seek(std::int64_t offset, long lineNumber) {
  if (file_ == nullptr) return;
  // Inside the current buffer: just move.
  std::int64_t bufferStart = fileOffset_ - static_cast<std::int64_t>(end_);
  if (offset >= bufferStart && offset <= fileOffset_) {
    pos_ = static_cast<std::size_t>(offset - bufferStart);
  } else {
    if (fseeko(file_, offset, SEEK_SET) != 0) throw FileError(path_ + ": cannot seek");
    pos_ = end_ = 0;
    fileOffset_ = offset;
    eof_ = false;
  }
  if (offset < fileOffset_) eof_ = false;
  std::clearerr(file_);
  lineNumber_ = lineNumber;
}

// ---- OutputFile ----

OutputFile::OutputFile(const std::string& path, Mode mode) {
  Open(path, mode);
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) {
    if (mode_ == Mode::Commit) {
      Discard();
    } else {
      try {
        Close();
      } catch (const Error&) {
      }
    }
  }
}

void OutputFile::Open(const std::string& path, Mode mode) {
  if (file_ != nullptr) Close();
  path_ = path;
  mode_ = mode;
  writePath_ = mode == Mode::Commit ? TargetStaging::Stage(path) : path;
  file_ = std::fopen(writePath_.c_str(), "wb");
  if (file_ == nullptr) {
    std::string reason = ErrnoText();
    if (mode == Mode::Commit) TargetStaging::Abandon(writePath_);
    throw FileError(path + ": cannot create file: " + reason);
  }
  buffer_.resize(kWriteBuffer);
  used_ = 0;
  written_ = 0;
}

void OutputFile::Flush() {
  if (used_ == 0 || file_ == nullptr) return;
  if (std::fwrite(buffer_.data(), 1, used_, file_) != used_)
    throw FileError(path_ + ": write error: " + ErrnoText());
  written_ += static_cast<std::int64_t>(used_);
  used_ = 0;
}

void OutputFile::WriteSlow(const void* data, std::size_t size) {
  Flush();
  if (size >= buffer_.size()) {
    if (std::fwrite(data, 1, size, file_) != size)
      throw FileError(path_ + ": write error: " + ErrnoText());
    written_ += static_cast<std::int64_t>(size);
    return;
  }
  std::memcpy(buffer_.data(), data, size);
  used_ = size;
}

void OutputFile::WriteThrough(std::string_view text) {
  Flush();
  if (text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
    throw FileError(path_ + ": write error: " + ErrnoText());
  written_ += static_cast<std::int64_t>(text.size());
}

void OutputFile::Overwrite(std::int64_t offset, std::string_view bytes) {
  Flush();
  if (fseeko(file_, offset, SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      fseeko(file_, 0, SEEK_END) != 0)
    throw FileError(path_ + ": write error: " + ErrnoText());
}

void OutputFile::AppendFrom(const std::string& path, std::int64_t begin, std::int64_t end) {
  Flush();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) throw FileError(path + ": cannot read back the work file");
  auto fail = [&](const std::string& text) {
    std::fclose(in);
    throw FileError(text);
  };
  std::int64_t left = end < 0 ? INT64_MAX : end - begin;
  bool atEnd = false;
#if defined(__linux__)
  // Written through the descriptor, after the buffered bytes: the stream holds none now. The
  // system copies them where it can, without taking them through this process.
  if (std::fflush(file_) != 0) fail(path_ + ": write error: " + ErrnoText());
  off_t from = begin;
  while (left > 0) {
    const ssize_t n =
        copy_file_range(fileno(in), &from, fileno(file_), nullptr,
                        static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 30)), 0);
    if (n == 0) {
      atEnd = true;
      break;
    }
    if (n < 0) {
      // Not between these two files: the rest goes through the buffer.
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
          errno == EBADF)
        break;
      fail(path_ + ": write error: " + ErrnoText());
    }
    written_ += n;
    left -= n;
  }
  begin = from;
#endif
  if (!atEnd && left > 0) {
    if (fseeko(in, begin, SEEK_SET) != 0) fail(path + ": cannot read back the work file");
    char* data = buffer_.data();
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer_.size())));
      const std::size_t n = std::fread(data, 1, want, in);
      if (n > 0 && std::fwrite(data, 1, n, file_) != n)
        fail(path_ + ": write error: " + ErrnoText());
      written_ += static_cast<std::int64_t>(n);
      left -= static_cast<std::int64_t>(n);
      if (n < want) {
        if (std::ferror(in) != 0) fail(path + ": read error in the work file");
        atEnd = true;
        break;
      }
    }
  }
  std::fclose(in);
  // A range asked for that the file does not hold.
  if (end >= 0 && left > 0) throw FileError(path + ": read error in the work file");
}

void OutputFile::Close() {
  if (!CloseFile()) return;
  if (mode_ == Mode::Commit) TargetStaging::Finished(writePath_, path_);
}

void OutputFile::CloseAs(const std::string& path) {
  path_ = path;
  if (!CloseFile() || mode_ != Mode::Commit) return;
  // A side file of the writer's own, not a target: moved at once.
  if (std::rename(writePath_.c_str(), path.c_str()) != 0) {
    std::string reason = ErrnoText();
    TargetStaging::Abandon(writePath_);
    throw FileError(path + ": cannot create file: " + reason);
  }
  TargetStaging::Abandon(writePath_);  // removes the empty staging area
}

bool OutputFile::CloseFile() {
  if (file_ == nullptr) return false;
  try {
    Flush();
  } catch (...) {
    Discard();
    throw;
  }
  bool failed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (failed) {
    std::string reason = ErrnoText();
    if (mode_ == Mode::Commit) TargetStaging::Abandon(writePath_);
    throw FileError(path_ + ": write error: " + reason);
  }
  return true;
}

void OutputFile::Discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (mode_ == Mode::Commit) TargetStaging::Abandon(writePath_);
  used_ = 0;
}

// ---- fixed-point numbers ----

namespace {

constexpr std::uint64_t kPow10[] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL,
                                    1000000000000000000ULL,
                                    10000000000000000000ULL};

// Every power of ten up to 10^22 is exact as a double.
constexpr double kPow10Real[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// "00" to "99": two digits at a time halve the divisions.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int DigitCount(std::uint64_t value) {
  // floor(log10) from the bit width (1233 / 4096 is about log10(2)), one too small at most.
  const int guess = (std::bit_width(value | 1) * 1233) >> 12;
  return guess + ((value | 1) >= kPow10[guess] ? 1 : 0);
}

// Writes the decimal digits of value to end at `end`.
void WriteDigitsBefore(char* end, std::uint64_t value) {
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(end - 2, kDigitPairs + 2 * value, 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

// The eight decimal digits of value (below 10^8, zeros in front) as bytes in text order in one
// little-endian word: split into two halves of four digits, four quarters of two and eight
// digits, each step one multiplication for all lanes at once (x / 100 = x * 10486 >> 20 below
// 10^4, x / 10 = x * 103 >> 10 below 100).
[[gnu::always_inline]] inline std::uint64_t EightDigits(std::uint32_t value) {
  const std::uint64_t halves = (value / 10000) | (static_cast<std::uint64_t>(value % 10000) << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t quarters = hundreds | ((halves - hundreds * 100) << 16);
  const std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000FULL;
  return (tens | ((quarters - tens * 10) << 8)) + 0x3030303030303030ULL;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The last `count` (1 to 8) of the eight digits of value at p; eight bytes are stored.
[[gnu::always_inline]] inline char* PutLastDigits(char* p, std::uint32_t value, int count) {
  const std::uint64_t word = EightDigits(value) >> (8 * (8 - count));
  std::memcpy(p, &word, sizeof word);
  return p + count;
}

// The digits of value at p, without zeros in front; up to 20 bytes and 8 more are stored.
[[gnu::always_inline]] inline char* PutDigits(char* p, std::uint64_t value) {
  if constexpr (kLittleEndian) {
    if (value < 100000000)
      return PutLastDigits(p, static_cast<std::uint32_t>(value), DigitCount(value));
    if (value < 10000000000000000ULL) {
      const auto high = static_cast<std::uint32_t>(value / 100000000);
      p = PutLastDigits(p, high, DigitCount(high));
      return PutLastDigits(p, static_cast<std::uint32_t>(value % 100000000), 8);
    }
  }
  p += DigitCount(value);
  WriteDigitsBefore(p, value);
  return p;
}

// value * 10^d rounded half to even, exactly: the value is m * 2^e, so the product is computed
// in 128-bit integers. False when it does not fit 64 bits (and for inf and NaN).
template <int kDecimals>
bool ScaleExactly(std::uint64_t bits, std::uint64_t& q) {
  constexpr std::uint64_t kScale = kPow10[kDecimals];
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
  if (exponent == 0x7FF) return false;  // inf, nan
  if (exponent == 0) {
    exponent = 1;  // subnormal
  } else {
    mantissa |= std::uint64_t(1) << 52;
  }
  int shift = 1075 - exponent;  // value = mantissa * 2^-shift
  if (shift <= 0) return false;
  if (shift < 64) {
    // Numbers from 2^-12 on, every coordinate: the bits below the point fit one word.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kScale;
    const auto low = static_cast<std::uint64_t>(scaled);
    const auto high = static_cast<std::uint64_t>(scaled >> 64);
    if ((high >> shift) != 0) return false;
    q = (low >> shift) | (shift == 0 ? 0 : high << (64 - shift));
    const std::uint64_t rest = low & ((std::uint64_t(1) << shift) - 1);
    const std::uint64_t half = std::uint64_t(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) {
      if (q == UINT64_MAX) return false;
      ++q;
    }
  } else if (shift >= 127) {
    q = 0;  // far below half a unit of the last decimal
  } else {
    unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kScale;
    unsigned __int128 whole = scaled >> shift;
    unsigned __int128 rest = scaled - (whole << shift);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    if (whole > static_cast<unsigned __int128>(UINT64_MAX)) return false;
    q = static_cast<std::uint64_t>(whole);
  }
  return true;
}

// Magnitudes below this take the quick rounding: value * 10^d stays below 10^14 (2^47) and the
// whole part below 10^8.
template <int kDecimals>
constexpr double kQuickLimit = kDecimals <= 6 ? 1e8 : 1e14 / kPow10Real[kDecimals];

// |value| * 10^d rounded to a whole number in one multiplication where that is exact: below
// 2^47 the product is off the true one by 2^-7 at most, so unless it lies near halfway between
// two whole numbers its nearest one is that of the true product. False otherwise (NaN
// included), for the exact computation.
template <int kDecimals>
[[gnu::always_inline]] inline bool ScaleQuickly(double value, std::uint64_t& q) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < kQuickLimit<kDecimals>)) return false;
  const double scaled = magnitude * kPow10Real[kDecimals];
  // Adding 2^52 leaves no bits below the point: the sum is rounded to a whole number.
  const double nearest = (scaled + 0x1p52) - 0x1p52;
  const double off = scaled - nearest;
  if (!(off < 0.49 && off > -0.49)) return false;
  q = static_cast<std::uint64_t>(nearest);
  return true;
}

// The text of q / 10^d with d decimals, after a minus sign when `negative`.
template <int kDecimals>
[[gnu::always_inline]] inline std::size_t PutFixed(char* buf, bool negative, std::uint64_t q) {
  constexpr std::uint64_t kScale = kPow10[kDecimals];
  std::uint64_t integer = q / kScale;
  // Below 10^9: 32-bit arithmetic.
  auto fraction = static_cast<std::uint32_t>(q % kScale);
  char* p = buf;
  if (negative) *p++ = '-';
  if (integer < 1000) {  // the whole part of most coordinates, in one load
    const char* small = detail::kSmallNumberText[integer].data();
    std::memcpy(p, small, 4);
    p += small[3];
  } else {
    p = PutDigits(p, integer);
  }
  if constexpr (kDecimals > 0 && kLittleEndian) {
    *p++ = '.';
    if constexpr (kDecimals == 9) {
      *p++ = static_cast<char>('0' + fraction / 100000000);
      fraction %= 100000000;
    }
    p = PutLastDigits(p, fraction, kDecimals < 8 ? kDecimals : 8);
  } else if constexpr (kDecimals > 0) {
    *p++ = '.';
    char* digit = p + kDecimals;
    for (int i = 0; i < kDecimals / 2; ++i) {
      digit -= 2;
      std::memcpy(digit, kDigitPairs + 2 * (fraction % 100), 2);
      fraction /= 100;
    }
    if constexpr (kDecimals % 2 != 0) digit[-1] = static_cast<char>('0' + fraction);
    p += kDecimals;
  }
  return static_cast<std::size_t>(p - buf);
}

template <int kDecimals>
std::size_t FormatFixedFast(char* buf, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::uint64_t q = 0;
  if (!ScaleQuickly<kDecimals>(value, q) && !ScaleExactly<kDecimals>(bits, q)) return 0;
  return PutFixed<kDecimals>(buf, (bits >> 63) != 0, q);
}

// printf("%.*f") of value into buf, exactly: the value is m * 2^e, so value * 10^d rounded half
// to even is computed in 128-bit integers. Covers |value| below about 1.8e19 / 10^d with up to
// 9 decimals, which holds every coordinate; returns 0 for the rest, which take the general path.
std::size_t FormatFixedFast(char* buf, double value, int decimals) {
  switch (decimals) {
    case 0:
      return FormatFixedFast<0>(buf, value);
    case 1:
      return FormatFixedFast<1>(buf, value);
    case 2:
      return FormatFixedFast<2>(buf, value);
    case 3:
      return FormatFixedFast<3>(buf, value);
    case 4:
      return FormatFixedFast<4>(buf, value);
    case 5:
      return FormatFixedFast<5>(buf, value);
    case 6:
      return FormatFixedFast<6>(buf, value);
    case 7:
      return FormatFixedFast<7>(buf, value);
    case 8:
      return FormatFixedFast<8>(buf, value);
    case 9:
      return FormatFixedFast<9>(buf, value);
    default:
      return 0;
  }
}

[[gnu::noinline]] std::size_t FormatFixedSlow(char* buf, std::size_t size, double value,
                                              int decimals) {
  if (std::size_t n = FormatFixedFast(buf, value, decimals)) return n;
  auto r = std::to_chars(buf, buf + size, value, std::chars_format::fixed, decimals);
  if (r.ec == std::errc()) return static_cast<std::size_t>(r.ptr - buf);
  int n = std::snprintf(buf, size, "%.*f", decimals, value);
  return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 1);
}

// Six decimals, the hub's coordinates and reals, without the set-up the rest needs.
std::size_t FormatFixed(char* buf, std::size_t size, double value, int decimals) {
  if (decimals == 6) {
    std::uint64_t q;
    if (ScaleQuickly<6>(value, q)) return PutFixed<6>(buf, std::signbit(value), q);
  }
  return FormatFixedSlow(buf, size, value, decimals);
}

}  // namespace

namespace {
constexpr std::array<std::array<char, 4>, 1000> SmallNumberText() {
  std::array<std::array<char, 4>, 1000> text{};
  for (int n = 0; n < 1000; ++n) {
    const int count = n >= 100 ? 3 : n >= 10 ? 2 : 1;
    for (int i = count - 1, v = n; i >= 0; --i, v /= 10)
      text[n][i] = static_cast<char>('0' + v % 10);
    text[n][3] = static_cast<char>(count);
  }
  return text;
}
}  // namespace

const std::array<std::array<char, 4>, 1000> detail::kSmallNumberText = SmallNumberText();

// ---- TextWriter ----

TextWriter& TextWriter::Fixed(double value, int decimals) {
  char buf[kFixedRoom];
  out_.Write(buf, FormatFixed(buf, sizeof buf, value, decimals));
  return *this;
}

TextWriter& TextWriter::Integer(long long value) {
  char buf[kIntegerRoom];
  out_.Write(buf, FormatIntegerInto(buf, value));
  return *this;
}

TextWriter& TextWriter::Printf(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return *this;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out_.Write(small, static_cast<std::size_t>(n));
    return *this;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  out_.Write(big.data(), static_cast<std::size_t>(n));
  return *this;
}

void AppendFixed(std::string& out, double value, int decimals) {
  char buf[kFixedRoom];
  out.append(buf, FormatFixed(buf, sizeof buf, value, decimals));
}

void AppendCoordinates(std::string& out, double x, std::string_view between, double y,
                       std::string_view after) {
  constexpr std::size_t kTextRoom = 64;
  if (between.size() > kTextRoom || after.size() > kTextRoom) [[unlikely]] {
    AppendFixed(out, x);
    out.append(between);
    AppendFixed(out, y);
    out.append(after);
    return;
  }
  char buf[2 * kFixedRoom + 2 * kTextRoom];
  char* p = buf;
  p += FormatFixed(p, kFixedRoom, x, 6);
  std::memcpy(p, between.data(), between.size());
  p += between.size();
  p += FormatFixed(p, kFixedRoom, y, 6);
  std::memcpy(p, after.data(), after.size());
  p += after.size();
  out.append(buf, static_cast<std::size_t>(p - buf));
}

void AppendCoordinateRun(std::string& out, const double* xy, std::size_t count, std::size_t stride,
                         std::string_view between, std::string_view after) {
  // Texts of up to 16 bytes are copied as 16 (a copy of known size, without a call), from copies
  // padded to that size.
  constexpr std::size_t kShort = 16;
  if (between.size() > kShort || after.size() > kShort) [[unlikely]] {
    for (std::size_t i = 0; i < count; ++i, xy += stride)
      AppendCoordinates(out, xy[0], between, xy[1], after);
    return;
  }
  char gap[kShort] = {}, end[kShort] = {};
  std::memcpy(gap, between.data(), between.size());
  std::memcpy(end, after.data(), after.size());
  constexpr std::size_t kPointRoom = 2 * kFixedRoom + 2 * kShort;
  char buf[1 << 14];
  char* p = buf;
  auto fixed = [&p](double value) {
    std::uint64_t q;
    if (ScaleQuickly<6>(value, q)) [[likely]] {
      p += PutFixed<6>(p, std::signbit(value), q);
    } else {
      p += FormatFixedSlow(p, kFixedRoom, value, 6);
    }
  };
  for (std::size_t i = 0; i < count; ++i, xy += stride) {
    if (p + kPointRoom > buf + sizeof buf) {
      out.append(buf, static_cast<std::size_t>(p - buf));
      p = buf;
    }
    fixed(xy[0]);
    std::memcpy(p, gap, kShort);
    p += between.size();
    fixed(xy[1]);
    std::memcpy(p, end, kShort);
    p += after.size();
  }
  out.append(buf, static_cast<std::size_t>(p - buf));
}

std::size_t FormatFixedInto(char* buf, double value, int decimals) {
  return FormatFixed(buf, kFixedRoom, value, decimals);
}

std::string StringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}

// ---- numbers and texts ----

namespace {

bool IsDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// How many of the bytes of a word, XORed with '0' each, are digits before the first that is none
// (8 when all are): 10 and up carry into the top bit when 0x76 is added, and bytes from 0x80
// have it already. A carry only spoils bytes after the first such byte.
[[gnu::always_inline]] inline int DigitsInWord(std::uint64_t values) {
  const std::uint64_t other = ((values + 0x7676767676767676ULL) | values) & 0x8080808080808080ULL;
  return other == 0 ? 8 : std::countr_zero(other) / 8;
}

// The number the first `count` digits (0 to 8) of such a word make.
[[gnu::always_inline]] inline std::uint64_t WordValue(std::uint64_t values, int count) {
  if (count == 0) return 0;
  // The digits moved to the top bytes, zeros below them, then joined pairwise: 8 x 1 digit to
  // 4 x 2, 2 x 4 and 1 x 8.
  std::uint64_t v = values << (8 * (8 - count));
  v = (v * 10) + (v >> 8);
  return (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
          (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
         32;
}

// Appends the decimal digits at p to digits (wrapping past 19 of them) and returns the end of
// the digits. Eight bytes at a time: the text from `begin` to `end` may be read, so near its end
// the last eight bytes are loaded and shifted, with zero bytes (no digits) after the end.
[[gnu::always_inline]] inline const char* TakeDigits(const char* p, const char* begin,
                                                     const char* end, std::uint64_t& digits) {
  constexpr std::uint64_t kZeros = 0x3030303030303030ULL;
  for (;;) {
    std::uint64_t word;
    const std::ptrdiff_t left = end - p;
    if constexpr (std::endian::native != std::endian::little) {
      break;
    } else if (left >= 8) {
      std::memcpy(&word, p, sizeof word);
    } else if (end - begin >= 8 && left > 0) {
      std::memcpy(&word, end - 8, sizeof word);
      word >>= 8 * (8 - left);
    } else {
      break;
    }
    const std::uint64_t values = word ^ kZeros;  // digits become 0 to 9
    // The top bit of each byte that is no digit: 10 and up carry into it when 0x76 is added,
    // and bytes from 0x80 have it already. A carry only spoils bytes after the first such byte.
    const std::uint64_t other = ((values + 0x7676767676767676ULL) | values) & 0x8080808080808080ULL;
    const int count = other == 0 ? 8 : std::countr_zero(other) / 8;
    if (count == 0) return p;
    // The digits moved to the top bytes, zeros below them, then joined pairwise: 8 x 1 digit
    // to 4 x 2, 2 x 4 and 1 x 8.
    std::uint64_t v = values << (8 * (8 - count));
    v = (v * 10) + (v >> 8);
    v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
        32;
    digits = digits * kPow10[count] + v;
    p += count;
    if (count < 8) return p;
  }
  while (p != end && IsDigit(*p)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
  return p;
}

}  // namespace

namespace {

// A plain decimal at p: its end, or null. begin..end may be read.
[[gnu::always_inline]] inline const char* PlainDecimalAt(const char* begin, const char* p,
                                                         const char* end, double& value) {
  // With at most 2^53 as digits and an exact power of ten, digits / 10^k is one correctly
  // rounded division, as strtod's result. More than 19 digits may have wrapped: refused.
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  if constexpr (std::endian::native == std::endian::little) {
    // The usual form, fewer than eight digits on either side of the point, in two loads.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t whole = word ^ 0x3030303030303030ULL;
      const int wholeCount = DigitsInWord(whole);
      if (wholeCount < 8) {
        if (p[wholeCount] != '.') {
          if (wholeCount == 0) return nullptr;
          const auto v = static_cast<double>(WordValue(whole, wholeCount));
          value = negative ? -v : v;
          return p + wholeCount;
        }
        const char* fraction = p + wholeCount + 1;
        const std::ptrdiff_t left = end - fraction;
        if (left >= 8 || (left > 0 && end - begin >= 8)) {
          if (left >= 8) {
            std::memcpy(&word, fraction, sizeof word);
          } else {
            std::memcpy(&word, end - 8, sizeof word);
            word >>= 8 * (8 - left);
          }
          const std::uint64_t part = word ^ 0x3030303030303030ULL;
          const int count = DigitsInWord(part);
          if (count < 8 && wholeCount + count > 0) {
            const std::uint64_t digits =
                WordValue(whole, wholeCount) * kPow10[count] + WordValue(part, count);
            const double v = static_cast<double>(digits) / kPow10Real[count];
            value = negative ? -v : v;
            return fraction + count;
          }
        }
      }
    }
  }
  std::uint64_t digits = 0;
  const char* start = p;
  p = TakeDigits(p, begin, end, digits);
  std::size_t count = static_cast<std::size_t>(p - start);
  std::size_t fractionDigits = 0;
  if (p != end && *p == '.') {
    const char* fractionStart = ++p;
    p = TakeDigits(p, begin, end, digits);
    fractionDigits = static_cast<std::size_t>(p - fractionStart);
    count += fractionDigits;
  }
  if (count == 0 || count > 19 || digits > (std::uint64_t(1) << 53)) return nullptr;
  const double v = static_cast<double>(digits) / kPow10Real[fractionDigits];
  value = negative ? -v : v;
  return p;
}

// A decimal with an optional exponent at p whose value one exact operation gives: its end, or
// null. begin..end may be read.
inline const char* ScientificAt(const char* begin, const char* p, const char* end, double& value) {
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  std::uint64_t digits = 0;
  const char* start = p;
  p = TakeDigits(p, begin, end, digits);
  std::size_t count = static_cast<std::size_t>(p - start);
  int fractionDigits = 0;
  if (p != end && *p == '.') {
    const char* fractionStart = ++p;
    p = TakeDigits(p, begin, end, digits);
    fractionDigits = static_cast<int>(p - fractionStart);
    count += static_cast<std::size_t>(fractionDigits);
  }
  if (count == 0 || count > 19 || digits > (std::uint64_t(1) << 53)) return nullptr;
  int power = -fractionDigits;
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool below = q != end && *q == '-';
    if (q != end && (*q == '-' || *q == '+')) ++q;
    int exponent = 0;
    const char* first = q;
    while (q != end && IsDigit(*q) && q - first < 3) exponent = exponent * 10 + (*q++ - '0');
    // No digits, or more than three: the general path decides.
    if (q == first || (q != end && IsDigit(*q))) return nullptr;
    power += below ? -exponent : exponent;
    p = q;
  }
  if (power < -22 || power > 22) return nullptr;
  // Both operands exact: one correctly rounded operation, as strtod's result.
  const auto d = static_cast<double>(digits);
  const double v = power >= 0 ? d * kPow10Real[power] : d / kPow10Real[-power];
  value = negative ? -v : v;
  return p;
}

}  // namespace

bool ParseScientific(std::string_view text, std::size_t& pos, double& value) {
  const char* end = ScientificAt(text.data(), text.data() + pos, text.data() + text.size(), value);
  if (end == nullptr) return false;
  pos = static_cast<std::size_t>(end - text.data());
  return true;
}

bool ParsePlainDecimal(std::string_view text, std::size_t& pos, double& value) {
  const char* end =
      PlainDecimalAt(text.data(), text.data() + pos, text.data() + text.size(), value);
  if (end == nullptr) return false;
  pos = static_cast<std::size_t>(end - text.data());
  return true;
}

bool ParsePlainDecimals(std::string_view text, char separator, double* values, int count) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (p == end || *p != separator) return false;
      ++p;
    }
    p = PlainDecimalAt(begin, p, end, values[i]);
    if (p == nullptr) return false;
  }
  return p == end;
}

double ParseDouble(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && IsSpace(*p)) ++p;
  if (p != end && *p == '+') ++p;
  // Plain decimals ("-123.456789"), the form of nearly every number in these files.
  {
    double plain = 0;
    const char* after = PlainDecimalAt(text.data(), p, end, plain);
    if (after != nullptr && (after == end || !(*after == 'e' || *after == 'E' || *after == '.')))
      return plain;
    if (after != nullptr && *after != '.') {
      after = ScientificAt(text.data(), p, end, plain);
      if (after != nullptr) return plain;
    }
  }
  double value = 0;
  auto r = std::from_chars(p, end, value);
  if (r.ec == std::errc::result_out_of_range) {
    // Same as strtod: a huge value; keep the sign of the text.
    std::string copy(p, end);
    return std::strtod(copy.c_str(), nullptr);
  }
  if (r.ec != std::errc()) return 0;
  return value;
}

long ParseLong(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (text.size() - i <= 18) {
    // Up to 18 digits always fit.
    std::uint64_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
      digits = digits * 10 + static_cast<unsigned>(text[i] - '0');
    const auto magnitude = static_cast<long>(digits);
    return negative ? -magnitude : magnitude;
  }
  unsigned long value = 0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), value);
  constexpr unsigned long kMaxMagnitude = static_cast<unsigned long>(LONG_MAX);
  // As strtol: a value out of range gives the nearest one.
  if (r.ec == std::errc::result_out_of_range) return negative ? LONG_MIN : LONG_MAX;
  if (r.ec != std::errc()) return 0;
  if (!negative) return value > kMaxMagnitude ? LONG_MAX : static_cast<long>(value);
  if (value > kMaxMagnitude) return LONG_MIN;
  return -static_cast<long>(value);
}

std::string_view detail::TrimBlanks(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsSpace(text[b])) ++b;
  while (e > b && IsSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool StartsWithNoCase(std::string_view text, std::string_view key, std::size_t n) {
  if (n > key.size()) n = key.size();
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (Lower(text[i]) != Lower(key[i])) return false;
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b, b.size());
}

}  // namespace vecconv
