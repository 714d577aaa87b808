// The model shader set's programs on OpenGL, each held against its reference maths, and a
// skinned model drawn through its draw groups under blend preset 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/app_view.h"
#include "core/draw/gl/pass_program.h"
#include "core/draw/gl/quad_reference.h"
#include "core/draw/gl/shader_gl_fixture.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_sets.h"
#include "core/game_memory.h"
#include "platform/d3d9/shader_registry.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/draw_nodes.h"
#include "render/model_drawing.h"
#include "render/model_files.h"
#include "render/model_test_files.h"

namespace {

using namespace model_shader_maths;
using gltest::Argb;
using gltest::ExpectNear;
using gltest::FromArgb;
using gltest::Interpolate;
using gltest::kH;
using gltest::kW;
using gltest::Rgba;
using gltest::ScreenPoint;
using gltest::ToScreen;
using platform::d3d9::MakeShaderByteCode;
using platform::d3d9::RegisterShaderProgram;
using platform::d3d9::ShaderKind;

// A model vertex of vertex format f (36, 40 or 48 bytes).
std::vector<std::uint8_t> PackModelVertex(int format, const ModelVertexInput& in,
                                          const Vec4& position) {
  const int weights = format == 1 ? 1 : format == 2 ? 3 : 0;
  std::vector<std::uint8_t> v(36 + 4 * static_cast<std::size_t>(weights));
  std::memcpy(v.data(), &position.x, 12);
  std::memcpy(v.data() + 12, &in.weights.x, 4 * static_cast<std::size_t>(weights));
  const std::size_t at = 12 + 4 * static_cast<std::size_t>(weights);
  std::memcpy(v.data() + at, &in.normal.x, 12);
  const std::uint32_t colour = Argb(in.colour);
  std::memcpy(v.data() + at + 12, &colour, 4);
  std::memcpy(v.data() + at + 16, &in.tex.x, 8);
  return v;
}

class ModelShadersGl : public gltest::ShaderGlTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartShaders();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateModelShaderSet(), 1);
  }
  void TearDown() override {
    StopShaders();
    ReleaseModelShaderSet();
    FinishShaders();
    GlDeviceTest::TearDown();
  }
};

void SetRows(Vec4* c, int first, const Mat4& m) {
  const Mat4 t = MatrixTranspose(m);
  std::memcpy(&c[first], &t, sizeof t);
}

Mat4 Placed(const Mat4& m, float x, float y, float z) {
  Mat4 r = m;
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}

