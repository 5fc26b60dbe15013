// VCT to an ESRI E00 exchange file with arc-node-polygon topology and INFO tables.
#pragma once

namespace vecconv {

// argv: {"VCT2E00", VCT path, target path}. A hub without arc-node topology gets it built first.
// Returns 0; throws FatalError with the export's fixed messages, FormatError/FileError for
// damaged input it cannot read. The target (and the "P_T" point file beside it when points
// share the hub with polygons) appears only when complete.
int Vct2E00(int argc, const char* const argv[]);

}  // namespace vecconv
