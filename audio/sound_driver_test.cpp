// The sound driver's voices on the headless mixer: mixing and volumes, stealing, bank limits,
// key-off, loops, formats, 3D, the guarded bank images and the failure paths.
#include "audio/sound_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/sound_driver_fixture.h"

namespace {

using sound_test::BankImages;
using sound_test::BuildBank;
using sound_test::FormatWord;
using sound_test::Layer;
using sound_test::Samples;
using sound_test::Sound;

class SoundDriverTest : public sound_test::DriverTest {
 protected:
  // A looping sound of `frames` frames of one value.
  static Sound Steady(std::uint8_t priority, std::int16_t value = 1000, int frames = 64) {
    // The loop length is in bytes and spans the whole layer, 128 for 64 frames. With one value
    // throughout, a test can render at any moment without knowing the play position.
    const auto data = Samples(std::vector<std::int16_t>(frames, value));
    return Sound{priority,
                 {Layer{.data = data, .loopLength = static_cast<std::uint32_t>(data.size())}}};
  }
  const SoundVoice* FindVoice(std::uint8_t slot) const {
    for (const SoundVoice* v : Active())
      if (v->slot == slot) return v;
    return nullptr;
  }
};

// The phase of 0.3 keeps the first sample off zero, so a late start shows up in frame 0: with
// amplitude 9000 it is 2660.
std::vector<std::int16_t> Sine(int n, double amplitude, double step) {
  std::vector<std::int16_t> v(n);
  for (int i = 0; i < n; ++i)
    v[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(i * step + 0.3)));
  return v;
}

// The layers have the default 48000 Hz mono format, so one rendered frame answers to one source
// frame and the mono signal comes out alike on both sides.
TEST_F(SoundDriverTest, TwoTonesMixToTheSumOfTheirVolumes) {
  const auto a = Sine(960, 9000, 0.07), b = Sine(960, 14000, 0.21);
  ASSERT_EQ(Register(0, BuildBank({Sound{10, {Layer{.data = Samples(a)}}}})), S_OK);
  ASSERT_EQ(Register(1, BuildBank({Sound{10, {Layer{.volume = -100, .data = Samples(b)}}}})), S_OK);
  // Bank −300, key-on −200 and layer −100: −600, half the amplitude.
  ASSERT_EQ(driver_.SetBankVolume(1, -300), S_OK);
  KeyOn(0, 0);
  KeyOn(1, 0, {.volume = -200});
  ASSERT_EQ(driver_.PumpCommands(1), 1);
  const auto out = Render(960);
  // Volumes are hundredths of a decibel and add up along the chain; 10^(-600 / 2000) is 0.501. The
  // mix peaks near 9000 + 7000 = 16000, well inside 16 bits, so clipping cannot disturb the
  // comparison.
  const double half = std::pow(10.0, -600 / 2000.0);
  for (int i = 0; i < 960; ++i) {
    // One unit of tolerance covers the rounding of the scaled tone.
    ASSERT_NEAR(out[2 * i], a[i] + b[i] * half, 1.0) << i;
    ASSERT_EQ(out[2 * i + 1], out[2 * i]);
  }
  EXPECT_NEAR(half, 0.5, 0.002);
}

