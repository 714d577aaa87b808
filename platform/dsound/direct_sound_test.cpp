// DirectSound on the headless mixer: formats, mixing, cursors, Lock/Unlock, notifications,
// 3D, lost buffers, and the mixer's thread beside the game's.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dsound/block_adpcm.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/sound_output.h"

namespace ds = platform::dsound;

namespace {

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits = 16) {
  // Bytes per frame: two channels of 16 bits make 4, and the byte rate follows from that.
  const WORD align = static_cast<WORD>(channels * bits / 8);
  return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// The size 22 counts the bytes after the plain header: 2 for the valid bits, 4 for the channel
// mask and 16 for the subformat. The mask names the speakers: 0x33 is the front and back pairs,
// 0x3F is 5.1.
WAVEFORMATEXTENSIBLE Extensible(WORD channels, DWORD rate, DWORD mask) {
  WAVEFORMATEXTENSIBLE x{};
  x.Format = Pcm(channels, rate);
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = 16;
  x.dwChannelMask = mask;
  x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return x;
}

WAVEFORMATEXTENSIBLE BlockAdpcm(WORD channels, DWORD rate) {
  WAVEFORMATEXTENSIBLE x{};
  // A block of 36 bytes per channel holds 64 samples, so the byte rate is 36 × channels × rate /
  // 64, rounded down: 24806 for stereo at 22050 Hz. The extra size of 2 covers just
  // wSamplesPerBlock, set below.
  x.Format = {WAVE_FORMAT_BLOCK_ADPCM,          channels, rate, 36u * channels * rate / 64,
              static_cast<WORD>(36 * channels), 4,        2};
  x.Samples.wSamplesPerBlock = 64;
  return x;
}

// Gives each test a headless device of its own, on which sound advances only when Render is
// called, so cursors and events can be checked to the exact frame. Buffers made through Create or
// Make are released in TearDown; a test must not give up that reference itself.
class DirectSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the creation, because the device takes its kind from this flag when it is
    // made.
    ds::UseHeadlessOutput(true);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds_, nullptr), DS_OK);
    ASSERT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  }
  void TearDown() override {
    for (auto* b : buffers_) b->Release();
    ds_->Release();
    ds::UseHeadlessOutput(false);
  }

  // Wraps the raw call and records a successful buffer for TearDown. The const is cast away only
  // because the description has a non-const pointer.
  HRESULT Create(DWORD flags, const void* format, DWORD bytes, IDirectSoundBuffer** out) {
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                      flags,
                      bytes,
                      0,
                      const_cast<WAVEFORMATEX*>(static_cast<const WAVEFORMATEX*>(format)),
                      GUID_NULL};
    HRESULT hr = ds_->CreateSoundBuffer(&desc, out, nullptr);
    if (SUCCEEDED(hr)) buffers_.push_back(*out);
    return hr;
  }

  // A buffer holding `data` (whole buffer), created with `flags`.
  IDirectSoundBuffer* Make(DWORD flags, const void* format, const std::vector<std::int16_t>& data) {
    IDirectSoundBuffer* b = nullptr;
    const DWORD bytes = static_cast<DWORD>(data.size() * 2);
    EXPECT_EQ(Create(flags, format, bytes, &b), DS_OK);
    // The expectation above does not end the function, so a failed creation must be stopped here
    // before Fill uses the null pointer.
    if (!b) return nullptr;
    Fill(b, data.data(), bytes);
    return b;
  }

  // Returns void because the ASSERT macros leave the function with a plain return.
  static void Fill(IDirectSoundBuffer* b, const void* data, DWORD bytes) {
    void* p = nullptr;
    DWORD n = 0;
    // With the entire-buffer flag the offset and size arguments are ignored, and the region starts
    // at 0, so no second piece can arise.
    ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n, bytes);
    std::memcpy(p, data, bytes);
    ASSERT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
  }

  // Two samples per frame, left then right: frame i is found at 2 * i and 2 * i + 1. The calls
  // also move the clock of the device along.
  std::vector<std::int16_t> Render(DWORD frames) {
    std::vector<std::int16_t> out(frames * 2);
    EXPECT_TRUE(ds::headless::Render(ds_, out.data(), frames));
    return out;
  }

  static DWORD Status(IDirectSoundBuffer* b) {
    DWORD s = 0;
    b->GetStatus(&s);
    return s;
  }

  IDirectSound8* ds_ = nullptr;
  std::vector<IDirectSoundBuffer*> buffers_;
};

