/*
 * Runs the three stage passes on a recording device and checks which light colour, object list,
 * shaders and fixed states each one uses. The fixture prepares the shader library, views, cameras
 * and distinguishable light copies, and the pass tests then loop over one table of pass functions.
 * Device calls are cleared just before a draw, so the recorded sequence belongs to that draw
 * alone. The last two tests leave the passes aside and cover how a stage section is registered as
 * an array of objects and how the draw tables are reset.
 */
#include "render/stage_passes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "battle/stage/stage_objects.h"
#include "core/draw/draw_test_fixture.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/views.h"

namespace {

using namespace draw_testing;

class StagePasses : public DrawDeviceTest {
 protected:
  void SetUp() override {
    DrawDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    CreateVertexDeclarations(device);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    InitViewEnvironments();
    InitCameras();
    // Red tells the copies apart: copy 0 gets 0.1 and copy 1 gets 0.2. The fourth component is 0,
    // so a 1 seen in the upload must have been put there by the pass.
    for (int copy = 0; copy < kStageLightCopies; ++copy)
      g_StageLightCopies[copy].vectors[7] = {0.1f * static_cast<float>(copy + 1), 0.5f, 0.25f,
                                             0.0f};
  }
  // A failed assertion can leave a test with its target pass still open, so it is ended here
  // before the device goes. Sections are vectors local to the tests, so the registered pointer is
  // dropped too.
  void TearDown() override {
    EndRenderTargetPass();
    ClearCurrentStageMesh();
    DrawDeviceTest::TearDown();
  }

  // Vertex and pixel shader calls stay in one sequence, which lets a test check their order
  // relative to each other.
  std::vector<DeviceCall> Shaders() {
    return device->Of({DeviceCall::VertexShader, DeviceCall::PixelShader});
  }
  DWORD RenderState(D3DRENDERSTATETYPE state) {
    DWORD v = 0;
    device->GetRenderState(state, &v);
    return v;
  }
};

using PassFunction = void (*)(int);
struct NamedPass {
  const char* list;
  PassFunction draw;
};
// The order matters: an entry's index is the preset its group reports in PlaceGroupPerList, and
// the culling test needs the two-sided pass last.
const NamedPass kPasses[] = {{"opaque stage objects", DrawStageBaseForView},
                             {"ambient stage objects", DrawStageDetailForView},
                             {"blended stage objects", DrawStageTwoSidedForView}};

// Each pass draws its list of stage-object groups: a group in each list names itself to the
// draw callback through its preset.
std::vector<std::uint16_t> g_drawnGroups;
void NoteDrawnGroup(std::uint16_t preset) { g_drawnGroups.push_back(preset); }
// Gives the opaque, ambient and blended lists one group each, with presets 0, 1 and 2. List heads
// count groups from one, since 0 means an empty list: {1, 1} names groups[0] and {2, 2} names
// groups[1].
void PlaceGroupPerList() {
  ResetStageObjectGroups();
  ResetAmbientObjectGroup();
  const std::uint32_t callback = RegisterStageGroupDrawCallback(NoteDrawnGroup);
  StageObjectGroup& opaque = g_StageDrawTables.groups[0];
  opaque.preDraw = callback;
  opaque.presets[0] = 0;
  g_StageDrawTables.lists[kStageListOpaque] = {1, 1};
  StageObjectGroup& blended = g_StageDrawTables.groups[1];
  blended.drawKind = 1;
  blended.preDraw = callback;
  blended.presets[0] = 2;
  blended.presets[1] = 2;  // view 2 of the blended pass reads the second preset
  g_StageDrawTables.lists[kStageListA] = {2, 2};
  GetAmbientStageGroup()->preDraw = callback;
  GetAmbientStageGroup()->presets[0] = 1;
}

// Views 0 and 1 must upload copy 0 and later views copy 1; view 2, for example, expects red 0.1 *
// (1 + 1) = 0.2.
TEST_F(StagePasses, ViewsTakeTheirStageLightCopyAndTheirList) {
  PlaceGroupPerList();
  struct Case {
    int view, copy;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {6, 1}, {7, 1}};
  for (const NamedPass& pass : kPasses) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(pass.list) + " view " + std::to_string(c.view));
      ClearStandIns();
      device->calls.clear();
      pass.draw(c.view);
      const float red = 0.1f * static_cast<float>(c.copy + 1);
      // Register 66 is where the passes upload the stage colour. The search result is asserted
      // before it is dereferenced.
      const auto uploads = device->Of({DeviceCall::VertexConstants});
      auto c66 = std::find_if(uploads.begin(), uploads.end(),
                              [](const DeviceCall& u) { return u.a == 66; });
      ASSERT_NE(c66, uploads.end());
      EXPECT_EQ(*c66, Vsc(66, {red, 0.5f, 0.25f, 1.0f}));
      // The draw above has already noted its group, so the record is emptied and the pass drawn
      // again to leave exactly one entry.
      g_drawnGroups.clear();
      pass.draw(c.view);
      EXPECT_EQ(g_drawnGroups,
                std::vector<std::uint16_t>{static_cast<std::uint16_t>(&pass - kPasses)});
    }
  }
  ResetStageObjectGroups();
  ResetAmbientObjectGroup();
}

