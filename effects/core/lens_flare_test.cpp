/*
 * Runs the flare on a device that logs its calls and hands out occlusion queries with scripted
 * answers, so counts, delays and refusals are chosen by each test. A hook on the sprite drawing
 * turns each drawn sprite into a line of text, and the tests compare those lines, the shared flare
 * globals and the logged device calls. The fixture builds the device, pools, cameras and map 0's
 * sun, aiming the views so that the sun passes the upper-half check. Tests that need another map,
 * area or camera change them through UseMap, SetFlareByte and Aim.
 */
#include "effects/core/lens_flare.h"
#include "battle/stage/area_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "battle/combat/objects/area_environment.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/resume_marker.h"
#include "core/app_view.h"
#include "core/draw/device_call_log.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "effects/core/effect_atlas.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/sun_table.h"
#include "render/views.h"

namespace {

using Strings = std::vector<std::string>;
using draw_testing::CallLogDevice;
using draw_testing::DeviceCall;
using platform::d3d9::StateDevice;

// What an occlusion query answers: its count after `pending` reads of S_FALSE, or S_FALSE
// for ever.
struct QueryScript {
  DWORD count = 100;
  std::uint32_t pending = 0;
  bool never = false;
};

// Holds a pointer to its script, not a copy, so a test can change the answer after the query
// exists. The live counter goes up on construction and down on the last Release, which is how
// TearDown finds a query left over.
class ScriptedQuery final : public IDirect3DQuery9 {
 public:
  ScriptedQuery(const QueryScript* script, int* live) : script_(script), live_(live) { ++*live_; }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because the object no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) {
      --*live_;
      delete this;
    }
    return left;
  }
  HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
  D3DQUERYTYPE GetType() override { return D3DQUERYTYPE_OCCLUSION; }
  DWORD GetDataSize() override { return sizeof(DWORD); }
  HRESULT Issue(DWORD flags) override {
    issues.push_back(flags);
    // A new measurement starts its own read count, so reads tells how often the latest result was
    // polled.
    if (flags & D3DISSUE_END) reads = 0;
    return D3D_OK;
  }
  HRESULT GetData(void* data, DWORD size, DWORD flags) override {
    ++reads;
    EXPECT_EQ(size, sizeof(DWORD));
    EXPECT_EQ(flags, D3DGETDATA_FLUSH);
    // With pending 500 the first 500 reads say S_FALSE and read 501 delivers the count.
    if (script_->never || reads <= script_->pending) return S_FALSE;
    std::memcpy(data, &script_->count, sizeof(DWORD));
    return S_OK;
  }
  std::vector<DWORD> issues;
  std::uint32_t reads = 0;

 private:
  // Private, so a query can be destroyed only through Release.
  ~ScriptedQuery() = default;
  const QueryScript* script_;
  int* live_;
  ULONG refs_ = 1;
};

// The atlas cell a sprite was set up from, told by its frame layout (the flare's cells differ
// in it); 46 for an untextured sprite.
int CellOf(const EffectObject& s) {
  // Tested first because the untextured cell is told by its size filling the whole texture, not by
  // a match in the atlas table.
  if (s.cellWidth == s.textureWidth && s.cellHeight == s.textureHeight) return 46;
  for (int id : {3, 6, 10, 21, 22, 44}) {
    const EffectAtlasCell& c = g_EffectAtlasCells[static_cast<std::size_t>(id)];
    if (c.frameWidth == s.cellWidth && c.frameHeight == s.cellHeight &&
        c.firstFrame == s.firstFrame && s.textureWidth == GetEffectCellTextureWidth(id))
      return id;
  }
  // No known cell matched; the -1 then appears in the drawn line and fails the comparison with the
  // expected one.
  return -1;
}

int Width(const EffectObject& s) { return static_cast<int>(GetEffectSpriteWidth(&s)); }
int Height(const EffectObject& s) { return static_cast<int>(GetEffectSpriteHeight(&s)); }

// The sprites drawn, as "<callback> <cell> <width>x<height> <alpha>".
Strings g_drawnSprites;
// Installed as g_EffectSpriteDrawHook. The alpha is the one handed to the hook, so a ring shows
// its scaled value even though DrawFlareRings restores the sprite's own afterwards.
void NoteSpriteDraw(const char* callback, const EffectObject* s, int alpha) {
  g_drawnSprites.push_back(std::string(callback) + " " + std::to_string(CellOf(*s)) + " " +
                           std::to_string(Width(*s)) + "x" + std::to_string(Height(*s)) + " " +
                           std::to_string(alpha));
}

// The flare makes its visible query first, then its total query.
enum : int { kVisible, kTotal };