// The volume steps build on each other: the -600 set on the voice stays in force while the master
// and bank volumes change around it.
TEST_F(SoundDriverTest, VolumeChangesReachPlayingVoicesAndPitchChangesNothing) {
  ASSERT_EQ(Register(0, BuildBank({Steady(10, 8000)})), S_OK);
  // A tag other than the ordinary one lets the later packets address this voice.
  KeyOn(0, 0, {.tag = 0x0700});
  driver_.PumpCommands(1);
  EXPECT_EQ(Render(1)[0], 8000);
  SoundCommand pitch(kSoundCmdPitch, 12);
  pitch.U8(2, 0).U8(4, 0).U16(6, 0x0700).I32(8, 4096);
  driver_.PushCommand(pitch);
  driver_.PumpCommands(1);
  // The value is kept on the voice but does not reach its buffer, which the next render confirms.
  EXPECT_EQ(Active()[0]->pitch, 4096);
  EXPECT_EQ(Render(64), std::vector<std::int16_t>(128, 8000)) << "same samples at the same rate";
  SoundCommand volume(kSoundCmdVolume, 12);
  // Id 255 matches by slot and tag whatever the sound id, so it reaches sound 0 here.
  volume.U8(2, 0).U8(4, 255).U16(6, 0x0700).I32(8, -600);
  driver_.PushCommand(volume);
  driver_.PumpCommands(1);
  EXPECT_NEAR(Render(1)[0], 8000 * std::pow(10.0, -0.3), 1);
  // -20000 is held at -10000, the bottom of the range.
  ASSERT_EQ(driver_.SetMasterVolume(-20000), S_OK);  // clamped to silence
  EXPECT_EQ(Render(1)[0], 0);
  // Raising the master again brings back the voice's own -600, so the last check below expects
  // about 4010 once more and not 8000.
  ASSERT_EQ(driver_.SetMasterVolume(0), S_OK);
  SoundCommand bank(kSoundCmdBankVolume, 8);
  bank.U8(2, 0).I32(4, 600);  // clamped to 0
  driver_.PushCommand(bank);
  driver_.PumpCommands(1);
  EXPECT_EQ(driver_.Slot(0).bankVolume, 0);
  EXPECT_NEAR(Render(1)[0], 8000 * std::pow(10.0, -0.3), 1);
}

// Stealing takes two pumps. The first only marks the victim stopped and released and leaves the
// key-on in the ring; the update that opens the second frees the voice, and the waiting key-on
// then takes it.
TEST_F(SoundDriverTest, AFullPoolStealsTheOldestOfLowerOrEqualPriorityAndRetriesNextPump) {
  // Sound 0 priority 10, sound 1 priority 50, sound 2 priority 60.
  ASSERT_EQ(Register(2, BuildBank({Steady(10), Steady(50), Steady(60)})), S_OK);
  KeyOn(2, 2);  // the oldest, but above the newcomer
  // 179 voices of priority 10 join the one of 60 and fill the pool; their packets take 180 * 18 =
  // 3240 of the ring's 12288 bytes.
  for (int i = 1; i < 180; ++i) KeyOn(2, 0);
  ASSERT_EQ(driver_.PumpCommands(1), 1);
  ASSERT_EQ(driver_.ActiveVoices().count, 180u);
  ASSERT_EQ(driver_.FreeVoices().count, 0u);

  // Priority 50: the oldest voice at 60 is passed over and the next oldest, at 10, is taken.
  KeyOn(2, 1);
  // A packet behind the blocked key-on shows that order is kept: it must not overtake, so the bank
  // volume stays 0 until the second pump.
  SoundCommand behind(kSoundCmdBankVolume, 8);
  behind.U8(2, 2).I32(4, -100);
  driver_.PushCommand(behind);
  EXPECT_EQ(driver_.PumpCommands(0), 0);
  const auto voices = Active();
  EXPECT_EQ(voices[0]->soundId, 2);
  EXPECT_EQ(voices[0]->flags, kVoicePlaying);
  EXPECT_EQ(voices[1]->flags, kVoicePlaying | kVoiceStopped | kVoiceReleased);
  EXPECT_EQ(voices[2]->flags, kVoicePlaying);
  EXPECT_EQ(driver_.RingUsed(), 18u + 8u) << "the key-on and the packet behind it wait";
  EXPECT_EQ(driver_.Slot(2).bankVolume, 0);

  EXPECT_EQ(driver_.PumpCommands(0), 1);
  const auto after = Active();
  ASSERT_EQ(after.size(), 180u);
  // The oldest voice keeps index 0, so with index 1 gone its former neighbour moves down from 2 to
  // 1.
  EXPECT_EQ(after[1], voices[2]) << "the stolen voice was freed";
  EXPECT_EQ(after.back()->soundId, 1);
  EXPECT_EQ(after.back()->flags, kVoicePlaying);
  EXPECT_EQ(driver_.Slot(2).bankVolume, -100);
}

