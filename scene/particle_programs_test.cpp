/*
 * Checks the colour conversions, the cell sequences and the attribute programs with small values
 * worked out by hand. Program packs entries into words, and the Particles fixture asserts that
 * they pass CheckParticleProgram before running them on a 256-byte particle. Each fixture test
 * places the slots it needs by byte offset and leaves the rest absent. State carries over within a
 * test, so a backward run works on what the spawn before it left behind.
 */
#include "scene/particle_programs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "scene/effect_frames.h"

namespace {

// The size of the list becomes the leading count word, so the result has one word more than it has
// entries.
std::vector<std::uint32_t> Program(std::initializer_list<std::pair<int, int>> entries) {
  std::vector<std::uint32_t> words = {static_cast<std::uint32_t>(entries.size())};
  // The operation takes the low 16 bits and the argument the high ones, so {15, 44} becomes
  // 0x002C000F. The 16-bit cast keeps an operation of -1 from spilling into the argument.
  for (auto [op, arg] : entries)
    words.push_back(static_cast<std::uint16_t>(op) | static_cast<std::uint32_t>(arg) << 16);
  return words;
}

// A particle of 256 bytes whose attributes sit where a test puts them.
struct Particles : ::testing::Test {
  // Every slot starts absent. The layout points at the array itself, so a test may place slots
  // later and the next run sees them.
  Particles() {
    for (auto& s : slots) s = -1;
    layout.system = this;
    layout.slots = slots;
    layout.templ = templ;
    layout.size = sizeof particle;
    layout.kind = 0;
  }
  template <class T>
  T Get(int slot) const {
    // Only for slots the test has placed, since the offset is used without a check.
    T v;
    std::memcpy(&v, particle + slots[slot], sizeof v);
    return v;
  }
  template <class T>
  void Set(int slot, const T& v) {
    std::memcpy(particle + slots[slot], &v, sizeof v);
  }
  void Spawn(const std::vector<std::uint32_t>& program, const ParticleSpawnContext& c) {
    // A failed ASSERT leaves only this helper: the program is not run, but the calling test goes
    // on.
    ASSERT_TRUE(CheckParticleProgram(program.data(), 4 * program.size(), layout));
    RunParticleSpawnProgram(program.data(), layout, particle, c);
  }
  void Back(const std::vector<std::uint32_t>& program) {
    ASSERT_TRUE(CheckParticleProgram(program.data(), 4 * program.size(), layout));
    RunParticleProgramBackward(program.data(), layout, particle);
  }

  std::int32_t slots[kParticleSlotCount];
  std::uint8_t templ[256] = {};
  std::uint8_t particle[256] = {};
  ParticleLayout layout;
};

void ExpectVecEq(const Vec4& v, float x, float y, float z, float w) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
  EXPECT_FLOAT_EQ(v.w, w);
}

TEST(ParticleColour, ByteToFloatAndBackIsTheIdentity) {
  // Covers every byte value, since rounding up in one direction and to nearest in the other must
  // cancel out for each.
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(ColourFloatToByte(ColourByteToFloat(static_cast<std::uint8_t>(b))), b) << b;
  EXPECT_EQ(ColourByteToFloat(0), 0.0f);
  EXPECT_EQ(ColourByteToFloat(255), 1.0f);
  EXPECT_NEAR(ColourByteToFloat(128), 0.502197f, 1e-6f);
  // Out of range and not a number clamp.
  EXPECT_EQ(ColourFloatToByte(-3.0f), 0);
  EXPECT_EQ(ColourFloatToByte(7.0f), 255);
  EXPECT_EQ(ColourFloatToByte(std::nanf("")), 0);
  std::uint8_t bytes[4];
  // One value above the range, one with a fraction that must be cut off and not rounded, one below
  // the range and one that passes unchanged.
  PackParticleColour(bytes, 300.0f, 12.9f, -1.0f, 128.0f);
  EXPECT_EQ(bytes[0], 0);    // blue
  EXPECT_EQ(bytes[1], 12);   // green
  EXPECT_EQ(bytes[2], 255);  // red
  EXPECT_EQ(bytes[3], 128);  // alpha
}

struct SequenceWords {
  // Four header words and eight records of four words, 144 bytes in all, the exact size the check
  // on the record needs.
  std::uint32_t words[4 + 4 * 8] = {};
  // Points into this object's own words, so a copy would still refer to the original.
  CellSequence* s = reinterpret_cast<CellSequence*>(words);
  // The second value is stored as raw bits: callers pass the bits of a float rate for kinds 0 to 2
  // and a plain column count for kind 3.
  SequenceWords(std::uint32_t kind, std::uint32_t a, std::uint32_t b) {
    words[0] = kind;
    words[2] = a;
    words[3] = b;
    for (std::uint32_t i = 0; i < 8; ++i) {
      const float f = static_cast<float>(i);
      // The first float of each record is its index, which lets a test see which record it was
      // given.
      std::memcpy(&words[4 + 4 * i], &f, 4);
    }
    BindCellSequence(s);
  }
};

