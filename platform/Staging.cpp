// Private staging directories beside the targets, and the renames that put files in place.
#include "platform/Staging.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Error.h"
#include "platform/FileSystem.h"

namespace vecconv {

namespace {

TargetStaging* active = nullptr;

// Staging directories of files written while no staging is active: one per file, removed
// when the file is put in place or given up.
std::map<std::string, CleanupEntry>& LooseAreas() {
  static std::map<std::string, CleanupEntry> areas;
  return areas;
}

std::string MakeArea(const std::string& target) {
  std::string pattern =
      JoinPath(DirName(target) == "." && target.find('/') == std::string::npos ? std::string()
                                                                               : DirName(target),
               ".vecconv-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr)
    throw FileError(target + ": cannot create file: " + std::strerror(errno));
  return pattern;
}

std::string StagedName(const std::string& area, const std::string& target) {
  return area + "/" + FileName(target);
}

void RenameInto(const std::string& staged, const std::string& target) {
  if (std::rename(staged.c_str(), target.c_str()) != 0) {
    int error = errno;
    std::remove(staged.c_str());
    throw FileError(target + ": cannot create file: " + std::strerror(error));
  }
}

}  // namespace

TargetStaging::TargetStaging() : outer_(active) {
  active = this;
}

TargetStaging::~TargetStaging() {
  if (!committed_) RemoveAll();
  active = outer_;
}

void TargetStaging::RemoveAll() {
  for (auto& [dir, area] : areas_) {
    RemoveDirectoryTree(area.path, true);
    area.cleanup.Release();
  }
  areas_.clear();
  ready_.clear();
  readySet_.clear();
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    rmdir(it->first.c_str());  // only when nothing else is in it
    it->second.Release();
  }
  made_.clear();
}

void TargetStaging::Commit() {
  try {
    for (const auto& [staged, target] : ready_) {
      if (readySet_.count(staged) == 0) continue;
      RenameInto(staged, target);
      placed_.push_back(target);
    }
  } catch (...) {
    RemoveAll();
    throw;
  }
  ready_.clear();
  readySet_.clear();
  for (auto& [dir, area] : areas_) {
    RemoveDirectoryTree(area.path, true);
    area.cleanup.Release();
  }
  areas_.clear();
  for (auto& made : made_) made.second.Release();
  made_.clear();
  committed_ = true;
}

std::string TargetStaging::StageIn(const std::string& target) {
  const std::string dir = DirName(target);
  auto it = areas_.find(dir);
  if (it == areas_.end()) {
    std::string path = MakeArea(target);
    Area area{path, CleanupEntry(path, CleanupKind::Tree)};
    it = areas_.emplace(dir, std::move(area)).first;
  }
  return StagedName(it->second.path, target);
}

bool TargetStaging::Deferring() {
  return active != nullptr;
}

std::string TargetStaging::Stage(const std::string& target) {
  // Work files (a hub the export builds for itself, sections it gathers) are needed while the
  // export runs: they are put in place when closed, not with the target.
  if (active != nullptr && !InWorkDirectory(target)) return active->StageIn(target);
  std::string area = MakeArea(target);
  LooseAreas().emplace(area, CleanupEntry(area, CleanupKind::Tree));
  return StagedName(area, target);
}

void TargetStaging::Finished(const std::string& staged, const std::string& target) {
  if (active != nullptr) {
    auto area = active->areas_.find(DirName(target));
    if (area != active->areas_.end() && area->second.path == DirName(staged)) {
      if (active->readySet_.insert(staged).second) active->ready_.emplace_back(staged, target);
      return;
    }
  }
  const std::string area = DirName(staged);
  try {
    RenameInto(staged, target);
  } catch (...) {
    rmdir(area.c_str());
    LooseAreas().erase(area);
    throw;
  }
  rmdir(area.c_str());
  LooseAreas().erase(area);
}

void TargetStaging::Abandon(const std::string& staged) {
  std::remove(staged.c_str());
  if (active != nullptr) active->readySet_.erase(staged);  // Commit passes over it
  const std::string area = DirName(staged);
  auto loose = LooseAreas().find(area);
  if (loose != LooseAreas().end()) {
    rmdir(area.c_str());
    LooseAreas().erase(loose);
  }
}

void TargetStaging::DirectoryMade(const std::string& path) {
  if (active == nullptr) return;
  active->made_.emplace_back(path, CleanupEntry(path, CleanupKind::EmptyDirectory));
}

}  // namespace vecconv
