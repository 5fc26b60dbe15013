// Data mark detection and the quoting of the feature and label sections' texts.
#include "formats/nredis/NredisFormat.h"

#include <cstdio>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "vct/VctText.h"

namespace vecconv::nredis {

// Tells the two text formats apart by the data mark near a file's start, and writes section texts
// so that each stays on one line. ReadDataMark gives Unknown both for a file that does not open
// and for one without a known mark; CheckDataMark turns an unexpected kind into an error.
TextKind ReadDataMark(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return TextKind::Unknown;
  char buffer[512];
  std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  std::string_view value = HeadDataMark(std::string_view(buffer, n));
  if (value.find(kDataMark) != std::string_view::npos) return TextKind::Nredis;
  if (value.substr(0, 10) == "CNSDTF-VCT") return TextKind::Vct;
  return TextKind::Unknown;
}

void CheckDataMark(const std::string& path, bool expectNredis) {
  TextKind kind = ReadDataMark(path);
  if (expectNredis && kind == TextKind::Vct)
    throw FormatError(path, 0,
                      "this is a VCT file (DataMark CNSDTF-VCT), not an NREDIS file: convert it "
                      "with the source format vct");
  // Unknown may also mean that the file did not open, so the size is asked too: a negative one
  // raises nothing here.
  if (expectNredis && kind == TextKind::Unknown && FileSize(path) >= 0)
    throw FormatError(path, 0,
                      "not an NREDIS file (no DataMark NREDIS.VECTOR in its first 512 bytes)");
  if (!expectNredis && kind == TextKind::Nredis)
    throw FormatError(path, 0,
                      "this is an NREDIS file (DataMark NREDIS.VECTOR), not a VCT file: convert it "
                      "with the source format nsi");
}

void AppendNredisText(std::string& out, std::string_view text) {
  // An empty text would be an empty line, which readers pass over.
  bool quote = text.empty() || HubTextNeedsQuotes(text);
  // A prefix in any letter case is enough: "layerend2" is quoted just as "LayerEnd" is.
  for (std::string_view word :
       {kFeatureBegin, kFeatureEnd, kLayerEnd, kLabelBegin, kLabelEnd, kLabelLayerEnd})
    quote = quote || StartsWithNoCase(text, word);
  if (!quote) {
    AppendHubText(out, text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    // A line break would cut the text in two lines, so CR and LF each become a blank; reading back
    // does not restore them.
    if (c == '\r' || c == '\n') c = ' ';
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
}

}  // namespace vecconv::nredis
