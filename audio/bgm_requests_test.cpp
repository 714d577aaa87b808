// Music requests carried out by the sound frame on the stream player, the fade-over and the
// track table. Tracks 3 and 4 differ in rate, so the open stream tells which one plays.
#include <gtest/gtest.h>

#include "audio/music_stream_player.h"
#include "audio/sound_source.h"
#include "audio/sound_system_fixture.h"

namespace sound_test {
namespace {

class BgmTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    SoundSystemTest::SetUp();
    WriteTrack("BG03_4ch.wbs", 48000);
    WriteTrack("BG04_4ch.wbs", 22050);
  }
  void WriteTrack(const std::string& name, long rate) {
    const Bytes ogg = music_test::EncodeTone(1, rate, rate * 4, 0.1f);
    ASSERT_TRUE(WriteBytes(Path("media/bgm/wbs4/" + name), music_test::Container(ogg, 1000)));
  }
  // The rate of the open track; 0 when none is open.
  static DWORD PlayingRate() {
    EnterCriticalSection(g_BgmStream.Lock());
    StreamingSoundBuffer* s = g_BgmStream.Stream();
    const DWORD rate =
        s && s->Source() && s->Source()->GetFormat() ? s->Source()->GetFormat()->nSamplesPerSec : 0;
    LeaveCriticalSection(g_BgmStream.Lock());
    return rate;
  }
  static bool Active() { return (GetBgmStreamStatus() & 1) != 0; }
  static LONG Millibels(int v14) { return ConvertVolumeToMillibels(v14 / 16383.0f); }
};

TEST_F(BgmTest, APlayAndAStopOfOneFrame) {
  // Track then stop: nothing plays, and the track asked for stays the current one.
  EXPECT_EQ(RequestBgmTrack(3, -1), 0);
  EXPECT_EQ(RequestBgmStop(), 0);
  EXPECT_EQ(GetBgmRequestFlags(), kBgmRequestStop);
  UpdateSoundFrame(0);
  EXPECT_EQ(PlayingRate(), 0u);
  EXPECT_FALSE(Active());
  EXPECT_EQ(GetCurrentBgmTrack(), 3);

  RequestBgmTrack(3, -1);
  UpdateSoundFrame(0);
  EXPECT_EQ(PlayingRate(), 48000u);
  EXPECT_TRUE(Active());
  // Stop then track: the new one replaces the old without a stop of its own.
  RequestBgmStop();
  RequestBgmTrack(4, 0);
  EXPECT_EQ(GetBgmRequestFlags(), kBgmRequestPlay);
  UpdateSoundFrame(0);
  EXPECT_EQ(PlayingRate(), 22050u);
  EXPECT_TRUE(Active());
  EXPECT_EQ(GetBgmRequestFlags(), 0);
  // A track without a file plays nothing, and the request is gone.
  RequestBgmTrack(5, 0);
  UpdateSoundFrame(0);
  EXPECT_EQ(GetBgmRequestFlags(), 0);
}

TEST_F(BgmTest, AFadeOverLowersStopsAndStarts) {
  RequestBgmTrack(3, -1);
  UpdateSoundFrame(0);
  ASSERT_EQ(GetBgmVolume(), 16383);
  StartBgmCrossfade(4, 2);
  for (int frame = 1; frame <= 63; ++frame) {
    UpdateSoundFrame(0);
    ASSERT_EQ(GetBgmVolume(), 16383 - 256 * frame) << frame;
    ASSERT_EQ(g_BgmStream.Volume(), Millibels(16383 - 256 * frame)) << frame;
    ASSERT_TRUE(Active()) << frame;
    ASSERT_EQ(GetBgmCrossfadeState(), kBgmFadeLowering);
  }
  EXPECT_EQ(GetBgmVolume(), 255);
  UpdateSoundFrame(0);  // 64: the stop
  EXPECT_EQ(GetBgmCrossfadeState(), kBgmFadeStarting);
  EXPECT_FALSE(Active());
  EXPECT_EQ(PlayingRate(), 48000u);
  UpdateSoundFrame(0);  // 65: the new track at the target volume, no fade-in
  EXPECT_EQ(GetBgmCrossfadeState(), kBgmFadeStarted);
  EXPECT_EQ(PlayingRate(), 22050u);
  EXPECT_TRUE(Active());
  EXPECT_EQ(GetBgmVolume(), 16383);
  EXPECT_EQ(g_BgmStream.Volume(), 0);
  UpdateSoundFrame(0);
  EXPECT_EQ(GetBgmCrossfadeState(), kBgmFadeIdle);
}

