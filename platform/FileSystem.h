// Paths, temporary work directories, file copy and case-insensitive side-file lookup.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/Cleanup.h"

namespace vecconv {

// The directory for temporary files: TEMP, else TMPDIR, else /tmp.
std::string TempRoot();

// A private directory for one run (mkdtemp under TempRoot()), removed with everything in it
// when the object goes away, after a failure too, and by the interrupt handler.
class TempDirectory {
 public:
  TempDirectory();  // throws FileError
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
  CleanupEntry cleanup_;
};

// True for a path inside one of this process's private work directories (a TempDirectory that
// exists now): such files are work files, never a user's target.
bool InWorkDirectory(const std::string& path);

// Copies source to target under a temporary name, put in place when complete (a target that is
// no work file waits for the running export's other files, as every target does). Throws
// FileError naming the file.
void CopyFileIntoPlace(const std::string& source, const std::string& target);
// The same for a work file no longer needed where it is: renamed into the target's staging when
// both lie on one file system (no byte is copied), else copied; the source is gone afterwards
// or left for its work directory to remove.
void MoveFileIntoPlace(const std::string& source, const std::string& target);

// Copies source to target, overwriting it. False when the copy failed.
bool CopyFile(const std::string& source, const std::string& target);

// Deletes a work directory and its files: with recursive, subdirectories too; otherwise only
// the files directly in it. Never touches the current directory and never follows a link.
void RemoveDirectoryTree(const std::string& path, bool recursive = false);

bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Creates path (and missing parents) as a directory; throws FileError when it cannot. The
// directories it made are reported to the active TargetStaging.
void MakeDirectory(const std::string& path);
void RemoveFile(const std::string& path);        // errors ignored
std::int64_t FileSize(const std::string& path);  // -1 when it cannot be read

// "dir/name.ext" -> "dir"; "name" -> "."
std::string DirName(const std::string& path);
// "dir/name.ext" -> "name.ext"
std::string FileName(const std::string& path);
// "dir/name.ext" -> "name"
std::string Stem(const std::string& path);
// "dir/name.ext" -> ".ext"; no extension -> ""
std::string Extension(const std::string& path);
// "dir/name.ext", ".mid" -> "dir/name.mid"
std::string ReplaceExtension(const std::string& path, std::string_view extension);
std::string JoinPath(const std::string& dir, std::string_view name);

// The file beside `path` with the same stem and `extension` (".MID", ".CLS", ".dbf", ...),
// compared without regard to case; the exactly spelled name wins when several exist.
std::optional<std::string> FindSideFile(const std::string& path, std::string_view extension);

// The longest name made from an input name: a file system takes 255 bytes, and the
// extensions and suffixes the exporters add ("_P", "_2", ".MIF", ".shp.xml") need room.
inline constexpr std::size_t kMaxNameBytes = 200;
// AutoCAD takes layer names of 255 characters; ours stay well inside.
inline constexpr std::size_t kMaxDxfLayerBytes = 200;

// A name from an input file made safe as one file name inside a target directory: "/", "\",
// NUL and control characters become '_' (the bytes of two-byte GBK characters are kept), a
// Windows device name (CON, NUL, COM1, LPT1.txt, ...) gets a leading '_', the name is cut at
// a character boundary to maxBytes, and "", "." and ".." become "_".
std::string SafeFileName(std::string_view name, std::size_t maxBytes = kMaxNameBytes);

// A name as a DXF layer name: the characters a layer name cannot hold (< > / \ " : ; ? * | = `
// and control characters) become '_', cut to kMaxDxfLayerBytes; an empty name becomes "_".
std::string SafeDxfLayerName(std::string_view name);

// Hands out names from input files made safe by one function and distinct from those handed
// out before without regard to case, by "_2", "_3", ... (cut so that the name stays within
// maxBytes): "roads", "ROADS", "roads" give "roads", "ROADS_2", "roads_3". Every exporter that
// turns names into file or layer names takes them from one of these.
class UniqueNames {
 public:
  using Maker = std::string (*)(std::string_view);
  explicit UniqueNames(Maker make, std::size_t maxBytes) : make_(make), maxBytes_(maxBytes) {}
  std::string Take(std::string_view name);
  void Clear() { taken_.clear(); }

 private:
  Maker make_;
  std::size_t maxBytes_;
  std::unordered_set<std::string> taken_;  // upper-cased
};

// File names in one target directory.
class UniqueFileNames : public UniqueNames {
 public:
  UniqueFileNames()
      : UniqueNames([](std::string_view name) { return SafeFileName(name); }, kMaxNameBytes) {}
};

// Layer names in one DXF file.
class UniqueDxfLayerNames : public UniqueNames {
 public:
  UniqueDxfLayerNames() : UniqueNames(SafeDxfLayerName, kMaxDxfLayerBytes) {}
};

}  // namespace vecconv
