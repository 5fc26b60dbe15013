// Block reading of a DXF file, group pair by group pair.
#include "formats/dxf/DxfGroups.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Error.h"

namespace vecconv::dxf {

namespace {

constexpr std::size_t kScanBlock = 1 << 20;

}  // namespace

GroupFileReader::GroupFileReader(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    throw FileError(path + ": cannot open file: " + std::strerror(errno));
  }
  // Blocks go straight into our buffer; a stdio buffer would only copy them twice.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  capacity_ = kScanBlock;
  buffer_ = std::make_unique<char[]>(capacity_ + detail::kScanPadding);  // zeroed
  buffer_[0] = '\n';
}

GroupFileReader::~GroupFileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

void GroupFileReader::Seek(std::int64_t offset) {
  if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
    throw FileError(path_ + ": cannot seek: " + std::strerror(errno));
  }
  pos_ = end_ = 0;
  bufferOffset_ = pairOffset_ = offset;
  buffer_[0] = '\n';
  eof_ = false;
  bomChecked_ = true;  // the mark can only open the file
}

bool GroupFileReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    bufferOffset_ += static_cast<std::int64_t>(pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == capacity_) {  // one pair longer than the buffer
    auto bigger = std::make_unique<char[]>(2 * capacity_ + detail::kScanPadding);
    std::memcpy(bigger.get(), buffer_.get(), end_);
    buffer_ = std::move(bigger);
    capacity_ *= 2;
  }
  std::size_t got = std::fread(buffer_.get() + end_, 1, capacity_ - end_, file_);
  if (got == 0) {
    if (std::ferror(file_)) throw FileError(path_ + ": read error: " + std::strerror(errno));
    eof_ = true;
  }
  end_ += got;
  buffer_[end_] = '\n';
  if (bufferOffset_ == 0 && pos_ == 0 && end_ >= 3 && !bomChecked_) {
    // A UTF-8 byte order mark (editors put one before a UTF-8 file) is no part of a pair.
    bomChecked_ = true;
    if (std::memcmp(buffer_.get(), "\xEF\xBB\xBF", 3) == 0) {
      pos_ = 3;
      bom_ = true;
    }
  }
  return got > 0;
}

bool GroupFileReader::NextSlow(GroupPair& pair) {
  bool got = false;
  while (Fill()) {
    if ((got = TryBuffered(pair))) break;
  }
  if (!got) {
    // The end of the file: its last line may lack a line feed.
    pairOffset_ = bufferOffset_ + static_cast<std::int64_t>(pos_);
    const char* next = detail::ScanPair(buffer_.get() + pos_, buffer_.get() + end_, pair);
    if (next == nullptr) {
      pos_ = end_;
      return false;
    }
    pos_ = static_cast<std::size_t>(next - buffer_.get());
  }
  return pair.code != kBadGroupCode || BadCode(pair);
}

bool GroupFileReader::NextWithCodeZero(GroupPair& pair) {
  // Most pairs of an entity are passed over here, so the loop keeps to the buffer.
  for (;;) {
    const char* data = buffer_.get();
    const char* p = data + pos_;
    const char* limit = data + end_;
    while (const char* next = detail::ScanTerminatedPair(p, limit, pair)) {
      if (pair.code <= 0) {  // one test for both the entity's end and a bad code
        if (pair.code == 0) {
          pairOffset_ = bufferOffset_ + (p - data);
          pos_ = static_cast<std::size_t>(next - data);
          return true;
        }
        if (pair.code == kBadGroupCode) break;  // Next below reports it
      }
      p = next;
    }
    pos_ = static_cast<std::size_t>(p - data);
    if (!Next(pair)) return false;
    if (pair.code == 0) return true;
  }
}

bool GroupFileReader::BadCode(GroupPair& pair) {
  // The pair's bytes are still in the buffer: Fill moves them only before reading on.
  const char* start = buffer_.get() + (pairOffset_ - bufferOffset_);
  std::string_view line;
  detail::ScanLine(start, buffer_.get() + end_, line);
  std::string code(line);
  pos_ = static_cast<std::size_t>(start - buffer_.get());
  if (RestIsBlank()) {
    pair.code = -1;
    pair.value = {};
    return false;
  }
  if (code.size() > 40) code = code.substr(0, 40) + "...";
  throw FormatError(path_, LineAt(pairOffset_), "group code \"" + code + "\" is not a number");
}

bool GroupFileReader::RestIsBlank() {
  // Blank lines, or a DOS end-of-file mark, after the last pair are no pair of their own.
  for (;;) {
    for (std::size_t i = pos_; i < end_; ++i) {
      char c = buffer_[i];
      if (!(c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1A')) return false;
    }
    pos_ = end_;
    if (!Fill()) return true;
  }
}

long GroupFileReader::LineAt(std::int64_t offset) {
  // Only for a message: read the file again from its start and count the line feeds.
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  if (file == nullptr) return 0;
  long line = 1;
  std::vector<char> block(kScanBlock);
  std::int64_t at = 0;
  while (at < offset) {
    std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(offset - at, static_cast<std::int64_t>(block.size())));
    std::size_t got = std::fread(block.data(), 1, want, file);
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) line += block[i] == '\n';
    at += static_cast<std::int64_t>(got);
  }
  std::fclose(file);
  return line;
}

}  // namespace vecconv::dxf
