#include "core/draw/model_shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/draw/draw_test_fixture.h"
#include "core/draw/texture_sets.h"
#include "core/game_memory.h"
#include "render/draw_nodes.h"
#include "render/model_drawing.h"
#include "render/model_files.h"
#include "render/model_test_files.h"

namespace {

using namespace draw_testing;
using model_test_files::GroupSpec;
using model_test_files::MeshSpec;
using model_test_files::ModelSpec;
using platform::d3d9::DrawRecord;
using platform::d3d9::StateAdapterConfig;

// Groups of the test model, told apart by their draws' first index (3 x the number here).
enum TestGroup : std::uint32_t {
  kRigidTextured,   // list 0, bone 1, cell (row 2, column 1)
  kTwoBones,        // list 0, palette (1, 2), untextured
  kFourBonesShort,  // list 0, palette (1, 2, 0, 0), textured cell 0
  kRigidPlain,      // list 1, bone 2
  kFourBonesFull,   // list 1, palette (3, 4, 1, 2)
  kGroupCount
};

// Three bones, two extra table matrices; palette 1 = bone 1, 2 = table 2 x bone 2, 3 = bone
// 2, 4 = table 4 x bone 0. One mesh per vertex format.
ModelSpec TestModel() {
  ModelSpec spec = model_test_files::ChainModel(3);
  spec.extraMatrices = {MatrixScaling(2, 2, 2), MatrixScaling(3, 3, 3)};
  spec.palette = {{0, 0}, {1, 1}, {0, 2}, {2, 2}, {1, 0}};
  spec.meshes.clear();
  for (std::uint32_t stride : {36u, 40u, 48u}) {
    MeshSpec mesh;
    mesh.stride = stride;
    mesh.vertexCount = 3;
    mesh.indices.clear();
    for (std::uint32_t g = 0; g < kGroupCount; ++g)
      mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
    spec.meshes.push_back(mesh);
  }
  auto group = [](int list, std::uint16_t flags, std::uint32_t mesh, TestGroup id) {
    GroupSpec g;
    g.list = list;
    g.flags = flags;
    g.mesh = mesh;
    g.draws = {{5, 3 * id, 1}};
    return g;
  };
  GroupSpec rigidTextured = group(0, kGroupTextured, 0, kRigidTextured);
  rigidTextured.bone = 1;
  rigidTextured.cell = 0x0102;
  GroupSpec two = group(0, kGroupTwoBones, 1, kTwoBones);
  two.palette[0] = 1;
  two.palette[1] = 2;
  GroupSpec fourShort = group(0, kGroupFourBones | kGroupTextured, 2, kFourBonesShort);
  fourShort.palette[0] = 1;
  fourShort.palette[1] = 2;
  GroupSpec rigidPlain = group(1, 0, 0, kRigidPlain);
  rigidPlain.bone = 2;
  GroupSpec fourFull = group(1, kGroupFourBones, 2, kFourBonesFull);
  const std::uint16_t full[4] = {3, 4, 1, 2};
  std::copy(full, full + 4, fourFull.palette);
  spec.groups = {rigidTextured, two, fourShort, rigidPlain, fourFull};
  return spec;
}

Mat4 Numbered(float base) {
  Mat4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = base + static_cast<float>(4 * r + c);
  return m;
}

// The four registers of a transposed matrix as a draw saw them.
void ExpectRegistersHold(const DrawRecord& draw, UINT first, const Mat4& m) {
  for (UINT r = 0; r < 4; ++r)
    for (UINT c = 0; c < 4; ++c)
      EXPECT_FLOAT_EQ(draw.state->VertexConstant(first + r)[c], m.m[c][r])
          << "register " << first + r << " component " << c;
}

// What the hooks saw: their list, the draws made before them, and wrong arguments.
struct HookLog {
  std::vector<std::string> events;
  CallLogDevice* device;
  DrawNode* node;
  TextureSet* set;
};
void NoteHook(void* user, const char* list, int zero, DrawNode* node, TextureSet* set) {
  auto* log = static_cast<HookLog*>(user);
  std::string event =
      std::string(list) + " after " + std::to_string(log->device->Draws().size()) + " draws";
  if (zero != 0 || node != log->node || set != log->set) event += " with wrong arguments";
  log->events.push_back(event);
}
void AfterFirstList(void* user, int zero, DrawNode* node, TextureSet* set) {
  NoteHook(user, "first", zero, node, set);
}
void AfterSecondList(void* user, int zero, DrawNode* node, TextureSet* set) {
  NoteHook(user, "second", zero, node, set);
}

class ModelShaders : public DrawDeviceTest {
 protected:
  void Configure() override { StateAdapterConfig().recordDraws = true; }
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    DrawDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ASSERT_EQ(CreateModelShaderSet(), 1);
  }
  void TearDown() override {
    FreeModelClone(node);
    DestroyModelInstance(model);
    g_LastTextureSet = nullptr;
    if (device) device->SetTexture(0, nullptr);
    for (IDirect3DTexture9* t : textures)
      if (t) t->Release();
    ReleaseModelShaderSet();
    DrawDeviceTest::TearDown();
  }

