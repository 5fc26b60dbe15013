// Format tags and codes.
#include "app/FormatCode.h"

#include <array>
#include <string>

namespace vecconv {

namespace {

// One constant table links each code to its tag and description, and three linear searches read
// it: tag to code, code to tag, code to description. The returned views point at string literals,
// so they stay valid for the whole run.
struct FormatInfo {
  FormatCode code;
  std::string_view tag;
  std::string_view description;
};

// In the order FormatFromExtension compares the tags.
constexpr std::array<FormatInfo, 9> kFormats = {{
    {FormatCode::E00, "e00", "ESRI E00 exchange file"},
    {FormatCode::Dxf, "dxf", "AutoCAD DXF R12"},
    {FormatCode::Mif, "mif", "MapInfo MIF/MID"},
    {FormatCode::Mge, "txt", "MGE ASCII Loader text with .CLS class file"},
    {FormatCode::Vct, "vct", "CNSDTF-VCT national transfer format"},
    {FormatCode::Generate, "arc", "ESRI Generate text with .LAB, .ANO and dBASE tables"},
    {FormatCode::Shape, "shp", "ESRI Shapefile (.shp, .shx, .dbf)"},
    {FormatCode::Nredis, "nsi", "NREDIS vector exchange text"},
    {FormatCode::Fml, "fml", "XML feature markup (FML)"},
}};

}  // namespace

// "road.SHP" is cut to "SHP", lowered to "shp" and gives Shape. No dot is required, and a text
// shorter than three characters matches no tag.
FormatCode FormatFromExtension(std::string_view text) {
  std::string last(text.size() > 3 ? text.substr(text.size() - 3) : text);
  // Only ASCII capitals are shifted, so the result does not depend on the locale.
  for (char& c : last)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (const FormatInfo& f : kFormats)
    if (last == f.tag) return f.code;
  return FormatCode::Unknown;
}

std::string_view FormatTag(FormatCode code) {
  for (const FormatInfo& f : kFormats)
    if (f.code == code) return f.tag;
  return {};
}

std::string_view FormatDescription(FormatCode code) {
  for (const FormatInfo& f : kFormats)
    if (f.code == code) return f.description;
  return "unknown format";
}

}  // namespace vecconv
