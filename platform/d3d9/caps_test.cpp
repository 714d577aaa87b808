/*
 * Checks that Direct3D objects and devices follow the adapter configuration: shader versions,
 * refused formats, multisample types, display modes, memory and texture sizes. A test edits the
 * shared configuration first and then calls Direct3DCreate9, which gives the new object its own
 * copy, so the order of these two steps matters. The tests outside the shader fixture restore the
 * defaults at their end, because the configuration is shared by the whole process.
 */
#include "platform/d3d9/shader_registry.h"
#include "platform/d3d9/test_device.h"

namespace platform::d3d9 {
namespace {

using testing::DeviceTest;

class ShaderTest : public DeviceTest {
 protected:
  // Registers one vertex program and two pixel programs before a test creates its device. The
  // tests refer to them by name and version from byte code.
  void SetUp() override {
    RegisterShaderProgram({"test.vs.plain", ShaderKind::Vertex, D3DVS_VERSION(1, 1), ""});
    RegisterShaderProgram({"test.ps.filter", ShaderKind::Pixel, D3DPS_VERSION(2, 0), ""});
    RegisterShaderProgram({"test.ps.simple", ShaderKind::Pixel, D3DPS_VERSION(1, 1), ""});
  }
  void CreateWithPixelShaderVersion(unsigned major, unsigned minor) {
    // The version has to be set before Create, because a new Direct3D object works from a copy of
    // the configuration.
    StateAdapterConfig().SetPixelShaderVersion(major, minor);
    Create();
  }
};

TEST_F(ShaderTest, ByteCodeNamesARegisteredProgram) {
  Create();
  auto code = MakeShaderByteCode(D3DVS_VERSION(1, 1), "test.vs.plain");
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(device->CreateVertexShader(code.data(), &vs), D3D_OK);
  EXPECT_EQ(static_cast<VertexShader*>(vs)->Program().name, "test.vs.plain");
  device->SetVertexShader(vs);
  IDirect3DVertexShader9* bound = nullptr;
  device->GetVertexShader(&bound);
  EXPECT_EQ(bound, vs);
  // The getter hands out a reference of its own, so it is released separately from the one
  // CreateVertexShader gave.
  bound->Release();
  // Unbinds the shader before the creation reference is dropped, so the device does not still have
  // it set.
  device->SetVertexShader(nullptr);
  vs->Release();
}

// Takes one valid stream and breaks one thing at a time: the name, the shader kind, the version
// and the end marker. A fifth stream has a valid version token but no program name. Each must fail
// and leave the output pointer null.
TEST_F(ShaderTest, UnknownOrMalformedByteCodeFails) {
  Create();
  auto unknown = MakeShaderByteCode(D3DVS_VERSION(1, 1), "test.vs.missing");
  auto wrongKind = MakeShaderByteCode(D3DVS_VERSION(1, 1), "test.ps.simple");
  auto wrongVersion = MakeShaderByteCode(D3DVS_VERSION(2, 0), "test.vs.plain");
  auto noEnd = MakeShaderByteCode(D3DVS_VERSION(1, 1), "test.vs.plain");
  // Overwrites only the last token, so everything before the end marker is still valid.
  noEnd.back() = 0;
  // The first token equals D3DVS_VERSION(1, 1), so the version alone cannot be the reason for the
  // refusal.
  const DWORD foreign[] = {0xFFFE0101, 0x0000FFFF, 0, 0, 0};  // instructions, not our byte code
  IDirect3DVertexShader9* vs = nullptr;
  for (const DWORD* code : std::initializer_list<const DWORD*>{
           unknown.data(), wrongKind.data(), wrongVersion.data(), noEnd.data(), foreign}) {
    EXPECT_EQ(device->CreateVertexShader(code, &vs), D3DERR_INVALIDCALL);
    EXPECT_EQ(vs, nullptr);
  }
  IDirect3DPixelShader9* ps = nullptr;
  // The opposite mix-up: vertex byte code given to the pixel shader call. The temporary byte code
  // lives until the end of the full expression, so its data pointer is valid during the call.
  EXPECT_EQ(device->CreatePixelShader(
                MakeShaderByteCode(D3DVS_VERSION(1, 1), "test.vs.plain").data(), &ps),
            D3DERR_INVALIDCALL);
}

TEST_F(ShaderTest, PixelShaderVersionFollowsTheCaps) {
  // With caps 1.1 the 2.0 shader is refused, and with caps 2.0 it is accepted. The 1.1 shader must
  // work in both rounds.
  for (auto [major, minor, filterOk] : {std::tuple{1u, 1u, false}, std::tuple{2u, 0u, true}}) {
    SCOPED_TRACE(major);
    // The second round starts with the objects of the first. The device goes before the Direct3D
    // object that made it, and both pointers are cleared before Create fills them again.
    if (device) device->Release(), device = nullptr;
    if (d3d) d3d->Release(), d3d = nullptr;
    CreateWithPixelShaderVersion(major, minor);
    D3DCAPS9 caps;
    device->GetDeviceCaps(&caps);
    // Version values compare as plain integers: 0xFFFF0101 for 1.1 is below 0xFFFF0200 for 2.0.
    EXPECT_EQ(caps.PixelShaderVersion >= D3DPS_VERSION(2, 0), filterOk);
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(device->CreatePixelShader(
                  MakeShaderByteCode(D3DPS_VERSION(2, 0), "test.ps.filter").data(), &ps),
              filterOk ? D3D_OK : D3DERR_INVALIDCALL);
    // Stays null in the round where creation is refused.
    if (ps) ps->Release();
    ASSERT_EQ(device->CreatePixelShader(
                  MakeShaderByteCode(D3DPS_VERSION(1, 1), "test.ps.simple").data(), &ps),
              D3D_OK);
    ps->Release();
  }
}

TEST(CapsTest, RefusedFormatsFailTheirChecksAndCreation) {
  // Entries name a resource type as well as a format, so this one refuses D16 depth textures but
  // not D16 depth surfaces.
  StateAdapterConfig().Refuse(D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE);
  StateAdapterConfig().Refuse(D3DFMT_R16F, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                   D3DRTYPE_TEXTURE, D3DFMT_D16),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                   D3DRTYPE_TEXTURE, D3DFMT_R16F),
            D3DERR_NOTAVAILABLE);
  // A render-target texture in a format without an entry passes, so the refusal depends on the
  // format and not on the usage alone.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                   D3DRTYPE_TEXTURE, D3DFMT_X1R5G5B5),
            D3D_OK);
  // Depth surfaces of the same format stay available.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                   D3DRTYPE_SURFACE, D3DFMT_D16),
            D3D_OK);

  D3DPRESENT_PARAMETERS p = testing::WindowedParams();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                              &device),
            D3D_OK);
  IDirect3DTexture9* tex = nullptr;
  // The same refusal has two codes: the format check answers D3DERR_NOTAVAILABLE, while creation
  // answers D3DERR_INVALIDCALL.
  EXPECT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16, D3DPOOL_DEFAULT,
                                  &tex, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R16F, D3DPOOL_DEFAULT,
                                  &tex, nullptr),
            D3DERR_INVALIDCALL);
  IDirect3DSurface9* depth = nullptr;
  // Creates a surface, not a texture, so the D16 entry above does not cover it.
  ASSERT_EQ(device->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE,
                                              &depth, nullptr),
            D3D_OK);
  depth->Release();
  // A count of zero shows that neither the refused textures nor the released depth surface left a
  // reference on the device.
  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
  ResetStateAdapterConfig();
}

