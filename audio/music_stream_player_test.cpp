// The music stream player on the headless mixer: the test advances the mixer, the buffer's
// notifications wake the streaming thread, and WaitForStreamThread waits for its refills. Tracks
// are 48 kHz mono, so the mixer's output is the buffer's samples one for one.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/music_stream_player.h"
#include "audio/music_test_files.h"
#include "audio/wav_sound_source.h"
#include "platform/dsound/sound_output.h"
#include "platform/testing/debug_output_capture.h"
#include "platform/testing/temp_folder.h"

namespace ds = platform::dsound;

namespace {

using music_test::Bytes;
using music_test::kRate;
using Pcm = std::vector<std::int16_t>;

// That is 7.4 blocks, so the track ends inside its eighth block and the rest of that block must be
// silence.
constexpr std::size_t kTrackFrames = 177600;  // 3.7 s: longer than the 3-second buffer
// The stream's offsets count bytes: one block is 48000 of them at two bytes a frame.
constexpr std::size_t kBlockFrames = 24000;   // half a second
constexpr std::uint32_t kLoopStart = 48000;

const Bytes& TrackOgg() {
  static const Bytes ogg = music_test::EncodeTone(1, kRate, kTrackFrames);
  return ogg;
}
// Vorbis is lossy, so playback is compared with a decode of the same Ogg data and not with the
// tone that was encoded.
const Pcm& TrackPcm() {
  static const Pcm pcm = music_test::DecodeOgg(TrackOgg());
  return pcm;
}

// The end is clamped to the size but the start is not: it must lie within the samples.
Pcm Slice(const Pcm& pcm, std::size_t from, std::size_t to = SIZE_MAX) {
  return Pcm(pcm.begin() + static_cast<long>(from),
             pcm.begin() + static_cast<long>(std::min(to, pcm.size())));
}
Pcm Join(std::initializer_list<Pcm> parts) {
  Pcm all;
  for (const Pcm& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// The first block boundary at or after `frames`: where a stream that ran out stops.
std::size_t BlockEnd(std::size_t frames) {
  // Rounds up to whole blocks: 177600 + 23999 = 201599, divided by 24000 is 8, giving 192000. An
  // exact multiple stays as it is.
  return (frames + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
}

// Time moves only when a test calls Play, which renders and then waits for the streaming thread,
// so each result is settled before it is checked.
class MusicStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds::UseHeadlessOutput(true);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds_, nullptr), DS_OK);
    ASSERT_EQ(player_.Init(ds_), S_OK);
  }
  void TearDown() override {
    // The player goes before the device, because its thread and stream use the device's buffers. A
    // test that has already shut down still gets S_OK here.
    EXPECT_EQ(player_.Shutdown(), S_OK);
    ds_->Release();
    ds::UseHeadlessOutput(false);
  }

  std::string Write(const Bytes& bytes, const std::string& name = "track.wbs") {
    const std::string path = dir_ / name;
    EXPECT_TRUE(music_test::WriteFileBytes(path, bytes));
    return path;
  }
  std::string Track(std::uint32_t loopStart = kLoopStart) {
    return Write(music_test::Container(TrackOgg(), loopStart));
  }
  // Returns after the thread has handled the start command, so status and buffer can be checked at
  // once. The checks on Open are for success; tests of refusals call the player directly.
  void Open(const std::string& path, int loops, int kind = kSoundSourceContainer) {
    ASSERT_EQ(player_.Open(path.c_str(), loops, 0, 1.0f, kind), S_OK);
    Sync();
  }
  void Sync() { ASSERT_TRUE(player_.WaitForStreamThread(10000)); }

