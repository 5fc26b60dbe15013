// Random reads from a file through one buffered window: cheap when reads follow each other,
// one small read per jump otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vecconv {

class BlockFile {
 public:
  BlockFile() = default;
  explicit BlockFile(const std::string& path) { Open(path); }
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  void Open(const std::string& path);  // throws FileError
  void Close();
  // Copies size bytes from offset into out; throws FormatError when the file is shorter.
  void Read(std::int64_t offset, std::size_t size, void* out);

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<char> window_;
  std::int64_t windowStart_ = 0;
  std::size_t windowSize_ = 0;
};

}  // namespace vecconv
