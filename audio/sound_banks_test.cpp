// The sound pool and the five sound sets on a headless device: which images sit in which slot
// with which volume, limit and bias; the officers' voice queues; narration clips read from a
// voice pack and decoded into the pool; bank files and pack entries that cannot be had.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/sound_system_fixture.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_type_test_table.h"
#include "core/byte_fields.h"
#include "platform/testing/debug_output_capture.h"

namespace sound_test {
namespace {

using ::testing::HasSubstr;

constexpr int kSeLevel = 10;

struct Row {
  std::int16_t volume;
  std::uint8_t limit, bias;
};
// The slot rows of the sets (rows not listed are zero).
Row TableRow(int set, int row) {
  static const std::map<int, std::vector<Row>> rows = {
      {0, {{-400, 10, 100}}},
      {1, {{-400, 10, 100}, {0, 1, 50}, {0, 1, 50}, {0, 1, 50}}},
      {2, {{-400, 10, 100}, {-400, 10, 50}}},
      {3,
       {{-400, 2, 100},
        {-400, 1, 90},
        {0, 8, 50},
        {-400, 48, 50},
        {0, 4, 50},
        {-400, 32, 50},
        {-400, 16, 50},
        {-400, 8, 80},
        {-400, 8, 80},
        {-400, 16, 80},
        {0, 2, 70},
        {-400, 8, 60}}},
      {4,
       {{-400, 2, 100},
        {-400, 1, 90},
        {0, 8, 50},
        {-400, 48, 50},
        {0, 4, 50},
        {-400, 32, 50},
        {-400, 16, 50},
        {-400, 8, 80},
        {-400, 8, 80},
        {-400, 16, 80},
        {0, 2, 70},
        {-400, 8, 60},
        {-400, 2, 50},
        {0, 8, 50},
        {0, 4, 50},
        {0, 2, 70}}},
  };
  const std::vector<Row>& r = rows.at(set);
  return row < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(row)] : Row{0, 0, 0};
}
int RowOfSlot(std::uint32_t slot) {
  return slot < 16 ? static_cast<int>(slot) : slot < 34 ? 11 : 6;
}

Bytes Tone(long frames, int serial) {
  return music_test::EncodeTone(1, 22050, frames, 0.1f, serial);
}

// Clips at the given sectors of a pack file; the file ends on a sector boundary.
Bytes Pack(const std::vector<std::pair<std::uint32_t, Bytes>>& clips) {
  Bytes pack;
  for (const auto& [sector, ogg] : clips) {
    const std::size_t at = std::size_t{sector} * kVoicePackSectorBytes;
    if (pack.size() < at + ogg.size()) pack.resize(at + ogg.size(), 0xEE);
    std::copy(ogg.begin(), ogg.end(), pack.begin() + static_cast<long>(at));
  }
  pack.resize(
      (pack.size() + kVoicePackSectorBytes - 1) / kVoicePackSectorBytes * kVoicePackSectorBytes,
      0xEE);
  return pack;
}

class SoundBanksTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    SoundSystemTest::SetUp();
    SetSeLevel(kSeLevel);
  }
  void SetSeLevel(int level) { SetSeVolumeLevel(level); }

  // The slot holds the row's volume (over the effect volume), limit and bias of `set`.
  static ::testing::AssertionResult HasRow(std::uint32_t slot, int set) {
    const Row r = TableRow(set, RowOfSlot(slot));
    const SoundBankSlot& s = g_SoundDriver.Slot(slot);
    const std::int32_t volume = EffectVolumeOfLevel(kSeLevel) + r.volume;
    if (s.bankVolume != volume || s.voiceLimit != r.limit || s.priorityBias != r.bias)
      return ::testing::AssertionFailure()
             << "slot " << slot << ": " << s.bankVolume << "/" << int{s.voiceLimit} << "/"
             << int{s.priorityBias} << ", want " << volume << "/" << int{r.limit} << "/"
             << int{r.bias};
    return ::testing::AssertionSuccess();
  }

  void WritePack(const Bytes& pack, const char* name = "voice_jp.bns") {
    ASSERT_TRUE(WriteBytes(Path(std::string("media/data/sound/voice/") + name), pack));
  }
};

