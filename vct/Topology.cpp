// Arc-node topology builder.
#include "vct/Topology.h"

#include "platform/Error.h"

namespace vecconv {

TopologyReport BuildTopology(const std::string& source, const std::string& /*target*/) {
  throw Error(source + ": building topology is not available in this build yet");
}

}  // namespace vecconv
