// Format by content: the marks each format begins with.
#include "cli/FormatSniff.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/Converters.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "vct/VctText.h"

namespace vecconv::cli {

namespace {

constexpr std::size_t kProbeBytes = 512;

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && gbk::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The first lines of the probe, trimmed, blank ones left out.
std::vector<std::string_view> FirstLines(std::string_view probe, std::size_t wanted) {
  std::vector<std::string_view> lines;
  while (!probe.empty() && lines.size() < wanted) {
    std::size_t end = probe.find('\n');
    std::string_view line = Trim(probe.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    probe.remove_prefix(end + 1);
  }
  return lines;
}

bool LooksBinary(std::string_view probe) {
  for (char c : probe)
    if (c == '\0') return true;
  return false;
}

}  // namespace

Sniffed SniffFormat(const std::string& path) {
  if (IsDirectory(path)) return {FormatCode::Unknown, "a directory"};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw FileError(path + ": cannot open the file");
  std::string probe(kProbeBytes, '\0');
  probe.resize(std::fread(probe.data(), 1, probe.size(), f));
  std::fclose(f);
  if (probe.empty()) return {FormatCode::Unknown, "an empty file", true};

  const auto* bytes = reinterpret_cast<const unsigned char*>(probe.data());
  if (probe.size() >= 4 && LoadU32Be(bytes) == 9994) return {FormatCode::Shape, {}};
  // The hub-like heads first: names inside them may hold any byte.
  std::vector<std::string_view> lines = FirstLines(probe, 2);
  std::string_view first = lines.empty() ? std::string_view() : lines[0];
  if (OpensHead(first)) {
    std::string mark(HeadDataMark(probe));
    if (mark.rfind("NREDIS.VECTOR", 0) == 0) return {FormatCode::Nredis, {}};
    if (mark.rfind("CNSDTF-VCT", 0) == 0) return {FormatCode::Vct, {}};
    return {FormatCode::Unknown, mark.empty() ? std::string("a hub-like head without a DataMark")
                                              : "a hub-like head with the DataMark '" + mark + "'"};
  }
  if (LooksBinary(probe)) {
    if (probe.size() >= 32 && (bytes[0] == 0x03 || bytes[0] == 0x83 || bytes[0] == 0x8B ||
                               bytes[0] == 0xF5 || bytes[0] == 0x30))
      return {FormatCode::Unknown, "a dBASE table (read it with the .shp it belongs to)"};
    if (probe.rfind("PK\x03\x04", 0) == 0) return {FormatCode::Unknown, "a ZIP archive"};
    if (probe.rfind("\x1f\x8b", 0) == 0) return {FormatCode::Unknown, "a gzip archive"};
    if (probe.rfind("AC10", 0) == 0) return {FormatCode::Unknown, "a binary DWG drawing"};
    return {FormatCode::Unknown,
            "a binary file of no format vecconv reads (an Idrisi vector file, for one, is binary)"};
  }

  // The class file itself would find itself as its own side file.
  bool classFile = gbk::EqualsNoCase(Extension(path), ".cls");
  if (first.rfind("EXP ", 0) == 0) return {FormatCode::E00, {}};
  if (StartsNoCase(first, "Version")) return {FormatCode::Mif, {}};
  if (lines.size() == 2 && (first == "0" || first == "999") &&
      (lines[1] == "SECTION" || first == "999"))
    return {FormatCode::Dxf, {}};
  if (first.rfind("<?xml", 0) == 0 || first.rfind("<", 0) == 0)
    return {FormatCode::Unknown, "an XML document"};
  if (StartsNoCase(first, "!table")) return {FormatCode::Unknown, "a MapInfo TAB file"};
  // MGE data has no mark of its own: it is known by the class file beside it.
  if (!classFile && FindSideFile(path, ".CLS")) return {FormatCode::Mge, {}};
  return {FormatCode::Unknown,
          "a text file of no format vecconv reads (an MGE data file needs its .CLS class file "
          "beside it)",
          true};
}

std::string SourceTag(const std::string& path, const std::string& extensionTag) {
  if (!FileExists(path)) return extensionTag;
  Sniffed s = SniffFormat(path);
  FormatCode named = FormatFromExtension(extensionTag);
  if (!extensionTag.empty()) {
    // The two hub-like texts are not swapped: the conversion refuses the mismatch by name.
    bool hubPair = (named == FormatCode::Vct || named == FormatCode::Nredis) &&
                   (s.code == FormatCode::Vct || s.code == FormatCode::Nredis);
    // MGE is known only by a class file beside the data: no reason to doubt an extension that
    // names another format.
    bool weak = s.code == FormatCode::Mge && named != FormatCode::Unknown;
    if (s.code != FormatCode::Unknown)
      return hubPair || weak ? extensionTag : std::string(FormatTag(s.code));
    // A text without a mark (MGE has none) is left to its reader, which names the fault; so is
    // a format we know but do not read (fml, arc).
    if (s.plainText || (named != FormatCode::Vct && FindImporter(named) == nullptr))
      return extensionTag;
  } else if (s.code != FormatCode::Unknown) {
    return std::string(FormatTag(s.code));
  }
  throw Error(path + ": not a format vecconv reads; it looks like " + s.looksLike);
}

}  // namespace vecconv::cli