  // The test model with bone i's matrix Numbered(100 i).
  void MakeModel(const ModelSpec& spec = TestModel(), int textureId = 3) {
    const model_test_files::Bytes file = model_test_files::WriteModelFile(spec);
    model = CreateModelInstance(file.data(), file.size(), textureId);
    ASSERT_NE(model, nullptr);
    node = CloneModelInstance(model);
    ASSERT_NE(node, nullptr);
    for (int b = 0; b < node->boneCount; ++b) node->bones[b] = Numbered(100.0f * b);
  }
  // A texture set of eight groups of two frames.
  void MakeTextureSet() {
    for (int g = 0; g < 8; ++g) {
      entries[g].paletteCount = 2;
      entries[g].frames = &textures[2 * g];
      for (int f = 0; f < 2; ++f)
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                        &textures[2 * g + f], nullptr),
                  D3D_OK);
    }
    set.entries = entries;
    set.entriesUsed = 8;
    set.boundGroup = set.boundFrame = -1;
  }
  // The draws since the last clear, by test group.
  std::vector<TestGroup> DrawnGroups() {
    std::vector<TestGroup> out;
    for (const DrawRecord& d : device->Draws())
      out.push_back(static_cast<TestGroup>(d.call.startIndex / 3));
    return out;
  }
  const DrawRecord* DrawOf(TestGroup g) {
    for (const DrawRecord& d : device->Draws())
      if (d.call.startIndex == 3 * g) return &d;
    return nullptr;
  }
  void Restart() {
    device->calls.clear();
    device->ClearDraws();
  }

  ModelInstance* model = nullptr;
  DrawNode* node = nullptr;
  TextureSet set{};
  TextureSetGroupEntry entries[8]{};
  IDirect3DTexture9* textures[16]{};
};