TEST(CellSequences, KindsStepByTimeLifeAndGrid) {
  float rate = 10.0f;
  std::uint32_t rateBits;
  std::memcpy(&rateBits, &rate, 4);
  SequenceWords byTime(1, rateBits, 8);
  CellSequenceState state{};
  FirstCellSequenceCell(byTime.s, &state, 13);
  EXPECT_EQ(state.start, 5u);
  state.elapsed = 1.25f;
  AdvanceCellSequence(byTime.s, &state);
  // 1.25 * 10 truncates to 12 steps, and 5 + 12 wraps to cell 1.
  EXPECT_EQ(state.current, (5u + 12) % 8);
  EXPECT_EQ(CellSequenceCellAt(byTime.s, 5, 1.25f, 0.0f), (5u + 12) % 8);
  EXPECT_EQ(CellSequenceRecord(byTime.s, 3)[0], 3.0f);

  SequenceWords byLife(2, rateBits, 8);
  state = {1, 0, 2.0f, 0.5f};
  AdvanceCellSequence(byLife.s, &state);
  // A quarter of the life at 10 steps per life is 2.5, cut to 2, so cell 1 moves to 3.
  EXPECT_EQ(state.current, (1u + 2) % 8);
  // A life of 0 does not make an index out of infinity.
  state = {1, 0, 0.0f, 0.5f};
  AdvanceCellSequence(byLife.s, &state);
  EXPECT_LT(state.current, 8u);

  SequenceWords fixed(0, rateBits, 8);
  state = {};
  FirstCellSequenceCell(fixed.s, &state, 11);
  state.elapsed = 5.0f;
  AdvanceCellSequence(fixed.s, &state);
  // Kind 0 stays on the first cell, 11 mod 8, whatever the elapsed time.
  EXPECT_EQ(state.current, 3u);

  SequenceWords grid(3, 4, 2);  // four columns, two rows
  state = {};
  FirstCellSequenceCell(grid.s, &state, 3);
  EXPECT_EQ(state.start, (3u * 4) % 8);
  AdvanceCellSequence(grid.s, &state);
  // The grid kind moves start, not current, and by one cell per call: 4 becomes 5.
  EXPECT_EQ(state.start, 5u);
  EXPECT_EQ(CellSequenceRecord(grid.s, 5)[0], 1.0f);  // the second row's record
  EXPECT_EQ(WrapCellSequenceIndex(grid.s, 3), 4u);

  // Records are checked before they are bound.
  EXPECT_TRUE(CheckCellSequence(byTime.words, sizeof byTime.words));
  // Four bytes short, so the last record no longer fits.
  EXPECT_FALSE(CheckCellSequence(byTime.words, sizeof byTime.words - 4));
  SequenceWords none(1, rateBits, 0);
  EXPECT_FALSE(CheckCellSequence(none.words, sizeof none.words));
  // The product is 2 to the power 32, one more than the largest value accepted.
  SequenceWords wide(3, 0x10000, 0x10000);
  EXPECT_FALSE(CheckCellSequence(wide.words, sizeof wide.words));
  SequenceWords kind4(4, rateBits, 1);
  EXPECT_FALSE(CheckCellSequence(kind4.words, sizeof kind4.words));
}

TEST_F(Particles, EmptyProgramsDoNothingAndEntriesRunForwardThenBackward) {
  slots[1] = 0;
  slots[32] = 4;
  slots[44] = 8;
  std::uint8_t before[256];
  std::memcpy(before, particle, sizeof particle);
  Spawn(Program({}), {});
  Back(Program({}));
  EXPECT_EQ(std::memcmp(before, particle, sizeof particle), 0);

  // A = (10, 0): red byte <-> slot 32; B = (15, 44): slot 44 <-> its partner 32.
  const auto program = Program({{10, 0}, {15, 44}});
  particle[2] = 255;
  Spawn(program, {});
  EXPECT_EQ(Get<float>(32), 1.0f);
  EXPECT_EQ(Get<float>(44), 1.0f);  // B saw what A wrote
  Set(32, 0.0f);
  // The two slots now differ, so the result shows which way the copy goes on the way back.
  Set(44, 0.5f);
  Back(program);
  EXPECT_EQ(Get<float>(32), 0.5f);
  EXPECT_EQ(particle[2], 128);  // A saw what B wrote
}

