// The process's record of the hubs it has written, keyed by what identifies one version of a
// file.
#include "vct/HubLayout.h"

#include <sys/stat.h>

#include <deque>
#include <mutex>

namespace vecconv {

namespace {

// Two stamps are equal only when device, inode, size and modification time to the nanosecond all
// agree, so a hub replaced or rewritten under the same path no longer matches its remembered
// layout.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long seconds = 0, nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};

// Follows symbolic links, so the stamp is the target's; false for a missing path or anything but a
// regular file.
bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp = {st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec),
           static_cast<long long>(st.st_mtim.tv_nsec)};
  return true;
}

struct Entry {
  std::string path;
  FileStamp stamp;
  std::shared_ptr<const HubLayout> layout;
};

// A batch run writes many hubs: only the latest few are kept.
constexpr std::size_t kKept = 16;

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

// Callers hold Lock() for as long as they use the reference.
std::deque<Entry>& Entries() {
  static std::deque<Entry> entries;
  return entries;
}

}  // namespace

void RememberHubLayout(const std::string& path, HubLayout layout) {
  FileStamp stamp;
  if (!StampOf(path, stamp)) return;
  auto shared = std::make_shared<const HubLayout>(std::move(layout));
  std::lock_guard<std::mutex> guard(Lock());
  std::deque<Entry>& entries = Entries();
  // Keeps one entry per path and moves a rewritten hub to the back, so a 17th path pushes out the
  // one remembered longest ago.
  for (auto it = entries.begin(); it != entries.end();)
    it = it->path == path ? entries.erase(it) : it + 1;
  entries.push_back({path, stamp, std::move(shared)});
  if (entries.size() > kKept) entries.pop_front();
}

std::shared_ptr<const HubLayout> RecallHubLayout(const std::string& path) {
  FileStamp stamp;
  if (!StampOf(path, stamp)) return nullptr;
  std::lock_guard<std::mutex> guard(Lock());
  // The returned pointer shares ownership, so the layout outlives its entry's removal.
  for (const Entry& e : Entries())
    if (e.path == path && e.stamp == stamp) return e.layout;
  return nullptr;
}

}  // namespace vecconv
