// Helpers of the coverage tests: an E00 file unpacked into a scratch workspace, big-endian
// values of the files written, and a recorder of warnings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "formats/coverage/E00Importer.h"
#include "platform/ByteOrder.h"
#include "platform/Display.h"
#include "platform/FileSystem.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"

namespace vecconv::test {

// E00 text with the head line put in front.
inline std::string E00(const std::string& body) {
  return "EXP  0 /TMP/T.E00\n" + body;
}

struct Unpacked {
  ScratchDir dir;
  std::string coverage, info;
  explicit Unpacked(const std::string& e00Path, const std::string& name = "cov") {
    coverage = dir.File(name);
    info = dir.File("INFO");
    MakeDirectory(coverage);
    MakeDirectory(info);
    UnpackE00(e00Path, coverage, info);
  }
  std::string File(const std::string& name) const { return coverage + "/" + name; }
  std::string Bytes(const std::string& name) const { return ReadFile(File(name)); }
};

// Unpacks E00 text written to a scratch file.
struct UnpackedText {
  ScratchDir src;
  std::unique_ptr<Unpacked> unpacked;
  explicit UnpackedText(const std::string& e00) {
    WriteFile(src.File("t.e00"), e00);
    unpacked = std::make_unique<Unpacked>(src.File("t.e00"));
  }
  const Unpacked* operator->() const { return unpacked.get(); }
};

inline std::int32_t I32At(const std::string& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return INT32_MIN;
  return LoadI32Be(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

// TX7 as this project's E00 export writes it (eight values on the head line, 40 further small
// integers, the height, two or three points: the anchor twice and one unit along the text).
inline std::string Tx7Record(int number, const std::string& text, bool turned) {
  auto ints = [](std::initializer_list<int> values) {
    std::string line;
    for (int v : values) line += StringPrintf("%10d", v);
    return line + "\n";
  };
  std::string r = ints({number, 5, turned ? 3 : 2, 0, 1, 0, static_cast<int>(text.size()), 0});
  r += ints({5, 0, 0, 0, 0, 0, 0}) + ints({0, 0, 0, 0, 0, 0, 0}) + ints({0, 0, 0, 0, 0, 0});
  r += ints({1, 0, 0, 0, 0, 0, 0}) + ints({0, 0, 0, 0, 0, 0, 0}) + ints({0, 0, 0, 0, 0, 0});
  r += "-1.0000000E+02\n 2.500000E+000 0.0000000E+00 0.0000000E+00\n";
  r += " 1.000000E+000 2.000000E+000\n 1.000000E+000 2.000000E+000\n";
  if (turned) r += " 1.000000E+000 3.000000E+000\n";
  return r + text + "\n";
}

class WarningRecorder : public MessageDisplay {
 public:
  WarningRecorder() : scope_(nullptr, this) {}
  void ShowMessage(MessageKind, std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;

 private:
  DisplayScope scope_;
};

}  // namespace vecconv::test
