// VCT to NREDIS: the hub's points, lines and polygons regrouped into one block per layer, the
// polygons' label points collected in the label section.
#pragma once

namespace vecconv {

// argv: {"VCT2NSII", VCT path, NREDIS path}. Returns 0, or 1 when the source is not a VCT file.
// Throws FatalError for a wrong argument count and a file that cannot be opened or created,
// FormatError for a hub it cannot read. The target is put in place only when complete.
int Vct2Nsii(int argc, const char* const argv[]);

}  // namespace vecconv
