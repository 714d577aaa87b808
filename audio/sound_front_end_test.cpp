// The sound front end: the packets each play, stop and change function queues, volumes and
// ducking, looped sounds, and what happens before or without DirectSound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <set>

#include "audio/sound_system_fixture.h"
#include "core/random_numbers.h"
#include "platform/testing/debug_output_capture.h"
#include "platform/testing/environment_guard.h"

namespace sound_test {
namespace {

using ::testing::HasSubstr;

// Expected bytes of one packet: kind is byte 0, slot byte 2, id byte 4 and tag the 16-bit value at
// byte 6. The id and tag are compared only for kinds from kSoundCmdKeyOn up, so rows for whole
// banks leave both at 0.
struct Want {
  std::uint8_t kind, slot, id;
  std::uint16_t tag;
  // Byte offset in the packet. In a key-on, 8 is the volume and 12 the pitch; in a volume packet,
  // 8 is the new volume. Zero is free to mean none because byte 0 is the kind.
  std::size_t at = 0;  // a further i32 field (0: none) and its value
  std::int32_t value = 0;
};

// The packets must match the ring in number and order after the call, so an empty list demands
// that nothing was queued.
struct Case {
  const char* name;
  std::function<void()> call;
  std::vector<Want> packets;
};

class FrontEndTest : public SoundSystemTest {
 protected:
  // Drops whatever the start of sound queued, so that the tests count only their own packets.
  void SetUp() override {
    SoundSystemTest::SetUp();
    g_SoundDriver.ClearCommands();
  }
  // Reads and empties the ring without running the packets, so the driver's slots stay as they
  // were. Tests that need the packets to take effect use QueuedPackets, which leaves them in
  // place, and then pump.
  static std::vector<Packet> Take() {
    std::vector<Packet> p = QueuedPackets();
    g_SoundDriver.ClearCommands();
    return p;
  }
};

// Away from both player characters, which the fixture puts at the origin.
constexpr Vec4 kSomewhere{300, -20, 40, 1};

TEST_F(FrontEndTest, EachFunctionQueuesItsPackets) {
  // Tag of a sound played without a tag slot. The high byte tells tags apart: a pitched sound puts
  // its tag slot there, so tag slot 3 gives 0x300.
  constexpr std::uint16_t kOrdinary = 0xFF00;
  std::vector<Want> officerStops, officerHalts, genericReleases;
  // Group 11 covers slots 16 to 33. Stopping one sound id there queues a key-off per slot, while
  // stopping the group queues a bank stop per slot, both in rising order.
  for (std::uint8_t s = 16; s <= 33; ++s) {
    officerStops.push_back({kSoundCmdKeyOff, s, 4, kOrdinary});
    officerHalts.push_back({kSoundCmdBankStop, s, 0, 0});
  }
  for (std::uint8_t s = 34; s <= 38; ++s)
    genericReleases.push_back({kSoundCmdBankRelease, s, 0, 0});
  // Script volumes run to 127, so 64 becomes the fraction 64/127 before it is turned into
  // hundredths of a decibel.
  const std::int32_t half = ConvertVolumeToMillibels(64.0f / 127.0f);
  // The environment rows show that the id, not only the bank, picks the slot: id 5 goes to slot 9
  // from bank 7 or 8, and id 30 to slot 8 unless it is pitched. Ids 254 and 255 match more than
  // one sound, so they go to slot 9 first and then to the bank given. PlayTaggedSound and its
  // partners add 6 to the tag slot: slot 2 gives 8, tag 0x800, and slot 0 gives 0x600.
  const Case cases[] = {
      {"env_multi id 30 plays from slot 8",
       [] { PlayBankSound(7, 30, -50, 0, 63, 0); },
       {{kSoundCmdKeyOn, 8, 30, kOrdinary, 8, -50}}},
      {"a pitched one stays in slot 7",
       [] { PlayBankSoundPitched(7, 30, 3, 0, 0, 63); },
       {{kSoundCmdKeyOn, 7, 30, 0x300}}},
      {"env_3d sounds go to slot 9",
       [] { PlayBankSound(7, 5, 0, 0, 63, 0); },
       {{kSoundCmdKeyOn, 9, 5, kOrdinary}}},
      {"pitched env_3d too",
       [] { PlayBankSoundPitched(8, 5, 1, 0, 0, 63); },
       {{kSoundCmdKeyOn, 9, 5, 0x100}}},
      {"slot 8's sounds of the slot-7 list",
       [] { PlayBankSound(8, 43, 0, 0, 63, 0); },
       {{kSoundCmdKeyOn, 7, 43, kOrdinary}}},
      {"past the table: slot 8",
       [] { PlayBankSound(7, 46, 0, 0, 63, 0); },
       {{kSoundCmdKeyOn, 8, 46, kOrdinary}}},
      {"system sound", [] { PlaySystemSound(3); }, {{kSoundCmdKeyOn, 0, 3, kOrdinary, 8, 0}}},
      {"bank 1 sound", [] { PlayBank1Sound(4); }, {{kSoundCmdKeyOn, 1, 4, kOrdinary}}},
      {"bank 8 sound of the slot-7 list",
       [] { PlayBank8Sound(2); },
       {{kSoundCmdKeyOn, 7, 2, kOrdinary}}},
      {"officer voices stop in 18 slots", [] { StopBankSound(11, 4); }, officerStops},
      {"one slot stops alone", [] { StopBankSound(3, 4); }, {{kSoundCmdKeyOff, 3, 4, kOrdinary}}},
      {"any env sound stops in slot 9 first",
       [] { StopBankSoundNote(8, 255, 2); },
       {{kSoundCmdKeyOff, 9, 255, 0x200}, {kSoundCmdKeyOff, 8, 255, 0x200}}},
      {"an env_multi note stops in its slot",
       [] { StopBankSoundNote(7, 30, 2); },
       {{kSoundCmdKeyOff, 7, 30, 0x200}}},
      {"an env_3d note stops in slot 9",
       [] { StopBankSoundNote(8, 5, 1); },
       {{kSoundCmdKeyOff, 9, 5, 0x100}}},
      {"a change of the first match",
       [] { ChangeBankSoundNote(7, 254, 1, -500); },
       {{kSoundCmdVolume, 9, 254, 0x100, 8, -500}, {kSoundCmdVolume, 7, 254, 0x100, 8, -500}}},
      {"stopping a group", [] { StopSoundBankGroup(11); }, officerHalts},
      {"releasing a group", [] { ReleaseSoundBankGroup(6); }, genericReleases},
      {"tagged sound",
       [] { PlayTaggedSound(3, 9, 2, -10, 0); },
       {{kSoundCmdKeyOn, 3, 9, 0x800, 8, -10}}},
      {"stopping a tagged env sound",
       [] { StopTaggedSound(8, 2); },
       {{kSoundCmdKeyOff, 9, 255, 0x800}, {kSoundCmdKeyOff, 8, 255, 0x800}}},
      {"changing a tagged sound",
       [] { ChangeTaggedSound(4, 0, -70); },
       {{kSoundCmdVolume, 4, 255, 0x600, 8, -70}}},
      {"tag slots from 32 do nothing",
       [] {
         // Valid tag slots are 0 to 31; the three calls try the first value past the end, one well
         // past it and a negative one.
         PlayTaggedSound(3, 9, 32, 0, 0);
         StopTaggedSound(3, 40);
         ChangeTaggedSound(3, -1, 0);
       },
       {}},
      {"a script sound of an action voice takes the note as its id",
       [] { PlayScriptSound(10, 5, 127, 0, 3); },
       {{kSoundCmdKeyOn, 10, 3, kOrdinary, 12, 0}}},
      {"a script sound pitched by its note",
       [] { PlayScriptSound(2, 5, 64, 0, 62); },
       {{kSoundCmdKeyOn, 2, 5, kOrdinary, 12, 682}}},
      {"a script sound's volume",
       [] { PlayScriptSound(2, 5, 64, 0, 80); },
       {{kSoundCmdKeyOn, 2, 5, kOrdinary, 8, half}}},
      {"an officer without a voice bank is silent", [] { PlayScriptSound(11, 7, 127, 0, 3); }, {}},
      {"unpositioned near banks use emitter 0",
       [] { PlayBankSoundUnpositioned(2, 3); },
       {{kSoundCmdKeyOn, 2, 3, kOrdinary}}},
      {"positioned banks 6, 11 and 39 play nothing",
       [] {
         PlayBankSoundAt(&kSomewhere, 6, 3, 0, 0);
         PlayBankSoundAt(&kSomewhere, 11, 3, 0, 0);
         PlayBankSoundAt(&kSomewhere, 39, 3, 0, 0);
       },
       {}},
      {"positioned banks of the emitter lists are queued there",
       [] {
         // The list is empty because positioned sounds of these slots wait with the emitters
         // instead of going straight into the driver's ring.
         PlayBankSoundAt(&kSomewhere, 3, 1, 0, 0);
         PlayBankSoundAt(&kSomewhere, 20, 1, 0, 0);
       },
       {}},
      {"env sounds of slot 7 play unpositioned",
       [] { PlayEnvironmentSoundAt(8, 30, &kSomewhere); },
       {{kSoundCmdKeyOn, 8, 30, kOrdinary}}},
      {"env sounds past the table too",
       [] { PlayEnvironmentSoundAt(7, 50, &kSomewhere); },
       {{kSoundCmdKeyOn, 8, 50, kOrdinary}}},
  };
  // The cases share one started sound system, so Take must empty the ring after each call or the
  // next case would see old packets.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    const std::vector<Packet> got = Take();
    // Both lists are indexed together below, so a difference in length has to end the test here.
    ASSERT_EQ(got.size(), c.packets.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Packet& p = got[i];
      const Want& w = c.packets[i];
      EXPECT_EQ(p[0], w.kind) << i;
      EXPECT_EQ(p[2], w.slot) << i;
      // A bank release carries 255 in byte 3, where a bank stop carries 0.
      if (w.kind == kSoundCmdBankRelease) {
        EXPECT_EQ(p[3], 255) << i;
      }
      if (w.kind == kSoundCmdBankStop) {
        EXPECT_EQ(p[3], 0) << i;
      }
      // Only packets about a single sound have an id and a tag to compare.
      if (w.kind >= kSoundCmdKeyOn) {
        EXPECT_EQ(p[3], 0) << i;
        EXPECT_EQ(p[4], w.id) << i;
        EXPECT_EQ(PacketU16(p, 6), w.tag) << i;
      }
      if (w.at) {
        EXPECT_EQ(PacketI32(p, w.at), w.value) << i;
      }
    }
  }
  // Emitters and the flat flag of a key-on.
  PlayBankSound(0, 1, -5, 341, 17, 1);
  // The bank picks the emitter of an unpositioned sound: bank 2 gets kFrontEmitterNear (0), bank 3
  // gets kFrontEmitter (63).
  PlayBankSoundUnpositioned(2, 3);
  PlayBankSoundUnpositioned(3, 3);
  // Slot 12 is queued at once on the front emitter even though a position is given, unlike slots 3
  // and 20 in the table above.
  PlayBankSoundAt(&kSomewhere, 12, 3, 0, 0);
  const std::vector<Packet> keyOns = Take();
  ASSERT_EQ(keyOns.size(), 4u);
  EXPECT_EQ(keyOns[0][1], 18);
  EXPECT_EQ(keyOns[0][5], 17);
  EXPECT_EQ(PacketI32(keyOns[0], 12), 341);
  // Byte 16 holds the flat argument, which was 1 only in the first call.
  EXPECT_EQ(keyOns[0][16], 1);
  EXPECT_EQ(keyOns[1][5], 0);
  EXPECT_EQ(keyOns[2][5], 63);
  EXPECT_EQ(keyOns[3][5], 63);
}

TEST_F(FrontEndTest, PitchesOfNotesAndRandomChoices) {
  // An octave is 4096, so a semitone is 4096 / 12 = 341.33, cut towards zero: note 61 gives 341
  // and note 59 gives -341, not -342. Note 62 gives 682.
  EXPECT_EQ(NotePitch(60), 0);
  EXPECT_EQ(NotePitch(61), 341);
  EXPECT_EQ(NotePitch(59), -341);
  EXPECT_EQ(NotePitch(72), 4096);
  EXPECT_EQ(NotePitch(48), -4096);
  PlayBankSoundAtNote(0, 1, 62, &kSomewhere);
  EXPECT_EQ(PacketI32(Take().at(0), 12), 682);

  // A fixed seed makes the draws repeat from run to run. The sets collect the different pitches
  // over 200 rounds, enough for all the choices to turn up.
  GameSrand(1);
  std::set<std::int32_t> pitches, jitters, variants;
  for (int i = 0; i < 200; ++i) {
    // In bank 0, ids 38 and 40 keep their pitch while id 37 varies. In the jittered calls, bank 5
    // varies and bank 4 does not. The packets are checked by index, so this call order matters.
    PlaySoundRandomPitchAt(0, 38, &kSomewhere);
    PlaySoundRandomPitchAt(0, 40, &kSomewhere);
    PlaySoundRandomPitchAt(0, 37, &kSomewhere);
    PlaySoundJitteredAt(5, 1, nullptr);
    PlaySoundJitteredAt(4, 1, nullptr);
    const std::vector<Packet> p = Take();
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(PacketI32(p[0], 12), 0);
    EXPECT_EQ(PacketI32(p[1], 12), 0);
    pitches.insert(PacketI32(p[2], 12));
    jitters.insert(PacketI32(p[3], 12));
    EXPECT_EQ(PacketI32(p[4], 12), 0);
  }
  // Up to two semitones either way, the unchanged pitch included. Comparing whole sets proves both
  // that each value occurs and that no other does.
  EXPECT_EQ(pitches, (std::set<std::int32_t>{-682, -341, 0, 341, 682}));
  // The jitter has no 0: a jittered sound is shifted by one or two semitones.
  EXPECT_EQ(jitters, (std::set<std::int32_t>{-682, -341, 341, 682}));
}

TEST_F(FrontEndTest, EffectVolumesDuckingAndTheirReset) {
  SetSeVolumeLevel(12);
  const std::int32_t effect = EffectVolumeOfLevel(12);
  // The scaled level is the 14-bit volume this function takes; EffectVolumeOfLevel works out the
  // expected result separately.
  SetSoundEffectsVolume(GetSeVolumeScaled());
  EXPECT_EQ(GetSoundEffectsVolume(), effect);
  std::vector<Packet> volumes = Take();
  // One bank volume packet per slot, in slot order. The value at byte 4 is the slot's own offset
  // plus the common effects volume.
  ASSERT_EQ(volumes.size(), kSoundBankSlots);
  for (std::uint32_t s = 0; s < kSoundBankSlots; ++s) {
    EXPECT_EQ(volumes[s][0], kSoundCmdBankVolume);
    EXPECT_EQ(volumes[s][2], s);
    EXPECT_EQ(PacketI32(volumes[s], 4), GetSoundBankVolumeOffset(s) + effect);
  }
  // SetUp wrote only effect bank 0, so the others are put on disk before the set is loaded. Take
  // has thrown the volume packets away, so the slots get their volumes from the load.
  WriteAllEffectBanks();
  LoadSoundSet(kSoundSetBattle);  // slot 1's own row, and the volumes in the slots
  // Kept from before the ducking, to show that slot 1 does not move.
  const std::int32_t slot1 = g_SoundDriver.Slot(1).bankVolume;

  // Ducking twice lowers once, and slot 1 is left alone.
  DuckSoundEffects();
  // The packets must stay queued for the pump below, so the ring is read but not emptied. An equal
  // count after the second call means that it queued nothing.
  EXPECT_EQ(QueuedPackets().size(), kSoundBankSlots - 1);
  DuckSoundEffects();
  EXPECT_EQ(QueuedPackets().size(), kSoundBankSlots - 1);
  EXPECT_TRUE(IsSoundEffectsDucked());
  // Ducking reaches the slots only when the packets run. The others then sit kDuckingOffset, 3 dB,
  // below their normal volume.
  PumpSoundCommands(1);
  for (std::uint32_t s = 0; s < kSoundBankSlots; ++s)
    EXPECT_EQ(g_SoundDriver.Slot(s).bankVolume,
              s == 1 ? slot1 : GetSoundBankVolumeOffset(s) + effect + kDuckingOffset)
        << s;

  // Stopping all sound resets the ducking, and the slots hear of it.
  StopAllSound();
  EXPECT_FALSE(IsSoundEffectsDucked());
  // StopAllSound leaves no packets waiting, so the volumes can be read from the slots without
  // another pump.
  EXPECT_EQ(g_SoundDriver.RingUsed(), 0u);
  for (std::uint32_t s = 0; s < kSoundBankSlots; ++s)
    EXPECT_EQ(g_SoundDriver.Slot(s).bankVolume, GetSoundBankVolumeOffset(s) + effect) << s;

  DuckSoundEffects();
  UnduckSoundEffects();
  UnduckSoundEffects();
  // One round of packets for the ducking and one for its end; the second UnduckSoundEffects finds
  // nothing to undo.
  EXPECT_EQ(Take().size(), 2 * (kSoundBankSlots - 1));
}

TEST_F(FrontEndTest, LoopedSoundsPlayOnceUntilStopped) {
  PlayLoopedSoundOnce(1, 5, 3, -100, 0);
  // The same set and slot already count as playing, so this call queues nothing.
  PlayLoopedSoundOnce(1, 5, 3, -100, 0);
  std::vector<Packet> p = Take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0][0], kSoundCmdKeyOn);
  // Id 5 is an env_3d sound, which goes to slot 9.
  EXPECT_EQ(p[0][2], 9);
  // The high byte is set * 32 + slot: 1 * 32 + 3 = 35, or 0x23.
  EXPECT_EQ(PacketU16(p[0], 6), 0x2300);
  EXPECT_EQ(p[0][5], 63);
  EXPECT_EQ(IsLoopedSoundPlaying(1, 3), 1);
  // Each set has its own slots, so slot 3 of set 0 is still free.
  EXPECT_EQ(IsLoopedSoundPlaying(0, 3), 0);
  // A change or a stop is queued only while the loop counts as playing: of these four calls the
  // first two give packets and the last two none.
  ChangeLoopedSound(1, 5, 3, -300);
  StopLoopedSound(1, 5, 3);
  StopLoopedSound(1, 5, 3);
  ChangeLoopedSound(1, 5, 3, -300);
  p = Take();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0][0], kSoundCmdVolume);
  EXPECT_EQ(PacketI32(p[0], 8), -300);
  EXPECT_EQ(p[1][0], kSoundCmdKeyOff);
  EXPECT_EQ(PacketU16(p[1], 6), 0x2300);
  // The stop freed the slot, so the sound can start again. It then stays marked as playing until
  // StopAllSoundEffects at the end.
  PlayLoopedSoundOnce(1, 5, 3, -100, 0);
  EXPECT_EQ(Take().size(), 1u);
  // The set's tag slot keeps 8 bits: set 2, slot 31 is 95.
  PlayLoopedSoundOnce(2, 30, 31, 0, 0);
  p = Take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(PacketU16(p[0], 6), 0x5F00);
  EXPECT_EQ(p[0][2], 7);  // pitched: env_multi sounds stay in the slot given
  // Slots from 32 do nothing.
  PlayLoopedSoundOnce(0, 1, 32, 0, 0);
  // With sound on, a slot out of range reports 0; without sound the same question gives 1.
  EXPECT_EQ(IsLoopedSoundPlaying(0, 32), 0);
  EXPECT_TRUE(Take().empty());
  // Stopping every effect forgets them.
  StopAllSoundEffects();
  EXPECT_EQ(IsLoopedSoundPlaying(1, 3), 0);
}

