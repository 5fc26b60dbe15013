// The interrupt registry: fixed slots of paths that the signal handler removes with system
// calls only (no allocation, no stdio, no locks), then _exit.
#include "platform/Cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace vecconv {

namespace {

// A run registers its work directory, a staging directory per target directory and the
// directories it made; a few dozen slots hold every case with room to spare.
constexpr int kSlots = 128;
constexpr int kMaxDepth = 16;

enum SlotState : int { kFree = 0, kFilling = 1, kUsed = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  CleanupKind kind = CleanupKind::File;
  unsigned long order = 0;
  char path[PATH_MAX] = {};
};

Slot slots[kSlots];
std::atomic<unsigned long> nextOrder{1};

struct LinuxDirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Empties the directory open as fd: files and links are unlinked, subdirectories emptied and
// removed. Stops descending at kMaxDepth.
void EmptyDirectory(int fd, int depth) {
  alignas(8) char buffer[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) return;
    bool removed = false;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (entry->d_type != DT_DIR && unlinkat(fd, name, 0) == 0) {
        removed = true;
        continue;
      }
      if (depth >= kMaxDepth) continue;
      int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) continue;
      EmptyDirectory(child, depth + 1);
      close(child);
      if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
    }
    // Entries were removed while reading: start over so that none is skipped.
    if (removed) lseek(fd, 0, SEEK_SET);
  }
}

void RemovePath(const Slot& slot) {
  if (slot.kind == CleanupKind::File) {
    unlink(slot.path);
    return;
  }
  if (slot.kind == CleanupKind::EmptyDirectory) {
    rmdir(slot.path);
    return;
  }
  int fd = open(slot.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    EmptyDirectory(fd, 0);
    close(fd);
  }
  rmdir(slot.path);
}

extern "C" void OnInterrupt(int signal) {
  RunInterruptCleanup();
  _exit(128 + signal);
}

}  // namespace

CleanupEntry::CleanupEntry(const std::string& path, CleanupKind kind) {
  if (path.empty() || path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].kind = kind;
    slots[i].order = nextOrder.fetch_add(1);
    slots[i].state.store(kUsed);
    slot_ = i;
    return;
  }
  // Every slot taken: the path is not removed on interruption, which costs a stray file only.
}

CleanupEntry& CleanupEntry::operator=(CleanupEntry&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void CleanupEntry::Release() {
  if (slot_ < 0) return;
  slots[slot_].state.store(kFree);
  slot_ = -1;
}

void RunInterruptCleanup() {
  // Latest first, so that files go before the directories that hold them.
  unsigned long below = ~0UL;
  for (;;) {
    int pick = -1;
    for (int i = 0; i < kSlots; ++i) {
      if (slots[i].state.load() != kUsed || slots[i].order >= below) continue;
      if (pick < 0 || slots[i].order > slots[pick].order) pick = i;
    }
    if (pick < 0) return;
    below = slots[pick].order;
    RemovePath(slots[pick]);
  }
}

void InstallInterruptCleanup() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old = {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace vecconv
