// Shared facts of the binary coverage files.
#include "formats/coverage/CoverageFormat.h"

#include <dirent.h>

#include "platform/FileSystem.h"

namespace vecconv::coverage {

int ItemStorageSize(int type, int width) {
  switch (type) {
    case kItemDate:
    case kItemCharacter:
    case kItemInteger:
    case kItemNumeric:
    case kItemBinaryFloat:
      return width;
    case kItemBinaryInteger:
      return 4;
    default:
      return 0;
  }
}

int ItemE00Size(int type, int width) {
  switch (type) {
    case kItemDate:
      return 8;
    case kItemCharacter:
    case kItemInteger:
      return width;
    case kItemNumeric:
      return 14;
    case kItemBinaryInteger:
      return 11;
    case kItemBinaryFloat:
      return width == 4 ? 14 : 24;
    default:
      return 0;
  }
}

std::string_view TableSuffix(std::string_view tableName) {
  std::size_t dot = tableName.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view part = tableName.substr(dot + 1);
  std::size_t end = part.find_first_of(" .");
  return part.substr(0, end);
}

std::string DataFileName(std::string_view tableName) {
  std::string_view part = TableSuffix(tableName);
  if (part.empty()) return {};
  std::string name;
  if (part.size() <= 3) {
    name = std::string(part) + ".ADF";
  } else {
    name = std::string(part.substr(3)) + "." + std::string(part.substr(0, 3));
  }
  return SafeFileName(name);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

DirectoryIndex::DirectoryIndex(const std::string& dir) : dir_(dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string key = Upper(name);
    // The exactly upper-cased spelling wins when several names differ only in case.
    auto it = names_.find(key);
    if (it == names_.end() || name == key) names_[key] = name;
  }
  closedir(d);
}

std::optional<std::string> DirectoryIndex::Find(std::string_view name) const {
  auto it = names_.find(Upper(name));
  if (it == names_.end()) return std::nullopt;
  return JoinPath(dir_, it->second);
}

}  // namespace vecconv::coverage

namespace vecconv::coverage {

std::vector<std::string> DirectoryIndex::NamesEndingWith(std::string_view suffix) const {
  std::vector<std::string> out;
  std::string key = Upper(suffix);
  for (const auto& [upper, name] : names_)
    if (upper.size() >= key.size() &&
        upper.compare(upper.size() - key.size(), key.size(), key) == 0)
      out.push_back(name);
  return out;
}

}  // namespace vecconv::coverage
