// Targets put in place whole: every file of a target is written in a private staging directory
// beside it ("<dir>/.vecconv-XXXXXX/<name>", unique per run) and renamed to its name only when
// complete. While a TargetStaging is active, the files of a multi-file target wait in staging
// until Commit puts them all in place; a failure or an interruption removes them all.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Cleanup.h"

namespace vecconv {

class TargetStaging {
 public:
  TargetStaging();   // the process's active staging until it goes away
  ~TargetStaging();  // uncommitted: removes every staged file and the directories made for it
  TargetStaging(const TargetStaging&) = delete;
  TargetStaging& operator=(const TargetStaging&) = delete;

  // Renames every finished file to its target name and removes the staging directories.
  // Throws FileError naming the target that could not be put in place.
  void Commit();
  // The targets Commit put in place.
  const std::vector<std::string>& placed() const { return placed_; }

  // True while a staging is active: closed files are not in place yet, and a writer that
  // fails must not remove the target names (they may hold an earlier run's files).
  static bool Deferring();

  // The path to write `target` under. Throws FileError (with the reason) when the staging
  // directory cannot be made.
  static std::string Stage(const std::string& target);
  // The staged file is complete: renamed now, or at Commit while a staging is active.
  static void Finished(const std::string& staged, const std::string& target);
  // The staged file is given up: removed.
  static void Abandon(const std::string& staged);
  // A directory made for a target: removed, when empty, on failure (the latest made first).
  static void DirectoryMade(const std::string& path);

 private:
  struct Area {
    std::string path;
    CleanupEntry cleanup;
  };
  std::string StageIn(const std::string& target);
  void RemoveAll();

  TargetStaging* outer_ = nullptr;
  std::map<std::string, Area> areas_;                       // by target directory
  std::vector<std::pair<std::string, std::string>> ready_;  // staged, target
  std::unordered_set<std::string> readySet_;                // staged names still to be put
  std::vector<std::pair<std::string, CleanupEntry>> made_;  // directories made, in order
  std::vector<std::string> placed_;
  bool committed_ = false;
};

}  // namespace vecconv