// Every vertex program draws a quad of one vertex's attributes through the declaration the
// draw path gives it; each output, shown by a pixel program of the test, matches the
// reference interpolated at a pixel inside, and the quad covers what the reference covers.
TEST_F(ModelShadersGl, EachVertexProgramMatchesItsReference) {
  Vec4 c[46] = {};
  // The view-projection and the light's projection keep w = 1 (orthographic), so OpenGL
  // interpolates linearly between the reference's corners.
  Mat4 viewProjection = MatrixScaling(1, 1, 0.5f);
  viewProjection.m[3][2] = 0.25f;
  SetRows(c, 10, viewProjection);
  Mat4 shadow = MatrixScaling(0.9f, -0.8f, 0.5f);
  shadow.m[3][0] = 0.5f;
  shadow.m[3][1] = 0.5f;
  shadow.m[3][2] = 0.4f;
  SetRows(c, 14, shadow);
  c[8] = {400, -300, 300, -7500};  // view depth about -7500: model fog near one half
  // Four bones: turned, scaled and moved a little each.
  SetRows(c, 30, Placed(MatrixRotationZ(0.3f), 0.05f, 0.02f, 0.1f));
  SetRows(c, 34,
          Placed(MatrixMultiply(MatrixScaling(1.2f, 0.9f, 1), MatrixRotationX(0.4f)), -0.1f, 0.05f,
                 0.15f));
  SetRows(c, 38, Placed(MatrixRotationY(-0.5f), 0.2f, -0.08f, 0.2f));
  SetRows(c, 42, Placed(MatrixScaling(0.8f, 1.1f, 1.0f), -0.25f, -0.2f, 0.05f));
  // Colours of the three lights, ambient and alpha; their directions, or for point lights
  // their positions, per program below.
  const Vec4 directions[3] = {{0.0f, -0.6f, 0.8f, 0}, {0.6f, 0.0f, 0.8f, 0}, {0.3f, 0.3f, 0.9f, 0}};
  const Vec4 positions[3] = {{0.4f, 0.3f, 0.9f, 0}, {-0.5f, -0.2f, 0.7f, 0}, {0.1f, 0.6f, 0.5f, 0}};
  c[21] = {0.3f, 0.2f, 0.1f, 0};
  c[22] = {0.25f, 0.3f, 0.2f, 0};
  c[23] = {0.05f, 0.1f, 0.3f, 0};
  c[24] = {0.15f, 0.15f, 0.1f, 0.7f};
  c[25] = {0.8f, -0.1f, 0.6f, 0.55f};

  ModelVertexInput in;
  in.weights = {0.3f, 0.25f, 0.15f, 1};  // the rest 0.3, 0.45 or 0.7
  in.normal = {0.2f, -0.3f, 0.9f, 0};
  in.colour = {200 / 255.0f, 150 / 255.0f, 100 / 255.0f, 220 / 255.0f};
  in.tex = {0.3f, 0.6f, 0, 1};

  struct Program {
    std::string name;
    ModelShaderInfo info;
    IDirect3DVertexShader9* shader;
    int declaration;
  };
  std::vector<Program> programs;
  for (int row = 0; row < kModelBlendPresetCount; ++row)
    for (int f = 0; f < kModelVertexFormatCount; ++f)
      programs.push_back({"row " + std::to_string(row) + " format " + std::to_string(f),
                          RowShader(row, f), GetModelRowShader(row, f), f});
  const int furtherDeclarations[kModelFurtherShaderCount] = {2, 2, 3, 4, 5, 5, 5, 2, 2};
  for (int i = 0; i < kModelFurtherShaderCount; ++i)
    programs.push_back({"further " + std::to_string(i), kFurtherShaders[i],
                        GetModelFurtherShader(i), furtherDeclarations[i]});

  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    ASSERT_NE(program.shader, nullptr);
    const bool point = program.info.lighting == Lighting::Point;
    for (int i = 0; i < 3; ++i) c[18 + i] = point ? positions[i] : directions[i];
    // The vertex format the declaration reads; the render-target declarations read the
    // same vertices.
    const int format = program.declaration % kModelVertexFormatCount;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const float half = 0.2f;
    std::vector<std::uint8_t> quad;
    VertexOutput want[4];
    ScreenPoint screen[4];
    for (int k = 0; k < 4; ++k) {
      const Vec4 p{corners[k][0] * half, corners[k][1] * half, 0.3f, 1};
      const std::vector<std::uint8_t> v = PackModelVertex(format, in, p);
      quad.insert(quad.end(), v.begin(), v.end());
      ModelVertexInput corner = in;
      corner.position = p;
      if (program.declaration >= kModelVertexFormatCount) {
        corner.normal = corner.tex = {0, 0, 0, 1};
        corner.colour = {0, 0, 0, 1};
      }
      if (format == 1) corner.weights = {in.weights.x, 0, 0, 1};
      want[k] = RunModelVertexShader(program.info, corner, c);
      ASSERT_NEAR(want[k].position.w, 1.0f, 1e-5);
      screen[k] = ToScreen(want[k].position);
    }
    const UINT stride = static_cast<UINT>(quad.size() / 4);
    // A pixel a little off the quad's centre, away from the diagonal.
    float cx = 0, cy = 0;
    for (const ScreenPoint& s : screen) cx += s.x / 4, cy += s.y / 4;
    const int px = static_cast<int>(cx) - 2, py = static_cast<int>(cy) + 1;
    ASSERT_TRUE(px >= 4 && px < int(kW) - 4 && py >= 4 && py < int(kH) - 4) << px << ", " << py;

    device->SetRenderTarget(0, targetSurface);
    PlainStates();
    device->SetVertexShaderConstantF(0, &c[0].x, 46);
    InvalidateShaderPresetCache(255);
    ClearVertexShader();
    SetVertexDeclarationCached(device, GetModelDeclaration(program.declaration));
    SetVertexShaderObject(program.shader);
    auto draw = [&] {
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), stride), D3D_OK);
    };
    Vec4 outputs[5][4];
    for (int k = 0; k < 4; ++k) {
      outputs[0][k] = want[k].diffuse;
      outputs[1][k] = want[k].specular;
      outputs[2][k] = want[k].tex0;
      outputs[3][k] = want[k].tex1;
      outputs[4][k] = {want[k].fog, want[k].fog, want[k].fog, want[k].fog};
    }
    const char* names[] = {"diffuse", "specular", "tex0", "tex1", "fog"};
    for (int s = 0; s < 5; ++s) {
      Show(static_cast<Shown>(s));
      draw();
      Vec4 expected{};
      // Direct3D 9 samples pixel (x, y) at screen position (x, y).
      ASSERT_TRUE(Interpolate(screen, outputs[s], float(px), float(py), &expected));
      expected = {std::clamp(expected.x, 0.0f, 1.0f), std::clamp(expected.y, 0.0f, 1.0f),
                  std::clamp(expected.z, 0.0f, 1.0f), std::clamp(expected.w, 0.0f, 1.0f)};
      ExpectNear(Read(ReadTarget(), px, py), expected, names[s]);
    }
    // Coverage: inside near each corner, nothing beyond it.
    Show(Shown::One);
    draw();
    const platform::Image img = ReadTarget();
    for (int k = 0; k < 4; ++k) {
      auto at = [&](float t) {
        return Read(img, static_cast<int>(cx + (screen[k].x - cx) * t),
                    static_cast<int>(cy + (screen[k].y - cy) * t))
            .a;
      };
      EXPECT_EQ(at(0.7f), 255) << "inside towards corner " << k;
      EXPECT_EQ(at(1.4f), 0) << "beyond corner " << k;
    }
  }
  device->SetPixelShader(nullptr);
}

