// Small helpers shared by the tests: a scratch directory, whole-file reads and writes, and
// running the command-line program or a peer tool.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vecconv::test {

// A fresh directory for one test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vecconv-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Text with LF line ends turned into CR LF, as the system writes its text files.
inline std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct CommandResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

// Runs a shell command line and collects what it prints.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline bool HaveTool(const std::string& name) {
  return RunCommand("command -v " + name + " >/dev/null").exitCode == 0;
}

// Runs the vecconv program with the given arguments (already quoted as needed).
inline CommandResult RunVecconv(const std::string& args) {
  return RunCommand(std::string("'") + VECCONV_EXE + "' -q " + args);
}

inline std::string DataPath(const std::string& relative) {
  return std::string(VECCONV_TEST_DATA) + "/" + relative;
}

// Built without "..": the path must resolve even when tests/data does not exist.
inline std::string ExamplePath(const std::string& name) {
  return (std::filesystem::path(VECCONV_TEST_DATA).parent_path().parent_path() / "examples" / name)
      .string();
}

}  // namespace vecconv::test
