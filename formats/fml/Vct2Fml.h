// VCT to the XML feature markup document (root element fml): one collection each for the
// points, lines and polygons, one feature per record with its coordinates and attribute values.
#pragma once

#include <string>

namespace vecconv {

// The system identifier of the document type line when no other is set.
inline constexpr char kFmlDefaultDtd[] = "fmlfeature.dtd";
// The environment variable that sets it for Vct2Fml.
inline constexpr char kFmlDtdVariable[] = "VECCONV_FML_DTD";

struct FmlOptions {
  std::string dtdLocation = kFmlDefaultDtd;
};

// Writes the document; the target appears only once it is complete. Throws FileError when the
// hub cannot be read or the target cannot be written, FormatError for a file that is not a VCT
// file or is cut short, Error for a DTD location that no document type line can hold.
void WriteFml(const std::string& vctPath, const std::string& targetPath, const FmlOptions& options);

// The driver's entry: WriteFml with the DTD location from VECCONV_FML_DTD (the default when it
// is unset or empty). Returns 0; failures are thrown as above.
int Vct2Fml(const std::string& vctPath, const std::string& targetPath);

}  // namespace vecconv