// Tells the two queries apart only by the order of creation: even creations are the visible one,
// odd ones the total. A setup that stops after the first refusal leaves the counter odd, so a test
// that refuses queries must set creations back to 0 before the next setup.
class QueryDevice : public CallLogDevice {
 public:
  using CallLogDevice::CallLogDevice;
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override {
    EXPECT_EQ(type, D3DQUERYTYPE_OCCLUSION);
    const int n = creations++;
    // Refusals apply to the first two creations after a reset; later ones succeed whatever the
    // array holds.
    if (n < 2 && FAILED(refusals[n])) return refusals[n];
    made[n % 2] = new ScriptedQuery(&scripts[n % 2], &live);
    *query = made[n % 2];
    return D3D_OK;
  }
  QueryScript scripts[2];
  HRESULT refusals[2] = {D3D_OK, D3D_OK};
  // Not owning: the entries go stale once the flare releases its queries, until the next setup
  // fills them again.
  ScriptedQuery* made[2] = {};
  int creations = 0;
  int live = 0;
};

// Replaces the device factory, so CreateDevice yields a QueryDevice and the downcast in SetUp is
// valid.
class QueryDirect3D : public platform::d3d9::StateDirect3D {
 public:
  using StateDirect3D::StateDirect3D;

 protected:
  StateDevice* NewDevice(HWND window, DWORD behavior,
                         const D3DPRESENT_PARAMETERS& params) override {
    return new QueryDevice(this, Config(), window, behavior, params);
  }
};

class LensFlare : public ::testing::Test {
 protected:
  void SetUp() override {
    PublishAppView(&app);
    d3d = new QueryDirect3D(platform::d3d9::StateAdapterConfig());
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 640;
    p.BackBufferHeight = 480;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* created = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p,
                                &created),
              D3D_OK);
    device = static_cast<QueryDevice*>(static_cast<StateDevice*>(created));
    // The global device must be set before UseMap below, because InitStageLensFlare creates its
    // queries on it and would otherwise mark them unavailable.
    SetGlobalDevice(device);
    CreateVertexDeclarations(device);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    CreateEffectVertexBuffers();
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    AllocateEffectPools();
    ASSERT_TRUE(AreEffectPoolsAllocated());
    g_drawnSprites.clear();
    g_EffectSpriteDrawHook = NoteSpriteDraw;
    ClearStandIns();
    RecordStandInCalls(true);
    g_BattleFlags = 0;
    ResetAreaViews();
    InitViewEnvironments();
    InitCameras();
    // Comes after the cameras and view environments are initialised, since setting up a glow
    // sprite reads the camera's eye and the fog distance.
    UseMap(0);
    // Each view looks from the origin at a point below the sun: it stands in the upper half.
    for (int view : {0, 1, 2, 4}) Aim(view, {160000, -55000, 0, 1});
    ApplyCameraViewport(0);
  }
  void TearDown() override {
    // The flare's queries go first, so that the live count checked below can reach 0.
    ReleaseFlareOcclusionQueries();
    g_EffectSpriteDrawHook = nullptr;
    FreeEffectPools();
    ReleaseEffectVertexBuffers();
    // TearDown also runs after a failed assertion in SetUp, when there may be no device yet.
    if (device) {
      EXPECT_EQ(device->live, 0) << "a query was not released";
    }
    ReleaseShaderLibrary();
    ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    if (device) {
      // A count above 0 means something still holds the device, such as a shader or a query that
      // was not released.
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d) d3d->Release();
    RecordStandInCalls(false);
    ClearStandIns();
    ResetBattleSession();
    SetBattleResumePending(false);
    BeginCampaignRecord(8);
    g_BattleFlags = 0;
    PublishAppView(nullptr);
  }

  void UseMap(int map) {
    SetCurrentMapId(map);
    // Also puts each view's alpha back to 85 and makes new queries, so a test sets its own alpha
    // after this call.
    InitStageLensFlare();
    ClearStandIns();
    SetCurrentMapId(map);
  }
  // The eye stays at the origin, so the direction to the sun is simply its normalised position. A
  // target with a y more negative than the sun's puts the sun below the middle of the view.
  void Aim(int view, const Vec4& target) {
    SetCameraEye(view, {0, 0, 0, 1});
    SetCameraTarget(view, target);
    ApplyCameraTransforms(view);
    UpdateCameraMatrices(view);
  }
  void SetFlareByte(int view, std::uint8_t k) {
    // An area whose flare byte is k.
    static constexpr int kAreaOfKind[5] = {0, 12, 11, 6, 2};
    // The table has entries for bytes 0 to 4 only, so k must stay in that range.
    SetViewAreaIndex(view, kAreaOfKind[k]);
  }
  // The effect sprites drawn since the last look.
  std::vector<std::string> Sprites() {
    Strings out;
    // Swapping empties the log, so each look sees only what was drawn since the previous one.
    out.swap(g_drawnSprites);
    return out;
  }
  ScriptedQuery& Query(int which) { return *device->made[which]; }
  // Whether the disc of map 0 was drawn with that alpha since the last look.
  bool DrewSun(const std::string& alpha) {
    // Takes the log just as Sprites() does; a second look would find it empty.
    const Strings sprites = Sprites();
    return std::find(sprites.begin(), sprites.end(), "DrawEffectSprite3D 3 4000x4000 " + alpha) !=
           sprites.end();
  }

  AppView app;
  IDirect3D9* d3d = nullptr;
  QueryDevice* device = nullptr;
};

