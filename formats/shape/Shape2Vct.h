// The Shapefile to VCT pipeline: one .shp/.shx/.dbf set becomes one VCT layer named after it.
#pragma once

namespace vecconv {

// argv = {"SHAPE2VCT", shapefile path, VCT path}. Returns 0; throws FatalError with the fixed
// messages ("File open Error!\n", "File isn't Shape file!\n", "Usage: Command Parameter!\n",
// "This Version don't support!\n") and FormatError for damaged input.
int Shape2Vct(int argc, const char* const argv[]);

}  // namespace vecconv
