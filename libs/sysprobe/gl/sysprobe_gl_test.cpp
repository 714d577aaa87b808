/*
 * Runs GetSystemData against an adapter whose memory, shader versions and availability are set by
 * hand, and compares the record it fills. The fixture resets the shared adapter configuration and
 * installs a graphics query before each test, then undoes both and the memory override, so
 * settings do not leak into the next test. Each test sets its own values before it calls the
 * probe.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "libs/sysprobe/sysprobe.h"
#include "platform/base/system.h"
#include "platform/d3d9/caps.h"
#include "platform/d3d9/d3d9.h"
#include "platform/ddraw/graphics_adapter.h"

namespace {

using platform::d3d9::StateAdapterConfig;

class SysprobeGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::d3d9::ResetStateAdapterConfig();
    // A driver that does not tell its memory: the adapter's configured value stands.
    platform::SetGraphicsAdapterQuery([] {
      platform::GraphicsAdapterInfo info;
      info.queried = true;
      info.glCoreOk = true;
      return info;
    });
  }
  void TearDown() override {
    platform::SetGraphicsAdapterQuery(nullptr);
    platform::d3d9::ResetStateAdapterConfig();
    platform::SetTotalPhysicalMemoryForTests(0);
  }
};

TEST_F(SysprobeGlTest, ReportsMemoryTextureMemoryAndShaderVersions) {
  platform::SetTotalPhysicalMemoryForTests(static_cast<std::uint64_t>(511.6 * 1024 * 1024));
  // The extra 12345 bytes are less than one megabyte, so the probe's shift by 20 bits drops them
  // and 200 remains.
  StateAdapterConfig().textureMemory = (200u << 20) + 12345;
  StateAdapterConfig().caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
  StateAdapterConfig().caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
  SystemData d;
  ASSERT_TRUE(GetSystemData(&d));
  EXPECT_EQ(d.physicalMemoryMb, 511u);  // not rounded up to 512
  EXPECT_EQ(d.textureMemoryMb, 200u);
  EXPECT_EQ(d.vertexShaderMajor, 1u);
  EXPECT_EQ(d.vertexShaderMinor, 1u);
  EXPECT_EQ(d.pixelShaderMajor, 1u);
  EXPECT_EQ(d.pixelShaderMinor, 4u);
}

TEST_F(SysprobeGlTest, AFailedDeviceLeavesOnlyTheMemoryValue) {
  platform::SetTotalPhysicalMemoryForTests(1024ull << 20);
  // The probe stores the memory value before it tries the device, which is why 1024 survives this
  // failure while the graphics values stay at zero.
  StateAdapterConfig().halAvailable = false;
  SystemData d;
  std::memset(&d, 0xAB, sizeof(d));  // an old record is overwritten entirely
  EXPECT_FALSE(GetSystemData(&d));
  EXPECT_EQ(d.physicalMemoryMb, 1024u);
  EXPECT_EQ(d.textureMemoryMb, 0u);
  EXPECT_EQ(d.vertexShaderMajor, 0u);
  EXPECT_EQ(d.vertexShaderMinor, 0u);
  EXPECT_EQ(d.pixelShaderMajor, 0u);
  EXPECT_EQ(d.pixelShaderMinor, 0u);
}

}  // namespace