  // Mixes `frames` output frames in steps, letting the thread refill after each; the left
  // channel of what came out.
  Pcm Play(std::size_t frames, std::size_t step = 4800) {
    // The step should not exceed a block: the thread refills only between renders, so a longer
    // step could run through several block ends before any of them is handled.
    Pcm left;
    std::vector<std::int16_t> out(step * 2);
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min(step, frames - done);
      EXPECT_TRUE(ds::headless::Render(ds_, out.data(), static_cast<DWORD>(n)));
      Sync();
      // The output is interleaved stereo, so the left sample of frame i is at 2 × i.
      for (std::size_t i = 0; i < n; ++i) left.push_back(out[2 * i]);
      done += n;
    }
    return left;
  }

  // Runs the reader under the player's lock and returns its value, so that the thread cannot
  // change the stream halfway through. A stream must be open.
  template <class Read>
  auto Locked(Read read) {
    EnterCriticalSection(player_.Lock());
    auto value = read(*player_.Stream());
    LeaveCriticalSection(player_.Lock());
    return value;
  }
  // Taken without the lock: only Open and Shutdown replace the stream, and the test itself calls
  // those.
  IDirectSoundBuffer* Buffer() { return player_.Stream()->BufferAt(0); }
  DWORD PlayCursor() {
    DWORD play = 0;
    EXPECT_EQ(Buffer()->GetCurrentPosition(&play, nullptr), DS_OK);
    return play;
  }
  LONG BufferVolume() {
    // Starts at 1, above the highest valid volume of 0, so a value that was never written cannot
    // pass for full volume.
    LONG volume = 1;
    EXPECT_EQ(Buffer()->GetVolume(&volume), DS_OK);
    return volume;
  }
  bool BufferPlaying() {
    DWORD status = 0;
    EXPECT_EQ(Buffer()->GetStatus(&status), DS_OK);
    return status & DSBSTATUS_PLAYING;
  }

  platform::testing::TempFolder dir_;
  IDirectSound8* ds_ = nullptr;
  BgmStreamPlayer player_;
};

// The third case loses 2 bytes to rounding, from 22050 to 22048. The last gives 1600000 because
// the function itself has no upper limit; Open applies that.
TEST(BgmStreamBlockSize, IsHalfASecondInWholeFrames) {
  EXPECT_EQ(BgmStreamPlayer::BlockSizeFor(44100, 8), 176400u);
  EXPECT_EQ(BgmStreamPlayer::BlockSizeFor(48000, 2), 48000u);
  EXPECT_EQ(BgmStreamPlayer::BlockSizeFor(11025, 4), 22048u);
  EXPECT_EQ(BgmStreamPlayer::BlockSizeFor(22050, 1), 11025u);
  EXPECT_EQ(BgmStreamPlayer::BlockSizeFor(0, 4), 0u);
  EXPECT_EQ(BgmStreamPlayer::BlockSizeFor(200000, 16), 1600000u);
}

