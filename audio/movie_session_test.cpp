// The texture renderer filter (media types, texture sizes, frame copies into both texture
// formats) and the movie session on fixture movies of both forms.
#include "audio/movie_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/movie_test_fixture.h"
#include "platform/testing/debug_output_capture.h"

namespace {

using movie_testing::Avi;
using movie_testing::MovieFixture;
using movie_testing::MovieTest;
using movie_testing::NearColour;

// A frame held in memory.
class Sample : public IMediaSample {
 public:
  // Takes the bytes by value and moves them in, so a vector passed by name is copied and the test
  // can use it again. With no subtype the renderer takes the frame as the RGB24 it was connected
  // with.
  explicit Sample(std::vector<BYTE> bytes, const GUID* subtype = nullptr)
      : bytes_(std::move(bytes)), subtype_(subtype) {}
  // Memory owned elsewhere (what the renderer lent).
  Sample(BYTE* memory, LONG length, const GUID* subtype)
      : subtype_(subtype), memory_(memory), length_(length) {}
  // S_FALSE leaves `*subtype` unwritten. It is a success code too, so a caller has to compare with
  // S_OK before it reads the GUID.
  HRESULT GetSubtype(GUID* subtype) override {
    if (!subtype_) return S_FALSE;
    *subtype = *subtype_;
    return S_OK;
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The samples live on the test's stack, so the count is a constant and Release never deletes.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** buffer) override {
    *buffer = memory_ ? memory_ : bytes_.data();
    return S_OK;
  }
  LONG GetSize() override { return GetActualDataLength(); }
  // Lent memory carries its own length. The renderer compares this with the size its layout needs,
  // so it decides whether a frame is refused as too short.
  LONG GetActualDataLength() override {
    return memory_ ? length_ : static_cast<LONG>(bytes_.size());
  }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    *start = *end = 0;
    return S_OK;
  }

 private:
  std::vector<BYTE> bytes_;
  // Not owned: the GUID has to outlive the sample, which is why the tests pass the MEDIASUBTYPE
  // constants.
  const GUID* subtype_;
  // Null selects `bytes_`. When set, GetPointer hands out exactly this address, which the renderer
  // needs to see to know its own lent memory.
  BYTE* memory_ = nullptr;
  LONG length_ = 0;
};

// The header block is always a 24-bit VIDEOINFOHEADER, whatever `subtype` and `format` say, so a
// refused type is refused for its GUIDs and not for its contents. A negative height stands for a
// top-down bitmap.
CMediaType VideoType(const GUID& subtype, LONG width, LONG height,
                     const GUID& format = FORMAT_VideoInfo) {
  CMediaType type;
  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetFormatType(&format);
  VIDEOINFOHEADER info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biBitCount = 24;
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  return type;
}

// Pixel (x, row) of the test frames: blue x, green the row, red the high bits of x.
BYTE Blue(int x) { return static_cast<BYTE>(x); }
BYTE Green(int row) { return static_cast<BYTE>(row * 7); }
// Blue repeats after 256 pixels, so red tells the two halves of a wide row apart: x = 1 gives 0xC8
// and x = 257 gives 0xF8. The low bit of x also makes neighbours differ strongly, even when cut to
// five bits.
BYTE Red(int x) { return static_cast<BYTE>(0x40 + (x >> 8) * 0x30 + (x & 1) * 0x88); }

// Rows are padded to four bytes as in a bitmap: width 322 needs 966 bytes and gets 968. The
// padding keeps the filler 0xEE, so a copy that ran on without skipping it would put wrong colours
// into the following rows.
std::vector<BYTE> Frame(int width, int height) {
  const int stride = (3 * width + 3) & ~3;
  std::vector<BYTE> bytes(static_cast<std::size_t>(stride) * height, 0xEE);
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) {
      BYTE* p = &bytes[static_cast<std::size_t>(row * stride + 3 * x)];
      p[0] = Blue(x), p[1] = Green(row), p[2] = Red(x);
    }
  return bytes;
}