// On the back buffer no pixel shader is bound, and the expected calls show that clearing one then
// sends nothing to the device. A pixel shader clear is therefore expected only after the colour
// form.
TEST_F(StagePasses, ShadersFollowTheTargetAndAreClearedAtTheEnd) {
  const void* vs21 = GetLibraryVertexShader(21);
  const void* vs22 = GetLibraryVertexShader(22);
  const void* vs23 = GetLibraryVertexShader(23);
  const void* ps2 = GetLibraryPixelShader(2);
  ASSERT_NE(ps2, nullptr);
  const DeviceCall clearVs{DeviceCall::VertexShader, 0, 0, 0, nullptr};
  const DeviceCall clearPs{DeviceCall::PixelShader, 0, 0, 0, nullptr};
  for (const NamedPass& pass : kPasses) {
    SCOPED_TRACE(pass.list);
    device->calls.clear();
    pass.draw(0);
    EXPECT_EQ(Shaders(),
              (std::vector<DeviceCall>{{DeviceCall::VertexShader, 0, 0, 0, vs21}, clearVs}));

    // Into a shadow target in its colour form: both shaders, both cleared.
    g_targetMode = 1;
    // The targets are made once, in the colour form. The later cases change only the mode, which
    // the pass reads afresh at each draw.
    ASSERT_EQ(CreateRenderTargets(3, 0), 1);
    BeginRenderTargetPass(0);
    ASSERT_TRUE(IsRenderTargetTextureActive());
    device->calls.clear();
    pass.draw(6);
    EXPECT_EQ(Shaders(), (std::vector<DeviceCall>{{DeviceCall::VertexShader, 0, 0, 0, vs23},
                                                  {DeviceCall::PixelShader, 0, 0, 0, ps2},
                                                  clearVs,
                                                  clearPs}));
    // Asked again in the depth form: its caster shader only.
    g_targetMode = 0;
    device->calls.clear();
    pass.draw(7);
    EXPECT_EQ(Shaders(),
              (std::vector<DeviceCall>{{DeviceCall::VertexShader, 0, 0, 0, vs22}, clearVs}));
    // The third form has no shaders of its own.
    g_targetMode = 2;
    device->calls.clear();
    pass.draw(6);
    EXPECT_TRUE(Shaders().empty());
    // The next entry starts with a back buffer draw, which would pick a caster shader if the
    // target were still active.
    EndRenderTargetPass();
    ReleaseRenderTargets();
  }
}

TEST_F(StagePasses, EachPassSetsItsStatesAndTheTwoSidedPassLeavesCullingOff) {
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  DrawStageBaseForView(0);
  DrawStageDetailForView(0);
  EXPECT_NE(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
  for (const NamedPass& pass : kPasses) {
    SCOPED_TRACE(pass.list);
    // Lighting, fog and fog table mode start at values the pass must change, while 77 is a marker
    // that must survive the draw.
    device->SetRenderState(D3DRS_ALPHAREF, 77);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    pass.draw(2);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), static_cast<DWORD>(FALSE));
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(RenderState(D3DRS_FOGTABLEMODE), static_cast<DWORD>(D3DFOG_NONE));
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 77u);  // the model defaults leave it alone
    Vec4 fog{};
    device->GetVertexShaderConstantF(kRegStageFog, &fog.x, 1);
    EXPECT_EQ(fog.w, GetViewFogScale(2));
  }
  // The loop ended with the two-sided pass, so this reads the state it left behind.
  EXPECT_EQ(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));

  // The detail pass alone sets up its two texture stages.
  device->calls.clear();
  DrawStageDetailForView(0);
  const std::vector<DeviceCall> detail = {
      Tss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),   Tss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
      Tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X), Tss(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
      Tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),   Tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X),
      Tss(1, D3DTSS_COLOROP, D3DTOP_DISABLE),    Tss(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE)};
  const auto stages = device->Of({DeviceCall::StageState});
  ASSERT_GE(stages.size(), detail.size());
  // Only the last eight calls are compared, because the default model states are applied earlier
  // in the pass and may set texture stages of their own.
  EXPECT_EQ(std::vector<DeviceCall>(stages.end() - static_cast<std::ptrdiff_t>(detail.size()),
                                    stages.end()),
            detail);
  for (PassFunction draw : {DrawStageBaseForView, DrawStageTwoSidedForView}) {
    device->calls.clear();
    draw(0);
    EXPECT_EQ(device->Count(DeviceCall::StageState), 0u);
  }
}