TEST(CapsTest, MultisampleAnisotropyAndModesComeFromTheConfiguration) {
  AdapterConfig& config = StateAdapterConfig();
  // Only bit 4 is set, so 4 samples are supported and 2 samples, which need bit 2, are not.
  config.multisampleMask = 1u << 4;
  config.multisampleQualityLevels = 3;
  config.caps.MaxAnisotropy = 8;
  // Replaces the default list. The two refresh rates differ so that the test can tell which entry
  // an index returns.
  config.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8}};
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  DWORD quality = 0;
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE,
                                            D3DMULTISAMPLE_4_SAMPLES, &quality),
            D3D_OK);
  EXPECT_EQ(quality, 3u);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE,
                                            D3DMULTISAMPLE_2_SAMPLES, &quality),
            D3DERR_NOTAVAILABLE);
  D3DCAPS9 caps;
  d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
  EXPECT_EQ(caps.MaxAnisotropy, 8u);
  ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
  EXPECT_EQ(mode.RefreshRate, 75u);
  // Valid indices for two modes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &mode), D3DERR_INVALIDCALL);

  // Full screen with 4 samples works; 2 samples are refused at creation.
  D3DPRESENT_PARAMETERS p = testing::WindowedParams(1024, 768);
  // Full screen needs a listed size, and 1024x768 is the second mode set above.
  p.Windowed = FALSE;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
  IDirect3DDevice9* device = nullptr;
  EXPECT_EQ(
      d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &device),
      D3DERR_INVALIDCALL);
  p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
  // Quality counts from zero: with 3 levels the accepted values are 0 to 2, so this is the
  // highest.
  p.MultiSampleQuality = 2;
  ASSERT_EQ(
      d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &device),
      D3D_OK);
  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
  ResetStateAdapterConfig();
}