TEST_F(LensFlare, SunTableHoldsEveryMapsSun) {
  // Pins the record's layout: the four floats of the position fill the first 16 bytes and the disc
  // fields follow.
  static_assert(offsetof(SunRecord, discSize) == 16);
  static_assert(offsetof(SunRecord, discTexture) == 20);
  static_assert(offsetof(SunRecord, sunFlags) == 24);
  static_assert(offsetof(SunRecord, sunColour) == 28);
  struct Row {
    int map;
    Vec4 position;
    float disc;
    int texture, flags;
    std::uint8_t r, g, b, a;
  };
  const Row rows[] = {
      {0, {160000, -65000, 0, 0}, 4000, 3, 1, 128, 128, 128, 128},
      {2, {160000, -65000, 0, 0}, 4000, 3, 1, 128, 128, 128, 128},
      {3, {160000, -45000, 0, 0}, 1, 3, 1, 128, 128, 128, 128},
      {4, {160000, -55000, 0, 0}, 4000, 3, 6, 128, 128, 128, 128},
      {5, {160000, -45000, 0, 0}, 4000, 3, 1, 128, 128, 128, 128},
      {10, {160000, -75000, 0, 0}, 4000, 3, 6, 128, 128, 128, 128},
      {13, {160000, -65000, 0, 0}, 4000, 3, 6, 128, 128, 128, 128},
      {21, {160000, -45000, 0, 0}, 4000, 3, 0, 128, 128, 128, 0},
      {26, {160000, -45000, 0, 0}, 4000, 3, 6, 128, 128, 128, 128},
      {34, {-1000000, -18000, 0, 0}, 10000, 3, 1, 128, 32, 16, 96},
      {35, {-1000000, -65000, 0, 0}, 4000, 3, 1, 128, 128, 128, 128},
      {36, {160000, -45000, 0, 0}, 4000, 3, 6, 128, 128, 128, 128},
      {39, {160000, -45000, 0, 0}, 4000, 3, 0, 128, 128, 128, 128},
      {40, {-1000000, -220000, 42000, 0}, 6000, 3, 1, 128, 96, 80, 96},
      {43, {160000, -45000, 0, 0}, 49000, 3, 6, 128, 128, 128, 128},
      {45, {160000, -140000, 0, 0}, 4000, 10, 1, 128, 128, 128, 240},
      {46, {160000, -140000, 0, 0}, 4000, 10, 1, 128, 128, 128, 240},
      {49, {160000, -45000, 0, 0}, 4000, 3, 1, 128, 128, 128, 128},
      {50, {160000, -45000, 0, 0}, 4000, 3, 0, 128, 128, 128, 128},
      {57, {160000, -45000, 0, 0}, 4000, 3, 0, 128, 128, 128, 128},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.map);
    const SunRecord& s = g_SunTable[static_cast<std::size_t>(row.map)];
    EXPECT_EQ(s.sunPosition.x, row.position.x);
    EXPECT_EQ(s.sunPosition.y, row.position.y);
    EXPECT_EQ(s.sunPosition.z, row.position.z);
    EXPECT_EQ(s.sunPosition.w, 0.0f);
    EXPECT_EQ(s.discSize, row.disc);
    EXPECT_EQ(s.discTexture, row.texture);
    EXPECT_EQ(s.sunFlags, row.flags);
    EXPECT_EQ((std::vector<int>{s.sunColour[0], s.sunColour[1], s.sunColour[2], s.sunColour[3]}),
              (std::vector<int>{row.r, row.g, row.b, row.a}));
    // The area effect flag is expected on exactly the maps whose flags are 6.
    EXPECT_EQ(GetSunAreaEffectFlag(row.map), row.flags == 6 ? 1 : 0);
  }
  int glowMaps = 0;
  for (const SunRecord& s : g_SunTable) glowMaps += s.sunFlags == 6;
  // The rows above contain six maps with flags 6, so this total shows that no map outside the list
  // is a glow map.
  EXPECT_EQ(glowMaps, 6);
  // Ids outside the table, at either end, must answer 0 instead of reading past it.
  EXPECT_EQ(GetSunAreaEffectFlag(58), 0);
  EXPECT_EQ(GetSunAreaEffectFlag(-1), 0);
}