TEST_F(MusicStreamTest, AFourChannelTrackStreamsInHalfSecondBlocks) {
  // The track is only half a second long, one block, yet the buffer still has all six: its size
  // follows from the format, not from the length.
  Open(Write(music_test::Container(music_test::EncodeTone(4, 44100, 22050), 0)), 0);
  EXPECT_EQ(Locked([](StreamingSoundBuffer& s) { return s.BlockSize(); }), 176400u);
  DSBCAPS caps{sizeof caps, 0, 0, 0, 0};
  ASSERT_EQ(Buffer()->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwBufferBytes, 6u * 176400);
  // The flags passed by the player, 0x10180, together with global focus (0x8000) and the software
  // buffer (0x8).
  EXPECT_EQ(caps.dwFlags & 0x18188u, 0x18188u);
  WAVEFORMATEXTENSIBLE format{};
  ASSERT_EQ(Buffer()->GetFormat(&format.Format, sizeof format, nullptr), DS_OK);
  EXPECT_EQ(format.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  // Front left, front right, back left and back right.
  EXPECT_EQ(format.dwChannelMask, 0x33u);
}

TEST_F(MusicStreamTest, RefusesBlockSizesOfNothingOrOverAMebibyte) {
  using music_test::WavBuilder;
  // A rate of 0 makes the block size 0.
  const std::string noRate =
      Write(WavBuilder().Format(1, 2, 0, 16).Chunk("data", Bytes(64, 1)).File(), "zero.wav");
  // Eight 16-bit channels are 16 bytes a frame; at 200000 Hz half a second is 1600000 bytes, over
  // the limit of 1048576.
  const std::string huge =
      Write(WavBuilder()
                .Format(WAVE_FORMAT_EXTENSIBLE, 8, 200000, 16, 0, music_test::ExtensibleTail(0))
                .Chunk("data", Bytes(64, 1))
                .File(),
            "huge.wav");
  for (const std::string& path : {noRate, huge}) {
    platform::testing::CaptureDebugOutput();
    EXPECT_EQ(player_.Open(path.c_str(), 0, 0, 1.0f, kSoundSourceWav), E_FAIL);
    EXPECT_NE(platform::testing::GetCapturedDebugOutput().find(path), std::string::npos);
    // Nothing was open before, and a refused format must not leave a stream behind.
    EXPECT_EQ(player_.Stream(), nullptr);
  }
}

TEST_F(MusicStreamTest, RefillsEachBlockAtItsLastByte) {
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "NotificationEvent"), nullptr)
      << "the event is unnamed";
  Open(Track(), -1);
  EXPECT_EQ(player_.GetStatus(), kStreamActive | kStreamLoopsRemain) << "filled and started";
  EXPECT_TRUE(BufferPlaying());
  auto next = [this] {
    return Locked([](StreamingSoundBuffer& s) { return s.NextWriteOffset(); });
  };
  // Seven rounds, one more than there are blocks, so that the write offset is seen to wrap: after
  // block 5 it is 6 % 6 = 0, and the seventh round starts the second lap.
  for (DWORD block = 0; block < 7; ++block) {
    SCOPED_TRACE(block);
    // Stops one frame short of the block's end, in a single step. In the first round that is 23999
    // frames, or 47998 of 48000 bytes.
    Play(kBlockFrames - 1, kBlockFrames);
    EXPECT_EQ(next(), block % 6 * 48000) << "byte k × N + N - 2 played: no refill yet";
    Play(1);
    EXPECT_EQ(next(), (block + 1) % 6 * 48000);
  }
}

TEST_F(MusicStreamTest, LoopsZeroPlaysOnceThenSilenceAndStops) {
  Open(Track(), 0);
  EXPECT_EQ(player_.GetStatus(), kStreamActive);
  const std::size_t stop = BlockEnd(kTrackFrames);
  // Stops one frame before the boundary at 192000: the 177600 track frames, then 14399 of silence.
  // The stream is still active there, and the next frame brings the notification that ends it.
  const Pcm heard = Play(stop - 1);
  EXPECT_EQ(Slice(heard, 0, kTrackFrames), TrackPcm());
  EXPECT_EQ(Slice(heard, kTrackFrames), Pcm(stop - 1 - kTrackFrames, 0));
  EXPECT_EQ(player_.GetStatus(), kStreamActive);
  Play(1);
  EXPECT_EQ(player_.GetStatus(), 0) << "stopped once the track's size has been played";
  EXPECT_FALSE(BufferPlaying());
  EXPECT_EQ(Play(kBlockFrames), Pcm(kBlockFrames, 0));
}

TEST_F(MusicStreamTest, LoopsOnePlaysASecondPassFromTheLoopPointToItsEnd) {
  Open(Track(), 1);
  // The second pass adds 177600 - 48000 = 129600 frames, 307200 in all. That rounds up to 13
  // blocks, or 312000 frames, so 4799 silent frames are heard before the last one.
  const Pcm expected = Join({TrackPcm(), Slice(TrackPcm(), kLoopStart)});
  const std::size_t stop = BlockEnd(expected.size());
  const Pcm heard = Play(stop - 1);
  EXPECT_EQ(Slice(heard, 0, expected.size()), expected) << "the last pass is heard to its end";
  EXPECT_EQ(Slice(heard, expected.size()), Pcm(stop - 1 - expected.size(), 0));
  EXPECT_EQ(player_.GetStatus(), kStreamActive) << "no loops remain";
  Play(1);
  EXPECT_EQ(player_.GetStatus(), 0);
}