TEST_F(FrontEndTest, TheFramePumpsTheRingAndABankReportsItsVoices) {
  PlaySystemSound(2);
  // A queued key-on is not yet a voice; the bank counts as playing only after the pump has run the
  // packet.
  EXPECT_FALSE(IsSoundBankPlaying(0));
  UpdateSoundFrame(0);
  EXPECT_EQ(g_SoundDriver.RingUsed(), 0u);
  EXPECT_TRUE(IsSoundBankPlaying(0));
  // Once its samples are mixed and the next update finds it silent, it is gone.
  Mix(1000);
  // The bank's sounds are 64 frames long, far less than the 1000 mixed. It is this update that
  // clears away the finished voice.
  UpdateSoundFrame(0);
  EXPECT_FALSE(IsSoundBankPlaying(0));
}

// Sound that never started.
// Sound ended and started again, as the screens of one process do: each start begins clean and
// names a missing voice pack again.
TEST_F(FrontEndTest, EachStartAfterAShutdownBeginsClean) {
  // Leaves a quiet volume and active ducking behind, both of which the next start has to reset.
  SetSoundEffectsVolume(100);
  DuckSoundEffects();
  // SetUp put an empty pack here; without it InitSound reports the missing pack.
  std::filesystem::remove(Path("media/data/sound/voice/voice_jp.bns"));
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    // The first round ends the sound that SetUp started, the second the sound started by the round
    // before.
    ShutdownSound();
    EXPECT_FALSE(IsSoundReady());
    // Capturing begins after the shutdown, so the message must come from this start.
    platform::testing::CaptureDebugOutput();
    ASSERT_EQ(InitSound(nullptr), 1);
    EXPECT_THAT(platform::testing::GetCapturedDebugOutput(), HasSubstr("no voice pack"));
    EXPECT_FALSE(IsSoundEffectsDucked());
    // Zero hundredths of a decibel is full level, not silence.
    EXPECT_EQ(GetSoundEffectsVolume(), 0);
  }
}

