// NREDIS to VCT: the per-layer feature blocks become the hub's point, line and polygon
// sections, each polygon taking its label point from the label section.
#pragma once

#include <cstddef>

namespace vecconv {

// With three threads or more, a block of at least two pieces of this many bytes is read in
// pieces on workers (tests make them small).
void SetNredisPieceBytes(std::size_t bytes);
std::size_t NredisPieceBytes();
// The pieces the last conversion read on workers.
std::size_t NredisPiecesWritten();

// argv: {"NSII2VCT", NREDIS path, VCT path}. Returns 0, or 1 after one of the fixed messages on
// standard output ("Wanting Command Parameter!\n", "File Can't Open!\n", "File isn't Vct!\n").
// Also prints "Path = ..." (the run's work directory) and "Top = ..." (the topology level).
// Throws FormatError naming the file for a missing section or a damaged record, FileError for
// a target that cannot be created; the target is put in place only when complete.
int Nsii2Vct(int argc, const char* const argv[]);

}  // namespace vecconv
