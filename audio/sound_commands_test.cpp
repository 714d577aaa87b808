// The command ring: pushing at the end, refusal, damage, purging, and the packets' handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/sound_driver_fixture.h"

namespace {

using sound_test::BuildBank;
using sound_test::Layer;
using sound_test::Samples;
using sound_test::Sound;

// A packet of a kind the ring skips (1-63), `length` bytes, its last byte `mark`.
SoundCommand Skipped(unsigned length, std::uint8_t mark = 0) {
  // Kind 1 has its top two bits clear, so RunCommands steps over it without calling a handler.
  // That makes it a filler of any wanted size.
  SoundCommand c(1, length);
  c.U8(length - 1, mark);
  return c;
}

class RingTest : public sound_test::DriverTest {};

// A ring of the smallest size Init accepts, so that a few packets reach its end and the wrap can
// be checked byte by byte.
class SmallRing : public sound_test::DriverTest {
 protected:
  void SetUp() override { Start(258); }  // rounded down to 256

  // Read position 100, 100 bytes queued: write position 200, 56 bytes to the end.
  void QueueFrom100() {
    // The first packet belongs to slot 5 and the second to no slot, so a purge of slot 5 removes
    // exactly the first 100 bytes.
    SoundCommand volume(kSoundCmdBankVolume, 100);
    volume.U8(2, 5).I32(4, -100);
    ASSERT_EQ(driver_.PushCommand(volume), 1);
    ASSERT_EQ(driver_.PushCommand(Skipped(100)), 1);
    // Registration drops slot 5's packet and moves the read position past it.
    ASSERT_EQ(driver_.RegisterBank(5, 0, nullptr, 0, nullptr, 0), S_OK);
    ASSERT_EQ(driver_.RingReadPosition(), 100u);
    ASSERT_EQ(driver_.RingUsed(), 100u);
  }
};

TEST_F(SmallRing, APushExactlyToTheEndPadsNothing) {
  QueueFrom100();
  // 200 + 56 is 256, which does not exceed the ring size, so the packet takes the last byte and no
  // padding is made.
  ASSERT_EQ(driver_.PushCommand(Skipped(56, 0xAB)), 1);
  EXPECT_EQ(driver_.RingUsed(), 156u);
  EXPECT_EQ(Ring()[200], 1);
  EXPECT_EQ(Ring()[255], 0xAB);
}

TEST_F(SmallRing, APushPastTheEndPadsAndWritesAtZero) {
  QueueFrom100();
  // Two bytes more than the room to the end (lengths are even).
  ASSERT_EQ(driver_.PushCommand(Skipped(58, 0xCD)), 1);
  // 200 + 58 would pass 256, so the 56 bytes from offset 200 become one padding packet and the
  // data starts again at 0.
  EXPECT_EQ(Ring()[200], kSoundCmdPadding);
  EXPECT_EQ(Ring()[201], 56);
  EXPECT_EQ(Ring()[0], 1);
  EXPECT_EQ(Ring()[57], 0xCD);
  // 214 bytes in use: the padding counts as queued until the pump has passed it.
  EXPECT_EQ(driver_.RingUsed(), 100u + 56 + 58);
  // The pump runs the padding and the packet behind it and empties the ring.
  EXPECT_EQ(driver_.PumpCommands(0), 1);
  EXPECT_EQ(driver_.RingUsed(), 0u);
  EXPECT_EQ(driver_.RingReadPosition(), 0u);
}

TEST_F(SmallRing, APushNeedingMoreThanTheRoomIsRefusedAndChangesNothing) {
  QueueFrom100();
  // The snapshot also shows that no padding header was written: the room is tested before the
  // first write.
  std::vector<std::uint8_t> before(Ring(), Ring() + 256);
  // 102 bytes need 56 of padding: 158 against 156 free.
  EXPECT_EQ(driver_.PushCommand(Skipped(102, 0xEE)), 0);
  EXPECT_EQ(driver_.RingUsed(), 100u);
  EXPECT_EQ(driver_.RingReadPosition(), 100u);
  EXPECT_EQ(std::vector<std::uint8_t>(Ring(), Ring() + 256), before);
  // Exactly the room is enough.
  EXPECT_EQ(driver_.PushCommand(Skipped(100)), 1);
  // The accepted packet cost 156 bytes: 56 of padding at offset 200 and its own 100 at offset 0.
  // The ring is now full, so the next push fails whatever its size.
  EXPECT_EQ(driver_.RingUsed(), 256u);
  EXPECT_EQ(driver_.PushCommand(Skipped(2)), 0);
}

TEST_F(SmallRing, OddLengthsAreRefused) {
  // An odd packet at the end would leave a one-byte padding packet past the ring.
  EXPECT_EQ(driver_.PushCommand(Skipped(7)), 0);
  EXPECT_EQ(driver_.RingUsed(), 0u);
}

// 4 + 18 bytes are queued. A length of 40 at the head exceeds those 22, so RunCommands cannot tell
// where the key-on begins and empties the ring.
TEST_F(RingTest, ADamagedLengthResetsTheRing) {
  ASSERT_EQ(Register(0, BuildBank({Sound{10, {Layer{.data = Samples({100, 100})}}}})), S_OK);
  ASSERT_EQ(driver_.PushCommand(Skipped(4)), 1);
  ASSERT_EQ(KeyOn(0, 0), 1);
  // Registration left the ring empty with the read position at 0, so byte 1 is the length of the
  // first packet.
  Ring()[1] = 40;  // longer than everything queued
  EXPECT_EQ(driver_.PumpCommands(0), 1);
  EXPECT_EQ(driver_.RingUsed(), 0u);
  EXPECT_EQ(driver_.RingReadPosition(), 0u);
  EXPECT_TRUE(Active().empty()) << "the key-on behind it is lost";
}

// Mixes packets for slot 4 with ones that only look like it. The number beside each push is its
// offset in the ring; a key-on takes 18 bytes.
TEST_F(RingTest, RegistrationPurgesTheSlotsBankAndVoicePackets) {
  SoundCommand volume4(kSoundCmdBankVolume, 8), keyOff5(kSoundCmdKeyOff, 8);
  volume4.U8(2, 4);
  keyOff5.U8(2, 5);
  SoundCommand listener(kSoundCmdListenerPosition, 14);
  listener.U8(2, 4);  // the listener's data, not a slot
  SoundCommand emitter(kSoundCmdEmitterMode, 8);
  emitter.U8(2, 4);
  ASSERT_EQ(driver_.PushCommand(volume4), 1);   // 0: purged
  ASSERT_EQ(KeyOn(4, 0), 1);                    // 8: purged
  ASSERT_EQ(driver_.PushCommand(keyOff5), 1);   // 26: kept
  ASSERT_EQ(driver_.PushCommand(listener), 1);  // 34: kept
  ASSERT_EQ(KeyOn(4, 1), 1);                    // 48: purged
  ASSERT_EQ(driver_.PushCommand(emitter), 1);   // 66: kept
  ASSERT_EQ(KeyOn(4, 2), 1);                    // 74: purged
  ASSERT_EQ(driver_.PushCommand(volume4), 1);   // 92: purged
  // Registering slot 4 runs the purge with sub-bank 0, which is also what these packets hold.
  ASSERT_EQ(Register(4, BuildBank({})), S_OK);
  // Leading dead packets are skipped, trailing ones cut off.
  EXPECT_EQ(driver_.RingReadPosition(), 26u);
  // The live part runs from the key-off at 26 to the end of the emitter packet at 74. The two
  // packets after it are cut off by shortening the used count.
  EXPECT_EQ(driver_.RingUsed(), 74u - 26u);
  EXPECT_EQ(Ring()[26], kSoundCmdKeyOff);
  EXPECT_EQ(Ring()[34], kSoundCmdListenerPosition);
  // A dead packet between live ones cannot be cut out, so it keeps its place and length and just
  // changes kind.
  EXPECT_EQ(Ring()[48], kSoundCmdPadding);
  EXPECT_EQ(Ring()[66], kSoundCmdEmitterMode);
}

// The length byte is valid for the ring but too small for the handler: 4 against the 18 of a
// key-on, 6 against the 68 of a whole emitter. The handlers refuse before reading past the packet,
// and the pump goes on.
TEST_F(RingTest, PacketsShorterThanTheirFieldsAreConsumedWithoutEffect) {
  ASSERT_EQ(Register(0, BuildBank({Sound{10, {Layer{.data = Samples({100, 100})}}}})), S_OK);
  SoundCommand shortKeyOn(kSoundCmdKeyOn, 4);
  shortKeyOn.U8(2, 0);
  ASSERT_EQ(driver_.PushCommand(shortKeyOn), 1);
  SoundCommand shortEmitter(kSoundCmdEmitterAll, 6);
  ASSERT_EQ(driver_.PushCommand(shortEmitter), 1);
  EXPECT_EQ(driver_.PumpCommands(1), 1);
  EXPECT_TRUE(Active().empty());
  // The size set at Init is still there, so nothing was copied from the short packet.
  EXPECT_EQ(driver_.Emitter(0).params.dwSize, sizeof(DS3DBUFFER));
}

TEST_F(RingTest, EmitterAndListenerPackets) {
  SoundCommand position(kSoundCmdEmitterPosition, 16);
  // Byte 2 is the emitter's index and the payload starts at offset 4.
  position.U8(2, 9).F32(4, 1.5f).F32(8, -2).F32(12, 3);
  SoundCommand mode(kSoundCmdEmitterMode, 8);
  mode.U8(2, 9).U32(4, DS3DMODE_HEADRELATIVE);
  SoundCommand far(kSoundCmdEmitterMaxDistance, 8);
  far.U8(2, 9).F32(4, 6344);
  SoundCommand cone(kSoundCmdEmitterConeAngles, 12);
  cone.U8(2, 9).U32(4, 90).U32(8, 180);
  SoundCommand outside(kSoundCmdEmitterPosition, 16);
  // Refused by the index check. The packet for emitter 10 is queued behind it and must still take
  // effect.
  outside.U8(2, 64).F32(4, 7);  // no emitter 64
  DS3DBUFFER all{sizeof all, {4, 5, 6}, {}, 360, 360, {0, 0, 1}, -100, 2, 20, 0};
  SoundCommand whole(kSoundCmdEmitterAll, 68);
  whole.U8(2, 10).Bytes(4, &all, sizeof all);
  for (const SoundCommand* c : {&position, &mode, &far, &cone, &outside, &whole})
    ASSERT_EQ(driver_.PushCommand(*c), 1);
  EXPECT_EQ(driver_.PumpCommands(1), 1);
  const DS3DBUFFER& e = driver_.Emitter(9).params;
  EXPECT_EQ(e.vPosition.x, 1.5f);
  EXPECT_EQ(e.vPosition.y, -2.0f);
  EXPECT_EQ(e.vPosition.z, 3.0f);
  EXPECT_EQ(e.dwMode, DS3DMODE_HEADRELATIVE);
  EXPECT_EQ(e.flMaxDistance, 6344.0f);
  // No packet touched the minimum distance, so the default from Init has to survive the changes to
  // its neighbours.
  EXPECT_EQ(e.flMinDistance, 1.0f);
  EXPECT_EQ(e.dwInsideConeAngle, 90u);
  EXPECT_EQ(e.dwOutsideConeAngle, 180u);
  EXPECT_EQ(std::memcmp(&driver_.Emitter(10).params, &all, sizeof all), 0);

  // Covers emitters 62, 63 and 64. The loop checks an index just before writing it, so the first
  // two are changed and the third gives the error.
  EXPECT_EQ(driver_.SetEmitterModes(62, 3, DS3DMODE_DISABLE), E_INVALIDARG);
  EXPECT_EQ(driver_.Emitter(63).params.dwMode, DS3DMODE_DISABLE) << "those before the end are set";
  // A count of 0 succeeds and writes nothing, which is why emitter 0 keeps its minimum of 1.
  EXPECT_EQ(driver_.SetEmitterDistances(0, 0, 5, 6), S_OK);
  EXPECT_EQ(driver_.Emitter(0).params.flMinDistance, 1.0f);
  EXPECT_EQ(driver_.SetEmitterDistances(1, 2, 4, 6344), S_OK);
  EXPECT_EQ(driver_.Emitter(2).params.flMinDistance, 4.0f);
}

// Drives one driver through refused configurations, a successful Init, a second Init, and the
// calls made after Release.
TEST(SoundDriverInit, ChecksItsConfigurationAndRefusesWorkUninitialised) {
  platform::dsound::UseHeadlessOutput(true);
  IDirectSound8* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  // Init lays its tables out behind the configuration in this same block, so the block needs both
  // the alignment and the full MemorySize.
  alignas(16) static std::uint8_t block[64 * 1024];
  auto* config = reinterpret_cast<SoundDriverConfig*>(block);
  SoundDriver driver;
  ASSERT_LE(SoundDriver::MemorySize(240, 188, 64, 259), sizeof block);
  struct Case {
    SoundDriverConfig config;
    HRESULT expected;
  } cases[] = {
      {{0, 0, 10, 4, 256}, E_INVALIDARG}, {{0, 241, 10, 4, 256}, E_INVALIDARG},
      {{0, 1, 0, 4, 256}, E_INVALIDARG},  {{0, 1, 189, 4, 256}, E_INVALIDARG},
      {{0, 1, 10, 0, 256}, E_INVALIDARG}, {{0, 1, 10, 65, 256}, E_INVALIDARG},
      {{0, 1, 10, 4, 255}, E_INVALIDARG},  // 252 after rounding
      {{0, 240, 188, 64, 259}, S_OK},
  };
  // A refused Init leaves the driver uninitialised, so the same object can be tried again with the
  // next case. The last case holds the upper limits for the tables, and its ring size of 259 is
  // rounded to 256.
  for (const Case& c : cases) {
    *config = c.config;
    EXPECT_EQ(driver.Init(ds, config), c.expected)
        << c.config.bankCount << " " << c.config.ringSize;
  }
  EXPECT_EQ(driver.Init(ds, config), E_FAIL) << "already initialised";
  EXPECT_EQ(driver.Release(), S_OK);
  // After Release the calls fail by their own convention: 0 for a push or a count, E_FAIL for the
  // setters.
  EXPECT_EQ(driver.PushCommand(Skipped(4)), 0);
  EXPECT_EQ(driver.SetMasterVolume(0), E_FAIL);
  EXPECT_EQ(driver.SetBankVolume(0, 0), E_FAIL);
  EXPECT_EQ(driver.RegisterBank(0, 0, nullptr, 0, nullptr, 0), E_FAIL);
  EXPECT_EQ(driver.CountBankVoices(0, 255), 0u);
  // E_INVALIDARG instead of E_FAIL shows that Init got past its "already initialised" test, so a
  // released driver may be set up again.
  EXPECT_EQ(driver.Init(nullptr, config), E_INVALIDARG);
  ds->Release();
  platform::dsound::UseHeadlessOutput(false);
}

}  // namespace
