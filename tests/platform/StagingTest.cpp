// Targets put in place whole or not at all, and what an interrupted run leaves behind.
#include "platform/Staging.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "TestUtil.h"
#include "platform/Cleanup.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"

namespace vecconv::test {
namespace {

namespace fs = std::filesystem;

std::size_t Entries(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(dir)) ++n;
  return n;
}

void Write(const std::string& path, const std::string& text) {
  TextWriter w(path, LineEnd::Lf, OutputFile::Mode::Commit);
  w.Line(text);
  w.Close();
}

TEST(TargetStaging, FilesOfOneTargetAppearTogetherAtCommit) {
  ScratchDir dir;
  const std::string target = dir.File("out");
  {
    TargetStaging staging;
    MakeDirectory(target);
    Write(target + "/a.MIF", "a");
    Write(target + "/b.MIF", "b");
    Write(dir.File("side.txt"), "c");
    EXPECT_FALSE(FileExists(target + "/a.MIF"));  // closed, yet not in place
    EXPECT_FALSE(FileExists(dir.File("side.txt")));
    staging.Commit();
  }
  EXPECT_EQ(ReadFile(target + "/a.MIF"), "a\n");
  EXPECT_EQ(ReadFile(target + "/b.MIF"), "b\n");
  EXPECT_EQ(ReadFile(dir.File("side.txt")), "c\n");
  EXPECT_EQ(Entries(dir.path()), 4u);  // out, its two files and side.txt: no staging left
}

TEST(TargetStaging, AFailedExportLeavesNothingItMade) {
  ScratchDir dir;
  const std::string target = dir.File("new/deeper");
  WriteFile(dir.File("kept.txt"), "earlier");
  {
    TargetStaging staging;
    MakeDirectory(target);
    Write(target + "/a.MIF", "a");
    TextWriter open(target + "/b.MIF", LineEnd::Lf, OutputFile::Mode::Commit);
    open.Line("never closed");
  }  // no Commit: as after an exception
  EXPECT_FALSE(FileExists(dir.File("new")));
  EXPECT_EQ(Entries(dir.path()), 1u);
  EXPECT_EQ(ReadFile(dir.File("kept.txt")), "earlier");
}

// Two runs writing the same target never share a temporary file: each stages its own.
TEST(TargetStaging, ConcurrentWritersOfOneTargetStageApart) {
  ScratchDir dir;
  const std::string target = dir.File("t.dxf");
  std::string first = TargetStaging::Stage(target), second = TargetStaging::Stage(target);
  EXPECT_NE(first, second);
  EXPECT_EQ(FileName(first), "t.dxf");  // the name is the target's: no suffix to make it longer
  WriteFile(first, "1");
  WriteFile(second, "2");
  TargetStaging::Finished(second, target);
  TargetStaging::Abandon(first);
  EXPECT_EQ(ReadFile(target), "2");
  EXPECT_EQ(Entries(dir.path()), 1u);
}

// The handler's work, run in a child that ends by the signal as a user's Ctrl-C would end it.
TEST(InterruptCleanup, SignalRemovesWhatIsRegisteredAndEndsWith128PlusTheSignal) {
  ScratchDir dir;
  const std::string work = dir.File("work"), made = dir.File("made"), keep = dir.File("keep");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    fs::create_directories(work + "/sub/subsub");
    WriteFile(work + "/hub.vct", "x");
    WriteFile(work + "/sub/subsub/f", "y");
    fs::create_directories(made);
    fs::create_directories(keep);
    WriteFile(keep + "/user.txt", "z");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CleanupEntry w(work, CleanupKind::Tree);
      CleanupEntry m(made, CleanupKind::EmptyDirectory);
      CleanupEntry k(keep, CleanupKind::EmptyDirectory);  // not empty: stays
      InstallInterruptCleanup();
      raise(signal);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << signal;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_FALSE(FileExists(work)) << signal;
    EXPECT_FALSE(FileExists(made)) << signal;
    EXPECT_EQ(ReadFile(keep + "/user.txt"), "z");
  }
}

TEST(InterruptCleanup, ReleasedEntriesAreLeftAlone) {
  ScratchDir dir;
  WriteFile(dir.File("done"), "complete");
  WriteFile(dir.File("partial"), "half");
  CleanupEntry done(dir.File("done"), CleanupKind::File);
  CleanupEntry partial(dir.File("partial"), CleanupKind::File);
  done.Release();
  RunInterruptCleanup();
  partial.Release();
  EXPECT_TRUE(FileExists(dir.File("done")));
  EXPECT_FALSE(FileExists(dir.File("partial")));
}

}  // namespace
}  // namespace vecconv::test