// Values beyond 16 bits do not fit: with a step of 1000 that begins at entry 33, so a test using
// such a ramp should look at the early entries only.
std::vector<std::int16_t> Ramp(int n, int start, int step) {
  std::vector<std::int16_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>(start + i * step);
  return v;
}

// Runs a table of descriptions through CreateSoundBuffer and compares the exact error codes, since
// bad formats and bad parameters are told apart.
TEST_F(DirectSoundTest, BufferDescriptionsAreCheckedAsDirectSoundDoes) {
  const WAVEFORMATEX mono = Pcm(1, 22050), stereo = Pcm(2, 44100), eight = Pcm(1, 11025, 8);
  WAVEFORMATEX three = Pcm(3, 22050), slow = Pcm(1, 50), badAlign = Pcm(1, 22050);
  // A 16-bit mono frame has 2 bytes, so 4 contradicts the rest of the format.
  badAlign.nBlockAlign = 4;
  const WAVEFORMATEXTENSIBLE quad = Extensible(4, 44100, 0x33), six = Extensible(6, 48000, 0x3F);
  WAVEFORMATEXTENSIBLE notPcm = quad;
  notPcm.SubFormat.Data1 = 3;
  const WAVEFORMATEXTENSIBLE adpcm = BlockAdpcm(2, 22050);
  WAVEFORMATEXTENSIBLE adpcmBadBlock = adpcm;
  // Two channels need 72 bytes per block; 36 would be right for one.
  adpcmBadBlock.Format.nBlockAlign = 36;
  struct Case {
    DWORD flags;
    const void* format;
    DWORD bytes;
    HRESULT expected;
  } cases[] = {
      {0x40090, &mono, 4410, DS_OK},                    // mono 3D, deferred location
      {0x88, &stereo, 4410, DS_OK},                     // volume, software
      {0x18188, &quad, 6 * 4096, DS_OK},                // the streaming buffer
      {0x88, &six, 1200, DS_OK},                        //
      {0x88, &eight, 100, DS_OK},                       //
      {0x88, &adpcm, 720, DS_OK},                       //
      {0x40090, &stereo, 4410, DSERR_INVALIDPARAM},     // stereo never 3D
      {0x88, &three, 600, DSERR_BADFORMAT},             // more than two channels need the tail
      {0x88, &slow, 600, DSERR_INVALIDPARAM},           // below 100 Hz
      {0x88, &badAlign, 600, DSERR_INVALIDPARAM},       //
      {0x88, &notPcm, 600, DSERR_BADFORMAT},            //
      {0x88, &adpcmBadBlock, 720, DSERR_INVALIDPARAM},  //
      {0x88, &mono, 0, DSERR_INVALIDPARAM},             // empty
      {0x88, &mono, 3, DSERR_INVALIDPARAM},             // below the minimum size
      {0x88, nullptr, 100, DSERR_INVALIDPARAM},         // no format
      {DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, &mono, 100, DSERR_INVALIDPARAM},
      {DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE, &mono, 100, DSERR_INVALIDPARAM},
      {DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, nullptr, 0, DS_OK},
      {DSBCAPS_PRIMARYBUFFER, &mono, 0, DSERR_INVALIDPARAM},
  };
  // Printed with a failure, because every case goes through the same two lines.
  int row = 0;
  for (const Case& c : cases) {
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(Create(c.flags, c.format, c.bytes, &b), c.expected) << "row " << row;
    // A refused creation must also leave the pointer null.
    EXPECT_EQ(b != nullptr, c.expected == DS_OK) << "row " << row;
    ++row;
  }
  // The 32-bit size in the native structure must be accepted as well. This call goes past Create,
  // so the buffer is released by hand below.
  DSBUFFERDESC win32{36, 0x88, 100, 0, const_cast<WAVEFORMATEX*>(&mono), GUID_NULL};
  IDirectSoundBuffer* b = nullptr;
  EXPECT_EQ(ds_->CreateSoundBuffer(&win32, &b, nullptr), DS_OK);
  if (b) b->Release();
}

