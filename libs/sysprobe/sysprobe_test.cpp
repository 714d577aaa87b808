#include "libs/sysprobe/sysprobe.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/system.h"
#include "platform/d3d9/caps.h"
#include "platform/d3d9/d3d9.h"

namespace {

using platform::d3d9::StateAdapterConfig;

struct ProbeResult {
  bool ok = true;
  SystemData data{};
};

// The window module settles once per process whether there is a display, so each environment
// gets a process of its own.
ProbeResult ProbeInChild(void (*setEnvironment)()) {
  ProbeResult result;
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    setEnvironment();
    ProbeResult r;
    std::memset(&r.data, 0xAB, sizeof(r.data));  // an old record is overwritten entirely
    r.ok = GetSystemData(&r.data);
    _exit(write(out[1], &r, sizeof(r)) == sizeof(r) ? 0 : 3);
  }
  close(out[1]);
  EXPECT_EQ(read(out[0], &result, sizeof(result)), static_cast<ssize_t>(sizeof(result)));
  close(out[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return result;
}

// Without a display the probe cannot make its device: it reports the memory it measured and
// nothing of the headless device's defaults.
TEST(Sysprobe, WithoutADisplayOnlyTheMemoryValueIsSet) {
  struct Case {
    const char* name;
    void (*setEnvironment)();
  };
  const Case cases[] = {
      {"SDL's dummy video driver", [] { setenv("SDL_VIDEODRIVER", "dummy", 1); }},
      {"no display",
       [] {
         unsetenv("SDL_VIDEODRIVER");
         unsetenv("DISPLAY");
         unsetenv("WAYLAND_DISPLAY");
       }},
  };
  platform::SetTotalPhysicalMemoryForTests(static_cast<std::uint64_t>(511.6 * 1024 * 1024));
  StateAdapterConfig().textureMemory = 300u << 20;
  StateAdapterConfig().caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
  StateAdapterConfig().caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeResult r = ProbeInChild(c.setEnvironment);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.data.physicalMemoryMb, 511u);  // not rounded up to 512
    EXPECT_EQ(r.data.textureMemoryMb, 0u);
    EXPECT_EQ(r.data.vertexShaderMajor, 0u);
    EXPECT_EQ(r.data.vertexShaderMinor, 0u);
    EXPECT_EQ(r.data.pixelShaderMajor, 0u);
    EXPECT_EQ(r.data.pixelShaderMinor, 0u);
  }
  platform::d3d9::ResetStateAdapterConfig();
  platform::SetTotalPhysicalMemoryForTests(0);
}

TEST(Sysprobe, ANullRecordIsRefused) { EXPECT_FALSE(GetSystemData(nullptr)); }

}  // namespace
