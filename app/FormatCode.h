// The nine formats the system knows, by code and three-letter tag.
#pragma once

#include <string_view>

namespace vecconv {

enum class FormatCode : int {
  Unknown = 0,
  E00 = 1,
  Mif = 2,
  Mge = 3,
  Dxf = 4,
  Vct = 5,
  Generate = 6,
  Shape = 7,
  Nredis = 8,
  Fml = 9,
};

// The last three characters of text (all of it when shorter), lower-cased, compared with the
// tags; 0 when none matches.
FormatCode FormatFromExtension(std::string_view text);

std::string_view FormatTag(FormatCode code);          // "e00", ...; "" for Unknown
std::string_view FormatDescription(FormatCode code);  // "ESRI E00", ...

}  // namespace vecconv