// Checks that an interface is there exactly when the flags asked for it, and that the 3D interface
// can be reached through another interface of the same buffer.
TEST_F(DirectSoundTest, InterfacesFollowTheCapabilities) {
  const WAVEFORMATEX mono = Pcm(1, 22050);
  IDirectSoundBuffer *flat = nullptr, *positioned = nullptr, *primary = nullptr;
  ASSERT_EQ(Create(0x88, &mono, 100, &flat), DS_OK);
  ASSERT_EQ(Create(0x40090, &mono, 100, &positioned), DS_OK);
  ASSERT_EQ(Create(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, nullptr, 0, &primary), DS_OK);
  void* p = nullptr;
  // Both requests must be refused although the buffer object implements the interfaces: its flags
  // did not ask for them.
  EXPECT_EQ(flat->QueryInterface(IID_IDirectSound3DBuffer, &p), E_NOINTERFACE);
  EXPECT_EQ(flat->QueryInterface(IID_IDirectSoundNotify, &p), E_NOINTERFACE);
  IDirectSoundBuffer8* b8 = nullptr;
  ASSERT_EQ(positioned->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)),
            S_OK);
  IDirectSound3DBuffer* b3 = nullptr;
  ASSERT_EQ(b8->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);
  b8->Release();
  // The 3D interface keeps the buffer alive on its own.
  b3->Release();
  IDirectSound3DListener* listener = nullptr;
  ASSERT_EQ(
      primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)),
      S_OK);
  listener->Release();
  DSBCAPS caps{sizeof caps, 0, 0, 0, 0};
  ASSERT_EQ(positioned->GetCaps(&caps), DS_OK);
  // The deferred flag has to come back as it was given, not turned into a software location.
  EXPECT_EQ(caps.dwFlags & DSBCAPS_LOCDEFER, DSBCAPS_LOCDEFER);
  EXPECT_EQ(caps.dwBufferBytes, 100u);
  // Only deferred-location buffers take a priority.
  EXPECT_EQ(flat->Play(0, 5, 0), DSERR_INVALIDPARAM);
  // The same priority that the flat buffer refuses is accepted here, along with a terminate flag.
  EXPECT_EQ(positioned->Play(0, 5, DSBPLAY_TERMINATEBY_PRIORITY), DS_OK);
}

// The largest possible sum is about 8000 + 6014, well inside 16 bits, so clipping cannot hide an
// error in the mixing.
TEST_F(DirectSoundTest, TwoTonesMixToTheSumOfTheirScaledSamples) {
  const WAVEFORMATEX mono = Pcm(1, 48000);
  std::vector<std::int16_t> a(480), b(480);
  for (int i = 0; i < 480; ++i) {
    a[i] = static_cast<std::int16_t>(std::lround(8000 * std::sin(i * 0.0654)));
    b[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(i * 0.1963 + 1)));
  }
  IDirectSoundBuffer* ba = Make(0x88, &mono, a);
  IDirectSoundBuffer* bb = Make(0x88, &mono, b);
  // -600 hundredths of a decibel is -6 dB, a factor of 10^(-0.3) or about 0.501.
  ASSERT_EQ(bb->SetVolume(-600), DS_OK);  // half amplitude
  ASSERT_EQ(ba->Play(0, 0, 0), DS_OK);
  ASSERT_EQ(bb->Play(0, 0, 0), DS_OK);
  // Twenty frames more than the buffers hold, to see that they fall silent and stop by themselves.
  const auto out = Render(500);
  for (int i = 0; i < 480; ++i) {
    const double expected = a[i] + b[i] * std::pow(10.0, -600 / 2000.0);
    // One unit of tolerance, since the mix is rounded to whole samples.
    ASSERT_NEAR(out[2 * i], expected, 1.0) << i;
    ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "a flat mono buffer is heard alike on both sides";
  }
  for (int i = 480; i < 500; ++i) EXPECT_EQ(out[2 * i], 0);
  EXPECT_NEAR(std::pow(10.0, -600 / 2000.0), 0.5, 0.002);
  EXPECT_EQ(Status(ba) & DSBSTATUS_PLAYING, 0u);
}

