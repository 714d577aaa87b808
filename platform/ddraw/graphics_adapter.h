// What the graphics driver tells about the adapter, for the launcher's and the probe's checks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct GraphicsAdapterInfo {
  bool queried = false;   // false: the graphics stack could not be asked at all
  bool glCoreOk = false;  // an OpenGL 3.3 core context could be made (our Direct3D 9 device)
  std::string renderer;   // the driver's renderer text
  std::string vendor;
  std::uint32_t videoMemoryMb = 0;
  bool videoMemoryEstimated = false;  // the driver did not say; see QueryGraphicsAdapter
};

// Asks the driver through a hidden SDL window with an OpenGL 3.3 core context. Video memory
// comes from GL_NVX_gpu_memory_info, GL_ATI_meminfo or Mesa's renderer query; when none
// answers it is estimated as 256 MiB. The answer is cached for the process.
GraphicsAdapterInfo QueryGraphicsAdapter();

// Tests answer in place of the driver; nullptr restores the real query.
using GraphicsAdapterQuery = std::function<GraphicsAdapterInfo()>;
void SetGraphicsAdapterQuery(GraphicsAdapterQuery query);

}  // namespace platform
