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

// The format to read path as when no tag was given: the content's where it shows one, else the
// extension's (extensionTag, may be empty). A file named as VCT or NREDIS keeps its name so that
// the conversion refuses the other one by name; a text file without a mark and a format we do
// not read keep the extension, so that their reader or the driver names the fault. A file that
// cannot be read keeps extensionTag. Throws Error naming what the file looks like otherwise.
std::string SourceTag(const std::string& path, const std::string& extensionTag);

}  // namespace vecconv::cli