TEST_F(MusicStreamTest, EndlessLoopsNeverEnd) {
  Open(Track(), -1);
  const Pcm loop = Slice(TrackPcm(), kLoopStart);
  // In all 466800 frames, more than three laps of the 144000-frame buffer, so the loop seams fall
  // at different places in it.
  const Pcm expected = Join({TrackPcm(), loop, loop, Slice(loop, 0, 30000)});
  EXPECT_EQ(Play(expected.size()), expected);
  EXPECT_EQ(player_.GetStatus(), kStreamActive | kStreamLoopsRemain);
  // An endless count stays at -1 and is not counted down.
  EXPECT_EQ(Locked([](StreamingSoundBuffer& s) { return s.LoopsRemaining(); }), -1);
}

TEST_F(MusicStreamTest, ATrackShorterThanTheBufferPlaysItsLoopCount) {
  // At 0.6 seconds even three passes, 86400 frames, fit into the buffer at once, so the stop has
  // to come from the total played and not from a lap of the buffer.
  const Bytes ogg = music_test::EncodeTone(1, kRate, 28800);
  const Pcm pcm = music_test::DecodeOgg(ogg);
  const std::string path = Write(music_test::Container(ogg, 0));
  for (int loops : {0, 1, 2}) {
    SCOPED_TRACE(loops);
    Open(path, loops);
    Pcm expected;
    for (int pass = 0; pass <= loops; ++pass) expected = Join({expected, pcm});
    // For 0, 1 and 2 loops the stops are at 48000, 72000 and 96000 frames.
    const std::size_t stop = BlockEnd(expected.size());
    const Pcm heard = Play(stop);
    EXPECT_EQ(Slice(heard, 0, expected.size()), expected);
    EXPECT_EQ(Slice(heard, expected.size()), Pcm(stop - expected.size(), 0));
    EXPECT_EQ(player_.GetStatus(), 0);
  }
}

TEST_F(MusicStreamTest, ALoopStartAtOrPastTheEndEndsThePassWithSilence) {
  // One loop point exactly at the end and one far past it; neither leaves anything to repeat.
  for (std::uint32_t loopStart : {static_cast<std::uint32_t>(kTrackFrames), 500000u}) {
    SCOPED_TRACE(loopStart);
    const std::string path = Track(loopStart);
    Open(path, 2);
    const std::size_t stop = BlockEnd(kTrackFrames);
    const Pcm heard = Play(stop);
    EXPECT_EQ(Slice(heard, 0, kTrackFrames), TrackPcm());
    EXPECT_EQ(Slice(heard, kTrackFrames), Pcm(stop - kTrackFrames, 0));
    EXPECT_EQ(player_.GetStatus(), 0) << "each empty pass counted its loop";

    Open(path, -1);
    // Five more blocks after the track's end: every refill finds an empty pass, and the thread
    // must still answer each wait.
    const Pcm endless = Play(kTrackFrames + 5 * kBlockFrames, kBlockFrames);
    EXPECT_EQ(Slice(endless, kTrackFrames), Pcm(5 * kBlockFrames, 0));
    EXPECT_EQ(player_.GetStatus(), kStreamActive | kStreamLoopsRemain) << "silence, no hang";
  }
}

TEST_F(MusicStreamTest, StandingCursorsRestartTheTrackAfterTenNotifications) {
  Open(Track(), -1);
  // Brings the cursor to byte 48000 and lets the refill record it, so that the notifications below
  // find no movement.
  Play(kBlockFrames);  // the last movement the stream has seen
  const DWORD cursor = PlayCursor();
  ASSERT_EQ(cursor, 48000u);
  for (int n = 1; n <= 10; ++n) {
    SetEvent(player_.NotificationEvent());
    // Waits after every set: the event is auto-reset, so several sets without a wake in between
    // would count as one.
    Sync();
  }
  EXPECT_EQ(PlayCursor(), cursor);
  EXPECT_EQ(Locked([](StreamingSoundBuffer& s) { return s.BytesPlayed(); }), 48000u);
  SetEvent(player_.NotificationEvent());
  Sync();
  EXPECT_EQ(PlayCursor(), 0u) << "the eleventh restarts";
  EXPECT_EQ(player_.GetStatus(), kStreamActive | kStreamLoopsRemain);
  EXPECT_TRUE(BufferPlaying());
  // What is heard next comes from the first frame of the track, not from the point where the
  // cursor stood.
  EXPECT_EQ(Play(2 * kBlockFrames), Slice(TrackPcm(), 0, 2 * kBlockFrames));
}