// Plays one format after another on the same device. A buffer still sounding would be added to the
// next result, so each is stopped or played to its end first.
TEST_F(DirectSoundTest, FormatsAreResampledAndFoldedToStereo) {
  // 24 kHz: every second output frame lies halfway between two source frames.
  const WAVEFORMATEX half = Pcm(1, 24000);
  // The ramp makes interpolation easy to see: the steps of 1000 between source frames become steps
  // of 500 in the output.
  IDirectSoundBuffer* slow = Make(0x88, &half, Ramp(100, 0, 1000));
  slow->Play(0, 0, 0);
  auto out = Render(6);
  EXPECT_EQ(
      (std::vector<std::int16_t>{0, 0, 500, 500, 1000, 1000, 1500, 1500, 2000, 2000, 2500, 2500}),
      out);
  // Only a few of its 100 frames have been used, so without this it would be heard in the checks
  // below.
  slow->Stop();

  // 8-bit samples are unsigned around 128.
  const WAVEFORMATEX eight = Pcm(1, 48000, 8);
  IDirectSoundBuffer* b8 = nullptr;
  // Four bytes are four frames here, all of which are rendered, so this buffer has run out before
  // the next one starts.
  ASSERT_EQ(Create(0x88, &eight, 4, &b8), DS_OK);
  const std::uint8_t bytes[4] = {128, 192, 64, 255};
  Fill(b8, bytes, 4);
  b8->Play(0, 0, 0);
  out = Render(4);
  // Each value is (byte - 128) × 256: 192 gives 16384, 64 gives -16384 and 255 gives 32512.
  EXPECT_EQ((std::vector<std::int16_t>{0, 0, 16384, 16384, -16384, -16384, 32512, 32512}), out);

  // Quad: front left and right as they are, the back pair at half power.
  const WAVEFORMATEXTENSIBLE quad = Extensible(4, 48000, 0x33);
  IDirectSoundBuffer* q = Make(0x88, &quad, {1000, 2000, 3000, 4000});
  q->Play(0, 0, 0);
  out = Render(1);
  // Half power is a factor of 0.7071, so the left side comes to about 3121.
  EXPECT_NEAR(out[0], 1000 + 3000 * 0.7071, 1);
  EXPECT_NEAR(out[1], 2000 + 4000 * 0.7071, 1);

  // 5.1: the centre on both sides at half power, the bass channel dropped.
  const WAVEFORMATEXTENSIBLE six = Extensible(6, 48000, 0x3F);
  IDirectSoundBuffer* s = Make(0x88, &six, {1000, 2000, 4000, 30000, 100, 200});
  s->Play(0, 0, 0);
  out = Render(1);
  // The 30000 in the fourth channel would show at once if it were not dropped: the left side
  // should be about 3899.
  EXPECT_NEAR(out[0], 1000 + 4000 * 0.7071 + 100 * 0.7071, 1);
  EXPECT_NEAR(out[1], 2000 + 4000 * 0.7071 + 200 * 0.7071, 1);

  // Stereo keeps its sides; pan lowers the other side.
  const WAVEFORMATEX stereo = Pcm(2, 48000);
  IDirectSoundBuffer* st = Make(DSBCAPS_CTRLPAN, &stereo, {1000, -3000});
  // A positive pan moves the sound to the right by lowering the left by 6 dB, so 1000 becomes
  // about 501 while the right stays exact.
  st->SetPan(600);
  st->Play(0, 0, 0);
  out = Render(1);
  EXPECT_NEAR(out[0], 1000 * std::pow(10.0, -0.3), 1);
  EXPECT_EQ(out[1], -3000);
}

// Checks the decoder against steps worked out by hand, then checks that the mixer plays the same
// samples and goes on correctly into a second block.
TEST_F(DirectSoundTest, BlockCodedDataIsDecodedByTheMixer) {
  // One channel: predictor 1000, step index 0; codes 4, 4, 0, 12, then zeros.
  std::vector<std::uint8_t> block(36, 0);
  // The predictor is stored low byte first: 1000 is 0xE8, 0x03.
  block[0] = 1000 & 0xFF, block[1] = 1000 >> 8;
  // The low nibble comes first, so 0x44 gives the codes 4 and 4, and 0xC0 gives 0 and then 12.
  block[4] = 0x44, block[5] = 0xC0;
  std::int16_t decoded[64];
  ds::DecodeAdpcmBlock(block.data(), 1, decoded);
  // step 7: +7 → 1007 (index 2, step 9); +(1 + 9) → 1017 (index 4, step 11);
  // code 0: +1 → 1018 (index 3, step 10); code 12: −(1 + 10) → 1007.
  EXPECT_EQ(decoded[0], 1007);
  EXPECT_EQ(decoded[1], 1017);
  EXPECT_EQ(decoded[2], 1018);
  EXPECT_EQ(decoded[3], 1007);

  const WAVEFORMATEXTENSIBLE adpcm = BlockAdpcm(1, 48000);
  IDirectSoundBuffer* b = nullptr;
  // Two mono blocks of 36 bytes, which make 128 frames.
  ASSERT_EQ(Create(0x88, &adpcm, 72, &b), DS_OK);
  std::vector<std::uint8_t> two(72, 0);
  std::memcpy(two.data(), block.data(), 36);
  // 0x2710 is 10000. At step index 0 a zero code adds 7 >> 3 = 0, and the index cannot fall below
  // 0, so this block stays at 10000 throughout.
  two[36] = 0x10, two[37] = 0x27;  // second block starts at 10000, all codes 0
  Fill(b, two.data(), 72);
  b->Play(0, 0, 0);
  // The source has the rate of the output, so frames come out one for one and can be compared
  // exactly.
  const auto out = Render(128);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(out[2 * i], decoded[i]) << i;
  // The first frame of the second block: it must start from its own header and not from the last
  // value of the block before.
  EXPECT_EQ(out[2 * 64], 10000);
  DWORD play = 0;
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u) << "played to its end";
}

