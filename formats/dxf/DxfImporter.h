// The DXF reader: turns the entities of an AutoCAD DXF text file into VCT features, one layer
// per pair of DXF layer and entity family.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/dxf/DxfFeatureStore.h"
#include "formats/dxf/DxfGroups.h"
#include "platform/Encoding.h"
#include "platform/Progress.h"
#include "vct/VctImporter.h"

namespace vecconv {

class DxfImporter : public VctImporter {
 public:
  DxfImporter(std::string sourcePath, std::string vctPath);
  ~DxfImporter() override;

  // Entity types of the ENTITIES section that are not converted, with their counts, in the
  // order they were first met.
  const std::vector<std::pair<std::string, long>>& skippedEntities() const { return skipped_; }

  // Bytes of the ENTITIES section parsed as one piece by a worker thread when the conversion
  // may use several; a section shorter than two pieces is read on one thread. For tests.
  static void SetChunkBytes(std::size_t bytes);
  static std::size_t ChunkBytes();
  // Pieces the last ScanSource took from the workers.
  std::size_t chunksCommitted() const { return chunksCommitted_; }

  struct TextFields;

 protected:
  int ScanSource() override;
  int ReadFeature(int layer, int flag) override;
  int NextFeature(int layer, int rewind) override;

 private:
  ProgressBatch progress_;  // steps of the scan, drawn by batches
  struct Chunk;
  // Where the entity loop stands between entities: carried from one piece of the file to the
  // next.
  struct EntityState {
    bool inSection = true;  // until the ENDSEC of the ENTITIES section
    bool inPolyline = false;
    int polylineName = -1;
    int polylineFlags = 0;
    double vx = 0, vy = 0;  // a vertex without 10 or 20 keeps the previous vertex's value
    std::vector<double> polylinePoints;
  };

  // The entities from the reader's current pair to the end of the file, on this thread.
  void ReadEntities(dxf::GroupFileReader& reader, dxf::GroupPair& pair, bool more);
  // The same on worker threads from offset on; returns where the rest must be read on this
  // thread (the file's last piece, or from a piece the workers could not read cleanly).
  std::int64_t ReadEntitiesInChunks(std::int64_t offset, std::int64_t fileSize, int threads);
  void CommitChunk(const Chunk& chunk);
  void EndPolyline();

  void ReadExtent(dxf::GroupFileReader& reader, dxf::GroupPair& pair, bool max, bool& more);
  int NameId(std::string_view name);
  int RegisterLayer(std::string_view name, GeometryKind kind);
  void CountSkipped(std::string_view type);
  // Room for a parsed entity's record of `size` bytes, kept for its layer in the store, and
  // read back.
  unsigned char* Keep(int name, std::size_t size);
  void FillFeature(int kind, std::string_view record);
  std::string ToGbk(std::string_view raw);
  static void TextStart(std::size_t bytes, double height, double widthFactor, int horizontal,
                        int vertical, double alignX, double alignY, double& x, double& y,
                        double& angle);

  // Layer names (and names of entities' layers that were never registered) -> id.
  std::unordered_map<std::string, int> nameIds_;
  std::string lastName_;  // the name NameId last looked up, and its id (-1: none yet)
  int lastNameId_ = -1;
  std::vector<long> featureCounts_;  // per name id
  std::vector<int> layerOfName_;     // per name id: its layer, or -1
  std::vector<int> layerNameId_;     // per layer
  std::vector<std::pair<std::string, long>> skipped_;
  std::unordered_map<std::string, std::size_t> skippedIndex_;

  dxf::FeatureStore store_;  // one stream of records per name id, in file order
  GbkTranscoder text_;       // layer names and texts into GBK, as the header's code page says
  int currentLayer_ = -1;
  EntityState entities_;
  std::size_t chunksCommitted_ = 0;
};

}  // namespace vecconv