TEST_F(LensFlare, StageSetUpGivesEveryViewItsSunSpriteAndFullAlpha) {
  // Map 34 has its own disc size, tint and alpha, so these values can only have come from its
  // record. The alpha of 96 is the fourth colour byte.
  UseMap(34);
  for (int view = 0; view < kFlareViewCount; ++view) {
    SCOPED_TRACE(view);
    EXPECT_EQ(g_FlareAlpha[view], 85u);
    EXPECT_EQ(g_SunPositions[view].x, -1000000.0f);
    EXPECT_EQ(g_SunPositions[view].y, -18000.0f);
    const EffectObject& s = g_SunSprites[view];
    EXPECT_EQ(Width(s), 10000);
    EXPECT_EQ(CellOf(s), 3);
    EXPECT_EQ(s.alpha, 96u);
    EXPECT_EQ((std::vector<int>{s.blocks[0][0].colour[0][0], s.blocks[0][0].colour[0][1],
                                s.blocks[0][0].colour[0][2], s.blocks[0][0].colour[0][3]}),
              (std::vector<int>{128, 32, 16, 96}));
    // InitSunDiscSprite sets no blend kind, so this is the one InitEffectSprite gives.
    EXPECT_EQ(s.blendKind, 1u);
    EXPECT_EQ(s.flags & kEffectGuardBandTest, kEffectGuardBandTest);
    EXPECT_EQ(s.viewFilter, view);
  }
  // A map of glow only: the 400 x 400 alpha-blended glow is the sun sprite.
  UseMap(13);
  const EffectObject& glow = g_SunSprites[2];
  EXPECT_EQ(Width(glow), 400);
  EXPECT_EQ(CellOf(glow), 44);
  EXPECT_EQ(glow.alpha, 128u);
  EXPECT_EQ(glow.blendKind, 2u);
  EXPECT_EQ(glow.viewFilter, 2u);
  // The event scene's view takes the map's sun again.
  g_SunPositions[4] = {};
  SetSunPositionFromMap(4);
  Vec4 sun{};
  GetSunPosition(4, &sun);
  EXPECT_EQ(sun.y, -65000.0f);
}

TEST_F(LensFlare, SunIsDrawnAtTheFarFogDistanceAndHigherInSplitViews) {
  SetViewFogFar(0, 2000);
  Vec4 p{};
  GetSunWorldPoint(&p, 0);
  const Vec4 d = Vec3Normalize({160000, -65000, 0, 0});
  EXPECT_NEAR(p.x, d.x * GetViewFogFar(0), 0.01f);
  EXPECT_NEAR(p.y, d.y * GetViewFogFar(0), 0.01f);
  EXPECT_EQ(p.w, 1.0f);
  GetSunWorldPoint(&p, 2);
  // Map 0's sun at y -65000, raised by the 30000 that split views add. Comparing the slope y / x
  // leaves view 2's fog distance out of the check.
  const Vec4 lifted = Vec3Normalize({160000, -95000, 0, 0});
  EXPECT_NEAR(p.y / p.x, lifted.y / lifted.x, 1e-5f);
}

TEST_F(LensFlare, MapsWithoutASunDrawNothingWhateverTheArea) {
  // Ids outside the table have no sun either.
  for (int map : {21, 39, 50, 53, 57, 58, -1}) {
    UseMap(map);
    for (std::uint8_t k = 0; k <= 4; ++k) {
      SCOPED_TRACE(std::to_string(map) + " flare byte " + std::to_string(k));
      SetFlareByte(0, k);
      DrawViewLensFlare(0);
      EXPECT_TRUE(Sprites().empty());
      // Holds for the fading byte 4 as well, because DrawViewLensFlare returns on the missing sun
      // before it touches the alpha.
      EXPECT_EQ(g_FlareAlpha[0], 85u);
    }
  }
}