// Frames are 2 bytes long and the buffer holds 4800 of them, so byte positions are twice the
// number of frames rendered.
TEST_F(DirectSoundTest, CursorsFollowTheMixerClock) {
  const WAVEFORMATEX mono = Pcm(1, 48000);
  IDirectSoundBuffer* b = Make(0x88, &mono, Ramp(4800, 0, 1));
  b->Play(0, 0, DSBPLAY_LOOPING);
  Render(1000);
  DWORD play = 0, write = 0;
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
  EXPECT_EQ(play, 2000u);
  // The lead is 480 frames, a hundredth of 48000, which puts the write cursor at byte 2960.
  EXPECT_EQ(write, 2000u + 480 * 2) << "10 ms ahead";
  Render(4000);  // past the end: a loop wraps
  b->GetCurrentPosition(&play, &write);
  // 5000 frames in all, less one round of 4800, leaves frame 200 at byte 400.
  EXPECT_EQ(play, 400u);
  EXPECT_EQ(Status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  ASSERT_EQ(b->SetCurrentPosition(9000), DS_OK);
  // The new position must show at once, without any rendering in between.
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 9000u);
  // 9600 is the size of the buffer and so the first offset outside it.
  EXPECT_EQ(b->SetCurrentPosition(9600), DSERR_INVALIDPARAM);
  // A stopped buffer reports not playing at once and keeps its place.
  ASSERT_EQ(b->Stop(), DS_OK);
  EXPECT_EQ(Status(b), 0u);
  // Time passes for the device here, but a stopped buffer must not move with it.
  Render(100);
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 9000u);
}