TEST(CapsTest, CreationChecksAdapterTypeAndVertexProcessing) {
  StateAdapterConfig().halAvailable = false;
  // Clears the hardware transform and lighting bit, so a device that asks for hardware vertex
  // processing must be refused.
  StateAdapterConfig().caps.DevCaps = 0;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE),
            D3DERR_NOTAVAILABLE);
  D3DCAPS9 caps;
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3D_OK);
  // The configured caps say HAL by default, so the answer has to carry the type that was asked for
  // instead.
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
  D3DPRESENT_PARAMETERS p = testing::WindowedParams();
  IDirect3DDevice9* device = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                              &device),
            D3DERR_NOTAVAILABLE);
  // The reference type itself is available here, as the last creation shows. Only the vertex
  // processing flag makes this call fail.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                              &device),
            D3DERR_INVALIDCALL);
  // The behavior flags must name a kind of vertex processing; zero names none.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, 0, &p, &device), D3DERR_INVALIDCALL);
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                              &device),
            D3D_OK);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);  // windowed UNKNOWN takes the desktop format
  device->Release();
  d3d->Release();
  ResetStateAdapterConfig();
}

TEST(CapsTest, PowerOfTwoCapRefusesOtherSizes) {
  // Adds the bit to the default texture caps, so the other capabilities stay as they were.
  StateAdapterConfig().caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p = testing::WindowedParams();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                              &device),
            D3D_OK);
  IDirect3DTexture9* tex = nullptr;
  // Neither 640 nor 480 is a power of two. 1024x512 passes below, so the sides need not be equal.
  EXPECT_EQ(device->CreateTexture(640, 480, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
            D3DERR_INVALIDCALL);
  ASSERT_EQ(device->CreateTexture(1024, 512, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
            D3D_OK);
  tex->Release();
  device->Release();
  d3d->Release();
  ResetStateAdapterConfig();
}

}  // namespace
}  // namespace platform::d3d9

namespace platform::d3d9 {
namespace {

TEST(CapsTest, ObjectsLargerThanTheMemoryReportOutOfVideoMemory) {
  // 1 << 20 is 1 MiB, small enough for single objects to exceed it.
  StateAdapterConfig().textureMemory = 1 << 20;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p = testing::WindowedParams();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                              &device),
            D3D_OK);
  // The whole amount is still reported after creation, so the device's own back buffer is not
  // taken off it.
  EXPECT_EQ(device->GetAvailableTextureMem(), 1u << 20);
  IDirect3DTexture9* tex = nullptr;
  // 1024 x 1024 pixels of 4 bytes need 4 MiB against the 1 MiB available. The managed pool does
  // not exempt the texture from the limit.
  EXPECT_EQ(
      device->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
      D3DERR_OUTOFVIDEOMEMORY);
  IDirect3DVertexBuffer9* vb = nullptr;
  // The buffer alone needs 2 MiB, twice the limit.
  EXPECT_EQ(device->CreateVertexBuffer(2 << 20, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  device->Release();
  d3d->Release();
  ResetStateAdapterConfig();
}

TEST(CapsTest, RefusedVertexBuffersRunOutOfMemoryByUsage) {
  // The entry carries a usage bit, so it applies only to requests that contain D3DUSAGE_WRITEONLY.
  StateAdapterConfig().Refuse(D3DFMT_VERTEXDATA, D3DUSAGE_WRITEONLY, D3DRTYPE_VERTEXBUFFER);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p = testing::WindowedParams();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                              &device),
            D3D_OK);
  // Starts from a pointer that is not null, so the check after the failed call proves that
  // creation itself cleared it.
  IDirect3DVertexBuffer9* vb = reinterpret_cast<IDirect3DVertexBuffer9*>(&p);
  EXPECT_EQ(
      device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_MANAGED, &vb, nullptr),
      D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(vb, nullptr);
  // D3DUSAGE_DYNAMIC shares no bit with the refused usage, so this buffer is created.
  ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  vb->Release();
  // Refused for every usage from the device's own copy of the configuration on.
  static_cast<StateDevice*>(device)->Config().Refuse(D3DFMT_VERTEXDATA, 0, D3DRTYPE_VERTEXBUFFER);
  // The same request as the successful one above now fails, because the added entry has usage 0
  // and matches any request.
  EXPECT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  device->Release();
  d3d->Release();
  ResetStateAdapterConfig();
}

// A full-screen size the display does not list is refused, unless the device shows any size
// scaled to the screen.
TEST(CapsTest, UnlistedFullScreenSizeOnlyWhereTheDeviceScales) {
  // The only listed mode is 1280x800, so the 1024x768 asked for below is not in the list.
  StateAdapterConfig().modes = {{1280, 800, 60, D3DFMT_X8R8G8B8}};
  for (bool scales : {false, true}) {
    // Set anew before each Direct3DCreate9, since the object keeps the value it copied.
    StateAdapterConfig().anyFullScreenSize = scales;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = testing::WindowedParams();
    p.Windowed = FALSE;
    p.BackBufferWidth = 1024;
    p.BackBufferHeight = 768;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                &device),
              scales ? D3D_OK : D3DERR_INVALIDCALL);
    // Null in the first round, where creation is refused.
    if (device) device->Release();
    d3d->Release();
  }
  ResetStateAdapterConfig();
}

}  // namespace
}  // namespace platform::d3d9