// The object count sits at byte 8 and the objects start at byte 16. The return value is the number
// of 32-bit words needed for one bit per object: 32 objects give 1, 33 give 2. Since 0 comes back
// both for an empty section and for a refused one, the noted count and the mesh pointer tell those
// apart.
TEST_F(StagePasses, StageSectionRegistersTheObjectsThatFitIt) {
  std::vector<std::uint8_t> section(16 + 33 * kStageObjectBytes, 0xEE);
  auto count = [&](std::uint32_t n) { std::memcpy(section.data() + 8, &n, 4); };
  struct Case {
    std::uint32_t objects, bytes, words;
    const char* noted;  // null: refused
  } cases[] = {
      {0, 16, 0, "0"},
      {33, 16 + 33 * kStageObjectBytes, 2, "33"},
      {32, 16 + 33 * kStageObjectBytes, 1, "32"},
      {33, 16 + 33 * kStageObjectBytes - 1, 0, nullptr},       // the last slot runs past the end
      {0xFFFFFFFFu, 16 + 33 * kStageObjectBytes, 0, nullptr},  // a count from a broken file
      {0, 15, 0, nullptr},                                     // no room for the header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.objects) + " in " + std::to_string(c.bytes));
    ClearStandIns();
    count(c.objects);
    EXPECT_EQ(SetCurrentStageMesh(section.data(), c.bytes), c.words);
    if (c.noted) {
      EXPECT_EQ(std::to_string(GetStageObjectCount()), c.noted);
      EXPECT_EQ(GetCurrentStageMesh(), section.data());
      if (c.objects) {
        EXPECT_EQ(GetStageObject(0), reinterpret_cast<StageObject*>(section.data() + 16));
      }
    } else {
      // The refused case after the 32-object one also shows that a refusal drops the section
      // registered before it.
      EXPECT_EQ(GetStageObjectCount(), 0u);
      EXPECT_EQ(GetCurrentStageMesh(), nullptr);
    }
  }
  // The last case was refused and left nothing registered, so a section is set again to give the
  // clear something to remove.
  count(1);
  SetCurrentStageMesh(section.data(), static_cast<std::uint32_t>(section.size()));
  ClearCurrentStageMesh();
  EXPECT_EQ(GetCurrentStageMesh(), nullptr);
  EXPECT_EQ(GetStageObjectCount(), 0u);  // the slots went with the section
  EXPECT_EQ(SetCurrentStageMesh(nullptr, 64), 0u);
}

// The section has to be registered first, because the reset also writes the neutral values into
// its objects.
TEST_F(StagePasses, DrawTablesResetEmptiesTheStageObjectsGroupsAndLists) {
  std::vector<std::uint8_t> section(16 + 2 * kStageObjectBytes, 0x5A);
  std::uint32_t two = 2;
  std::memcpy(section.data() + 8, &two, 4);
  ASSERT_EQ(SetCurrentStageMesh(section.data(), static_cast<std::uint32_t>(section.size())), 1u);
  StageDrawTables& t = g_StageDrawTables;
  // A nonzero fill makes sure that the zeros found afterwards come from the reset.
  std::memset(&t, 0x5A, sizeof t);
  GetStageGroupPool()->inUse[0] = 5;
  ResetStageDrawTables();
  const auto* groups = reinterpret_cast<const std::uint8_t*>(t.groups);
  EXPECT_EQ(std::count(groups, groups + sizeof t.groups, 0), static_cast<std::ptrdiff_t>(sizeof t.groups));
  for (const StageDrawListHead& list : t.lists) EXPECT_EQ(list.head, 0u);
  EXPECT_EQ(GetStageGroupPool()->inUse[0], 0u);
  // The slots are cleared to their neutral colours.
  EXPECT_EQ(GetStageObject(1)->slots[3].a, 128.0f);
  EXPECT_EQ(GetStageObject(1)->velocity.x, 0.0f);
  // The section vector dies with this test, so its pointer is given up first.
  ClearCurrentStageMesh();
}

}  // namespace