// Follows one wrapped region from Lock to Unlock: the mixer must play the old data until the
// commit and the new data afterwards. The last lines try regions that have to be refused.
TEST_F(DirectSoundTest, LockedDataIsHeardOnlyAfterUnlock) {
  const WAVEFORMATEX mono = Pcm(1, 48000);
  IDirectSoundBuffer* b = Make(0x88, &mono, std::vector<std::int16_t>(8, 100));
  void *p1, *p2;
  DWORD n1, n2;
  // A region across the end comes in two pieces.
  ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  EXPECT_EQ(static_cast<std::int16_t*>(p1)[0], 100) << "the copy shows the current data";
  for (int i = 0; i < 2; ++i)
    static_cast<std::int16_t*>(p1)[i] = 7, static_cast<std::int16_t*>(p2)[i] = 9;
  b->Play(0, 0, 0);
  auto out = Render(8);
  EXPECT_EQ(out[0], 100);
  // Index 12 is the left side of frame 6, the first frame of the locked region.
  EXPECT_EQ(out[12], 100) << "not committed yet";
  // The pointers are swapped. The refusal must leave the lock open, or the correct call after it
  // would fail.
  EXPECT_EQ(b->Unlock(p2, n1, p1, n2), DSERR_INVALIDPARAM) << "pointers of no lock";
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM) << "unlocked twice";
  // The first rendering went to the end, so the buffer has to be rewound to be heard whole.
  b->SetCurrentPosition(0);
  b->Play(0, 0, 0);
  out = Render(8);
  // The second piece holds frames 0 and 1 and the first piece frames 6 and 7, each frame doubled
  // for the two sides.
  EXPECT_EQ(
      (std::vector<std::int16_t>{9, 9, 9, 9, 100, 100, 100, 100, 100, 100, 100, 100, 7, 7, 7, 7}),
      out);
  // Three refusals: more bytes than the buffer has, an offset equal to its size, and a wrapped
  // region without room to report the second piece.
  EXPECT_EQ(b->Lock(0, 17, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(16, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(14, 4, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
}

// Splits a looping buffer into six blocks of 200 bytes, or 100 frames, and puts a notification on
// the last byte of each, as a streaming player would.
TEST_F(DirectSoundTest, NotificationsAreSetAsTheReadHeadPassesThem) {
  const WAVEFORMATEX mono = Pcm(1, 48000);
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(Create(0x18188, &mono, 6 * 200, &b), DS_OK);
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
  // Both events reset themselves: a successful wait clears the signal, so each later wait proves
  // that a new one has come.
  HANDLE blockEnd = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE stopped = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY at[7];
  // Byte 199 lies in frame 99, so the event belongs to the moment when that frame has been passed.
  for (DWORD k = 0; k < 6; ++k) at[k] = {k * 200 + 199, blockEnd};
  at[6] = {DSBPN_OFFSETSTOP, stopped};
  ASSERT_EQ(notify->SetNotificationPositions(7, at), DS_OK);
  b->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_EQ(notify->SetNotificationPositions(0, nullptr), DSERR_INVALIDCALL) << "while playing";
  Render(99);  // the read head stands on the last frame of block 0
  EXPECT_EQ(WaitForSingleObject(blockEnd, 0), WAIT_TIMEOUT);
  // One more frame takes the read head past frame 99.
  Render(1);
  EXPECT_EQ(WaitForSingleObject(blockEnd, 0), WAIT_OBJECT_0);
  Render(100);
  EXPECT_EQ(WaitForSingleObject(blockEnd, 0), WAIT_OBJECT_0);
  // 650 frames in all: past the end at 600 and on to frame 50. Several notifications are passed on
  // the way, but an event holds just one signal.
  Render(400 + 50);  // around the end of the buffer into block 0 again
  EXPECT_EQ(WaitForSingleObject(blockEnd, 0), WAIT_OBJECT_0);
  // Going around the loop must not count as a stop.
  EXPECT_EQ(WaitForSingleObject(stopped, 0), WAIT_TIMEOUT);
  b->Stop();
  EXPECT_EQ(WaitForSingleObject(stopped, 0), WAIT_OBJECT_0);
  // 1200 is the size of the buffer, one past its last byte.
  DSBPOSITIONNOTIFY outside{1200, blockEnd};
  EXPECT_EQ(notify->SetNotificationPositions(1, &outside), DSERR_INVALIDPARAM);
  notify->Release();
  CloseHandle(blockEnd);
  CloseHandle(stopped);
}

// One buffer has no controls and must refuse every setter; the other has all three and must check
// the ranges.
TEST_F(DirectSoundTest, VolumePanAndFrequencyNeedTheirControls) {
  const WAVEFORMATEX mono = Pcm(1, 22050);
  IDirectSoundBuffer *plain = nullptr, *all = nullptr;
  ASSERT_EQ(Create(0, &mono, 100, &plain), DS_OK);
  ASSERT_EQ(Create(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, &mono, 100, &all),
            DS_OK);
  EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetFrequency(44100), DSERR_CONTROLUNAVAIL);
  // The values tried here are one step outside the ranges: volume ends at 0 and -10000, pan at
  // 10000, and frequency starts at 100.
  EXPECT_EQ(all->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(all->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(all->SetPan(10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(all->SetFrequency(99), DSERR_INVALIDPARAM);
  ASSERT_EQ(all->SetVolume(-2500), DS_OK);
  ASSERT_EQ(all->SetFrequency(48000), DS_OK);
  LONG v = 0;
  DWORD f = 0;
  all->GetVolume(&v);
  all->GetFrequency(&f);
  EXPECT_EQ(v, -2500);
  EXPECT_EQ(f, 48000u);
  // Goes back to the rate of the format, and GetFrequency must report that rate and not the 0 that
  // was passed.
  all->SetFrequency(DSBFREQUENCY_ORIGINAL);
  all->GetFrequency(&f);
  EXPECT_EQ(f, 22050u);
}

// Adds a listener and one 3D buffer to the fixture. The buffer holds the constant 10000, so a
// rendered sample divided by 10000 is directly the gain of that side.
class Spatial : public DirectSoundTest {
 protected:
  // The base has to run first, because it makes the device these objects come from.
  void SetUp() override {
    DirectSoundTest::SetUp();
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(Create(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, nullptr, 0, &primary), DS_OK);
    ASSERT_EQ(
        primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener_)),
        S_OK);
    const WAVEFORMATEX mono = Pcm(1, 48000);
    voice_ = Make(0x40090, &mono, std::vector<std::int16_t>(64, 10000));
    ASSERT_EQ(voice_->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3_)),
              S_OK);
  }
  // The two extra interfaces go back before the base releases the buffers and the device.
  void TearDown() override {
    b3_->Release();
    listener_->Release();
    DirectSoundTest::TearDown();
  }
  // Left and right level of the next frame, 1 = full.
  std::pair<double, double> Levels() {
    // Rewound each time, so repeated calls do not use up the 64 frames and run into silence.
    voice_->SetCurrentPosition(0);
    voice_->Play(0, 0, 0);
    auto out = Render(1);
    voice_->Stop();
    return {out[0] / 10000.0, out[1] / 10000.0};
  }
  DS3DBUFFER At(float x, float y, float z, DWORD mode, float minD = 1, float maxD = 1e9f) {
    // Both cone angles are 360 degrees and the outside volume is 0, so the direction the source
    // faces plays no part. The default maximum distance is so large that it is not reached.
    DS3DBUFFER p{sizeof p, {x, y, z}, {0, 0, 0}, 360, 360, {0, 0, 1}, 0, minD, maxD, mode};
    return p;
  }
  IDirectSound3DListener* listener_ = nullptr;
  IDirectSoundBuffer* voice_ = nullptr;
  IDirectSound3DBuffer* b3_ = nullptr;
};

// Goes through the distance rule and the left-right rule one at a time, with settings chosen so
// that the expected level is a simple number.
TEST_F(Spatial, DistanceAndDirectionSetTheLevels) {
  // The game's unpositioned emitters: head-relative, 100 ahead, minimum distance 100.
  DS3DBUFFER p = At(0, 0, 100, DS3DMODE_HEADRELATIVE, 100, 100.01f);
  // The source stands exactly at its minimum distance, where nothing is taken off yet.
  ASSERT_EQ(b3_->SetAllParameters(&p, DS3D_IMMEDIATE), DS_OK);
  auto [l, r] = Levels();
  EXPECT_NEAR(l, 1, 1e-3);
  EXPECT_NEAR(r, 1, 1e-3);
  // Twice the minimum distance ahead: half the level.
  p = At(0, 0, 8, DS3DMODE_NORMAL, 4, 6344);
  b3_->SetAllParameters(&p, DS3D_IMMEDIATE);
  std::tie(l, r) = Levels();
  // Minimum over actual distance: 4 / 8 = 0.5.
  EXPECT_NEAR(l, 0.5, 1e-3);
  EXPECT_NEAR(r, 0.5, 1e-3);
  // Held beyond the maximum distance.
  p = At(0, 0, 80, DS3DMODE_NORMAL, 4, 8);
  b3_->SetAllParameters(&p, DS3D_IMMEDIATE);
  std::tie(l, r) = Levels();
  // Without the limit this would be 4 / 80 = 0.05. The distance counts as 8, so the level stays at
  // 4 / 8.
  EXPECT_NEAR(l, 0.5, 1e-3);
  // Straight to the right: the left side 20 dB lower.
  p = At(1, 0, 0, DS3DMODE_NORMAL);
  b3_->SetAllParameters(&p, DS3D_IMMEDIATE);
  std::tie(l, r) = Levels();
  EXPECT_NEAR(r, 1, 1e-3);
  // 20 dB down is a factor of 0.1. The source is at its minimum distance of 1, so distance takes
  // nothing off either side.
  EXPECT_NEAR(l, 0.1, 1e-3);
  // Disabled: full level whatever the position.
  ASSERT_EQ(b3_->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE), DS_OK);
  std::tie(l, r) = Levels();
  EXPECT_NEAR(l, 1, 1e-3);
  EXPECT_NEAR(r, 1, 1e-3);
  // The size must match the structure exactly, so a smaller one is refused.
  p.dwSize = 60;
  EXPECT_EQ(b3_->SetAllParameters(&p, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(b3_->SetMode(3, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
}

// Uses the side on which the source is louder to tell whether a change of the listener is in
// effect yet.
TEST_F(Spatial, DeferredListenerSettingsWaitForTheCommit) {
  DS3DBUFFER p = At(1, 0, 0, DS3DMODE_NORMAL);
  b3_->SetAllParameters(&p, DS3D_IMMEDIATE);
  // Turned around (looking along −z), the source at +x is on the left.
  ASSERT_EQ(listener_->SetOrientation(0, 0, -1, 0, 1, 0, DS3D_DEFERRED), DS_OK);
  // The new orientation is only pending here, so the source must still be louder on the right.
  auto [l, r] = Levels();
  EXPECT_GT(r, l);
  ASSERT_EQ(listener_->CommitDeferredSettings(), DS_OK);
  std::tie(l, r) = Levels();
  EXPECT_GT(l, r);
  // Moving the listener onto the source: centred and full.
  ASSERT_EQ(listener_->SetPosition(1, 0, 0, DS3D_IMMEDIATE), DS_OK);
  // The distance is now zero, inside the minimum distance, and no side is nearer than the other.
  std::tie(l, r) = Levels();
  EXPECT_NEAR(l, 1, 1e-3);
  EXPECT_NEAR(r, 1, 1e-3);
  // Deferred values are checked when they are set, not at the commit: 11 is above the largest
  // rolloff and 0 is no distance factor.
  EXPECT_EQ(listener_->SetRolloffFactor(11, DS3D_DEFERRED), DSERR_INVALIDPARAM);
  EXPECT_EQ(listener_->SetDistanceFactor(0, DS3D_DEFERRED), DSERR_INVALIDPARAM);
}

// A lost buffer must refuse Lock and Play, yet go on playing as silence, and Restore must bring
// back access but not the contents.
TEST_F(DirectSoundTest, LostBuffersFailUntilRestoredAndKeepPlayingSilence) {
  const WAVEFORMATEX mono = Pcm(1, 48000);
  IDirectSoundBuffer* b = Make(0x88, &mono, std::vector<std::int16_t>(100, 500));
  b->Play(0, 0, DSBPLAY_LOOPING);
  ds::headless::LoseBuffers(ds_);
  // Loss does not stop the buffer, so all three flags are set together.
  EXPECT_EQ(Status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING | DSBSTATUS_BUFFERLOST);
  void *p1, *p2;
  DWORD n1, n2;
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(Render(10)[0], 0) << "contents are gone";
  ASSERT_EQ(b->Restore(), DS_OK);
  EXPECT_EQ(Status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  ASSERT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
  // The game's copy was cleared too, so the old 500 must not show up here.
  EXPECT_EQ(static_cast<std::int16_t*>(p1)[0], 0);
  b->Unlock(p1, n1, p2, n2);

  // One call may succeed, the next must fail, and the one after succeeds because the failure
  // happens once only.
  ds::headless::FailPlayAfter(ds_, 1);
  EXPECT_EQ(b->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(b->Play(0, 0, 0), DSERR_GENERIC);
  EXPECT_EQ(b->Play(0, 0, 0), DS_OK);
}

// A second thread renders without pause while this one uses the buffers, to show that an open lock
// does not hold up the mix and that the calls of the two sides do not upset each other.
TEST_F(DirectSoundTest, TheMixerNeverWaitsOnTheGameSide) {
  const WAVEFORMATEX mono = Pcm(1, 48000);
  std::atomic<bool> done{false};
  std::atomic<int> rendered{0};
  std::thread mixer([&] {
    std::vector<std::int16_t> out(512 * 2);
    while (!done) {
      ds::headless::Render(ds_, out.data(), 512);
      ++rendered;
    }
  });
  // The game keeps a lock open: the mixer carries on regardless.
  IDirectSoundBuffer* held = Make(0x88, &mono, std::vector<std::int16_t>(4096, 1));
  void *p1, *p2;
  DWORD n1, n2;
  ASSERT_EQ(held->Lock(0, 8192, &p1, &n1, &p2, &n2, 0), DS_OK);
  // Twenty more renderings have to finish while the region is still locked; if Lock kept the mixer
  // waiting, the loop below would not end.
  const int before = rendered;
  while (rendered < before + 20) std::this_thread::yield();
  // Buffers come and go, are filled, played and notified while it mixes.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  for (int i = 0; i < 50; ++i) {
    IDirectSoundBuffer* b = nullptr;
    // 960 bytes are 480 frames, less than one rendering of 512, so a whole buffer can pass within
    // a single call of the mixer.
    DSBUFFERDESC desc{sizeof desc, 0x18188, 960, 0, const_cast<WAVEFORMATEX*>(&mono), GUID_NULL};
    ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    IDirectSoundNotify* n = nullptr;
    b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n));
    // The last byte of the buffer, so the event comes when its final frame has been passed.
    DSBPOSITIONNOTIFY at{959, event};
    n->SetNotificationPositions(1, &at);
    n->Release();
    // The temporary vector lives until the end of the statement, so its data is valid throughout
    // Fill.
    Fill(b, std::vector<std::int16_t>(480, static_cast<std::int16_t>(i)).data(), 960);
    b->SetVolume(-100 * (i % 10));
    b->Play(0, 0, 0);
    // The limit of five seconds turns a missing notification into a failure instead of a test that
    // hangs.
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    // Released here because it was made without Create. The mixer thread is still running, so this
    // also tries the removal of a voice during mixing.
    b->Release();
  }
  held->Unlock(p1, n1, p2, n2);
  // The thread uses the device and local variables of this test, so it has to be joined before the
  // test ends and TearDown releases the device.
  done = true;
  mixer.join();
  CloseHandle(event);
}

}  // namespace
