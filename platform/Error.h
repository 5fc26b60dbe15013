// The error types of the library: every failure is one of these, and only the program's entry
// point turns them into a message and an exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace vecconv {

// Base of every error the converters raise; the message names the file and what is wrong.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A fixed message after which the process ends with exit code 1 (the pipelines' fatal
// errors). Thrown, never exited on, so that the library stays testable.
class FatalError : public Error {
 public:
  using Error::Error;
};

// Bad content in an input file, with its position where one is known.
class FormatError : public Error {
 public:
  FormatError(const std::string& file, long line, const std::string& what)
      : Error(Compose(file, line, what)), file_(file), line_(line) {}
  const std::string& file() const { return file_; }
  long line() const { return line_; }

 private:
  static std::string Compose(const std::string& file, long line, const std::string& what) {
    std::string text = file;
    if (line > 0) text += ":" + std::to_string(line);
    return text + ": " + what;
  }
  std::string file_;
  long line_;
};

// A file that cannot be opened, created or written.
class FileError : public Error {
 public:
  using Error::Error;
};

}  // namespace vecconv