// Priority 5 is below the 10 of all 180 voices, so waiting would not help. The key-on is taken out
// of the ring instead of being retried.
TEST_F(SoundDriverTest, NothingToStealDropsTheKeyOn) {
  ASSERT_EQ(Register(2, BuildBank({Steady(10), Steady(5)})), S_OK);
  for (int i = 0; i < 180; ++i) KeyOn(2, 0);
  driver_.PumpCommands(1);
  KeyOn(2, 1);
  EXPECT_EQ(driver_.PumpCommands(0), 1) << "consumed";
  EXPECT_EQ(driver_.ActiveVoices().count, 180u);
  // The failed attempt must not have marked a voice for stealing.
  for (const SoundVoice* v : Active()) EXPECT_EQ(v->flags, kVoicePlaying);
}

// The priorities of sounds 0 to 3 are 30, 40, 20 and 30; with a limit of 2, sounds 0 and 1 fill
// the bank.
TEST_F(SoundDriverTest, AFullBankRefusesLowerPriorityAndReplacesItsLowestOnEqualOrHigher) {
  ASSERT_EQ(Register(3, BuildBank({Steady(30), Steady(40), Steady(20), Steady(30)})), S_OK);
  ASSERT_EQ(driver_.SetBankVoiceLimit(3, 2), S_OK);
  KeyOn(3, 0);
  KeyOn(3, 1);
  driver_.PumpCommands(1);
  // Updates come before the commands of a pump, so voices started by the first pump are counted
  // only by the second. Without this extra pump activeCount would still be 0 and the limit would
  // not bite.
  driver_.PumpCommands(1);  // the update counts the bank's voices
  ASSERT_EQ(driver_.Slot(3).activeCount, 2);
  KeyOn(3, 2);  // 20 < 30: refused
  driver_.PumpCommands(1);
  ASSERT_EQ(Active().size(), 2u);
  EXPECT_EQ(Active()[0]->flags, kVoicePlaying);
  // The replaced voice is only marked, and the pool has free voices, so the newcomer starts in the
  // same pump. That makes three entries in the list for a limit of 2, until the next update frees
  // the marked one.
  KeyOn(3, 3);  // 30 = 30: replaces sound 0
  driver_.PumpCommands(1);
  auto v = Active();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0]->soundId, 0);
  EXPECT_EQ(v[0]->flags, kVoicePlaying | kVoiceStopped | kVoiceReleased);
  EXPECT_EQ(v[2]->soundId, 3);
  driver_.PumpCommands(1);
  v = Active();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->soundId, 1);
  EXPECT_EQ(v[1]->soundId, 3);
  // One more than the 180 voices of the pool.
  ASSERT_EQ(driver_.SetBankVoiceLimit(3, 181), S_OK);
  EXPECT_EQ(driver_.Slot(3).voiceLimit, 0) << "above the voice count: no limit";
}

// Four voices start: sounds 0, 1 and 0 under tag 0x0500, then sound 0 under the ordinary tag. Ids
// 254 and 255 select by slot and tag and ignore the sound id.
TEST_F(SoundDriverTest, KeyOff254StopsTheFirstMatchAnd255AllMatches) {
  ASSERT_EQ(Register(4, BuildBank({Steady(10), Steady(10)})), S_OK);
  KeyOn(4, 0, {.tag = 0x0500});
  KeyOn(4, 1, {.tag = 0x0500});
  KeyOn(4, 0, {.tag = 0x0500});
  KeyOn(4, 0);
  driver_.PumpCommands(1);
  SoundCommand off(kSoundCmdKeyOff, 8);
  off.U8(2, 4).U8(4, 254).U16(6, 0x0500);
  driver_.PushCommand(off);
  driver_.PumpCommands(1);
  auto v = Active();
  // Key-off sets the stopped flag without the released one, and the voice stays in the list until
  // the next update.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0]->flags, kVoicePlaying | kVoiceStopped);
  EXPECT_EQ(v[1]->flags, kVoicePlaying);
  off.U8(4, 255);
  driver_.PushCommand(off);
  SoundCommand byId(kSoundCmdKeyOff, 8);
  // A plain id needs its tag to match too, so this stops only the fourth voice.
  byId.U8(2, 4).U8(4, 0).U16(6, kSoundTagOrdinary);
  driver_.PushCommand(byId);
  // The update frees the first voice, then the two packets stop the other three.
  driver_.PumpCommands(0);
  // The first stopped voice was freed by this pump's update; the rest by the next one.
  EXPECT_EQ(driver_.ActiveVoices().count, 3u);
  for (const SoundVoice* s : Active()) EXPECT_TRUE(s->flags & kVoiceStopped);
  driver_.PumpCommands(0);
  EXPECT_EQ(driver_.ActiveVoices().count, 0u);
  EXPECT_EQ(driver_.FreeVoices().count, 180u);
}