TEST_F(MusicStreamTest, ALostBufferIsRefilledFromTheTracksStart) {
  Open(Track(), -1);
  // Goes 6000 frames into the second block. The 18000 silent frames that follow end at 48000, the
  // next block boundary, where the thread gets to refill the buffer.
  Play(30000);
  ds::headless::LoseBuffers(ds_);
  EXPECT_EQ(Play(18000), Pcm(18000, 0)) << "a lost buffer plays silence";
  EXPECT_EQ(Play(3 * kBlockFrames), Slice(TrackPcm(), 0, 3 * kBlockFrames));
}

TEST_F(MusicStreamTest, MuteDuringAFadeKeepsTheLastVolumeForUnmute) {
  Open(Track(), -1);
  EXPECT_EQ(BufferVolume(), 0);
  EXPECT_EQ(player_.SetMute(1), S_OK);
  EXPECT_EQ(BufferVolume(), -10000);
  // The fade goes to the saved volume. A quarter is about -12.04 dB, hence -1204.
  for (float v : {0.5f, 0.25f}) EXPECT_EQ(player_.SetVolume(v, true), S_OK);
  EXPECT_EQ(BufferVolume(), -10000) << "a muted fade only changes the saved volume";
  EXPECT_EQ(player_.SavedVolume(), -1204);
  EXPECT_EQ(player_.SetMute(1), S_OK);
  EXPECT_EQ(player_.SavedVolume(), -1204) << "muting twice saves nothing";
  EXPECT_EQ(player_.SetMute(0), S_OK);
  EXPECT_EQ(BufferVolume(), -1204);
  EXPECT_EQ(player_.Volume(), -1204);
}

TEST_F(MusicStreamTest, VolumeScaleAttenuatesOnTopOfTheVolume) {
  Open(Track(), -1);
  ASSERT_EQ(player_.SetVolume(0.5f, true), S_OK);
  EXPECT_EQ(BufferVolume(), -602);
  EXPECT_EQ(player_.SetVolumeScale(0.0f), S_OK);
  // The attenuation is now 10000, so -602 - 10000 is clamped to the minimum; at full volume 0 -
  // 10000 is still silent.
  EXPECT_EQ(BufferVolume(), -10000);
  EXPECT_EQ(player_.SetVolume(1.0f, true), S_OK);
  EXPECT_EQ(BufferVolume(), -10000) << "silent regardless of the volume";
  EXPECT_EQ(player_.SetVolumeScale(0.5f), S_OK);
  EXPECT_EQ(BufferVolume(), -602);
  EXPECT_EQ(player_.SetVolumeScale(1.0f), S_OK);
  EXPECT_EQ(player_.Attenuation(), 0);
  EXPECT_EQ(BufferVolume(), 0);
  // Just outside either end, and NaN; a refused value leaves the attenuation as it was.
  for (float x : {1.01f, -0.01f, std::nanf("")}) {
    EXPECT_EQ(player_.SetVolumeScale(x), E_INVALIDARG);
    EXPECT_EQ(player_.Attenuation(), 0);
  }
  // A new track starts at its own volume with the attenuation in force.
  ASSERT_EQ(player_.SetVolumeScale(0.5f), S_OK);
  ASSERT_EQ(player_.Open(Track().c_str(), -1, 0, 0.5f, kSoundSourceContainer), S_OK);
  // Half volume and half scale add up: -602 - 602. No wait is needed, since Open sets the buffer's
  // volume before it returns.
  EXPECT_EQ(BufferVolume(), -1204);
}

TEST_F(MusicStreamTest, StopSilencesUntilTheNextOpen) {
  Open(Track(), -1);
  Play(10000);
  EXPECT_EQ(player_.Stop(), S_OK);
  EXPECT_EQ(player_.GetStatus(), 0);
  // Two blocks are rendered so that a refill after the stop would be heard.
  EXPECT_EQ(Play(kBlockFrames * 2), Pcm(kBlockFrames * 2, 0));
  Open(Track(), -1);
  EXPECT_EQ(Play(1000), Slice(TrackPcm(), 0, 1000));
}

