// What an interrupted run leaves behind: a registry of the paths a signal handler removes
// (work directories, unfinished targets) before the process ends with 128 + the signal.
#pragma once

#include <string>

namespace vecconv {

// What the handler does with a registered path.
enum class CleanupKind {
  File,            // unlinked
  Tree,            // a directory of this run: emptied (never following a link) and removed
  EmptyDirectory,  // a directory made for a target: removed only when nothing is left in it
};

// Registers a path for removal should the process be ended by SIGINT, SIGTERM or SIGHUP. Removal
// runs in the reverse order of registration, so a directory registered before the files staged in
// it is removed after them. Unregistered when the object goes away; it never removes anything
// itself.
class CleanupEntry {
 public:
  CleanupEntry() = default;
  CleanupEntry(const std::string& path, CleanupKind kind);
  ~CleanupEntry() { Release(); }
  CleanupEntry(CleanupEntry&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  CleanupEntry& operator=(CleanupEntry&& other) noexcept;
  CleanupEntry(const CleanupEntry&) = delete;
  CleanupEntry& operator=(const CleanupEntry&) = delete;
  void Release();  // forget the path (it is complete, or removed already)

 private:
  int slot_ = -1;
};

// Installs the handler for SIGINT, SIGTERM and SIGHUP that removes every registered path and
// ends the process with 128 + the signal. A signal the process ignored when it started (nohup)
// stays ignored.
void InstallInterruptCleanup();

// Removes every registered path now, as the handler does (async-signal-safe). For tests.
void RunInterruptCleanup();

}  // namespace vecconv