TEST_F(BgmTest, AnEndlessTrackComesBackAtFourFifths) {
  for (const auto& [loops, target] : {std::pair{-1, 13106}, std::pair{2, 16383}}) {
    SCOPED_TRACE(loops);
    RequestBgmVolume(100);
    StartBgmCrossfade(4, loops);
    UpdateSoundFrame(0);  // below one step: stop at once
    UpdateSoundFrame(0);
    EXPECT_EQ(GetBgmVolume(), target);
    EXPECT_EQ(g_BgmStream.Volume(), Millibels(target));
    EXPECT_EQ(PlayingRate(), 22050u);
  }
}

TEST_F(BgmTest, MuteAndUnmuteReachThePlayer) {
  RequestBgmTrack(3, -1);
  RequestBgmVolume(8000);
  UpdateSoundFrame(0);
  EXPECT_EQ(g_BgmStream.Volume(), Millibels(8000));
  EXPECT_EQ(RequestBgmMute(1), 0);
  EXPECT_EQ(RequestBgmMute(2), 0);
  EXPECT_EQ(GetBgmRequestFlags(), kBgmRequestMute);
  ProcessBgmRequests(0);
  EXPECT_EQ(g_BgmStream.Volume(), DSBVOLUME_MIN);
  RequestBgmVolume(12000);  // kept for the unmute
  UpdateSoundFrame(0);
  EXPECT_EQ(g_BgmStream.Volume(), DSBVOLUME_MIN);
  RequestBgmMute(0);
  UpdateSoundFrame(0);
  EXPECT_EQ(g_BgmStream.Volume(), Millibels(12000));
  // Mute and unmute in one frame: unmuted.
  RequestBgmMute(1);
  RequestBgmMute(0);
  UpdateSoundFrame(0);
  EXPECT_EQ(g_BgmStream.Volume(), Millibels(12000));
}

TEST_F(BgmTest, StatusBitsAndTheTrackTable) {
  EXPECT_EQ(GetBgmStreamStatus(), 0);
  RequestBgmTrack(3, -1);
  UpdateSoundFrame(0);
  EnterCriticalSection(g_BgmStream.Lock());
  const std::uint8_t raw = g_BgmStream.Stream()->Status();
  LeaveCriticalSection(g_BgmStream.Lock());
  const int mapped = GetBgmStreamStatus();
  EXPECT_EQ(mapped & 1, raw & 1);
  EXPECT_EQ((mapped >> 5) & 1, (raw >> 2) & 1);
  EXPECT_EQ((mapped >> 2) & 1, (raw >> 1) & 1);
  EXPECT_STREQ(GetBgmTrackPath(0), ".\\media\\bgm\\wbs4\\BG00_4ch.wbs");
  EXPECT_STREQ(GetBgmTrackPath(29), ".\\media\\bgm\\wbs4\\BG29j.wbs");
  EXPECT_STREQ(GetBgmTrackPath(41), ".\\media\\bgm\\wbs4\\BG41_4ch.wbs");
  EXPECT_EQ(GetBgmTrackPath(42), nullptr);
  EXPECT_EQ(GetBgmTrackPath(-1), nullptr);
  // ResetBgmState takes the configured level and forgets the requests.
  SetBgmVolumeLevel(3);
  RequestBgmTrack(4, 0);
  SetEventBgmFlag(1);
  StartBgmCrossfade(4, 0);
  EXPECT_TRUE(ResetBgmState());
  EXPECT_EQ(GetBgmRequestFlags(), 0);
  EXPECT_EQ(GetEventBgmFlag(), 0);
  EXPECT_EQ(GetBgmCrossfadeState(), kBgmFadeIdle);
  EXPECT_EQ(GetBgmVolume(), 3 * 16383 / 15);
}

class BgmWithoutSound : public SoundSystemTest {
 protected:
  bool StartsSound() const override { return false; }
};

TEST_F(BgmWithoutSound, RequestsLeaveNoTraceButTheHeardMark) {
  ResetSaveOptions();
  ASSERT_FALSE(IsBgmTrackHeard(5));
  EXPECT_EQ(RequestBgmTrack(5, -1), -1);
  EXPECT_TRUE(IsBgmTrackHeard(5));
  EXPECT_EQ(RequestBgmStop(), -1);
  EXPECT_EQ(RequestBgmVolume(300), -1);
  EXPECT_EQ(RequestBgmMute(1), 0);
  StartBgmCrossfade(4, 0);
  UpdateBgmCrossfade();
  ProcessBgmRequests(0);
  EXPECT_EQ(GetBgmRequestFlags(), 0);
  EXPECT_NE(GetBgmVolume(), 300);
  EXPECT_EQ(GetBgmCrossfadeState(), kBgmFadeIdle);
  EXPECT_EQ(GetBgmStreamStatus(), 0);
  EXPECT_FALSE(ResetBgmState());
}

}  // namespace
}  // namespace sound_test