TEST_F(SoundBanksTest, EachSetRegistersItsBanksWithItsRows) {
  WriteAllEffectBanks();
  for (int v : {1, 3, 7, 9, 52}) WriteVoiceBank(v);
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(50);
  rows[5].voiceSet = 7;
  rows[6].voiceSet = 9;
  unit_type_testing::TestUnitTypeTable table(rows);
  GetPlayerBattleRecord(0).activeRow = 5;
  GetPlayerBattleRecord(1).activeRow = 6;
  EXPECT_EQ(QueueOfficerVoiceBank(3), 0);
  EXPECT_EQ(QueueOfficerVoiceBank(1), 1);
  EXPECT_EQ(QueueOfficerVoiceBank(52), 0);

  const BankImages &system = WrittenEffect(0), &attack = WrittenEffect(1), &move = WrittenEffect(2),
                   &vsmode = WrittenEffect(3), &multi = WrittenEffect(4), &env3d = WrittenEffect(5);
  const std::map<int, std::map<std::uint32_t, const BankImages*>> sets = {
      {0, {{0, &system}}},
      {1, {{0, &system}}},
      {2, {{0, &system}, {1, &vsmode}}},
      {3,
       {{0, &system},
        {2, &attack},
        {3, &attack},
        {4, &move},
        {5, &move},
        {7, &multi},
        {8, &multi},
        {9, &env3d},
        {10, &WrittenVoice(7)},
        {16, &WrittenVoice(1)},
        {17, &WrittenVoice(3)},
        {34, &WrittenVoice(52)}}},
      {4,
       {{0, &system},
        {2, &attack},
        {3, &attack},
        {4, &move},
        {5, &move},
        {7, &multi},
        {8, &multi},
        {9, &env3d},
        {10, &WrittenVoice(7)},
        {12, &system},
        {13, &attack},
        {14, &move},
        {15, &WrittenVoice(9)},
        {16, &WrittenVoice(1)},
        {17, &WrittenVoice(3)},
        {34, &WrittenVoice(52)}}},
  };
  for (const auto& [set, slots] : sets) {
    SCOPED_TRACE("set " + std::to_string(set));
    LoadSoundSet(set);
    for (std::uint32_t slot = 0; slot < kSoundBankSlots; ++slot) {
      const auto at = slots.find(slot);
      if (at == slots.end()) {
        EXPECT_TRUE(Empty(slot)) << "slot " << slot;
        continue;
      }
      EXPECT_TRUE(Holds(slot, *at->second));
      EXPECT_TRUE(HasRow(slot, set));
    }
  }
  // The same images in two slots are one copy; the officer map follows the last battle set.
  EXPECT_EQ(g_SoundDriver.Slot(2).header, g_SoundDriver.Slot(3).header);
  EXPECT_EQ(g_SoundDriver.Slot(12).body, GetSoundPoolBase());
  EXPECT_EQ(GetOfficerVoiceBank(1), 16);
  EXPECT_EQ(GetOfficerVoiceBank(3), 17);
  EXPECT_EQ(GetOfficerVoiceBank(52), 34);
  EXPECT_EQ(GetOfficerVoiceBank(7), kNoVoiceBank);  // slot 10 is the player's, not mapped
  EXPECT_EQ(GetOfficerVoiceBank(55), kNoVoiceBank);
  // The message bank is reserved in the pool, never registered.
  EXPECT_EQ(GetMessageSoundBank().headerSize, kClipBankHeaderBytes);
  EXPECT_EQ(GetMessageSoundBank().bodySize, 300000u);
  EXPECT_TRUE(Empty(1));
  // A sound of a loaded set plays.
  PlayBankSound(13, 1, 0, 0, 63, 0);
  PumpSoundCommands(1);
  EXPECT_EQ(g_SoundDriver.CountBankVoices(13, 255), 1u);
  // The front-end set takes the slots back.
  LoadSoundSet(0);
  EXPECT_TRUE(Empty(13));
  EXPECT_EQ(GetOfficerVoiceBank(1), kNoVoiceBank);
  ResetPlayerBattleRecords();
}

