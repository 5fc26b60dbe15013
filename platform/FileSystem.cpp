// Paths, private work directories and file services on top of std::filesystem.
#include "platform/FileSystem.h"

#include <dirent.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "platform/Error.h"
#include "platform/Gbk.h"
#include "platform/Staging.h"
#include "platform/TextFile.h"

namespace fs = std::filesystem;

namespace vecconv {

// Offers path, directory and file services on plain strings, and makes names from the data usable
// as file and layer names. Targets are staged through TargetStaging or OutputFile, while work
// directories stay in a locked set and in the interrupt registry for as long as their object
// lives. Removals and queries swallow system errors or report them in the return value; failing to
// create a directory or to put a target in place throws. Name cleaning works on GBK bytes and
// keeps two-byte characters together, and UniqueNames then keeps the results distinct under case
// folding.
std::string TempRoot() {
  // TEMP wins over TMPDIR, and a variable set to an empty text counts as unset.
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

namespace {
// The private work directories that exist now: files in them are no user's target.
std::mutex liveMutex;
// Built at first use; callers hold liveMutex while they touch the set.
std::set<std::string>& LiveWorkDirectories() {
  static std::set<std::string> live;
  return live;
}
}  // namespace

TempDirectory::TempDirectory() {
  std::string pattern = TempRoot() + "/vecconv-XXXXXX";
  // mkdtemp replaces the six X in place, so afterwards pattern holds the real name.
  if (mkdtemp(pattern.data()) == nullptr)
    throw FileError(pattern + ": cannot create a work directory: " + std::strerror(errno));
  path_ = pattern;
  cleanup_ = CleanupEntry(path_, CleanupKind::Tree);
  std::lock_guard<std::mutex> lock(liveMutex);
  LiveWorkDirectories().insert(path_);
}

TempDirectory::~TempDirectory() {
  {
    // The inner block releases the lock before the tree is removed, so other threads do not wait
    // for the disk.
    std::lock_guard<std::mutex> lock(liveMutex);
    LiveWorkDirectories().erase(path_);
  }
  std::error_code ec;
  // The error code form, since a destructor must not throw; what cannot be removed stays behind.
  fs::remove_all(path_, ec);
  // Released last: an interrupt during remove_all still finds the path registered and clears the
  // rest.
  cleanup_.Release();
}

bool InWorkDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(liveMutex);
  // The slash test keeps "/tmp/vecconv-abc1234/x" from matching "/tmp/vecconv-abc123", and the
  // directory itself does not count. Paths are compared as text, so relative forms and links are
  // not resolved.
  for (const std::string& dir : LiveWorkDirectories())
    if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
        path[dir.size()] == '/')
      return true;
  return false;
}

void CopyFileIntoPlace(const std::string& source, const std::string& target) {
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (in == nullptr) throw FileError(source + ": cannot open the file");
  try {
    OutputFile out(target, OutputFile::Mode::Commit);
    std::vector<char> buffer(1 << 20);
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) out.Write(buffer.data(), n);
    // fread returns 0 both at the end and on an error. Telling them apart before Close keeps a
    // partly read source from being finished as a complete target.
    if (std::ferror(in)) throw FileError(source + ": cannot read the file");
    out.Close();
  } catch (...) {
    std::fclose(in);
    throw;
  }
  std::fclose(in);
}

void MoveFileIntoPlace(const std::string& source, const std::string& target) {
  // Each staged name ends in either Finished or Abandon. Abandon comes before the copy because
  // CopyFileIntoPlace opens an output of its own for the same target.
  const std::string staged = TargetStaging::Stage(target);
  if (std::rename(source.c_str(), staged.c_str()) == 0) {
    TargetStaging::Finished(staged, target);
    return;
  }
  TargetStaging::Abandon(staged);  // another file system, most likely: copied instead
  // The source still exists after this copy, whereas the rename takes it away.
  CopyFileIntoPlace(source, target);
}

bool CopyFile(const std::string& source, const std::string& target) {
  std::error_code ec;
  // A directory or a missing source gives false without touching the target.
  if (!fs::is_regular_file(source, ec)) return false;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

void RemoveDirectoryTree(const std::string& path, bool recursive) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a directory is left alone and its target
  // is not emptied.
  if (!fs::is_directory(fs::symlink_status(path, ec))) return;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, ec)) {
    std::error_code e2;
    auto status = entry.symlink_status(e2);
    if (fs::is_directory(status)) {
      // Without recursive a subdirectory stays, and then so does the directory that holds it.
      if (recursive) RemoveDirectoryTree(entry.path().string(), true);
    } else {
      fs::remove(entry.path(), e2);  // files and links; a link is never followed
    }
  }
  fs::remove(path, ec);  // fails quietly while something is left in it
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // True for directories too; a path that cannot be examined counts as absent.
  return fs::exists(path, ec);
}

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

