// The dispatch tables: one row per converter. A format without a row here takes the
// unsupported-format path of the driver.
#include "app/Converters.h"

#include "formats/dxf/DxfExporter.h"
#include "formats/dxf/DxfImporter.h"
#include "formats/generate/GenerateExporter.h"
#include "formats/mge/MgeExporter.h"
#include "formats/mge/MgeImporter.h"
#include "formats/mif/MifExporter.h"
#include "formats/mif/MifImporter.h"
#include "formats/shape/Shape2Vct.h"
#include "formats/shape/Vct2Shape.h"
#include "vct/VctExporter.h"
#include "vct/VctImporter.h"

namespace vecconv {

namespace {

const ImportEntry kImporters[] = {
    {FormatCode::Mif, MakeImporter<MifImporter>},
    {FormatCode::Mge, MakeImporter<MgeImporter>},
    {FormatCode::Dxf, MakeImporter<DxfImporter>},
    {FormatCode::Shape, nullptr, &Shape2Vct, "SHAPE2VCT"},
};

const ExportEntry kExporters[] = {
    {FormatCode::Mif, MakeExporter<MifExporter>},
    {FormatCode::Mge, MakeExporter<MgeExporter>},
    {FormatCode::Dxf, MakeExporter<DxfExporter>},
    {FormatCode::Generate, MakeExporter<GenerateExporter>},
    {FormatCode::Shape, nullptr, &Vct2Shape, "VCT2SHAPE"},
};

}  // namespace

std::span<const ImportEntry> Importers() {
  return kImporters;
}
std::span<const ExportEntry> Exporters() {
  return kExporters;
}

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