TEST_F(SoundBanksTest, QueueRulesAndTheEighteenOfficerSlots) {
  // The edit officers are not queued; generic voices have their own queue.
  EXPECT_EQ(QueueOfficerVoiceBank(30), 0);
  EXPECT_EQ(QueueOfficerVoiceBank(43), 0);
  EXPECT_EQ(QueueOfficerVoiceBank(42), 0);
  EXPECT_EQ(QueueOfficerVoiceBank(52), 0);
  EXPECT_EQ(QueueOfficerVoiceBank(50), 1);
  EXPECT_EQ(QueueOfficerVoiceBank(52), 0);
  EXPECT_EQ(QueueOfficerVoiceBank(29), 1);
  EXPECT_EQ(QueueOfficerVoiceBank(30), 0);
  // 20 distinct officers (from 40 down to 21) and one voice set past the table.
  ResetVoiceBankQueues();
  for (int v = 40; v >= 21; --v) {
    WriteVoiceBank(v);
    EXPECT_EQ(QueueOfficerVoiceBank(v), 40 - v);
  }
  EXPECT_EQ(QueueOfficerVoiceBank(60), 20);
  WriteAllEffectBanks();
  LoadSoundSet(kSoundSetBattle);
  for (int v = 21; v <= 38; ++v) {
    EXPECT_EQ(GetOfficerVoiceBank(v), 16 + (v - 21)) << v;
    EXPECT_TRUE(Holds(static_cast<std::uint32_t>(16 + v - 21), WrittenVoice(v)));
  }
  EXPECT_EQ(GetOfficerVoiceBank(39), kNoVoiceBank);
  EXPECT_EQ(GetOfficerVoiceBank(40), kNoVoiceBank);

  // A set past the table takes a position and a slot of the eighteen, and is never loaded.
  ResetVoiceBankQueues();
  EXPECT_EQ(QueueOfficerVoiceBank(70), 0);
  EXPECT_EQ(QueueOfficerVoiceBank(21), 1);
  LoadSoundSet(kSoundSetBattle);
  EXPECT_TRUE(Holds(16, WrittenVoice(21)));
  EXPECT_TRUE(Empty(17));
}

TEST_F(SoundBanksTest, AFiftiethDistinctOfficerIsNotQueued) {
  std::vector<int> sets;
  for (int v = 0; v < 55; ++v)
    if (v != 42 && v != 43 && (v < 50 || v > 54)) sets.push_back(v);
  sets.push_back(55);
  ASSERT_EQ(sets.size(), 49u);
  for (std::size_t i = 0; i < sets.size(); ++i)
    EXPECT_EQ(QueueOfficerVoiceBank(sets[i]), static_cast<int>(i));
  EXPECT_EQ(QueueOfficerVoiceBank(56), -1);
  EXPECT_EQ(QueueOfficerVoiceBank(57), -1);
  EXPECT_EQ(QueueOfficerVoiceBank(13), 13);  // already queued
  EXPECT_EQ(QueueOfficerVoiceBank(51), 0);   // the generic queue has its own room
}

TEST_F(SoundBanksTest, VoiceClipsDecodeIntoTheirSlots) {
  const Bytes a = Tone(3000, 1), b = Tone(5000, 2), c = Tone(2000, 3);
  WritePack(Pack({{2, a}, {9, b}, {20, c}}));
  ASSERT_TRUE(SetVoicePackEntry(2, kVoiceClipTable, 5, {2, static_cast<std::uint32_t>(a.size())}));
  ASSERT_TRUE(SetVoicePackEntry(2, kVoiceClipTable, 6, {9, static_cast<std::uint32_t>(b.size())}));
  ASSERT_TRUE(SetVoicePackEntry(2, kVoiceClipTable, 7, {20, static_cast<std::uint32_t>(c.size())}));
  const std::uint8_t clips[3] = {7, 5, 6};
  SetVoiceClipList(clips, 3);

  // English voices have no clip table: only the system bank.
  UseVoiceLanguage(1);
  LoadSoundSet(kSoundSetVoiceClips);
  EXPECT_TRUE(Holds(0, WrittenEffect(0)));
  for (std::uint32_t s = 1; s < kSoundBankSlots; ++s) EXPECT_TRUE(Empty(s)) << s;

  UseVoiceLanguage(2);
  LoadSoundSet(kSoundSetVoiceClips);
  const Bytes* order[3] = {&c, &a, &b};
  for (std::uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const std::vector<std::int16_t> pcm = music_test::DecodeOgg(*order[k]);
    ASSERT_FALSE(pcm.empty());
    const SoundBankSlot& s = g_SoundDriver.Slot(k + 1);
    ASSERT_NE(s.body, nullptr);
    ASSERT_EQ(s.bodySize, pcm.size() * 2);
    EXPECT_EQ(std::memcmp(s.body, pcm.data(), s.bodySize), 0);
    ASSERT_EQ(s.headerSize, kClipBankHeaderBytes);
    EXPECT_EQ(ReadLe32(s.header + 4), s.bodySize);
    EXPECT_EQ(ReadLe32(s.header + 32), s.bodySize);
    EXPECT_EQ(ReadLe32(s.header + 16), (22050u << 4) | 2u | 0x80000000u);
    EXPECT_TRUE(HasRow(k + 1, 1));
  }
  EXPECT_TRUE(Empty(4));
  // Each clip plays from its slot.
  PlayBankSound(2, 0, 0, 0, 63, 0);
  PumpSoundCommands(1);
  EXPECT_EQ(g_SoundDriver.CountBankVoices(2, 255), 1u);
  // The program's own rows are kept.
  ResetVoicePackTables();
  VoicePackEntry e{};
  ASSERT_TRUE(GetVoicePackEntry(2, kVoiceClipTable, 243, &e));
  EXPECT_EQ(e.firstSector, 47805u);
  EXPECT_EQ(e.size, 169824u);
  EXPECT_FALSE(GetVoicePackEntry(1, kVoiceClipTable, 0, &e));
  EXPECT_FALSE(GetVoicePackEntry(2, kVoiceClipTable, 244, &e));
}