TEST_F(MusicStreamTest, ATrackThatCannotBeOpenedIsNamedAndTheStreamKept) {
  Open(Track(), -1);
  StreamingSoundBuffer* playing = player_.Stream();
  Bytes damaged = music_test::Container(TrackOgg(), 0);
  // Spoils the first byte of the container, so the file exists but cannot be opened as one.
  damaged[0] = 'X';
  for (const std::string& path : {dir_ / "missing.wbs", Write(damaged, "damaged.wbs")}) {
    platform::testing::CaptureDebugOutput();
    EXPECT_EQ(player_.Open(path.c_str(), 0, 0, 1.0f, kSoundSourceContainer), E_FAIL);
    const std::string said = platform::testing::GetCapturedDebugOutput();
    EXPECT_NE(said.find(path), std::string::npos) << said;
    // One newline: each failure is reported as a single line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  }
  EXPECT_EQ(player_.Open(Track().c_str(), 0, 0, 1.0f, 2), E_INVALIDARG) << "kind 2";
  // The very same object: all three failures come before Open deletes the old stream.
  EXPECT_EQ(player_.Stream(), playing);
  EXPECT_EQ(player_.GetStatus(), kStreamActive | kStreamLoopsRemain);
}

TEST_F(MusicStreamTest, AFailedStartStopsTheStreamAndTheNextTrackPlays) {
  ds::headless::FailPlayAfter(ds_, 0);
  testing::internal::CaptureStderr();
  // Open still succeeds, because playback starts on the streaming thread. The wait inside this
  // helper ensures the message is written before the capture ends.
  Open(Track(), -1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("starting the stream failed"), std::string::npos) << said;
  EXPECT_EQ(player_.GetStatus(), kStreamError);
  ds::headless::FailPlayAfter(ds_, -1);
  Open(Track(), -1);
  EXPECT_EQ(player_.GetStatus(), kStreamActive | kStreamLoopsRemain);
  EXPECT_EQ(Play(kBlockFrames * 2), Slice(TrackPcm(), 0, kBlockFrames * 2));
}

TEST_F(MusicStreamTest, AFailedRefillStopsTheStreamAndTheNextTrackPlays) {
  const Bytes wav = music_test::WavBuilder()
                        .Format(1, 1, kRate, 16)
                        .Chunk("data", music_test::Samples(TrackPcm()))
                        .File();
  const std::string path = Write(wav, "track.wav");
  Open(path, -1, kSoundSourceWav);
  EXPECT_EQ(Play(1000), Slice(TrackPcm(), 0, 1000));
  // The data shrinks from 355200 bytes to 100000. The 288000 bytes already in the buffer are
  // unaffected, so the failure comes with the first refill, which needs data from beyond them. The
  // header takes 44 bytes.
  std::filesystem::resize_file(path, 44 + 100000);  // cut under the stream's feet
  testing::internal::CaptureStderr();
  // With the 1000 frames already played this passes the first block end at 24000.
  Play(kBlockFrames);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("refilling the stream failed"), std::string::npos) << said;
  EXPECT_EQ(player_.GetStatus(), kStreamError);
  // A failed stream falls silent; the old blocks left in the buffer are not repeated.
  EXPECT_EQ(Play(kBlockFrames), Pcm(kBlockFrames, 0));
  Open(Track(), -1);
  EXPECT_EQ(Play(kBlockFrames * 2), Slice(TrackPcm(), 0, kBlockFrames * 2));
}

TEST_F(MusicStreamTest, ShutdownEndsTheThreadWithinItsBound) {
  Open(Track(), -1);
  Play(10000);
  EXPECT_EQ(player_.Shutdown(), S_OK);
  EXPECT_EQ(player_.Stream(), nullptr);
  // False at once and not after 100 ms, as there is no thread left to ask.
  EXPECT_FALSE(player_.WaitForStreamThread(100));
  EXPECT_EQ(player_.Shutdown(), S_OK) << "once is enough";
}

