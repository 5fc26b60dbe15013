// VCT to ESRI Shapefile: one .shp/.shx/.dbf set per point, line or polygon layer.
#pragma once

namespace vecconv {

// argv: {"VCT2SHAPE", VCT path, target directory}. Returns 0; throws FatalError with the
// export's fixed messages (and FileError/FormatError for damaged input it cannot read).
int Vct2Shape(int argc, const char* const argv[]);

}  // namespace vecconv
