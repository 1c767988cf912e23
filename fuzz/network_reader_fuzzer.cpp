// The scheme reader on an arbitrary scheme file: the look-ups every layer makes, and the
// writer's text of what was read, which must read back with the same features.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "scheme/extended_network.h"
#include "scheme/network_writer.h"

using namespace lemvara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratchPath("Schemes/L.xml");
  fuzz::putFile(path, fuzz::asText(data, size));
  std::string error;
  std::unique_ptr<ExtendedNetwork> network = ExtendedNetwork::load(path, error);
  if (!network) {
    if (error.empty()) fuzz::fail("a scheme refused without a message");
    return 0;
  }
  network->allFeatureNamesSorted();
  network->currentFeatureNames();
  if (network->root()) {
    network->allSystemsUnder(*network->root());
    network->allFeaturesUnder(*network->root());
  }
  for (const std::string& name : network->getAllFeatureNames()) network->getFeature(name);
  for (const std::string& name : network->systemNames()) network->getSystem(name);

  const std::string written = networkText(*network);
  const std::string again = fuzz::scratchPath("Schemes/again.xml");
  fuzz::putFile(again, written);
  std::unique_ptr<ExtendedNetwork> back = ExtendedNetwork::load(again, error);
  if (!back) fuzz::fail("a written scheme does not read back: " + error);
  if (networkText(*back) != written) fuzz::fail("a written scheme reads back otherwise");
  return 0;
}
