// Telling a source's format from its first bytes, for sources whose extension is missing or
// wrong, and naming what a file looks like when it is none of the formats we read.
#pragma once

#include <string>

#include "app/FormatCode.h"

namespace vecconv::cli {

struct Sniffed {
  FormatCode code = FormatCode::Unknown;  // a format we read, or Unknown
  std::string looksLike;                  // for Unknown: what the file seems to be
  bool plainText = false;                 // Unknown, but text without a mark we know
};

// Reads the first bytes of path (and looks for the side files a format needs). Throws
// FileError when the file cannot be read.
Sniffed SniffFormat(const std::string& path);

// The format to read path as when no tag was given: the content's, else the extension's tag
// (extensionTag, may be empty) for a text file whose format has no mark of its own to miss.
// A file that cannot be read keeps extensionTag, so that the conversion names the fault.
// Throws Error naming what the file looks like when neither gives a format we read.
std::string SourceTag(const std::string& path, const std::string& extensionTag);

}  // namespace vecconv::cli