TEST_F(MusicStreamTest, AThreadPastTheBoundIsNamedAndLeftWithThePlayer) {
  Open(Track(), -1);
  // With the lock held here the thread gets stuck in HandleNotification and cannot reach the quit
  // message, so the 50 ms run out.
  EnterCriticalSection(player_.Lock());
  SetEvent(player_.NotificationEvent());  // the thread now waits for the lock
  testing::internal::CaptureStderr();
  EXPECT_EQ(player_.Shutdown(50), HRESULT_FROM_WIN32(WAIT_TIMEOUT));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("not ended within 50 ms"), std::string::npos) << said;
  EXPECT_NE(player_.Stream(), nullptr) << "nothing freed under the thread";
  LeaveCriticalSection(player_.Lock());
  // The thread can finish now. The quit message is already in its queue, so this call only waits
  // and then frees everything.
  EXPECT_EQ(player_.Shutdown(), S_OK);
}

// The critical section does not exist before Init, so none of these calls may enter it. Volumes
// are still remembered: 0.0 is stored as -10000.
TEST(BgmStreamPlayerWithoutSound, CallsBeforeInitDoNothing) {
  BgmStreamPlayer player;
  EXPECT_EQ(player.Open("x.wbs", 0, 0, 1.0f, kSoundSourceContainer), CO_E_NOTINITIALIZED);
  EXPECT_EQ(player.Stop(), S_OK);
  EXPECT_EQ(player.GetStatus(), 0);
  EXPECT_EQ(player.SetVolume(0.0f, true), S_OK);
  EXPECT_EQ(player.Volume(), -10000);
  EXPECT_EQ(player.SetMute(1), S_OK);
  EXPECT_EQ(player.SetVolumeScale(2.0f), E_INVALIDARG);
  EXPECT_FALSE(player.WaitForStreamThread(10));
  EXPECT_EQ(player.Shutdown(), S_OK);
}

// The plain buffer's whole fill: repeats from the loop point, and stops repeating when the loop
// point delivers nothing.
TEST(SoundBufferTest, ARepeatingFillEndsWhenTheLoopPointDeliversNothing) {
  platform::testing::TempFolder dir;
  Bytes data(1000);
  // A running pattern, so that a repeat starting a few bytes off would not match.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251 + 1);
  const std::string path = dir / "loop.wav";
  ASSERT_TRUE(music_test::WriteFileBytes(
      path, music_test::WavBuilder().Format(1, 1, 8000, 8).Chunk("data", data).File()));
  ds::UseHeadlessOutput(true);
  IDirectSound8* directSound = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &directSound, nullptr), DS_OK);
  // From 600 each repeat adds 400 bytes: 1000, 1400, 1800, then 200 more to fill the 2000. The
  // other two points are at and past the end of the data and deliver nothing.
  for (DWORD loopPoint : {600u, 1000u, 4000u}) {
    SCOPED_TRACE(loopPoint);
    auto* source = new WavSoundSource();
    ASSERT_EQ(source->Open(path.c_str(), nullptr, kSoundSourceRead, loopPoint), S_OK);
    DSBUFFERDESC desc{
        sizeof desc, DSBCAPS_LOCSOFTWARE, 2000, 0, const_cast<WAVEFORMATEX*>(source->GetFormat()),
        GUID_NULL};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(directSound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    SoundBuffer sound(
        new IDirectSoundBuffer* [1] { buffer }, 1, 2000, source, 0);
    ASSERT_EQ(sound.FillFromSource(buffer, true), S_OK);
    Bytes expected = data;
    // The second condition keeps this loop from running forever when the loop point adds nothing.
    while (expected.size() < 2000 && loopPoint < data.size())
      expected.insert(expected.end(), data.begin() + loopPoint, data.end());
    // Cuts the 2200 bytes of the repeating case to 2000, and pads the other cases from 1000.
    expected.resize(2000, 0x80);  // 8-bit silence
    void *p1, *p2;
    DWORD n1, n2;
    // Locking the whole buffer from offset 0 cannot wrap, so the first region holds all of it.
    ASSERT_EQ(buffer->Lock(0, 2000, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(p1), static_cast<std::uint8_t*>(p1) + n1), expected);
    buffer->Unlock(p1, n1, p2, n2);
  }
  directSound->Release();
  ds::UseHeadlessOutput(false);
}

}  // namespace