TEST_F(SoundBanksTest, ClipsThatCannotBeHadLeaveTheirSlotsEmpty) {
  const Bytes good = Tone(3000, 1);
  // About 27 s of samples: the decoded clip needs more than the scratch area has.
  const Bytes longClip = Tone(600000, 2);
  Bytes broken = good;
  broken[0] = 'X';
  WritePack(Pack({{0, good}, {10, longClip}, {200, broken}}));
  const auto size = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
  ASSERT_TRUE(SetVoicePackEntry(2, kVoiceClipTable, 1, {0, size(good)}));
  ASSERT_TRUE(SetVoicePackEntry(2, kVoiceClipTable, 2, {10, size(longClip)}));
  ASSERT_TRUE(SetVoicePackEntry(2, kVoiceClipTable, 3, {200, size(broken)}));
  ASSERT_TRUE(SetVoicePackEntry(2, kVoiceClipTable, 4, {5000, 4096}));   // past the end
  ASSERT_TRUE(SetVoicePackEntry(2, kVoiceClipTable, 5, {0, 2u << 20}));  // past the scratch
  ASSERT_TRUE(SetVoicePackEntry(2, kVoiceClipTable, 6, {0x1000000, size(good)}));  // sector 0
  const std::uint8_t clips[6] = {2, 3, 4, 5, 1, 6};
  SetVoiceClipList(clips, 6);
  platform::testing::CaptureDebugOutput();
  LoadSoundSet(kSoundSetVoiceClips);
  const std::string said = platform::testing::GetCapturedDebugOutput();
  EXPECT_THAT(said, HasSubstr("voice clip 2 is too long for the scratch area"));
  EXPECT_THAT(said, HasSubstr("voice clip 4 does not lie inside"));
  EXPECT_THAT(said, HasSubstr("voice clip 5 does not lie inside"));
  for (std::uint32_t s : {1u, 2u, 3u, 4u}) EXPECT_TRUE(Empty(s)) << s;
  // Sector numbers keep their low 24 bits.
  EXPECT_EQ(g_SoundDriver.Slot(5).bodySize, music_test::DecodeOgg(good).size() * 2);
  EXPECT_EQ(g_SoundDriver.Slot(6).bodySize, g_SoundDriver.Slot(5).bodySize);

  // Without a pack there are no clips, and that is said once.
  std::filesystem::remove(Path("media/data/sound/voice/voice_jp.bns"));
  CloseVoicePackFile();
  platform::testing::CaptureDebugOutput();
  LoadSoundSet(kSoundSetVoiceClips);
  LoadSoundSet(kSoundSetVoiceClips);
  const std::string missing = platform::testing::GetCapturedDebugOutput();
  EXPECT_EQ(missing.find("no voice pack"), missing.rfind("no voice pack"));
  EXPECT_THAT(missing, HasSubstr("voice_jp.bns"));
  EXPECT_TRUE(Empty(5));
}