TEST_F(ModelShaders, CreationMakesTheSetAndReleaseLetsGoOfIt) {
  for (int row = 0; row < kModelBlendPresetCount; ++row)
    for (int format = 0; format < kModelVertexFormatCount; ++format)
      EXPECT_NE(GetModelRowShader(row, format), nullptr) << row << " " << format;
  for (int i = 0; i < kModelFurtherShaderCount; ++i) EXPECT_NE(GetModelFurtherShader(i), nullptr);
  for (int p = 1; p <= kModelPixelShaderCount; ++p) EXPECT_NE(GetModelPixelShader(p), nullptr);
  EXPECT_EQ(GetBlendPreset(), -1);
  EXPECT_EQ(GetVertexPreset(), -1);
  EXPECT_EQ(GetPixelPreset(), -1);

  // The declarations: weights of one and three floats behind the position, and the
  // render-target forms with position and weights only.
  struct Want {
    int index;
    std::vector<std::pair<WORD, BYTE>> elements;  // offset, usage
    std::vector<BYTE> types;
  } wants[] = {
      {0,
       {{0, D3DDECLUSAGE_POSITION},
        {12, D3DDECLUSAGE_NORMAL},
        {24, D3DDECLUSAGE_COLOR},
        {28, D3DDECLUSAGE_TEXCOORD}},
       {D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_FLOAT2}},
      {1,
       {{0, D3DDECLUSAGE_POSITION},
        {12, D3DDECLUSAGE_BLENDWEIGHT},
        {16, D3DDECLUSAGE_NORMAL},
        {28, D3DDECLUSAGE_COLOR},
        {32, D3DDECLUSAGE_TEXCOORD}},
       {D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_D3DCOLOR,
        D3DDECLTYPE_FLOAT2}},
      {2,
       {{0, D3DDECLUSAGE_POSITION},
        {12, D3DDECLUSAGE_BLENDWEIGHT},
        {24, D3DDECLUSAGE_NORMAL},
        {36, D3DDECLUSAGE_COLOR},
        {40, D3DDECLUSAGE_TEXCOORD}},
       {D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_D3DCOLOR,
        D3DDECLTYPE_FLOAT2}},
      {3, {{0, D3DDECLUSAGE_POSITION}}, {D3DDECLTYPE_FLOAT3}},
      {4,
       {{0, D3DDECLUSAGE_POSITION}, {12, D3DDECLUSAGE_BLENDWEIGHT}},
       {D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT1}},
      {5,
       {{0, D3DDECLUSAGE_POSITION}, {12, D3DDECLUSAGE_BLENDWEIGHT}},
       {D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT3}},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE("declaration " + std::to_string(w.index));
    IDirect3DVertexDeclaration9* decl = GetModelDeclaration(w.index);
    ASSERT_NE(decl, nullptr);
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    UINT count = MAXD3DDECLLENGTH;
    ASSERT_EQ(decl->GetDeclaration(elements, &count), D3D_OK);
    ASSERT_EQ(count, w.elements.size() + 1);  // with the end marker
    for (std::size_t i = 0; i < w.elements.size(); ++i) {
      EXPECT_EQ(elements[i].Offset, w.elements[i].first);
      EXPECT_EQ(elements[i].Usage, w.elements[i].second);
      EXPECT_EQ(elements[i].Type, w.types[i]);
      EXPECT_EQ(elements[i].Stream, 0);
    }
  }

  // Release unbinds stream 0, the indices and the set's shaders, and forgets the presets.
  MakeModel();
  SelectShaderPreset(5, 1, 0);
  DrawModelGeometry(node, nullptr, nullptr, 0);
  Restart();
  ReleaseModelShaderSet();
  EXPECT_EQ(GetModelRowShader(5, 0), nullptr);
  EXPECT_EQ(GetModelPixelShader(1), nullptr);
  EXPECT_EQ(GetModelDeclaration(0), nullptr);
  EXPECT_EQ(GetBlendPreset(), -1);
  EXPECT_EQ(GetPixelPreset(), -1);
  EXPECT_EQ(device->State().streams[0].buffer, nullptr);
  EXPECT_EQ(device->State().indices, nullptr);
  EXPECT_EQ(device->State().vertexShader, nullptr);
  EXPECT_EQ(device->State().pixelShader, nullptr);
  // A second release finds nothing to let go of; the set can be made again.
  ReleaseModelShaderSet();
  ASSERT_EQ(CreateModelShaderSet(), 1);
  EXPECT_NE(GetModelRowShader(5, 0), nullptr);
}

class ModelShadersWithoutPixelShaders2 : public ModelShaders {
 protected:
  void Configure() override {
    ModelShaders::Configure();
    StateAdapterConfig().SetPixelShaderVersion(1, 4);
  }
};

TEST_F(ModelShadersWithoutPixelShaders2, PresetsTwoAndThreeUnbindThePixelShader) {
  EXPECT_NE(GetModelPixelShader(1), nullptr);
  EXPECT_EQ(GetModelPixelShader(2), nullptr);
  EXPECT_EQ(GetModelPixelShader(3), nullptr);
  EXPECT_NE(GetModelPixelShader(4), nullptr);
  SelectShaderPreset(5, 1, 0);
  EXPECT_EQ(device->State().pixelShader, GetModelPixelShader(1));
  for (int preset : {2, 3}) {
    SelectShaderPreset(9, 4, 0);
    SelectShaderPreset(9, preset, 0);
    EXPECT_EQ(device->State().pixelShader, nullptr);
    EXPECT_EQ(GetPixelPreset(), preset);
  }
}