TEST_F(LensFlare, GlowMapsDrawTheGlowAndItsOneFrameGlowInGlowAreas) {
  SetFlareByte(0, 3);
  for (int map : {4, 10, 13, 26, 36, 43}) {
    SCOPED_TRACE(map);
    UseMap(map);
    // Any value other than the full 85 would do: it shows that glow areas neither raise nor lower
    // the alpha.
    g_FlareAlpha[0] = 40;
    DrawViewLensFlare(0);
    Strings want = {"DrawEffectSprite3D 44 400x400 128"};
    // Map 10 is the one SpawnSunGlowEffect leaves out, so only the sun's own glow is drawn there.
    if (map != 10) want.push_back("DrawEffectSprite3D 6 800x800 64");
    EXPECT_EQ(Sprites(), want);
    EXPECT_EQ(g_FlareAlpha[0], 40u);
  }
  // The disc maps have no glow to draw there.
  UseMap(0);
  // Map 0 has a sun and passes the first check, but DrawSunGlow and SpawnSunGlowEffect both return
  // because it lacks the glow flag.
  DrawViewLensFlare(0);
  EXPECT_TRUE(Sprites().empty());

  // A full effect pool drops the one-frame glow only.
  UseMap(4);
  std::vector<EffectObject*> taken;
  while (EffectObject* e = AllocEffectObject(2)) taken.push_back(e);
  DrawViewLensFlare(0);
  EXPECT_EQ(Sprites(), (Strings{"DrawEffectSprite3D 44 400x400 128"}));
  // Gives back what the loop took, so the pool is not left full.
  for (EffectObject* e : taken) KillEffectObject(e);
}

TEST_F(LensFlare, FadingAreasLowerTheAlphaByOneAFrameAndOthersRaiseItBack) {
  SetFlareByte(0, 4);
  g_FlareAlpha[0] = 3;
  std::vector<Strings> frames;
  for (int i = 0; i < 4; ++i) {
    DrawViewLensFlare(0);
    frames.push_back(Sprites());
  }
  EXPECT_EQ(frames[0],
            (Strings{"DrawEffectSpriteNoDepth 3 4000x4000 2", "DrawEffectSprite3D 3 4000x4000 2"}));
  EXPECT_EQ(frames[1],
            (Strings{"DrawEffectSpriteNoDepth 3 4000x4000 1", "DrawEffectSprite3D 3 4000x4000 1"}));
  // The third frame lowers the alpha from 1 to 0 and draws nothing; the fourth must leave it at 0
  // instead of wrapping.
  EXPECT_TRUE(frames[2].empty());
  EXPECT_TRUE(frames[3].empty());
  EXPECT_EQ(g_FlareAlpha[0], 0u);

  // Each of these kinds adds one before drawing, so the sun appears at 1, 2 and 3.
  for (std::uint8_t k : {1, 2, 0}) {
    SetFlareByte(0, k);
    DrawViewLensFlare(0);
    EXPECT_TRUE(DrewSun(std::to_string(g_FlareAlpha[0]))) << int{k};
  }
  EXPECT_EQ(g_FlareAlpha[0], 3u);
  // At the maximum another frame must not push the alpha past 85.
  g_FlareAlpha[0] = 85;
  DrawViewLensFlare(0);
  EXPECT_EQ(g_FlareAlpha[0], 85u);
}

TEST_F(LensFlare, SunBelowTheMiddleOfTheViewDrawsNothing) {
  // The target lies higher than map 0's sun at y -65000, so the sun falls below the middle.
  Aim(0, {160000, -75000, 0, 1});
  Vec4 s{};
  Vec4 p{};
  GetSunWorldPoint(&p, 0);
  ProjectPointToViewport(&s, 0, p, false);
  // Confirms the reason for the empty result; otherwise an unrelated early return could let the
  // test pass.
  ASSERT_LT(s.z, 0.0f);
  DrawLensFlare(0, 85, 1);
  EXPECT_TRUE(Sprites().empty());
}

TEST_F(LensFlare, FarFromTheCentreTheSunFadesWithoutRingsAndVanishesWithThem) {
  Vec4 p{}, s{};
  GetSunWorldPoint(&p, 0);
  ProjectPointToViewport(&s, 0, p, false);
  const float l = std::hypot(s.x - 320.0f, s.y - 224.0f);
  ASSERT_GT(l, 10.0f);
  // A back buffer narrow enough that the sun lies 130 pixels beyond h.
  const int width = static_cast<int>(std::lround(l - 130.0f + 140.62439f));
  app.backBufferWidth = width;
  // Worked out again from the rounded width, because rounding moves h by up to half a pixel. The
  // fade is about 1 - 130 / 300 = 0.567, so alpha 80 comes out near 45.
  const float h = static_cast<float>(width) - 140.62439f;
  const int faded = static_cast<int>(80.0f * (1.0f - (l - h) * 0.0033333334f));
  ASSERT_GT(faded, 40);
  ASSERT_LT(faded, 60);
  DrawLensFlare(0, 80, 0);
  EXPECT_EQ(Sprites().back(), "DrawEffectSprite3D 3 4000x4000 " + std::to_string(faded));
  // The same position with rings draws nothing, not even the sun: the remaining distance h - l is
  // negative and DrawLensFlare returns before the sprite.
  DrawLensFlare(0, 80, 1);
  EXPECT_TRUE(Sprites().empty());
  // 300 pixels past h the fade reaches nothing.
  app.backBufferWidth = static_cast<int>(l - 301.0f + 140.62439f);
  DrawLensFlare(0, 80, 0);
  EXPECT_TRUE(Sprites().empty());
}

