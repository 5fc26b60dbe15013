// The dispatch tables: one row per converter. A format without a row here takes the
// unsupported-format path of the driver.
#include "app/Converters.h"

#include "formats/coverage/E00Factory.h"
#include "formats/dxf/DxfFactory.h"
#include "formats/e00/Vct2E00.h"
#include "formats/fml/Vct2Fml.h"
#include "formats/generate/GenerateFactory.h"
#include "formats/mge/MgeFactory.h"
#include "formats/mif/MifFactory.h"
#include "formats/nredis/Nsii2Vct.h"
#include "formats/nredis/Vct2Nsii.h"
#include "formats/shape/Shape2Vct.h"
#include "formats/shape/Vct2Shape.h"

namespace vecconv {

namespace {

// Static tables pair a FormatCode with the one route that converts it: a factory for a framework
// object, a stand-alone pipeline with its name, or, for exports, a plain call. FindImporter and
// FindExporter scan them, and the driver takes the first route it finds set in the row.
const ImportEntry kImporters[] = {
    {FormatCode::E00, &MakeE00Importer},
    {FormatCode::Mif, &MakeMifImporter},
    {FormatCode::Mge, &MakeMgeImporter},
    {FormatCode::Dxf, &MakeDxfImporter},
    {FormatCode::Shape, nullptr, &Shape2Vct, "SHAPE2VCT"},
    {FormatCode::Nredis, nullptr, &Nsii2Vct, "NSII2VCT"},
};

// Rows are filled by position, so Fml needs three nulls to reach the call field. Generate and Fml
// have rows here but none among the importers.
const ExportEntry kExporters[] = {
    {FormatCode::Mif, &MakeMifExporter},
    {FormatCode::Mge, &MakeMgeExporter},
    {FormatCode::Dxf, &MakeDxfExporter},
    {FormatCode::Generate, &MakeGenerateExporter},
    {FormatCode::Shape, nullptr, &Vct2Shape, "VCT2SHAPE"},
    {FormatCode::E00, nullptr, &Vct2E00, "VCT2E00"},
    {FormatCode::Fml, nullptr, nullptr, nullptr, &Vct2Fml},
    {FormatCode::Nredis, nullptr, &Vct2Nsii, "VCT2NSII"},
};

}  // namespace

std::span<const ImportEntry> Importers() {
  return kImporters;
}
std::span<const ExportEntry> Exporters() {
  return kExporters;
}

// Returns a pointer into the static table, never to be freed. RunConversion reads null as "refuse
// this format" before it touches a file.
const ImportEntry* FindImporter(FormatCode code) {
  if (code == FormatCode::Unknown) return nullptr;
  for (const ImportEntry& e : kImporters)
    if (e.code == code) return &e;
  return nullptr;
}

const ExportEntry* FindExporter(FormatCode code) {
  if (code == FormatCode::Unknown) return nullptr;
  for (const ExportEntry& e : kExporters)
    if (e.code == code) return &e;
  return nullptr;
}

}  // namespace vecconv