using gltest::PassVertex;

class ModelPixelShadersGl : public ModelShadersGl {
 protected:
  void SetUp() override {
    ModelShadersGl::SetUp();
    if (HasFatalFailure()) return;
    pass.Create(device, owned);
  }
  void DrawRect(float x0, float y0, float x1, float y1, float z, PassVertex v) {
    pass.DrawRect(x0, y0, x1, y1, z, v);
  }
  IDirect3DTexture9* MakeTarget(D3DFORMAT format, DWORD usage, IDirect3DSurface9** level) {
    return pass.MakeTarget(format, usage, level, owned);
  }

  gltest::PassProgram pass;
};

// Presets 1 and 2: the library's shadow combines, over a depth texture and over a colour
// target of depths; 3 the clip depth as colour; 4 texture x colour x c0.
TEST_F(ModelPixelShadersGl, EachPixelPresetMatchesItsReference) {
  const std::uint32_t tex = 0xB0C08040, c0 = 0xE0A0C060, c1 = 0x40204060;
  // Preset 1: a depth texture cleared to 0.6; receivers at 0.4 lit, at 0.8 shadowed.
  {
    SCOPED_TRACE("preset 1");
    IDirect3DSurface9 *colour = nullptr, *depthLevel = nullptr;
    MakeTarget(D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, &colour);
    IDirect3DTexture9* depth = MakeTarget(D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, &depthLevel);
    IDirect3DSurface9* autoDepth = nullptr;
    device->GetDepthStencilSurface(&autoDepth);
    device->SetRenderTarget(0, colour);
    device->SetDepthStencilSurface(depthLevel);
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.6f, 0);
    device->SetDepthStencilSurface(autoDepth);
    autoDepth->Release();
    device->SetRenderTarget(0, targetSurface);
    PlainStates();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->SetTexture(0, Solid(tex));
    device->SetTexture(1, depth);
    SelectShaderPreset(9, 1, 0);
    PassVertex v{0, 0, 0, 0, c0, c1, 0.5f, 0.5f, {0.3f, 0.5f, 0.4f, 1}};
    DrawRect(-1, 1, 0, -1, 0.5f, v);
    v.t1[2] = 0.8f;
    DrawRect(0, 1, 1, -1, 0.5f, v);
    const platform::Image img = ReadTarget();
    ExpectNear(Read(img, 16, 32),
               shader_maths::ShadowCombine(FromArgb(tex), 1, FromArgb(c0), FromArgb(c1)), "lit");
    ExpectNear(Read(img, 48, 32),
               shader_maths::ShadowCombine(FromArgb(tex), 0, FromArgb(c0), FromArgb(c1)),
               "shadowed");
    device->SetTexture(1, nullptr);
  }
  // Preset 2: depths 0.25 left of the middle of a 16 x 16 float target, 1.0 right of it.
  {
    SCOPED_TRACE("preset 2");
    IDirect3DSurface9* level = nullptr;
    IDirect3DTexture9* depths = MakeTarget(D3DFMT_R16F, D3DUSAGE_RENDERTARGET, &level);
    device->SetRenderTarget(0, level);
    SelectShaderPreset(9, 0, 0);
    ClearVertexShader();
    PlainStates();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    device->SetTexture(0, nullptr);
    PixelRect(0, 0, 8, 16, 0xFF400000);
    auto stored = [](float u, float) { return std::floor(u * 16) < 8 ? 0x40 / 255.0f : 1.0f; };
    Vec4 pc[30] = {};
    for (int i = 0; i < 9; ++i) pc[3 + i] = {float(i % 3 - 1) / 16, float(i / 3 - 1) / 16, 0, 0};
    pc[29] = {16, 16, 0, 0};
    device->SetPixelShaderConstantF(0, &pc[0].x, 30);
    device->SetRenderTarget(0, targetSurface);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->SetTexture(0, Solid(tex));
    device->SetTexture(1, depths);
    for (DWORD s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
      device->SetSamplerState(1, static_cast<D3DSAMPLERSTATETYPE>(s), D3DTEXF_POINT);
    SelectShaderPreset(9, 2, 0);
    const Vec4 coordinate{0.5f + 0.25f / 16, 0.5f + 0.3f / 16, 0.5f, 1};
    PassVertex v{
        0, 0, 0, 0, c0, c1, 0.5f, 0.5f, {coordinate.x, coordinate.y, coordinate.z, coordinate.w}};
    DrawRect(-1, 1, 1, -1, 0.5f, v);
    const float lit = shader_maths::NineTapLitTerm(coordinate, pc, stored);
    EXPECT_GT(lit, 0.1f);
    EXPECT_LT(lit, 0.9f);
    ExpectNear(Read(ReadTarget(), 32, 32),
               shader_maths::ShadowCombine(FromArgb(tex), lit, FromArgb(c0), FromArgb(c1)),
               "straddling the edge");
    device->SetTexture(1, nullptr);
  }
  // Preset 3: texture coordinate 0 is the colour.
  {
    SCOPED_TRACE("preset 3");
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    SelectShaderPreset(9, 3, 0);
    PassVertex v{0, 0, 0, 0, c0, c1, 0.35f, 0.7f, {0, 0, 0, 0}};
    DrawRect(-1, 1, 1, -1, 0.5f, v);
    // The pass program hands on (u, v, 0, 1).
    ExpectNear(Read(ReadTarget(), 32, 32), CasterDepthColour({0.35f, 0.7f, 0, 1}), "clip depth");
  }
  // Preset 4: texture x colour 0 x c0.
  {
    SCOPED_TRACE("preset 4");
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    const Vec4 pc0{0.9f, 0.5f, 0.75f, 0.8f};
    device->SetPixelShaderConstantF(0, &pc0.x, 1);
    device->SetTexture(0, Solid(tex));
    SelectShaderPreset(9, 4, 0);
    PassVertex v{0, 0, 0, 0, c0, c1, 0.5f, 0.5f, {0, 0, 0, 0}};
    DrawRect(-1, 1, 1, -1, 0.5f, v);
    ExpectNear(Read(ReadTarget(), 32, 32), ModulatedTexture(FromArgb(tex), FromArgb(c0), pc0),
               "modulated");
  }
  SelectShaderPreset(9, 0, 0);
  ClearVertexShader();
}