// Data of 2000 frames is 4000 bytes, equal to the loop length.
TEST_F(SoundDriverTest, LoopStartZeroLoopsTheWholeBuffer) {
  std::vector<std::int16_t> data(2000);
  // The ramp from -7000 to 6993 has no repeated value, so a slip of a single frame at the seam is
  // caught.
  for (int i = 0; i < 2000; ++i) data[i] = static_cast<std::int16_t>(i * 7 - 7000);
  ASSERT_EQ(Register(0, BuildBank({Sound{10, {Layer{.data = Samples(data), .loopLength = 4000}}}})),
            S_OK);
  KeyOn(0, 0);
  driver_.PumpCommands(1);
  std::vector<std::int16_t> out;
  // 24 chunks of 256 frames give 6144, enough for the three full passes compared below.
  for (int chunk = 0; chunk < 24; ++chunk) {
    const auto piece = Render(256);
    out.insert(out.end(), piece.begin(), piece.end());
    driver_.PumpCommands(0);
  }
  for (int j = 0; j < 6000; ++j) ASSERT_EQ(out[2 * j], data[j % 2000]) << j;
}

// The first pass plays all 2000 frames; later passes repeat only the 1500 of the loop region,
// which the driver copies into the buffer as it plays. Pumping between renders is therefore part
// of the test.
TEST_F(SoundDriverTest, WithALoopStartTheSecondPassStartsThere) {
  std::vector<std::int16_t> data(2000);
  for (int i = 0; i < 2000; ++i) data[i] = static_cast<std::int16_t>(i * 7 - 7000);
  // Loop region: frames 500-1999 (bytes 1000-3999).
  ASSERT_EQ(
      Register(0, BuildBank({Sound{
                      10, {Layer{.data = Samples(data), .loopStart = 1000, .loopLength = 3000}}}})),
      S_OK);
  KeyOn(0, 0);
  driver_.PumpCommands(1);
  std::vector<std::int16_t> out;
  for (int chunk = 0; chunk < 24; ++chunk) {
    const auto piece = Render(256);
    out.insert(out.end(), piece.begin(), piece.end());
    driver_.PumpCommands(0);  // one game frame: the refill follows the play cursor
  }
  for (int j = 0; j < 2000; ++j) ASSERT_EQ(out[2 * j], data[j]) << j;
  // Frame 2000 of the output is data[500], and so is frame 3500, where j reaches 1500 and the
  // region starts over.
  for (int j = 0; j < 4000; ++j) ASSERT_EQ(out[2 * (2000 + j)], data[500 + j % 1500]) << j;
}

// The layer has 100 frames, a loop start at byte 40 and a loop length of 0.
TEST_F(SoundDriverTest, ALoopPointWithoutALoopLengthPlaysOnce) {
  // The refill would copy nothing forever; the sound plays once instead.
  ASSERT_EQ(
      Register(0, BuildBank({Sound{10,
                                   {Layer{.data = Samples(std::vector<std::int16_t>(100, 300)),
                                          .loopStart = 40}}}})),
      S_OK);
  KeyOn(0, 0);
  ASSERT_EQ(driver_.PumpCommands(1), 1);
  EXPECT_EQ(Active()[0]->refill, 0);
  Render(50);
  driver_.PumpCommands(0);
  // 50 + 60 frames pass the end at 100, so the next update finds the sound finished and frees its
  // voice.
  Render(60);
  driver_.PumpCommands(0);
  EXPECT_EQ(driver_.ActiveVoices().count, 0u);
}