TEST_F(Particles, PlacementWithoutAnAttachmentAndWithOne) {
  slots[6] = 0;
  slots[9] = 16;
  slots[12] = 32;
  slots[5] = 96;
  slots[7] = 160;
  ParticleSpawnContext c;
  c.position = {1, 2, 3, 1};
  // With no attachment the world point and the local point are the same.
  Spawn(Program({{1, 1}}), c);
  ExpectVecEq(Get<Vec4>(6), 1, 2, 3, 1);
  ExpectVecEq(Get<Vec4>(9), 1, 2, 3, 1);

  // With a frame to follow: the world position moves with it, the local one stays.
  auto* frame = static_cast<EffectFrame*>(AllocGameSpace(sizeof(EffectFrame), 16));
  ASSERT_NE(frame, nullptr);
  frame->world = MatrixIdentity();
  frame->world.m[3][0] = 10.0f;
  c.attachment = frame;
  slots[26] = 240;
  Spawn(Program({{1, 1}, {4, 0}}), c);
  ExpectVecEq(Get<Vec4>(6), 11, 2, 3, 1);
  ExpectVecEq(Get<Vec4>(9), 1, 2, 3, 1);
  // Only the frame moves; the backward run must read its matrix again and add the stored local
  // point, 20 + 1 = 21.
  frame->world.m[3][0] = 20.0f;
  Back(Program({{1, 1}, {4, 0}}));
  ExpectVecEq(Get<Vec4>(6), 21, 2, 3, 1);

  // Placement 6: the local position is P in the frame E.
  c.attachment = nullptr;
  // Clears the address left by the earlier spawn, or the backward run would still find the old
  // frame.
  Set(26, std::uint32_t{0});
  c.frame = MatrixIdentity();
  c.frame.m[3][0] = 1.0f;
  Spawn(Program({{1, 6}}), c);
  // The frame sits 1 along x, so P = (1, 2, 3) is (0, 2, 3) as seen from it.
  ExpectVecEq(Get<Vec4>(9), 0, 2, 3, 1);
  EXPECT_EQ(Get<Mat4>(12).m[3][0], 1.0f);
  Set(9, Vec4{0, 0, 5, 1});
  Back(Program({{1, 6}}));
  ExpectVecEq(Get<Vec4>(6), 1, 0, 5, 1);

  // Placement 13: world from the rotation parameter and E with P; local matrix identity.
  Spawn(Program({{1, 13}}), c);
  ExpectVecEq({Get<Mat4>(5).m[3][0], Get<Mat4>(5).m[3][1], Get<Mat4>(5).m[3][2], 1}, 1, 2, 3, 1);
  EXPECT_EQ(Get<Mat4>(7).m[3][0], 0.0f);
  EXPECT_EQ(Get<Mat4>(12).m[3][2], 3.0f);
}

TEST_F(Particles, VelocityScaleColourAndPartnersAndAbsentAttributesAreSkipped) {
  struct Source : ParticleEmission {
    Vec4 Velocity() override { return {1, 0, 0, 0}; }
    float Colour(int c) override { return 0.25f * static_cast<float>(c + 1); }
    float Parameter(int i) override { return 10.0f + static_cast<float>(i); }
  } source;
  ParticleSpawnContext c;
  c.emission = &source;
  // A quarter turn about z takes the emitted x direction to y, which shows that form 1 applies the
  // frame.
  c.frame = MatrixRotationZ(kPi / 2);
  slots[10] = 0;
  slots[27] = 16;
  slots[32] = 20;
  slots[35] = 24;
  slots[1] = 28;
  // The last three entries refer to slots that are absent here (36, 7 and 8), so they must pass
  // the check and then write nothing.
  Spawn(Program({{2, 1}, {5, 1}, {11, 0}, {11, 3}, {5, 4}, {13, 7}, {12, 8}}), c);
  const Vec4 v = Get<Vec4>(10);
  EXPECT_NEAR(v.x, 0.0f, 1e-6f);
  EXPECT_NEAR(v.y, 1.0f, 1e-6f);
  EXPECT_EQ(Get<float>(27), 11.0f);
  EXPECT_EQ(Get<float>(32), 0.25f);
  EXPECT_EQ(Get<float>(35), 1.0f);
  // The follow-up packs the float colour into its byte (red is byte 2).
  Back(Program({{10, 0}, {10, 3}}));
  // 0.25 * 255 + 0.5 = 64.25, which truncates to 64.
  EXPECT_EQ(particle[28 + 2], 64);
  EXPECT_EQ(particle[28 + 3], 255);
  // A byte to float.
  particle[28 + 1] = 128;
  slots[33] = 32;
  Spawn(Program({{10, 1}}), c);
  EXPECT_NEAR(Get<float>(33), 0.502197f, 1e-6f);
}

TEST_F(Particles, ChecksRefuseEntriesOutsideTheirTables) {
  slots[7] = 200;  // a matrix at 200 does not fit 256 bytes
  // The accepted program uses the largest argument its three operations allow; several of the
  // refused ones go one past a limit.
  struct Case {
    std::vector<std::uint32_t> program;
    bool ok;
  } cases[] = {
      {Program({{1, 15}, {2, 5}, {16, 1}}), true},
      {Program({{17, 0}}), false},
      {Program({{1, 16}}), false},
      {Program({{5, 5}}), false},
      {Program({{13, 52}}), false},
      {Program({{13, 8}}), false},  // slot 8's partner 7 does not fit
      {Program({{-1, 0}}), false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(CheckParticleProgram(k.program.data(), 4 * k.program.size(), layout), k.ok);
  const auto p = Program({{1, 1}, {1, 2}});
  // Two entries need 12 bytes and only 8 are offered.
  EXPECT_FALSE(CheckParticleProgram(p.data(), 4 * p.size() - 4, layout));
}

}  // namespace