// A model vertex of the two-bone format.
struct TwoBoneVertex {
  float x, y, z;
  float weight;
  float nx, ny, nz;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(TwoBoneVertex) == 40);

// Two squares of one two-bone group: the left one follows bone 0 (weight 1), the right one
// bone 1 (weight 0), which is tipped 60 degrees about x, so its normals face the light at
// half strength and it looks half as tall. Drawn through the draw path under blend preset 0
// with a white texture from the texture set.
TEST_F(ModelShadersGl, ASkinnedModelIsLitByPresetZero) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  using namespace model_test_files;
  ModelSpec spec = ChainModel(2);
  spec.palette = {{0, 0}, {0, 0}, {1, 1}};
  MeshSpec mesh;
  mesh.fvf = 0x1152;
  mesh.stride = sizeof(TwoBoneVertex);
  mesh.vertexCount = 8;
  mesh.indices = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
  spec.meshes = {mesh};
  GroupSpec group;
  group.flags = kGroupTwoBones | kGroupTextured;
  group.palette[0] = 1;
  group.palette[1] = 2;
  group.draws = {{5, 0, 4}};
  spec.groups = {group};
  ModelLayout layout;
  Bytes file = WriteModelFile(spec, &layout);
  TwoBoneVertex vertices[8];
  for (int i = 0; i < 8; ++i) {
    const float x = i % 2 ? 6.0f : -6.0f, y = (i / 2) % 2 ? 6.0f : -6.0f;
    vertices[i] = {x, y, 0, i < 4 ? 1.0f : 0.0f, 0, 0, 1, 0xFFFFFFFF, 0.5f, 0.5f};
  }
  std::memcpy(file.data() + layout.headerPart, vertices, sizeof vertices);

  ModelInstance* model = CreateModelInstance(file.data(), file.size(), 0);
  ASSERT_NE(model, nullptr);
  DrawNode* node = CloneModelInstance(model);
  ASSERT_NE(node, nullptr);
  node->bones[0] = Placed(MatrixIdentity(), -12, 0, 0);
  node->bones[1] = Placed(MatrixRotationX(60 * 0.017453292f), 12, 0, 0);

  IDirect3DTexture9* white = Solid(0xFFFFFFFF);
  IDirect3DTexture9* frames[1] = {white};
  TextureSetGroupEntry entry{};
  entry.frames = frames;
  TextureSet set{};
  set.entries = &entry;
  set.entriesUsed = 1;
  set.boundGroup = set.boundFrame = -1;

  // World x, y over +-32 fill the screen; depths stay inside the clip range.
  ViewTransform camera{};
  camera.view = MatrixIdentity();
  camera.viewProjection = MatrixScaling(1 / 32.0f, 1 / 32.0f, 0.01f);
  camera.viewProjection.m[3][2] = 0.5f;
  UploadViewShaderConstants(&camera);
  LightSet lights{};
  lights.slots[0] = {0, 0, 1, 0};
  lights.slots[3] = {0.5f, 0.25f, 0.125f, 0};
  lights.slots[6] = {0.25f, 0.25f, 0.25f, 1};
  UploadLightSetConstants(&lights);

  PlainStates();
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  InvalidateShaderPresetCache(255);
  SelectShaderPreset(0, 0, 0);
  DrawModelGeometry(node, &set, nullptr, kDrawAllGroups);
  g_LastTextureSet = nullptr;

  // Left: full light, x -18..-6, y -6..6 (pixels 14..26 across, 26..38 down).
  // Right: half light, x 6..18, y -3..3 (pixels 38..50 across, 29..35 down).
  const platform::Image img = Frame();
  auto rgb = [&](int x, int y) { return Read(img, x, y); };
  // Colour x (n . l x light colour + ambient): n . l is 1 on the left, 0.5 on the right.
  const Vec4 full{0.75f, 0.5f, 0.375f, 1}, half{0.5f, 0.375f, 0.3125f, 1};
  for (auto [x, y] : {std::pair{16, 28}, {24, 36}, {20, 32}}) {
    SCOPED_TRACE("left " + std::to_string(x) + ", " + std::to_string(y));
    ExpectNear(rgb(x, y), full, "full light");
  }
  for (auto [x, y] : {std::pair{40, 30}, {48, 34}, {44, 32}}) {
    SCOPED_TRACE("right " + std::to_string(x) + ", " + std::to_string(y));
    ExpectNear(rgb(x, y), half, "half light");
  }
  EXPECT_RGB(rgb(44, 27), 0, 0, 0);  // above the tipped square
  EXPECT_RGB(rgb(32, 32), 0, 0, 0);  // between the two
  EXPECT_RGB(rgb(20, 24), 0, 0, 0);  // above the left square

  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  device->SetTexture(0, nullptr);
  ClearVertexShader();
  FreeModelClone(node);
  DestroyModelInstance(model);
}

}  // namespace