// Columns after the word are tag, channels, block align, bits, extra size, rate and bytes per
// second. Block-coded layers hold 64 samples per channel in 36 bytes: 22050 * 36 / 64 = 12403
// after rounding down, and 72-byte stereo blocks give 24806. The 8-bit choice does not matter
// there. The last case has the block bit set with six channels and comes out as 16-bit samples: 6
// * 2 = 12 bytes a frame.
TEST(LayerWaveFormat, FromFormatWords) {
  struct Case {
    std::uint32_t word;
    WORD tag, channels, align, bits, extra;
    DWORD rate, perSecond;
  } cases[] = {
      {FormatWord(22050, 1), WAVE_FORMAT_PCM, 1, 2, 16, 0, 22050, 44100},
      {FormatWord(11025, 2, false), WAVE_FORMAT_PCM, 2, 2, 8, 0, 11025, 22050},
      {FormatWord(44100, 4), WAVE_FORMAT_EXTENSIBLE, 4, 8, 16, 2, 44100, 352800},
      {FormatWord(22050, 1, true, true), WAVE_FORMAT_BLOCK_ADPCM, 1, 36, 4, 2, 22050, 12403},
      {FormatWord(22050, 2, false, true), WAVE_FORMAT_BLOCK_ADPCM, 2, 72, 4, 2, 22050, 24806},
      {FormatWord(48000, 6, true, true), WAVE_FORMAT_EXTENSIBLE, 6, 12, 16, 2, 48000, 576000},
  };
  for (const Case& c : cases) {
    // Left uninitialised, so the fields checked below must all be written by the call.
    WAVEFORMATEXTENSIBLE f;
    MakeLayerWaveFormat(c.word, &f);
    EXPECT_EQ(f.Format.wFormatTag, c.tag) << std::hex << c.word;
    EXPECT_EQ(f.Format.nChannels, c.channels);
    EXPECT_EQ(f.Format.nSamplesPerSec, c.rate);
    EXPECT_EQ(f.Format.nBlockAlign, c.align);
    EXPECT_EQ(f.Format.wBitsPerSample, c.bits);
    EXPECT_EQ(f.Format.cbSize, c.extra);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, c.perSecond);
    if (c.tag == WAVE_FORMAT_BLOCK_ADPCM) {
      // Samples is a union, so this member is read only for block-coded formats.
      EXPECT_EQ(f.Samples.wSamplesPerBlock, 64);
    }
  }
}