// Drives the renderer directly, without a graph: Check and Connect stand in for the calls a
// connection would make, and frames are passed to DoRenderSample on the test's own thread.
class RendererTest : public MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    HRESULT hr = S_OK;
    renderer = new MovieTextureRenderer(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
  }
  void TearDown() override {
    // Zero means this was the last reference, so the destructor has run. It comes before the base
    // class's teardown because the renderer owns textures of the fixture's device.
    EXPECT_EQ(renderer->Release(), 0u);
    MovieTest::TearDown();
  }
  HRESULT Check(const CMediaType& type) { return renderer->CheckMediaType(&type); }
  HRESULT Connect(const CMediaType& type) { return renderer->SetMediaType(&type); }
  // Without a texture the description stays all zero, so the test reports failed comparisons
  // instead of going through a null pointer.
  D3DSURFACE_DESC TextureDesc() {
    D3DSURFACE_DESC desc{};
    EXPECT_NE(renderer->texture, nullptr);
    if (renderer->texture) renderer->texture->GetLevelDesc(0, &desc);
    return desc;
  }
  MovieTextureRenderer* renderer = nullptr;
};

TEST_F(RendererTest, TakesVideoRgb24InAVideoInfoHeaderOnly) {
  const GUID kYuy2{0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  const GUID kVideoInfo2{
      0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
  EXPECT_EQ(renderer->CheckMediaType(nullptr), E_POINTER);
  EXPECT_EQ(Check(VideoType(MEDIASUBTYPE_RGB24, 8, 8)), S_OK);
  EXPECT_EQ(Check(VideoType(MEDIASUBTYPE_RGB32, 8, 8)), E_FAIL);
  EXPECT_EQ(Check(VideoType(kYuy2, 8, 8)), E_FAIL);
  EXPECT_EQ(Check(VideoType(MEDIASUBTYPE_RGB24, 8, 8, kVideoInfo2)), E_INVALIDARG);
  // The format type is looked at before the major type.
  CMediaType sound = VideoType(MEDIASUBTYPE_RGB24, 8, 8, kVideoInfo2);
  sound.SetType(&MEDIATYPE_Audio);
  EXPECT_EQ(renderer->CheckMediaType(&sound), E_INVALIDARG);
  // Now only the major type is wrong, as the subtype is still RGB24, so the answer changes to
  // E_FAIL.
  sound.SetFormatType(&FORMAT_VideoInfo);
  EXPECT_EQ(renderer->CheckMediaType(&sound), E_FAIL);
}

TEST_F(RendererTest, PowerOfTwoTexturesHoldTheVideoAndAnUpsideDownBitmapHasItsPositiveHeight) {
  // Each side goes up to the next power of two: 320 to 512 and 240 to 256. The stride follows the
  // video and not the texture: 3 x 320 = 960.
  ASSERT_EQ(Connect(VideoType(MEDIASUBTYPE_RGB24, 320, 240)), S_OK);
  EXPECT_EQ(TextureDesc().Width, 512u);
  EXPECT_EQ(TextureDesc().Height, 256u);
  EXPECT_EQ(TextureDesc().Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(TextureDesc().Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(renderer->textureFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(renderer->stride, 960);

  // Connecting the same renderer again replaces the sizes and the texture. One pixel takes 3
  // bytes, rounded up to a stride of 4, and the height loses its sign.
  ASSERT_EQ(Connect(VideoType(MEDIASUBTYPE_RGB24, 1, -240)), S_OK);
  EXPECT_EQ(renderer->videoHeight, 240);
  EXPECT_EQ(renderer->stride, 4);
  EXPECT_EQ(TextureDesc().Width, 2u) << "at least two texels a side";
  EXPECT_EQ(TextureDesc().Height, 256u);
}

class RendererWithoutPow2 : public RendererTest {
 protected:
  // The flag is cleared first so that it already holds when the base class's Configure runs.
  void Configure() override {
    pow2 = false;
    RendererTest::Configure();
  }
};

TEST_F(RendererWithoutPow2, TheTextureHasTheVideosSize) {
  ASSERT_EQ(Connect(VideoType(MEDIASUBTYPE_RGB24, 322, 17)), S_OK);
  EXPECT_EQ(TextureDesc().Width, 322u);
  EXPECT_EQ(TextureDesc().Height, 17u);
  EXPECT_EQ(renderer->stride, 968);
}

TEST_F(RendererWithoutPow2, RowsCopyInTheirOrderWithTheLastPixelsOfAnOddWidthOneByOne) {
  // 322 leaves two pixels over after groups of four and two padding bytes at the end of each row,
  // and it is wide enough for blue to wrap.
  constexpr int kW = 322, kH = 5;
  ASSERT_EQ(Connect(VideoType(MEDIASUBTYPE_RGB24, kW, kH)), S_OK);
  Sample frame(Frame(kW, kH));
  ASSERT_EQ(renderer->DoRenderSample(&frame), S_OK);
  for (int row = 0; row < kH; ++row)
    for (int x = 0; x < kW; ++x) {
      // The unused top byte is expected to be 0xFF. Pixel (1, 2) has red 0xC8, green 14 and blue
      // 1, which makes 0xFFC80E01.
      const std::uint32_t want = 0xFF000000u | Red(x) << 16 | Green(row) << 8 | Blue(x);
      ASSERT_EQ(Texel(renderer->texture, x, row), want) << x << ", " << row;
    }

  // The same frame into a 16-bit texture: five bits a channel, the top bit set.
  renderer->texture->Release();
  // The renderer owns whatever this pointer holds: the old texture is released before it is
  // overwritten, and the new one is left for the renderer to release.
  renderer->texture = nullptr;
  ASSERT_EQ(device->CreateTexture(kW, kH, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED,
                                  &renderer->texture, nullptr),
            S_OK);
  // DoRenderSample has to be told of the new layout, since the texture was exchanged behind the
  // renderer's back.
  renderer->textureFormat = D3DFMT_A1R5G5B5;
  ASSERT_EQ(renderer->DoRenderSample(&frame), S_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(renderer->texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  for (int row = 0; row < kH; ++row)
    for (int x = 0; x < kW; ++x) {
      std::uint16_t p = 0;
      std::memcpy(&p, static_cast<const BYTE*>(locked.pBits) + row * locked.Pitch + 2 * x, 2);
      // Pixel (1, 2) again: red 0xC8 becomes 25, green 14 becomes 1 and blue 1 becomes 0, which
      // makes 0x8000 + 0x6400 + 0x20 = 0xE420.
      const int want = 0x8000 | (Red(x) >> 3) << 10 | (Green(row) >> 3) << 5 | Blue(x) >> 3;
      ASSERT_EQ(p, want) << x << ", " << row;
    }
  renderer->texture->UnlockRect(0);
}

TEST_F(RendererWithoutPow2, AFrameInTheTexturesLayoutIsCopiedRowByRow) {
  constexpr int kW = 322, kH = 5;
  GUID subtype{};
  LONG stride = 0;
  EXPECT_FALSE(renderer->GetFrameLayout(&subtype, &stride)) << "no texture yet";
  ASSERT_EQ(Connect(VideoType(MEDIASUBTYPE_RGB24, kW, kH)), S_OK);
  ASSERT_TRUE(renderer->GetFrameLayout(&subtype, &stride));
  EXPECT_EQ(subtype, MEDIASUBTYPE_RGB32);
  EXPECT_EQ(stride, 4 * kW);
  auto want = [](int x, int row) {
    return 0xFF000000u | Red(x) << 16 | Green(row) << 8 | Blue(x);
  };
  std::vector<BYTE> x8(static_cast<std::size_t>(stride) * kH);
  std::vector<BYTE> a1(static_cast<std::size_t>(2 * kW + 2) * kH);  // RGB555 rows padded to 4
  for (int row = 0; row < kH; ++row)
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t p = want(x, row);
      std::memcpy(&x8[static_cast<std::size_t>(row * stride + 4 * x)], &p, 4);
      const auto q = static_cast<std::uint16_t>(0x8000 | (Red(x) >> 3) << 10 |
                                                (Green(row) >> 3) << 5 | Blue(x) >> 3);
      std::memcpy(&a1[static_cast<std::size_t>(row * (2 * kW + 2) + 2 * x)], &q, 2);
    }
  Sample frame(x8, &MEDIASUBTYPE_RGB32);
  ASSERT_EQ(renderer->DoRenderSample(&frame), S_OK);
  for (int row = 0; row < kH; ++row)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(Texel(renderer->texture, x, row), want(x, row));

  // A frame converted for the other format is converted again; its channels keep five bits.
  Sample sixteen(a1, &MEDIASUBTYPE_RGB555);
  ASSERT_EQ(renderer->DoRenderSample(&sixteen), S_OK);
  EXPECT_EQ(Texel(renderer->texture, 3, 2) & 0xF8F8F8u, want(3, 2) & 0xF8F8F8u);

  // Another subtype, or a frame shorter than its layout, is refused.
  Sample other(x8, &MEDIASUBTYPE_YUY2);
  // The sample has the full length, so the subtype alone is the reason for the refusal. The next
  // one has the right subtype and lacks a single byte.
  EXPECT_EQ(renderer->DoRenderSample(&other), VFW_E_TYPE_NOT_ACCEPTED);
  Sample cut(std::vector<BYTE>(x8.begin(), x8.end() - 1), &MEDIASUBTYPE_RGB32);
  EXPECT_EQ(renderer->DoRenderSample(&cut), E_FAIL);
}

TEST_F(RendererWithoutPow2, ALentFrameTakesTheShownTexturesPlaceWithoutACopy) {
  constexpr int kW = 322, kH = 5;
  LONG pitch = 0, again = 0;
  EXPECT_EQ(renderer->LendFrameBuffer(&pitch), nullptr) << "no texture yet";
  ASSERT_EQ(Connect(VideoType(MEDIASUBTYPE_RGB24, kW, kH)), S_OK);
  // Plain pointers without references, kept only to see that the two textures trade places.
  IDirect3DTexture9* const shown = renderer->texture;
  IDirect3DTexture9* const next = renderer->nextTexture;
  ASSERT_NE(next, nullptr);
  ASSERT_NE(next, shown);
  BYTE* lent = renderer->LendFrameBuffer(&pitch);
  ASSERT_NE(lent, nullptr);
  // A locked surface may have longer rows than the picture needs, so the writes below step by
  // `pitch` and not by 4 x width.
  ASSERT_GE(pitch, 4 * kW);
  EXPECT_EQ(renderer->LendFrameBuffer(&again), nullptr) << "lent already";
  auto want = [](int x, int row) {
    return 0xFF000000u | Red(x) << 16 | Green(row) << 8 | Blue(x);
  };
  for (int row = 0; row < kH; ++row)
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t p = want(x, row);
      std::memcpy(lent + row * pitch + 4 * x, &p, 4);
    }
  // The sample points at the lent memory itself. The same pixels in another buffer would be copied
  // into the shown texture and no exchange would take place.
  Sample frame(lent, pitch * kH, &MEDIASUBTYPE_RGB32);
  ASSERT_EQ(renderer->DoRenderSample(&frame), S_OK);
  EXPECT_EQ(renderer->texture, next);
  EXPECT_EQ(renderer->nextTexture, shown);
  for (int row = 0; row < kH; ++row)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(Texel(renderer->texture, x, row), want(x, row));

  // Given back unused, nothing changes places and the memory can be lent again.
  ASSERT_NE(renderer->LendFrameBuffer(&pitch), nullptr);
  // Rendering had ended the first loan, which is why the call above could lend again. This ends
  // the second without a frame, so the shown texture stays.
  renderer->ReturnFrameBuffer();
  EXPECT_EQ(renderer->texture, next);
  // A shown texture of the other format is never replaced by one of this format.
  renderer->textureFormat = D3DFMT_A1R5G5B5;
  EXPECT_EQ(renderer->LendFrameBuffer(&pitch), nullptr);
  renderer->textureFormat = D3DFMT_X8R8G8B8;
  // Still lent when the renderer goes: it gives the memory back itself.
  EXPECT_NE(renderer->LendFrameBuffer(&pitch), nullptr);
}

TEST_F(RendererTest, BadSamplesAreRefusedAndTheLockIsLeft) {
  // A 4 x 4 frame has 48 bytes, while the 8 x 8 connection below needs 24 x 8 = 192.
  Sample frame(Frame(4, 4));
  EXPECT_EQ(renderer->DoRenderSample(&frame), E_UNEXPECTED) << "no texture yet";
  ASSERT_EQ(Connect(VideoType(MEDIASUBTYPE_RGB24, 8, 8)), S_OK);
  EXPECT_EQ(renderer->DoRenderSample(nullptr), E_POINTER);
  EXPECT_EQ(renderer->DoRenderSample(&frame), E_FAIL) << "shorter than an 8 x 8 frame";
  // Every return left the lock: another thread can take it.
  bool taken = false;
  // It takes a second thread to show this, because a critical section lets the thread that holds
  // it enter again. `taken` is read after the join, so it needs no lock of its own.
  std::thread other([&] {
    renderer->lock.Lock();
    taken = true;
    renderer->lock.Unlock();
  });
  other.join();
  EXPECT_TRUE(taken);
}

// --- sessions on movie files

TEST_F(MovieTest, AnAviWithoutSoundConnectsItsVideoAndFillsTheTextureUpsideDown) {
  MovieFixture m = Avi(320, 240);
  m.topColours = {0xE02020};
  m.bottomColours = {0x2020E0};
  MovieSession s;
  ASSERT_EQ(OpenMovieSession(&s, WriteWide("MENU.AVI", m).c_str(), 0), S_OK);
  ASSERT_NE(s.frameTexture, nullptr);
  EXPECT_EQ(s.videoWidth, 320);
  EXPECT_EQ(s.videoHeight, 240);
  EXPECT_EQ(s.stride, 960);
  EXPECT_FLOAT_EQ(s.aspect, 4.0f / 3);
  // 320 / 512, and below it 240 / 256: the part of the power-of-two texture that the picture
  // covers.
  EXPECT_FLOAT_EQ(s.uExtent, 0.625f);
  EXPECT_FLOAT_EQ(s.vExtent, 0.9375f);
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(SetMovieVolume(&s, 0), E_NOTIMPL) << "only the video was connected";

  // Waits without the lock, because the decoding thread needs it to deliver the frame.
  ASSERT_TRUE(WaitForFrames(s.renderer, 1));
  s.Lock();
  // The shown texture is asked for under the lock: each frame takes the other one's place.
  EXPECT_EQ(s.GetTexture(&texture), S_OK);
  EXPECT_EQ(texture, s.renderer->texture);
  // Texture row 0 is the picture's bottom row.
  EXPECT_TRUE(NearColour(Texel(texture, 5, 0), 0x2020E0));
  // The last texture row in use, 239, is the top row of the picture.
  EXPECT_TRUE(NearColour(Texel(texture, 319, 239), 0xE02020));
  s.Unlock();

  // The same frames into a 16-bit texture (what a card without X8R8G8B8 textures gives).
  IDirect3DTexture9* small = nullptr;
  ASSERT_EQ(
      device->CreateTexture(512, 256, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, &small, nullptr),
      S_OK);
  // The decoding thread may be about to render, so texture, format and the session's pointer
  // change together under the lock. The renderer owns `small` from here on.
  s.Lock();
  s.renderer->texture->Release();
  s.renderer->texture = small;
  s.renderer->textureFormat = D3DFMT_A1R5G5B5;
  s.frameTexture = small;
  // Read before the lock is left, so a higher count means a frame drawn after the exchange.
  const int drawn = s.renderer->FramesDrawn();
  s.Unlock();
  // Moves the test's clock on so that another frame falls due.
  Advance(0.05);
  ASSERT_TRUE(WaitForFrames(s.renderer, drawn + 1));
  s.Lock();
  // The wide tolerance allows for the channels having only five bits here.
  EXPECT_TRUE(NearColour(Texel(small, 0, 0), 0x2020E0, 16));
  EXPECT_TRUE(NearColour(Texel(small, 319, 239), 0xE02020, 16));
  s.Unlock();

  EXPECT_EQ(IsMoviePlaying(&s), 1);
  // 0.05 x 30 = 1.5, cut to 1.
  EXPECT_EQ(GetMoviePlayFrame(&s), 1) << "0.05 s is frame 1 of 1/30 s";
  ReleaseMovieSession(&s);
  EXPECT_EQ(s.graph, nullptr);
  EXPECT_EQ(s.frameTexture, nullptr);
  EXPECT_EQ(IsMoviePlaying(&s), 0);
  EXPECT_EQ(SetMovieVolume(&s, 0), E_FAIL);
}

TEST_F(MovieTest, AnAsfIsRenderedWholeWithItsSoundOnOrSilencedAndLoopsOnItsEnd) {
  const std::u16string path = WriteWide("CMP0_0.WMV", MovieFixture{});
  for (int withSound : {1, 0}) {
    SCOPED_TRACE(withSound);
    MovieSession s;
    ASSERT_EQ(OpenMovieSession(&s, path.c_str(), withSound), S_OK);
    IBasicAudio* audio = nullptr;
    ASSERT_EQ(s.graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)), S_OK);
    // Starts outside the range -10000..0, so a call that wrote nothing would not pass for a
    // reading.
    LONG volume = 1;
    audio->get_Volume(&volume);
    EXPECT_EQ(volume, withSound ? 0 : -10000);
    EXPECT_EQ(SetMovieVolume(&s, -600), S_OK);
    audio->get_Volume(&volume);
    EXPECT_EQ(volume, -600);
    audio->Release();
    EXPECT_FLOAT_EQ(s.uExtent, 0.625f);

    // To the end: no longer playing until the completion event rewinds it. The clock moves
    // 0.1 s a look for as long as the test waits: a slow build starts the sound, and so the
    // graph's clock, after any fixed stretch of clock time would be spent.
    const auto tick = [&] { Advance(0.1); };
    // The frame count rules out a graph that is not playing because it has yet to show its first
    // frame.
    ASSERT_TRUE(platform::testing::WaitUntil([&] {
      tick();
      return !IsMoviePlaying(&s) && s.renderer->FramesDrawn() > 0;
    }));
    REFTIME stop = 0;
    s.position->get_StopTime(&stop);
    EXPECT_GE(stop, 0.4);
    EXPECT_EQ(GetMoviePlayFrame(&s), static_cast<int>(stop * 30.0)) << "frames of 1/30 s";
    // The completion event may arrive later than the stop position is reached, so RewindMovieAtEnd
    // is called until the position reads 0. The graph keeps running after the rewind, as the check
    // below shows.
    EXPECT_TRUE(platform::testing::WaitUntil([&] {
      tick();
      RewindMovieAtEnd(&s);
      return GetMoviePlayFrame(&s) == 0;
    }));
    EXPECT_EQ(IsMoviePlaying(&s), 1);
    ReleaseMovieSession(&s);
  }
}

TEST_F(MovieTest, AFileThatOpensNothingLeavesAnEmptySession) {
  MovieSession s;
  const std::u16string missing = platform::Utf8ToUtf16(folder / "NONE.WMV");
  // Capturing starts before the open so that the message naming the file can be looked for
  // afterwards.
  platform::testing::CaptureDebugOutput();
  EXPECT_TRUE(FAILED(OpenMovieSession(&s, missing.c_str(), 1)));
  EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("NONE.WMV"), std::string::npos);
  EXPECT_EQ(s.graph, nullptr);
  EXPECT_EQ(s.renderer, nullptr);
  EXPECT_EQ(s.rendererFilter, nullptr);
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(s.GetTexture(&texture), E_FAIL);
  RewindMovieAtEnd(&s);  // nothing to do
  EXPECT_EQ(GetMoviePlayFrame(&s), 0);
}

}  // namespace