TEST_F(SoundBanksTest, AMissingBankFileIsGivenUpAndNamed) {
  WriteAllEffectBanks();
  std::filesystem::remove(Path("media/data/sound/se/attack.pcbd"));
  platform::testing::CaptureDebugOutput();
  LoadSoundSet(kSoundSetBattle);
  const std::string said = platform::testing::GetCapturedDebugOutput();
  EXPECT_THAT(said, HasSubstr("cannot read \".\\media\\data\\sound\\se\\attack.pcbd\" (3 tries)"));
  EXPECT_TRUE(Empty(2));
  EXPECT_TRUE(Empty(3));
  // The rest of the set is there.
  EXPECT_TRUE(Holds(4, WrittenEffect(2)));
  EXPECT_TRUE(Holds(9, WrittenEffect(5)));
  // An officer whose voice bank is missing keeps no slot.
  SetActionVoiceStem(4, "04nobody");
  QueueOfficerVoiceBank(4);
  platform::testing::CaptureDebugOutput();
  LoadSoundSet(kSoundSetBattle);
  EXPECT_THAT(platform::testing::GetCapturedDebugOutput(), HasSubstr("04nobody.pchd"));
  EXPECT_EQ(GetOfficerVoiceBank(4), kNoVoiceBank);
  EXPECT_TRUE(Empty(16));
}

TEST_F(SoundBanksTest, PoolAreasRefuseWhatDoesNotFit) {
  ResetSoundPoolHeaders(1000);
  std::uint8_t* first = AllocSoundPoolHeader(3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, GetSoundPoolBase() + kSoundHeaderAreaStart + 1000);
  EXPECT_EQ(AllocSoundPoolHeader(1), first + 4);
  EXPECT_EQ(AllocSoundPoolHeader(kSoundHeaderAreaBytes - 1008 + 1), nullptr);
  EXPECT_NE(AllocSoundPoolHeader(kSoundHeaderAreaBytes - 1008), nullptr);
  EXPECT_EQ(AllocSoundPoolHeader(1), nullptr);
  ResetSoundPoolHeaders(0);
  EXPECT_EQ(AllocSoundPoolBody(9), GetSoundPoolBase() + kSoundResidentBodyBytes);
  EXPECT_EQ(AllocSoundPoolBody(1), GetSoundPoolBase() + kSoundResidentBodyBytes + 16);
  EXPECT_EQ(AllocSoundPoolBody(kSoundBodyAreaBytes), nullptr);
  EXPECT_EQ(GetSoundPoolScratch(5), GetSoundPoolBase() + kSoundScratchStart + 5);

  // A header file larger than the header area is refused with -99, and said.
  BankImages big = MarkedBank(1, 2);
  big.header.resize(70000, 0);
  WriteEffectBank(2, big);
  SoundBankPair pair;
  platform::testing::CaptureDebugOutput();
  EXPECT_EQ(LoadSoundBankPair(kSoundBankEffect, 2, &pair), kSoundLoadFailed);
  EXPECT_THAT(platform::testing::GetCapturedDebugOutput(), HasSubstr("no room in the header area"));
  EXPECT_EQ(pair.header, nullptr);
  EXPECT_EQ(pair.body, nullptr);
  // Names without a file: the edit officers' stems are fixed, officers without a stem have none.
  EXPECT_EQ(BuildSoundBankPath(kSoundBankActionVoice, 43, ".pcbd"),
            ".\\media\\data\\sound\\se\\actionvoice_JP\\43editwoman.pcbd");
  EXPECT_EQ(BuildSoundBankPath(kSoundBankActionVoice, 47, ".pchd"),
            ".\\media\\data\\sound\\se\\actionvoice_JP\\47famous.pchd");
  EXPECT_EQ(BuildSoundBankPath(kSoundBankActionVoice, 54, ".pchd"),
            ".\\media\\data\\sound\\se\\actionvoice_JP\\54general.pchd");
  EXPECT_EQ(BuildSoundBankPath(kSoundBankActionVoice, 12, ".pchd"), "");
  EXPECT_EQ(LoadSoundBankPair(kSoundBankActionVoice, 12, &pair), kSoundLoadFailed);
  UseVoiceLanguage(1);
  EXPECT_EQ(BuildSoundBankPath(kSoundBankActionVoice, 50, ".pchd"),
            ".\\media\\data\\sound\\se\\actionvoice_US\\50general.pchd");
  UseVoiceLanguage(0);
  EXPECT_EQ(BuildSoundBankPath(kSoundBankActionVoice, 50, ".pchd"), "");
}

