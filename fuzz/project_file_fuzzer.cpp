// The project file reader on an arbitrary ".lv3" file: its layers, the layer listing the
// front end asks for (which reads each layer's scheme), and the writer's text of what was
// read, which must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/xml.h"
#include "fuzz_support.h"
#include "store/layer_manager.h"
#include "store/layer_spec.h"
#include "store/project_manager.h"

using namespace lemvara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = fuzz::scratchPath("proj");
  static const bool schemes = [&] {
    fuzz::putFile(folder + "/Schemes/L.xml", dummySchemeText("l"));
    fuzz::putFile(folder + "/Schemes/Mood.xml", dummySchemeText("clause"));
    return true;
  }();
  (void)schemes;
  const std::string file = folder + "/p.lv3";
  fuzz::putFile(file, fuzz::asText(data, size));

  ProjectManager project(file, fuzz::applicationFolder(), fuzz::scratchPath("data"), "");
  ProjectFileContent content;
  try {
    content = readProjectFile(file, {folder + "/Schemes", fuzz::applicationFolder()});
  } catch (const XmlError&) {
    return 0;
  } catch (const FileError&) {
    return 0;
  }
  for (const LayerSpec& layer : content.layers) {
    layer.getLayerDescription();
    layer.schemePath();
    layer.tokenisationNeeded();
    layer.parsingNeeded();
  }
  try {
    project.getLayerData();
  } catch (const FileError&) {
    // A layer whose scheme file cannot be made (a name too long for a file, say) fails the
    // command with the reason.
  } catch (const std::filesystem::filesystem_error&) {
  }

  const std::string text = projectFileText(content.layers, content.readOnly);
  const std::string again = folder + "/again.lv3";
  fuzz::putFile(again, text);
  ProjectFileContent back;
  try {
    back = readProjectFile(again, {folder + "/Schemes", fuzz::applicationFolder()});
  } catch (const std::exception& e) {
    fuzz::fail(std::string("a written project file does not read back: ") + e.what());
  }
  if (projectFileText(back.layers, back.readOnly) != text) {
    fuzz::fail("a written project file reads back otherwise");
  }
  return 0;
}