void MakeDirectory(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return;
  std::vector<std::string> missing;  // deepest first
  // The missing levels are noted before creation, as afterwards they look like any other
  // directory. With only /a present, "/a/b/c" collects "/a/b/c" and then "/a/b".
  for (fs::path p = fs::path(path).lexically_normal(); !p.empty() && !fs::exists(p, ec);
       p = p.parent_path()) {
    missing.push_back(p.string());
    // The root is its own parent, so the walk would not end there by itself.
    if (p == p.parent_path()) break;
  }
  fs::create_directories(path, ec);
  if (ec || !fs::is_directory(path))
    throw FileError(path + ": cannot create directory: " + ec.message());
  // Reported in reverse, parents before the directories inside them.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) TargetStaging::DirectoryMade(*it);
}

void RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

std::int64_t FileSize(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

std::string DirName(const std::string& path) {
  auto slash = path.find_last_of('/');
  // "a.shp" gives ".", "/a.shp" gives "/" and "/x/a.shp" gives "/x".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string& path) {
  std::string name = FileName(path);
  auto dot = name.find_last_of('.');
  // A leading dot starts no extension: ".cpg" is all stem, while "a.b.shp" gives "a.b".
  return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

std::string Extension(const std::string& path) {
  std::string name = FileName(path);
  auto dot = name.find_last_of('.');
  return (dot == std::string::npos || dot == 0) ? std::string() : name.substr(dot);
}

std::string ReplaceExtension(const std::string& path, std::string_view extension) {
  std::string ext = Extension(path);
  // The extension is passed with its dot: "data/roads.shp" has 14 bytes, loses 4 and gets ".dbf"
  // after "data/roads". A path without an extension just gains one.
  return path.substr(0, path.size() - ext.size()) + std::string(extension);
}

std::string JoinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::optional<std::string> FindSideFile(const std::string& path, std::string_view extension) {
  std::string exact = ReplaceExtension(path, extension);
  std::error_code ec;
  if (fs::is_regular_file(exact, ec)) return exact;
  std::string dir = DirName(path);
  std::string wanted = FileName(exact);
  std::optional<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    // Reached only when the exact spelling is missing, to find "ROADS.DBF" beside "roads.shp". The
    // first match in directory order is taken, and that order is unspecified.
    if (gbk::EqualsNoCase(name, wanted) && entry.is_regular_file(ec)) {
      // A bare file name gets a bare result, without "./" in front.
      found =
          JoinPath(dir == "." && path.find('/') == std::string::npos ? std::string() : dir, name);
      break;
    }
  }
  return found;
}

namespace {

// CON, PRN, AUX, NUL, COM1..9, LPT1..9, alone or before an extension: names that open a device
// rather than a file on Windows, where the targets are also read.
bool IsDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper = gbk::FoldCase(stem);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // The length test lets "COM10" through, and the digit test "COM0".
  return upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// Replaces every byte of `bad` and every control character outside two-byte characters.
std::string Replace(std::string_view name, std::string_view bad) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // 0 at the end of the name fails the trail byte test, so a lone lead byte is handled as a
    // single byte.
    unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    if (gbk::IsLeadByte(c) && next >= 0x40 && next != 0x7F && next != 0xFF) {
      out.append(name.substr(i, 2));  // a trail byte may look like '\' or '|'
      ++i;
    } else if (c < 0x20 || c == 0x7F || bad.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back('_');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

std::string SafeFileName(std::string_view name, std::size_t maxBytes) {
  // The explicit length keeps the NUL in the set; a plain literal would end before it.
  std::string out = Replace(name, std::string_view("/\\\0", 3));
  // Prefixed before the cut, so that the added byte counts towards maxBytes.
  if (IsDeviceName(out)) out.insert(0, "_");
  out = std::string(gbk::Cut(out, maxBytes));
  if (out.empty() || out == "." || out == "..") out = "_";
  return out;
}

std::string SafeDxfLayerName(std::string_view name) {
  std::string out = Replace(name, "<>/\\\":;?*|=`");
  out = std::string(gbk::Cut(out, kMaxDxfLayerBytes));
  // AutoCAD drops blanks at either end, which would make two names one.
  for (std::size_t i = 0; i < out.size() && out[i] == ' '; ++i) out[i] = '_';
  // Runs after the cut, which can itself leave a blank at the end. "A " becomes "A_" and stays
  // apart from "A".
  for (std::size_t i = out.size(); i > 0 && out[i - 1] == ' '; --i) out[i - 1] = '_';
  return out.empty() ? std::string("_") : out;
}

std::string UniqueNames::Take(std::string_view name) {
  const std::string base = make_(name);
  std::string candidate = base;
  for (int n = 2;; ++n) {
    std::string key = gbk::FoldCase(candidate);
    // The folded key decides whether the name is free, but the candidate is returned in its own
    // case. Once "Road" is taken, "ROAD" becomes "ROAD_2".
    if (taken_.insert(std::move(key)).second) return candidate;
    // The number goes in without making the name longer than the made name could be.
    std::string suffix = "_" + std::to_string(n);
    // With a limit of 10, "_12" leaves 7 bytes for the base. The cut starts from base each time,
    // so suffixes do not pile up.
    std::size_t room = maxBytes_ > suffix.size() ? maxBytes_ - suffix.size() : 0;
    candidate = std::string(gbk::Cut(base, room)) + suffix;
  }
}

}  // namespace vecconv