TEST_F(LensFlare, OcclusionFactorScalesTheRingsAndTheVeilUpToTheirCap) {
  struct Case {
    DWORD total, visible;
    float factor;
    int ringAlpha;  // 0: not drawn
    int veilAlpha;
  } cases[] = {
      {100, 100, 1.0f, 32, 32}, {100, 50, 0.25f, 32, 32}, {100, 40, 0.16f, 20, 20},
      {100, 0, 0.0f, 0, 0},     {0, 0, 0.0f, 0, 0},       {100, 150, 1.0f, 32, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.visible));
    device->scripts[kTotal].count = c.total;
    device->scripts[kVisible].count = c.visible;
    DrawLensFlare(0, 85, 1);
    EXPECT_NEAR(g_FlareOcclusion.factor, c.factor, 1e-6f);
    EXPECT_EQ(g_FlareOcclusion.previousFactor, g_FlareOcclusion.factor);
    Strings want = {"DrawEffectSpriteNoDepth 3 4000x4000 85", "DrawEffectSprite3D 3 4000x4000 85"};
    // The veil is expected even at alpha 0, whereas rings that scale to 0 are skipped.
    want.push_back("DrawEffectSpriteScreen 46 640x448 " + std::to_string(c.veilAlpha));
    // Rings are drawn from 13 down to 0, and a ringAlpha of 0 stops the loop before it expects
    // any.
    for (int i = 13; i >= 0 && c.ringAlpha; --i) {
      const EffectObject& r = g_FlareRingSprites[i];
      want.push_back("DrawEffectSpriteScreen " + std::to_string(i < 9 ? 21 : 22) + " " +
                     std::to_string(Width(r)) + "x" + std::to_string(Height(r)) + " " +
                     std::to_string(c.ringAlpha));
    }
    EXPECT_EQ(Sprites(), want);
    // The rings keep their own alpha for the next frame.
    for (const EffectObject& r : g_FlareRingSprites) EXPECT_EQ(r.alpha, 128u);
  }
  // Both queries ran around their sprite draws.
  EXPECT_EQ(Query(kTotal).issues.size(), 2 * std::size(cases));
  EXPECT_EQ(Query(kTotal).issues[0], D3DISSUE_BEGIN);
  EXPECT_EQ(Query(kTotal).issues[1], D3DISSUE_END);
  EXPECT_EQ(Query(kVisible).issues.size(), 2 * std::size(cases));
}

TEST_F(LensFlare, TotalQueryCountsOnlyAlphaAndTheVisibleOneDrawsTheColour) {
  // Drops the calls logged by the fixture, so only the colour masks written by this draw are
  // compared.
  device->calls.clear();
  // Without rings, since DrawFlareRings would clear the vertex shader that is checked at the end.
  DrawLensFlare(0, 85, 0);
  const auto writes = device->Of({DeviceCall::RenderState});
  std::vector<DWORD> colourWrites;
  for (const DeviceCall& c : writes)
    if (c.b == D3DRS_COLORWRITEENABLE) colourWrites.push_back(c.c);
  // The mask 0xF is all four channels, restored before the visible pass.
  EXPECT_EQ(colourWrites, (std::vector<DWORD>{D3DCOLORWRITEENABLE_ALPHA, 0xFu}));
  // The sprite without depth first, each inside its own query.
  EXPECT_EQ(Sprites(), (Strings{"DrawEffectSpriteNoDepth 3 4000x4000 85",
                                "DrawEffectSprite3D 3 4000x4000 85"}));
  IDirect3DVertexShader9* vs = nullptr;
  device->GetVertexShader(&vs);
  EXPECT_EQ(vs, GetLibraryVertexShader(25));
  // GetVertexShader adds a reference; keeping it would upset the reference counts that TearDown
  // relies on.
  if (vs) vs->Release();
}

