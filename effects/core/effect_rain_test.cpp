/*
 * Checks the rain systems through the spawn, tick and draw calls: the look of a fresh block of
 * streaks, when a system retires, how a block restarts, what reaches the vertex buffers and how a
 * full pool is handled. The tests set streak positions, the camera focus or the battle flags by
 * hand, run ticks or draws, and read the newest record of the rain pool back. The counts and
 * retire flags are shared by all systems of a view, so tests that need a clean start or a new
 * frame reset them explicitly.
 */
#include "effects/core/effect_rain.h"

#include "battle/combat/objects/area_environment.h"
#include "battle/state/battle_session.h"
#include "effects/core/particle_effects_test_fixture.h"

namespace effects_testing {
namespace {

class Rain : public ParticleEffectsTest {
 protected:
  void SetUp() override {
    ParticleEffectsTest::SetUp();
    if (HasFatalFailure()) return;
    g_Cameras[0].focusPoint = {100, 0, 2000, 1};
  }
  EffectRainSystem* Spawn(int view) {
    // The spawn call returns nothing, and the pool's list is in allocation order, so its tail is
    // the new system. With a full pool the tail would be an older one.
    SpawnRainSystem(view);
    return reinterpret_cast<EffectRainSystem*>(g_EffectPools[kEffectPoolRain].tail);
  }
};

TEST_F(Rain, ASystemIsAPaleBlockOfStreaksFallingRoundTheFocus) {
  GameSrand(1);
  // The first draw decides the alpha: 0 gives 64 / 3 = 21 and 32767 gives (64 + 63) / 3 = 42, the
  // limits checked below. Seeding again lets the spawn repeat that draw.
  const int first = GameRand();
  GameSrand(1);
  EffectRainSystem* rain = Spawn(0);
  ASSERT_NE(rain, nullptr);
  EXPECT_EQ(rain->alpha, (64 + first / 512) / 3);
  EXPECT_EQ(GetRainSystemCount(0), 1);
  ExpectVecNear(rain->centre, {100, 0, 2000, 1});
  for (int seed = 2; seed < 40; ++seed) {
    GameSrand(static_cast<std::uint32_t>(seed));
    EffectRainSystem* other = Spawn(0);
    ASSERT_NE(other, nullptr);
    EXPECT_GE(other->alpha, 21);
    EXPECT_LE(other->alpha, 42);
    KillEffectObject(other);
  }
  for (int i = 0; i < kRainStreakCount; ++i) {
    const EffectRainStreak& s = rain->streaks[i];
    EXPECT_EQ(s.colour[0], 96);
    EXPECT_EQ(s.colour[1], 96);
    EXPECT_EQ(s.colour[2], 96);
    EXPECT_EQ(s.colour[3], rain->alpha);
    const Vec4& o = rain->offsets[i];
    ExpectVecNear(s.position, {100 + o.x, o.y, 2000 + o.z, 1});
    EXPECT_LE(o.y, 0.0f);
    EXPECT_GE(o.y, -500.0f);
    EXPECT_LE(std::hypot(o.x, o.z), 1000.01f);
    EXPECT_EQ(s.velocity.x, -8.0f);
    EXPECT_GE(s.velocity.y, 7.0f - 1e-4f) << "a slow streak is sped up by 0.3";
    EXPECT_LE(s.velocity.y, 35.0f);
    EXPECT_EQ(s.velocity.z, 0.0f);
  }
}

TEST_F(Rain, ASystemRetiresOnItsFirstUpdateWhenItsViewIsNotInUse) {
  // One system at a time stays below the 15 wanted, so only the view decides whether it is kept.
  SetAreaRain(15);
  struct Case {
    std::uint32_t flags;
    bool kept[5];  // views 0..4
  } cases[] = {
      {0, {true, false, false, true, false}},
      {BATTLE_SPLIT_SCREEN, {false, true, true, false, false}},  // split screen
      {BATTLE_SPLIT_SCREEN | BATTLE_DUEL_STARTING,
       {true, false, false, true, false}},  // split screen in a duel
      {BATTLE_SPLIT_SCREEN | BATTLE_JOINT_VALDO, {true, false, false, true, false}},
      {BATTLE_EVENT_SCENE, {false, false, false, false, true}},  // event scene
      {BATTLE_EVENT_SCENE | BATTLE_SPLIT_SCREEN, {false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    g_BattleFlags = c.flags;
    for (int view = 0; view < 5; ++view) {
      EffectRainSystem* rain = Spawn(view);
      ASSERT_NE(rain, nullptr);
      Tick();
      // A retired system is only marked here and is released by the following walk, so its state
      // can still be read.
      EXPECT_EQ(rain->header.state, c.kept[view] ? kEffectLive : kEffectFinished)
          << "flags " << c.flags << " view " << view;
      EXPECT_EQ(GetRainSystemCount(view), c.kept[view] ? 1 : 0);
      KillEffectObject(rain);
      Tick();
      ResetEffectViewCounters();
    }
  }
}

TEST_F(Rain, SurplusSystemsRetireAllAtOnceAfterAnAreaChangeElseOneAFrame) {
  SetViewAreaIndex(0, 3);
  SetAreaRain(2, 3);
  EffectRainSystem* five[5];
  for (auto& r : five) r = Spawn(0);
  SetViewAreaJustApplied(0, true);
  // The walk meets the systems oldest first with counts 5, 4 and 3 against 2 wanted, so the first
  // three go and the last two stay.
  Tick();
  EXPECT_EQ(GetRainSystemCount(0), 2);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(five[i]->header.state, i < 3 ? kEffectFinished : kEffectLive) << i;

  // Without the change: at random, never two of a view in one frame.
  SetViewAreaJustApplied(0, false);
  Tick();
  for (int i = 0; i < 3; ++i) Spawn(0);
  ASSERT_EQ(GetRainSystemCount(0), 5);
  int frames = 0;
  while (GetRainSystemCount(0) > 2 && frames < 20000) {
    const int before = GetRainSystemCount(0);
    Tick();
    EXPECT_GE(GetRainSystemCount(0), before - 1) << "frame " << frames;
    EXPECT_EQ(GetRainRetiredThisFrame(0), GetRainSystemCount(0) < before);
    // Ticks here run no draw walk, which clears the flags in play; a flag left set would block
    // later retirements.
    ClearRainRetireFlags();
    ++frames;
  }
  EXPECT_EQ(GetRainSystemCount(0), 2);
  EXPECT_GT(frames, 3);
  Tick(200);
  EXPECT_EQ(GetRainSystemCount(0), 2) << "the area's count is kept";
  EXPECT_EQ(CountEffectRecords(kEffectPoolRain), 2u);

  // While the flag stays set, no further system of the view goes.
  Spawn(0);
  ClearRainRetireFlags();
  // Ends on the tick that retires the extra system and leaves the flag set for the next part.
  for (int i = 0; i < 20000 && !GetRainRetiredThisFrame(0); ++i) Tick();
  ASSERT_EQ(GetRainSystemCount(0), 2);
  Spawn(0);
  Spawn(0);
  Tick(500);
  EXPECT_EQ(GetRainSystemCount(0), 4);
}

TEST_F(Rain, TheBlockRestartsRoundTheFocusWhenStreakZeroHasFallen100) {
  SetAreaRain(1);
  EffectRainSystem* rain = Spawn(0);
  // Every other streak far below: streak 0 alone decides.
  for (int i = 1; i < kRainStreakCount; ++i) rain->streaks[i].position.y = 5000;
  // The fall is tested before the move: at 99 nothing restarts, although a speed of at least 7
  // takes the streak past 100 within this tick.
  rain->streaks[0].position.y = 99.0f;
  const Vec4 before = rain->streaks[5].position;
  Tick();
  ExpectVecNear(rain->centre, {100, 0, 2000, 1});
  EXPECT_FLOAT_EQ(rain->streaks[5].position.x, before.x - 8.0f);
  EXPECT_FLOAT_EQ(rain->streaks[5].position.y, 5000.0f + rain->streaks[5].velocity.y);

  rain->streaks[0].position.y = 100.5f;
  // The fall is not measured from the new focus: 100.5 - 40 = 60.5 would be too little, yet the
  // block restarts, and it does so round the new focus.
  g_Cameras[0].focusPoint = {-300, 40, 900, 1};
  Tick();
  ExpectVecNear(rain->centre, {-300, 40, 900, 1});
  for (int i = 0; i < kRainStreakCount; ++i) {
    const Vec4& o = rain->offsets[i];
    ExpectVecNear(rain->streaks[i].position, {-300 + o.x, 40 + o.y, 900 + o.z, 1});
  }
}

TEST_F(Rain, TheDrawWritesLinePairsIntoItsTwoBuffersInTurn) {
  SetAreaRain(1);
  EffectRainSystem* rain = Spawn(0);
  Tick();
  const std::size_t before = DrawCount();
  DrawEffectObjects(0, 0);
  ASSERT_EQ(DrawCount(), before + 1);
  const auto& d = state->Draws().back();
  EXPECT_EQ(d.call.type, D3DPT_LINELIST);
  EXPECT_EQ(d.call.primitiveCount, 82u);
  EXPECT_EQ(d.state->stream0.buffer, rain->vertexBuffers[0]);
  EXPECT_EQ(d.state->stream0.stride, 16u);
  EXPECT_EQ(d.state->vertexShader, nullptr);
  EXPECT_EQ(d.state->declaration, g_DeclWorldColor);
  EXPECT_EQ(d.state->RenderState(D3DRS_FOGENABLE), DWORD(FALSE));
  EXPECT_EQ(d.state->RenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
  EXPECT_EQ(d.state->StageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG2));
  EXPECT_EQ(d.state->textures[0], nullptr);
  DWORD op = 0;
  device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, DWORD(D3DTOP_MODULATE2X)) << "stage 0 goes back to modulate";
  EXPECT_EQ(rain->nextBuffer, 1u);

  const auto* v = Contents<ColourVertex>(rain->vertexBuffers[0]);
  // Packed as alpha, red, green, blue: an alpha of 30 gives 0x1E606060.
  const std::uint32_t colour = std::uint32_t(rain->alpha) << 24 | 96u << 16 | 96u << 8 | 96u;
  for (int i = 0; i < kRainStreakCount; ++i) {
    const EffectRainStreak& s = rain->streaks[i];
    EXPECT_FLOAT_EQ(v[2 * i].x, s.position.x);
    EXPECT_FLOAT_EQ(v[2 * i].y, s.position.y);
    // The line's second end lies three quarters of a tick ahead: a velocity of -8 puts it at x -
    // 6.
    EXPECT_FLOAT_EQ(v[2 * i + 1].x, s.position.x + s.velocity.x * 0.75f);
    EXPECT_FLOAT_EQ(v[2 * i + 1].y, s.position.y + s.velocity.y * 0.75f);
    EXPECT_FLOAT_EQ(v[2 * i + 1].z, s.position.z);
    EXPECT_EQ(v[2 * i].colour, colour);
    EXPECT_EQ(v[2 * i + 1].colour, colour);
  }

  DrawEffectObjects(0, 1);
  EXPECT_EQ(state->Draws().back().state->stream0.buffer, rain->vertexBuffers[1]);
  EXPECT_EQ(rain->nextBuffer, 0u);

  // Another camera's view draws nothing of it; a slot without its buffer neither.
  LookAlongZ(3);
  const std::size_t drawn = DrawCount();
  DrawEffectObjects(3, 0);
  EXPECT_EQ(DrawCount(), drawn);
  LookAlongZ(0);
  IDirect3DVertexBuffer9* kept = rain->vertexBuffers[0];
  // The slot emptied is the one nextBuffer names; the pointer is put back afterwards so that the
  // record keeps its buffer.
  rain->vertexBuffers[0] = nullptr;
  DrawEffectObjects(0, 0);
  EXPECT_EQ(DrawCount(), drawn);
  rain->vertexBuffers[0] = kept;
}

TEST_F(Rain, AFullPoolLeavesTheCountAsItWas) {
  for (int i = 0; i < 30; ++i) SpawnRainSystem(0);
  EXPECT_EQ(GetRainSystemCount(0), 30);
  // The 31st spawn finds no slot and must not raise the count, since no system exists that could
  // lower it again.
  SpawnRainSystem(0);
  EXPECT_EQ(GetRainSystemCount(0), 30);
  EXPECT_EQ(CountEffectRecords(kEffectPoolRain), 30u);
  // A new battle's pools start every count afresh.
  ReleaseEffectPoolVertexBuffers();
  AllocateEffectPools();
  EXPECT_EQ(GetRainSystemCount(0), 0);
  CreateEffectPoolVertexBuffers();
}

}  // namespace
}  // namespace effects_testing