TEST_F(SoundBanksTest, VoiceMessagesKeepTheirStateUntilStoppedOrReset) {
  EXPECT_TRUE(IsVoiceMessageIdle());
  RequestVoiceMessage(12);
  EXPECT_EQ(GetVoiceMessageState(), 3);
  EXPECT_FALSE(IsVoiceMessageIdle());
  RequestVoiceMessage(12);  // the current one: nothing
  EXPECT_EQ(GetVoiceMessageState(), 3);
  RequestVoiceMessage(13);  // another while busy: the read is given up
  EXPECT_EQ(GetVoiceMessageState(), 2);
  PlayLoadedVoiceMessage();
  EXPECT_EQ(GetVoiceMessageState(), 6);
  EXPECT_EQ(GetVoiceMessageLoadedSize(), 0u);
  StopVoiceMessage();
  EXPECT_TRUE(IsVoiceMessageIdle());
  RequestVoiceMessage(14);
  LoadSoundSet(kSoundSetFrontEnd);
  EXPECT_TRUE(IsVoiceMessageIdle());
}

TEST_F(SoundBanksTest, SectorReadsFinishFailOrRefuse) {
  Bytes data(3 * kVoicePackSectorBytes);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(WriteBytes(Path("sectors.bin"), data));
  HANDLE f = CreateFileA(Path("sectors.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  AsyncSectorRead read;
  Bytes out(2 * kVoicePackSectorBytes);
  ASSERT_EQ(ReadFileSectorsAsync(&read, f, out.data(), 1, 2), 1);
  EXPECT_EQ(PollAsyncFileRead(&read, 1), 1);
  EXPECT_EQ(read.state, kAsyncReadDone);
  EXPECT_EQ(read.transferred, out.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + kVoicePackSectorBytes));
  // Past the end of the file.
  ASSERT_EQ(ReadFileSectorsAsync(&read, f, out.data(), 7, 1), 1);
  EXPECT_EQ(PollAsyncFileRead(&read, 1), 1);
  EXPECT_EQ(read.state, kAsyncReadFailed);
  EXPECT_EQ(read.handle, INVALID_HANDLE_VALUE);
  // The waiting read with its tries: whole sectors, short ones, and a handle that reads nothing.
  EXPECT_TRUE(ReadVoicePackSectors(&read, f, out.data(), 2, 1, 2048));
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2048, data.begin() + 2 * 2048));
  EXPECT_FALSE(ReadVoicePackSectors(&read, f, out.data(), 2, 2, 2049));
  EXPECT_FALSE(ReadVoicePackSectors(&read, f, out.data(), 3, 1, 1));
  HANDLE notAFile = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  EXPECT_FALSE(ReadVoicePackSectors(&read, notAFile, out.data(), 0, 1, 1));
  EXPECT_EQ(read.state, kAsyncReadFailed);
  CloseHandle(notAFile);
  CloseHandle(f);
  EXPECT_EQ(ReadFileSectorsAsync(&read, INVALID_HANDLE_VALUE, out.data(), 0, 1), 0);
  EXPECT_EQ(read.state, kAsyncReadFailed);
}

// Sound that never started: the sets load nothing and the queues still answer.
class SoundBanksWithoutSound : public SoundSystemTest {
 protected:
  bool StartsSound() const override { return false; }
};

TEST_F(SoundBanksWithoutSound, SetsLoadNothingBeforeDirectSound) {
  LoadSoundSet(kSoundSetMenu);
  EXPECT_FALSE(g_SoundDriver.IsInitialised());
  EXPECT_EQ(QueueOfficerVoiceBank(7), 0);
  RequestVoiceMessage(3);
  EXPECT_TRUE(IsVoiceMessageIdle());
}

TEST_F(SoundBanksWithoutSound, AResidentBodyLargerThanItsAreaIsRefused) {
  BankImages system = MarkedBank(1, 3);
  system.body.resize(kSoundResidentBodyBytes + 2, 0);
  WriteEffectBank(0, system);
  platform::testing::CaptureDebugOutput();
  ASSERT_EQ(InitSound(nullptr), 1);
  EXPECT_THAT(platform::testing::GetCapturedDebugOutput(),
              HasSubstr("no room in the resident body area"));
  EXPECT_TRUE(Empty(0));
  // The header area is whole again for the sets.
  LoadSoundSet(kSoundSetFrontEnd);
  EXPECT_EQ(AllocSoundPoolHeader(kSoundHeaderAreaBytes),
            GetSoundPoolBase() + kSoundHeaderAreaStart);
}

}  // namespace
}  // namespace sound_test