TEST_F(LensFlare, QueryThatDoesNotAnswerKeepsThePreviousFactor) {
  device->scripts[kVisible].count = 50;
  DrawLensFlare(0, 85, 1);
  // Half the pixels visible gives 0.25, a value clearly different from the 1 that follows.
  ASSERT_NEAR(g_FlareOcclusion.factor, 0.25f, 1e-6f);
  // Late answers within the limit are waited for.
  device->scripts[kVisible].count = 100;
  device->scripts[kTotal].pending = 500;
  DrawLensFlare(0, 85, 1);
  EXPECT_EQ(Query(kTotal).reads, 501u);
  EXPECT_NEAR(g_FlareOcclusion.factor, 1.0f, 1e-6f);

  device->scripts[kVisible].count = 50;
  // Brings the previous factor back to 0.25, which both timeouts below have to keep.
  DrawLensFlare(0, 85, 1);
  for (int which : {kTotal, kVisible}) {
    SCOPED_TRACE(which);
    device->scripts[which].never = true;
    // Had this answer been used, the factor would have dropped to 0.01, so 0.25 proves that the
    // old one was kept.
    device->scripts[kVisible].count = 10;
    DrawLensFlare(0, 85, 1);
    EXPECT_EQ(Query(which).reads, kFlareQueryReadLimit);
    EXPECT_NEAR(g_FlareOcclusion.factor, 0.25f, 1e-6f);
    device->scripts[which].never = false;
  }
}

TEST_F(LensFlare, SplitViewsDrawOnlyTheSunWithoutQueriesOrRings) {
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  // A value that a measurement or the path without queries would overwrite, so finding 0.5 at the
  // end shows split views leave it alone.
  g_FlareOcclusion.factor = g_FlareOcclusion.previousFactor = 0.5f;
  for (int view : {1, 2}) {
    SCOPED_TRACE(view);
    // The split view's sun is lifted to y -95000, so a target at -85000 still leaves it in the
    // upper half.
    Aim(view, {160000, -85000, 0, 1});
    // The view's pass draws under its own camera: the sun sprite is that view's (the device
    // viewport stays, so the flare's geometry is that of the other cases).
    g_CurrentCameraIndex = view;
    DrawLensFlare(view, 85, 1);
    EXPECT_EQ(Sprites(), (Strings{"DrawEffectSprite3D 3 4000x4000 85"}));
    g_CurrentCameraIndex = 0;
    DrawLensFlare(view, 85, 1);
    // The sprite's viewFilter names its own view, so it must not appear while camera 0 is current.
    EXPECT_TRUE(Sprites().empty()) << "drawn under another view's camera";
    Vec4 p{}, s{};
    GetSunWorldPoint(&p, view);
    EXPECT_EQ(g_SunSprites[view].centre.y, p.y);
    // The rings were still set up, from the sun moved 112 pixels towards the view's middle.
    ProjectPointToViewport(&s, view, p, true);
    const float y = s.y + (view == 1 ? -112.0f : 112.0f);
    // Ring 13 has t 0.55, so it lies that share of the sun's offset on the other side of the
    // centre row 224.
    EXPECT_NEAR(g_FlareRingSprites[13].centre.y, 224.0f - (y - 224.0f) * 0.55f, 1e-3f);
  }
  EXPECT_TRUE(Query(kTotal).issues.empty());
  EXPECT_TRUE(Query(kVisible).issues.empty());
  EXPECT_EQ(g_FlareOcclusion.factor, 0.5f);
}

TEST_F(LensFlare, RingFramesEachTakeANumberOfTheCRuntimeGenerator) {
  GameSrand(1);
  std::vector<int> fresh;
  for (int i = 0; i < 15; ++i) fresh.push_back(GameRand());
  GameSrand(1);
  DrawLensFlare(0, 85, 1);
  // Fourteen rings take the first fourteen numbers, so the next one drawn must be the fifteenth.
  EXPECT_EQ(GameRand(), fresh[14]);
  GameSrand(1);
  DrawLensFlare(0, 85, 0);
  // Without rings the generator must not be touched, so its first number is still to come.
  EXPECT_EQ(GameRand(), fresh[0]);
}