class FrontEndWithoutSound : public SoundSystemTest {
 protected:
  // SetUp still prepares the folder, the heaps and the application, but leaves out InitSound.
  bool StartsSound() const override { return false; }
};

TEST_F(FrontEndWithoutSound, EveryFunctionReturnsAtOnce) {
  EXPECT_FALSE(IsSoundReady());
  PlaySystemSound(1);
  PlayBankSound(7, 30, 0, 0, 63, 0);
  PlayLoopedSoundOnce(0, 1, 1, 0, 0);
  StopBankSound(11, 1);
  PlayBankSoundAt(&kSomewhere, 3, 1, 0, 0);
  PlayScriptSound(2, 5, 127, 0, 60);
  SetSoundEffectsVolume(100);
  DuckSoundEffects();
  UpdateSoundFrame(1);
  StopAllSound();
  EXPECT_FALSE(IsSoundEffectsDucked());
  // Without sound a loop reports as playing, so a caller that waits to start it has nothing to do.
  // Slot 40 also gives 1, which shows that readiness is tested before the slot's range.
  EXPECT_EQ(IsLoopedSoundPlaying(0, 1), 1);
  EXPECT_EQ(IsLoopedSoundPlaying(2, 40), 1);
  EXPECT_FALSE(IsSoundBankPlaying(0));
}

TEST_F(FrontEndWithoutSound, NoDeviceLeavesSoundOffForTheRun) {
  // The headless device would start without trouble, so it is turned off to let InitSound look for
  // a real one.
  platform::dsound::UseHeadlessOutput(false);
  platform::testing::EnvironmentGuard environment;
  // SDL takes its audio driver from this variable, and an unknown name makes opening the device
  // fail on any machine.
  environment.Set("SDL_AUDIODRIVER", "no-such-driver");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(InitSound(nullptr), 0);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("the game runs silent"));
  environment.Restore();
  EXPECT_FALSE(IsSoundReady());
  EXPECT_EQ(g_DirectSound, nullptr);
  EXPECT_EQ(IsLoopedSoundPlaying(0, 0), 1);
}

}  // namespace
}  // namespace sound_test