TEST_F(ModelShaders, ADeviceWithoutTheShaderModelsMakesNoSet) {
  struct Case {
    const char* what;
    DWORD vertex, pixel;
  } cases[] = {{"vertex shaders 1.0", D3DVS_VERSION(1, 0), D3DPS_VERSION(2, 0)},
               {"pixel shaders 1.0", D3DVS_VERSION(2, 0), D3DPS_VERSION(1, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    StateAdapterConfig().caps.VertexShaderVersion = c.vertex;
    StateAdapterConfig().caps.PixelShaderVersion = c.pixel;
    DrawDeviceTest::SetUp();
    EXPECT_EQ(CreateModelShaderSet(), 0);
    ReleaseModelShaderSet();
  }
}

TEST_F(ModelShaders, PresetSelectionCachesTheBlendAndAppliesThePixelPreset) {
  SelectShaderPreset(5, 1, 0);
  SelectVertexShaderVariant(1, 0);
  EXPECT_EQ(device->State().vertexShader, GetModelRowShader(5, 1));
  EXPECT_EQ(device->State().pixelShader, GetModelPixelShader(1));

  // (9, p, 0) changes only the pixel preset.
  Restart();
  EXPECT_EQ(SelectShaderPreset(9, 4, 0), 1);
  EXPECT_EQ(GetBlendPreset(), 5);
  EXPECT_EQ(GetVertexPreset(), 1);
  EXPECT_EQ(GetPixelPreset(), 4);
  EXPECT_EQ(
      device->Of({DeviceCall::VertexShader, DeviceCall::PixelShader, DeviceCall::Declaration}),
      (std::vector<DeviceCall>{{DeviceCall::PixelShader, 0, 0, 0, GetModelPixelShader(4)}}));
  // The same again, a keep flag or an unknown pixel preset: no device call, no change.
  Restart();
  SelectShaderPreset(9, 4, 0);
  SelectShaderPreset(5, 4, 0);
  SelectShaderPreset(3, 7, 1);
  EXPECT_TRUE(device->calls.empty());
  EXPECT_EQ(GetBlendPreset(), 5);
  EXPECT_EQ(GetVertexPreset(), 1);
  EXPECT_EQ(GetPixelPreset(), 4);
  // Pixel preset 0 unbinds; a new blend preset forgets the vertex preset and makes its row
  // current for the next group.
  SelectShaderPreset(6, 0, 0);
  EXPECT_EQ(device->State().pixelShader, nullptr);
  EXPECT_EQ(GetBlendPreset(), 6);
  EXPECT_EQ(GetVertexPreset(), -1);
  EXPECT_EQ(SelectVertexShaderVariant(1, 0), 1);
  EXPECT_EQ(device->State().vertexShader, GetModelRowShader(6, 1));

  // The invalidation bits.
  InvalidateShaderPresetCache(2);
  EXPECT_EQ(GetVertexPreset(), -1);
  EXPECT_EQ(GetBlendPreset(), 6);
  InvalidateShaderPresetCache(1 | 4);
  EXPECT_EQ(GetBlendPreset(), -1);
  EXPECT_EQ(GetPixelPreset(), -1);
}

TEST_F(ModelShaders, BlendPresetEightKeepsTheRowShadersThatWereCurrent) {
  MakeModel();
  // Right after creation there are none: the rigid group draws without a vertex shader.
  SelectShaderPreset(8, 0, 0);
  DrawRigidGroup(node, model, ModelDrawGroupOffset(model, 0, kRigidTextured));
  ASSERT_EQ(device->Draws().size(), 1u);
  EXPECT_EQ(device->Draws()[0].state->vertexShader, nullptr);
  EXPECT_EQ(device->Draws()[0].state->declaration, GetModelDeclaration(0));

  // After row 3, blend 8 still draws with row 3's shaders.
  SelectShaderPreset(3, 0, 0);
  SelectShaderPreset(8, 0, 0);
  EXPECT_EQ(GetBlendPreset(), 8);
  EXPECT_EQ(GetVertexPreset(), -1);
  Restart();
  DrawModelGeometry(node, nullptr, nullptr, 0);
  ASSERT_NE(DrawOf(kRigidPlain), nullptr);
  EXPECT_EQ(DrawOf(kRigidPlain)->state->vertexShader, GetModelRowShader(3, 0));
  EXPECT_EQ(DrawOf(kTwoBones)->state->vertexShader, GetModelRowShader(3, 1));
  EXPECT_EQ(DrawOf(kFourBonesFull)->state->vertexShader, GetModelRowShader(3, 2));
}

TEST_F(ModelShaders, GroupsUploadTheirMatricesAndDrawTheirRecords) {
  MakeModel();
  SelectShaderPreset(0, 0, 0);
  // Sentinels in c30-c45 show which registers a group leaves alone.
  std::vector<float> sentinel(16 * 4, -7.0f);
  device->SetVertexShaderConstantF(30, sentinel.data(), 16);
  Restart();
  DrawModelGeometry(node, nullptr, nullptr, kDrawAllGroups);
  EXPECT_EQ(DrawnGroups(), (std::vector<TestGroup>{kRigidTextured, kTwoBones, kFourBonesShort,
                                                   kRigidPlain, kFourBonesFull}));

  // Rigid: the group's bone in c30-c33; a triangle list over the mesh's three vertices.
  const DrawRecord* rigid = DrawOf(kRigidTextured);
  ExpectRegistersHold(*rigid, 30, node->bones[1]);
  EXPECT_EQ(rigid->call.kind, platform::d3d9::DrawKind::IndexedPrimitive);
  EXPECT_EQ(rigid->call.type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(rigid->call.numVertices, 3u);
  EXPECT_EQ(rigid->call.baseVertexIndex, 0);
  EXPECT_EQ(rigid->call.minVertexIndex, 0u);
  EXPECT_EQ(rigid->state->stream0.buffer, model->buffers[0].vertices);
  EXPECT_EQ(rigid->state->stream0.stride, 36u);
  EXPECT_EQ(rigid->state->indices, model->buffers[0].indices);
  EXPECT_EQ(rigid->state->vertexShader, GetModelRowShader(0, 0));

  // Two bones: bone 1 itself, then table entry 2 x bone 2.
  const DrawRecord* two = DrawOf(kTwoBones);
  ExpectRegistersHold(*two, 30, node->bones[1]);
  ExpectRegistersHold(*two, 34, MatrixMultiply(ModelTableMatrix(model, 2), node->bones[2]));
  EXPECT_EQ(two->state->stream0.stride, 40u);
  EXPECT_EQ(two->state->declaration, GetModelDeclaration(1));
  EXPECT_EQ(two->state->vertexShader, GetModelRowShader(0, 1));

  // Four bones with palette (1, 2, 0, 0): c30-c37 in one upload, c38-c45 as they were.
  const DrawRecord* shortPalette = DrawOf(kFourBonesShort);
  ExpectRegistersHold(*shortPalette, 30, node->bones[1]);
  ExpectRegistersHold(*shortPalette, 34,
                      MatrixMultiply(ModelTableMatrix(model, 2), node->bones[2]));
  for (UINT r = 38; r < 46; ++r) EXPECT_EQ(shortPalette->state->VertexConstant(r)[0], -7.0f) << r;
  EXPECT_EQ(shortPalette->state->declaration, GetModelDeclaration(2));
  EXPECT_EQ(shortPalette->state->vertexShader, GetModelRowShader(0, 2));
  const auto uploads = device->Of({DeviceCall::VertexConstants});
  ASSERT_EQ(uploads.size(), 5u);
  EXPECT_EQ(uploads[2].a, 30u);
  EXPECT_EQ(uploads[2].b, 8u);

  // The full palette: bone 2, table 4 x bone 0, bone 1, table 2 x bone 2.
  const DrawRecord* full = DrawOf(kFourBonesFull);
  ExpectRegistersHold(*full, 30, node->bones[2]);
  ExpectRegistersHold(*full, 34, MatrixMultiply(ModelTableMatrix(model, 4), node->bones[0]));
  ExpectRegistersHold(*full, 38, node->bones[1]);
  ExpectRegistersHold(*full, 42, MatrixMultiply(ModelTableMatrix(model, 2), node->bones[2]));
  EXPECT_EQ(uploads[4].b, 16u);
}

TEST_F(ModelShaders, PassesPickFourBoneGroupsAndPresetTwoDrawsEverything) {
  MakeModel();
  int hookRuns = 0;
  DrawNodeHook* hook = AddDrawNodeHook(&GetMainHeap()->pool, node);
  ASSERT_NE(hook, nullptr);
  hook->user = &hookRuns;
  hook->afterFirstList = [](void* user, int, DrawNode*, TextureSet*) {
    ++*static_cast<int*>(user);
  };
  hook->afterSecondList = hook->afterFirstList;

  struct Case {
    int blend, pass;
    std::vector<TestGroup> drawn;
    int hooks;
  } cases[] = {
      {5,
       kDrawAllGroups,
       {kRigidTextured, kTwoBones, kFourBonesShort, kRigidPlain, kFourBonesFull},
       2},
      {5, kDrawWithoutFourBones, {kRigidTextured, kTwoBones, kRigidPlain}, 2},
      {5, kDrawFourBonesOnly, {kFourBonesShort, kFourBonesFull}, 2},
      {2,
       kDrawFourBonesOnly,
       {kRigidTextured, kTwoBones, kFourBonesShort, kRigidPlain, kFourBonesFull},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("blend " + std::to_string(c.blend) + " pass " + std::to_string(c.pass));
    SelectShaderPreset(c.blend, 0, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    Restart();
    hookRuns = 0;
    DrawModelGeometry(node, nullptr, nullptr, c.pass);
    EXPECT_EQ(DrawnGroups(), c.drawn);
    EXPECT_EQ(hookRuns, c.hooks);
    const bool flat = c.blend == 2;
    const auto states = device->Of({DeviceCall::RenderState, DeviceCall::StageState});
    EXPECT_EQ(states, flat ? (std::vector<DeviceCall>{Rs(D3DRS_ALPHABLENDENABLE, FALSE),
                                                      Tss(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE)})
                           : std::vector<DeviceCall>{});
    if (flat) {
      EXPECT_EQ(device->Draws()[0].state->vertexShader, GetModelRowShader(2, 0));
    }
  }
  RemoveDrawNodeHook(&GetMainHeap()->pool, node, hook);
}

TEST_F(ModelShaders, HooksRunAfterTheirListWithTheNodeAndTextureSet) {
  MakeModel();
  MakeTextureSet();
  HookLog log{{}, device, node, &set};
  for (int i = 0; i < 2; ++i) {
    DrawNodeHook* hook = AddDrawNodeHook(&GetMainHeap()->pool, node);
    ASSERT_NE(hook, nullptr);
    hook->user = &log;
    if (i == 0) hook->afterFirstList = AfterFirstList;
    hook->afterSecondList = AfterSecondList;
  }
  SelectShaderPreset(0, 0, 0);
  Restart();
  DrawModelGeometry(node, &set, nullptr, kDrawAllGroups);
  // Three groups in the first list, two in the second; hooks in list order, a hook without
  // an after-first callback skipped.
  EXPECT_EQ(log.events, (std::vector<std::string>{"first after 3 draws", "second after 5 draws",
                                                  "second after 5 draws"}));
}

TEST_F(ModelShaders, TexturedGroupsBindTheirCellUntexturedOnesUnbind) {
  MakeModel(TestModel(), 3);
  MakeTextureSet();
  node->textureRow = 1;
  node->textureColumn = 0;
  SelectShaderPreset(0, 0, 0);
  Restart();
  DrawModelGeometry(node, &set, nullptr, kDrawAllGroups);
  // Cell 0x0102: group 3 + 1 + 2, frame 0 + 1; cell 0: group 4, frame 0.
  EXPECT_EQ(DrawOf(kRigidTextured)->state->textures[0], entries[6].frames[1]);
  EXPECT_EQ(DrawOf(kTwoBones)->state->textures[0], nullptr);
  EXPECT_EQ(DrawOf(kFourBonesShort)->state->textures[0], entries[4].frames[0]);
  EXPECT_EQ(DrawOf(kRigidPlain)->state->textures[0], nullptr);
  // No texture set: the stage is left alone.
  device->SetTexture(0, nullptr);
  Restart();
  DrawModelGeometry(node, nullptr, nullptr, kDrawAllGroups);
  EXPECT_EQ(device->Count(DeviceCall::Texture), 0u);
  EXPECT_EQ(device->Draws().size(), 5u);
}

TEST_F(ModelShaders, VariantsCountForFourBonesOnlyAndAnUnchangedPairDoesNothing) {
  SelectShaderPreset(5, 0, 0);
  struct Case {
    int blend, preset, variant;
    int result;
    int declaration;
    IDirect3DVertexShader9* shader;
    int keptVariant;
  } cases[] = {
      {5, 2, 1, 1, 2, GetModelFurtherShader(0), 1}, {5, 2, 1, 0, 2, GetModelFurtherShader(0), 1},
      {5, 2, 2, 1, 2, GetModelFurtherShader(1), 2}, {5, 1, 2, 1, 1, GetModelRowShader(5, 1), 0},
      {5, 1, 0, 0, 1, GetModelRowShader(5, 1), 0},  {5, 0, 1, 1, 0, GetModelRowShader(5, 0), 0},
      {6, 2, 1, 1, 2, GetModelFurtherShader(7), 1}, {6, 2, 2, 1, 2, GetModelFurtherShader(8), 2},
      {6, 2, 0, 1, 2, GetModelRowShader(6, 2), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("blend " + std::to_string(c.blend) + " preset " + std::to_string(c.preset) +
                 " variant " + std::to_string(c.variant));
    SelectShaderPreset(c.blend, 0, 0);
    Restart();
    EXPECT_EQ(SelectVertexShaderVariant(c.preset, c.variant), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(device->calls.empty());
    }
    EXPECT_EQ(GetVertexVariant(), c.keptVariant);
    EXPECT_EQ(device->State().declaration, GetModelDeclaration(c.declaration));
    EXPECT_EQ(device->State().vertexShader, c.shader);
  }
}

TEST_F(ModelShaders, RenderTargetPassesTakeTheCasterShadersAndNoTextures) {
  ASSERT_EQ(CreateRenderTargets(3, 0), 1);
  MakeModel();
  MakeTextureSet();
  SelectShaderPreset(5, 3, 0);
  BeginRenderTargetPass(0);
  Restart();
  DrawModelGeometry(node, &set, nullptr, kDrawAllGroups);
  EXPECT_EQ(device->Count(DeviceCall::Texture), 0u);
  EXPECT_EQ(DrawOf(kRigidPlain)->state->vertexShader, GetModelFurtherShader(2));
  EXPECT_EQ(DrawOf(kRigidPlain)->state->declaration, GetModelDeclaration(3));
  EXPECT_EQ(DrawOf(kTwoBones)->state->vertexShader, GetModelFurtherShader(3));
  EXPECT_EQ(DrawOf(kTwoBones)->state->declaration, GetModelDeclaration(4));
  EXPECT_EQ(DrawOf(kFourBonesFull)->state->vertexShader, GetModelFurtherShader(4));
  EXPECT_EQ(DrawOf(kFourBonesFull)->state->declaration, GetModelDeclaration(5));
  EXPECT_EQ(DrawOf(kFourBonesFull)->state->pixelShader, GetModelPixelShader(3));
  // The variants' casters.
  for (int variant : {1, 2}) {
    SelectVertexShaderVariant(2, variant);
    EXPECT_EQ(device->State().vertexShader, GetModelFurtherShader(4 + variant));
    EXPECT_EQ(device->State().declaration, GetModelDeclaration(5));
  }
  EndRenderTargetPass();
}

TEST_F(ModelShaders, SkinnedGroupsSetStreamZeroOnlyWhenTheDeviceHasAnother) {
  // Two four-bone groups on one mesh, one after the other.
  ModelSpec spec = TestModel();
  spec.groups = {spec.groups[kFourBonesShort], spec.groups[kFourBonesFull]};
  spec.groups[1].list = 0;
  MakeModel(spec);
  SelectShaderPreset(0, 0, 0);
  Restart();
  DrawModelGeometry(node, nullptr, nullptr, kDrawAllGroups);
  EXPECT_EQ(device->Draws().size(), 2u);
  const auto streams = device->Of({DeviceCall::Stream});
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].object, model->buffers[2].vertices);
  EXPECT_EQ(streams[0].c, 48u);
  // Someone else's buffer on the device: the next group sets its own again.
  IDirect3DVertexBuffer9* other = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(480, 0, 0, D3DPOOL_MANAGED, &other, nullptr), D3D_OK);
  device->SetStreamSource(0, other, 0, 48);
  Restart();
  DrawModelGeometry(node, nullptr, nullptr, kDrawAllGroups);
  EXPECT_EQ(device->Of({DeviceCall::Stream}).size(), 1u);
  EXPECT_EQ(device->Draws()[0].state->stream0.buffer, model->buffers[2].vertices);
  device->SetStreamSource(0, nullptr, 0, 0);
  other->Release();
}

}  // namespace