TEST_F(LensFlare, RingsLieOnTheLineThroughTheSunAndTheScreenCentre) {
  // Uneven scales, so that mixing up the two axes would show: the centre is (320 x 2, 224 x 1.5).
  app.scale2dX = 2.0f;
  app.scale2dY = 1.5f;
  const Vec4 s{840, 236, 1, 1};  // 200 right of and 100 above the centre (640, 336)
  SetupFlareRingSprite(13, s, 0, 80, 0, 83, 128, 40, 22, 0.55f);
  const EffectObject& r = g_FlareRingSprites[13];
  // The sun is 200 right of the centre and 100 above it, so the ring lands at 530 across and 391
  // down.
  EXPECT_FLOAT_EQ(r.centre.x, 640 - 200 * 0.55f);
  EXPECT_FLOAT_EQ(r.centre.y, 336 + 100 * 0.55f);
  EXPECT_FLOAT_EQ(r.centre.z, 0.0009765774f);
  EXPECT_FLOAT_EQ(r.centre.w, -0.55f);
  EXPECT_FLOAT_EQ(r.rotation.z, std::atan2(200.0f, -100.0f));
  EXPECT_EQ(Width(r), 80);
  EXPECT_EQ(Height(r), 80);
  EXPECT_EQ(CellOf(r), 22);
  EXPECT_EQ((std::vector<int>{r.blocks[1][1].colour[3][0], r.blocks[1][1].colour[3][1],
                              r.blocks[1][1].colour[3][2], r.blocks[1][1].colour[3][3]}),
            (std::vector<int>{0, 41, 64, 128}));  // 40 x 0.0125 = 0.5
  EXPECT_EQ(r.blendKind, 1u);
  EXPECT_EQ(r.draw, &DrawEffectSpriteScreen);
  // A weight below zero (the sun right at the centre) darkens the ring instead of wrapping.
  SetupFlareRingSprite(0, s, 0, 80, 64, 128, 128, -5.76f, 21, -0.55f);
  EXPECT_EQ((std::vector<int>{g_FlareRingSprites[0].blocks[0][0].colour[0][0],
                              g_FlareRingSprites[0].blocks[0][0].colour[0][1]}),
            (std::vector<int>{0, 0}));

  SetupFlareVeil(3, 255, 255, 255, 100);
  const EffectObject& v = g_FlareVeilSprite;
  // The veil covers the scaled screen: 640 x 2 by 448 x 1.5.
  EXPECT_EQ(Width(v), 1280);
  EXPECT_EQ(Height(v), 672);
  EXPECT_EQ(v.centre.x, 640.0f);
  EXPECT_EQ(v.centre.y, 336.0f);
  EXPECT_FLOAT_EQ(v.centre.z, 0.0009765774f);
  EXPECT_EQ(CellOf(v), 46);
  // The product is just under 100, and truncation makes it 99.
  EXPECT_EQ(v.blocks[0][1].colour[2][0], 99u);  // 255 x 100 x 0.003921568
  EXPECT_EQ(v.viewFilter, 3u);
}

// Mended: a missing query, for whatever reason, takes the other with it and the flare draws
// as on a device without queries (factor 1, the sprite drawn only by split views).
TEST_F(LensFlare, WithoutBothQueriesTheFlareDrawsAtFullStrength) {
  struct Case {
    const char* name;
    HRESULT visible, total;
    int creations;
  } cases[] = {{"not available", D3DERR_NOTAVAILABLE, D3D_OK, 1},
               {"visible refused", E_OUTOFMEMORY, D3D_OK, 1},
               {"total refused", D3D_OK, E_OUTOFMEMORY, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseFlareOcclusionQueries();
    // Puts the device's counter back in step, so refusals[0] meets the visible query and
    // refusals[1] the total one.
    device->creations = 0;
    device->refusals[0] = c.visible;
    device->refusals[1] = c.total;
    UseMap(0);
    // A refused visible query ends the setup before the total one is asked for, hence a single
    // creation.
    EXPECT_EQ(device->creations, c.creations);
    // With the total query refused, the visible one already made must have been released again.
    EXPECT_EQ(device->live, 0);
    EXPECT_FALSE(HasFlareOcclusionQueries());
    EXPECT_EQ(g_FlareOcclusion.available, 0u);
    // A leftover low factor, to show that drawing without queries resets it to 1.
    g_FlareOcclusion.factor = 0.1f;
    DrawLensFlare(0, 85, 1);
    EXPECT_EQ(g_FlareOcclusion.factor, 1.0f);
    const Strings sprites = Sprites();
    ASSERT_EQ(sprites.size(), 15u);  // the veil and 14 rings; no sun sprite
    // Full strength still meets the cap: 128 x 1 is cut to 32.
    EXPECT_EQ(sprites[0], "DrawEffectSpriteScreen 46 640x448 32");
  }
  // Queries made again: they count once more.
  device->refusals[0] = device->refusals[1] = D3D_OK;
  UseMap(0);
  EXPECT_TRUE(HasFlareOcclusionQueries());
  EXPECT_EQ(g_FlareOcclusion.available, 1u);
  EXPECT_EQ(device->live, 2);
  // A release keeps the flag; nothing uses the missing queries until they are made again.
  ReleaseFlareOcclusionQueries();
  EXPECT_EQ(device->live, 0);
  EXPECT_EQ(g_FlareOcclusion.available, 1u);
  DrawLensFlare(0, 85, 0);
  // With the pointers null DrawSunSprite returns before drawing the sprite, although the flag
  // still says available, and no rings were asked for.
  EXPECT_TRUE(Sprites().empty());
}

}  // namespace