// The first sound checks the extensible format as the voice stores it and as the buffer reports
// it; the second checks that block-coded data reaches the mixer undecoded.
TEST_F(SoundDriverTest, BuffersTakeTheLayersFormats) {
  std::vector<std::uint8_t> quad(8 * 10, 0);
  std::vector<std::uint8_t> blocks(36, 0);
  // The bytes 0x10 0x27 are 0x2710 in little-endian order, which is 10000.
  blocks[0] = 0x10, blocks[1] = 0x27;  // one block at 10000, all codes 0
  ASSERT_EQ(
      Register(2, BuildBank({Sound{10, {Layer{.formatWord = FormatWord(44100, 4), .data = quad}}},
                             Sound{10,
                                   {Layer{.formatWord = FormatWord(48000, 1, true, true),
                                          .data = blocks}}}})),
      S_OK);
  KeyOn(2, 0);
  driver_.PumpCommands(1);
  const SoundVoice* v = Active()[0];
  EXPECT_EQ(v->format.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  // The format carries 22 extra bytes once the voice is set up, and with the 18 of WAVEFORMATEX
  // this makes the 40 that GetFormat reports below.
  EXPECT_EQ(v->format.Format.cbSize, 22);
  // Front left and right plus back left and right: 0x1 | 0x2 | 0x10 | 0x20.
  EXPECT_EQ(v->format.dwChannelMask, 0x33u);
  EXPECT_EQ(v->format.Samples.wValidBitsPerSample, 16);
  EXPECT_TRUE(v->format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
  WAVEFORMATEXTENSIBLE made{};
  DWORD written = 0;
  ASSERT_EQ(v->buffer->GetFormat(&made.Format, sizeof made, &written), DS_OK);
  EXPECT_EQ(written, 40u);
  EXPECT_EQ(made.dwChannelMask, 0x33u);
  EXPECT_EQ(v->buffer3d, nullptr) << "four channels are never 3D";

  // Waiting for the release empties the active list, so index 0 below is the new voice. Sub-bank
  // 255 stands for any.
  driver_.ReleaseBankVoices(2, 255, 1);
  KeyOn(2, 1);
  driver_.PumpCommands(1);
  v = Active()[0];
  EXPECT_EQ(v->format.Format.wFormatTag, WAVE_FORMAT_BLOCK_ADPCM);
  EXPECT_EQ(v->format.Format.nBlockAlign, 36);
  const auto out = Render(64);
  EXPECT_EQ(out[0], 10000) << "the mixer decodes the block";
  // Sample 126 is the left side of frame 63, the last one of the block.
  EXPECT_EQ(out[126], 10000);
}

// None of these banks is marked as positioned, yet most of their mono voices get a 3D buffer: the
// slot number, the channel count and the flat flag decide.
TEST_F(SoundDriverTest, SlotsZeroOneSevenEightTwelveAndStereoAreNever3D) {
  for (std::uint8_t slot = 0; slot <= 12; ++slot)
    ASSERT_EQ(Register(slot, BuildBank({Steady(10)})), S_OK);
  const auto stereo = Samples(std::vector<std::int16_t>(8, 5));
  ASSERT_EQ(
      Register(13,
               BuildBank({Sound{10, {Layer{.formatWord = FormatWord(22050, 2), .data = stereo}}}})),
      S_OK);
  // Key-ons go out in slot order, so voice i of the active list belongs to slot i and the extra
  // flat one lands at 14.
  for (std::uint8_t slot = 0; slot <= 13; ++slot) KeyOn(slot, 0);
  KeyOn(3, 0, {.flat = 1});
  driver_.PumpCommands(1);
  const auto v = Active();
  ASSERT_EQ(v.size(), 15u);
  for (std::uint8_t slot = 0; slot <= 13; ++slot) {
    // Slot 13 is flat because of its stereo layer, the others because of their number.
    const bool flat = slot == 0 || slot == 1 || slot == 7 || slot == 8 || slot == 12 || slot == 13;
    EXPECT_EQ(v[slot]->buffer3d == nullptr, flat) << int{slot};
    // GetCaps needs the structure's size filled in beforehand.
    DSBCAPS caps{sizeof caps, 0, 0, 0, 0};
    v[slot]->buffer->GetCaps(&caps);
    // 0x88 is volume control with software mixing; 0x40090 is volume and 3D control with the
    // location deferred.
    EXPECT_EQ(caps.dwFlags, flat ? 0x88u : 0x40090u) << int{slot};
  }
  EXPECT_EQ(v[14]->slot, 3);
  EXPECT_EQ(v[14]->buffer3d, nullptr) << "the flat flag";
}

// A voice takes over its emitter's parameters at key-on, so the position packet is queued ahead of
// it.
TEST_F(SoundDriverTest, PositionedBanksPlayAtTheirEmittersPlacesOfKeyOn) {
  ASSERT_EQ(Register(2, BuildBank({Steady(10, 10000)}, true)), S_OK);
  ASSERT_EQ(driver_.SetEmitterDistances(5, 1, 4, 6344), S_OK);
  SoundCommand at(kSoundCmdEmitterPosition, 16);
  // Gain falls as minimum distance over distance: 4 / 8 halves 10000 to 5000.
  at.U8(2, 5).F32(4, 0).F32(8, 0).F32(12, 8);  // twice the minimum distance ahead
  driver_.PushCommand(at);
  KeyOn(2, 0, {.emitter = 5});
  driver_.PumpCommands(1);
  driver_.CommitListener();
  EXPECT_EQ(driver_.GetEmitterUseCount(5), 1);
  EXPECT_NEAR(Render(1)[0], 5000, 2);
  // Moving the emitter later does not move the playing sound.
  at.F32(12, 400);
  // If the voice followed its emitter to 400, the gain would drop to 4 / 400 and the sample to
  // about 100.
  driver_.PushCommand(at);
  driver_.PumpCommands(1);
  EXPECT_NEAR(Render(1)[0], 5000, 2);
  // Valid emitters are 0 to 63. This key-on is dropped, which the list of one voice below
  // confirms.
  KeyOn(2, 0, {.emitter = 64});  // no such emitter
  SoundCommand release(kSoundCmdEmitterRelease, 4);
  release.U8(2, 5);
  driver_.PushCommand(release);
  driver_.PumpCommands(1);
  EXPECT_EQ(Active().size(), 1u);
  EXPECT_EQ(Active()[0]->flags, kVoicePlaying | kVoiceStopped | kVoiceReleased);
  // The use count falls when the update frees the voice, not when the release packet marks it.
  driver_.PumpCommands(1);
  EXPECT_EQ(driver_.GetEmitterUseCount(5), 0);
  EXPECT_TRUE(Active().empty());
}

// The emitter sits at its minimum distance of 4, so the sound starts at full volume.
TEST_F(SoundDriverTest, ListenerPacketsWaitForTheCommit) {
  ASSERT_EQ(Register(2, BuildBank({Steady(10, 10000)}, true)), S_OK);
  ASSERT_EQ(driver_.SetEmitterDistances(5, 1, 4, 6344), S_OK);
  SoundCommand at(kSoundCmdEmitterPosition, 16);
  at.U8(2, 5).F32(4, 0).F32(8, 0).F32(12, 4);
  driver_.PushCommand(at);
  KeyOn(2, 0, {.emitter = 5});
  driver_.PumpCommands(1);
  EXPECT_NEAR(Render(1)[0], 10000, 2);
  // Listener packets carry no slot byte: three floats from byte 2 make 14 bytes.
  SoundCommand listener(kSoundCmdListenerPosition, 14);
  listener.F32(2, 0).F32(6, 0).F32(10, -4);  // now 8 away
  driver_.PushCommand(listener);
  driver_.PumpCommands(1);
  EXPECT_NEAR(Render(1)[0], 10000, 2) << "deferred";
  ASSERT_EQ(driver_.CommitListener(), DS_OK);
  // From -4 to 4 is a distance of 8, so the gain is 4 / 8.
  EXPECT_NEAR(Render(1)[0], 5000, 2);
}

// Registration itself waits until the slot's voices are free, so the checks after it need no
// further pump.
TEST_F(SoundDriverTest, RegisteringASlotStopsFreesAndForgetsItsSounds) {
  ASSERT_EQ(Register(6, BuildBank({Steady(10), Steady(10)})), S_OK);
  KeyOn(6, 0);
  KeyOn(6, 1);
  driver_.PumpCommands(1);
  // If this packet survived, the next pump would start sound 1 of a bank that now has only sound
  // 0.
  KeyOn(6, 1);  // queued, purged by the registration
  ASSERT_EQ(driver_.CountBankVoices(6, 255), 2u);
  ASSERT_EQ(Register(6, BuildBank({Steady(10)})), S_OK);
  EXPECT_EQ(driver_.CountBankVoices(6, 255), 0u);
  EXPECT_EQ(driver_.FreeVoices().count, 180u);
  EXPECT_EQ(driver_.RingUsed(), 0u);
  EXPECT_EQ(Render(4), std::vector<std::int16_t>(8, 0));
  // Null images alone would just clear the slot; the error comes from sub-bank 1.
  EXPECT_EQ(driver_.RegisterBank(6, 1, nullptr, 0, nullptr, 0), E_INVALIDARG);
}

// A key-on whose layers do not all start is not left half playing.
TEST_F(SoundDriverTest, ALayerThatFailsToPlayFailsTheWholeKeyOn) {
  const auto data = Samples(std::vector<std::int16_t>(64, 2000));
  ASSERT_EQ(Register(0, BuildBank({Sound{10,
                                         {Layer{.data = data, .loopLength = 128},
                                          Layer{.data = data, .loopLength = 128}}}})),
            S_OK);
  // The first Play succeeds and the second fails, so one layer is already running when the key-on
  // gives up. The failure strikes once: the second key-on below starts both layers.
  platform::dsound::headless::FailPlayAfter(ds_, 1);
  KeyOn(0, 0);
  // The failed key-on is consumed, not kept for another try.
  EXPECT_EQ(driver_.PumpCommands(1), 1);
  EXPECT_TRUE(Active().empty());
  // Both layers' voices have to return to the pool, not just the head.
  EXPECT_EQ(driver_.FreeVoices().count, 180u);
  EXPECT_EQ(Render(8), std::vector<std::int16_t>(16, 0)) << "the started layer was stopped";
  KeyOn(0, 0);
  driver_.PumpCommands(1);
  EXPECT_EQ(Render(1)[0], 4000) << "both layers";
}

// A lost buffer comes back with its layer's data, not silence.
TEST_F(SoundDriverTest, ALostBufferIsRefilledWhenRestored) {
  ASSERT_EQ(Register(0, BuildBank({Steady(10, 1500)})), S_OK);
  KeyOn(0, 0);
  driver_.PumpCommands(1);
  EXPECT_EQ(Render(4), std::vector<std::int16_t>(8, 1500));
  platform::dsound::headless::LoseBuffers(ds_);
  EXPECT_EQ(Render(4), std::vector<std::int16_t>(8, 0));
  // The update restores the lost buffer, copies the layer's data in again and restarts it. The
  // voice must not be taken for a finished one and freed, which the count of 1 confirms.
  driver_.PumpCommands(0);
  EXPECT_EQ(Render(4), std::vector<std::int16_t>(8, 1500));
  EXPECT_EQ(driver_.ActiveVoices().count, 1u);
}

// Bank images are outside input: nothing of a sound that reaches past them is read or played.
TEST_F(SoundDriverTest, SoundsReachingPastTheirImagesAreRefused) {
  // The intact bank fits with nothing to spare: 32 bytes of data, a loop region of 8 + 24 = 32,
  // and a 68-byte header with the entry at 12 and the layer record at 16. Small changes therefore
  // push it over an edge.
  auto base = [] {
    return BuildBank({Sound{10,
                            {Layer{.data = Samples(std::vector<std::int16_t>(16, 100)),
                                   .loopStart = 8,
                                   .loopLength = 24}}}});
  };
  auto put32 = [](std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
  };
  std::vector<BankImages> bad;
  BankImages b = base();  // entry offset past the header
  // Offset 66 leaves 2 bytes of header where the entry's fixed part needs 4.
  put32(b.header, 8, static_cast<std::uint32_t>(b.header.size()) - 2);
  bad.push_back(b);
  b = base();  // three layers, one record
  // Three records need 4 + 3 * 52 = 160 bytes from offset 12, far past 68.
  b.header[12 + 3] = 3;
  bad.push_back(b);
  b = base();  // data past the body
  // 30 bytes remain for a layer of 32.
  b.body.resize(b.body.size() - 2);
  bad.push_back(b);
  b = base();  // loop region past the body
  // 8 + 26 = 34 passes the 32-byte body, while the layer's data still fits.
  put32(b.header, 12 + 4 + 24, 26);
  bad.push_back(b);
  b = base();  // header cut inside the layer record
  b.header.resize(40);
  bad.push_back(b);
  b = base();  // no room for the fixed part
  b.header.resize(6);
  bad.push_back(b);
  b = base();  // data offset near 4 GiB: the sum must not wrap
  // In 32 bits 0xFFFFFFF0 + 32 wraps to 16, which would pass a plain comparison with the body size
  // of 32.
  put32(b.header, 12 + 4 + 12, 0xFFFFFFF0u);
  bad.push_back(b);
  // Registration accepts these images, because a sound is checked only when it is keyed on. The
  // key-on is then consumed without starting a voice.
  for (std::size_t i = 0; i < bad.size(); ++i) {
    // Exact-size copies, so a read past them is a read past the allocation.
    ASSERT_EQ(Register(0, bad[i]), S_OK);
    KeyOn(0, 0);
    EXPECT_EQ(driver_.PumpCommands(1), 1);
    EXPECT_TRUE(Active().empty()) << "case " << i;
  }
  ASSERT_EQ(Register(0, base()), S_OK);
  KeyOn(0, 0);
  driver_.PumpCommands(1);
  EXPECT_EQ(Active().size(), 1u) << "the intact bank plays";
  // A header without a body plays nothing either.
  const BankImages intact = base();
  // A null body clears the header as well, so the key-on finds an empty slot; the one voice
  // counted below is still that of slot 0.
  ASSERT_EQ(driver_.RegisterBank(1, 0, intact.header.data(),
                                 static_cast<std::uint32_t>(intact.header.size()), nullptr, 0),
            S_OK);
  KeyOn(1, 0);
  driver_.PumpCommands(1);
  EXPECT_EQ(Active().size(), 1u);
}

}  // namespace
