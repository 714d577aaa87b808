// Movies on the OpenGL device: a full-screen frame letter-boxed on black, and the menus'
// background through the packet executor's movie quad, both read back upright in the
// fixture's colours.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "audio/full_screen_movie.h"
#include "audio/movie_background.h"
#include "core/app_view.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "platform/base/clock.h"
#include "platform/base/text_encoding.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "platform/dshow/testing/movie_fixtures.h"
#include "platform/dsound/sound_output.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait_until.h"

namespace {

using platform::dshow::testing::MovieFixture;

// Swapping red and blue turns one colour into the other, so an upside-down picture and a picture
// with swapped channels each fail the checks.
constexpr std::uint32_t kTop = 0xE02020, kBottom = 0x2020E0;

// A silent four-frame movie whose upper half is kTop and lower half kBottom, the same in each
// frame, so the checks do not depend on which frame is shown.
MovieFixture Bands(int width, int height) {
  MovieFixture m;
  m.form = MovieFixture::Form::kAvi;
  m.width = width;
  m.height = height;
  m.frames = 4;
  m.sound = false;
  m.topColours = {kTop};
  m.bottomColours = {kBottom};
  return m;
}

// A null session or renderer counts as no frame yet, so the wait fails instead of crashing. The
// tests here never advance the manual clock: the frame waited for must arrive without it.
bool WaitForFrame(MovieSession* session) {
  return platform::testing::WaitUntil(
      [&] { return session && session->renderer && session->renderer->FramesDrawn() > 0; });
}

class MovieGl : public gltest::GlDeviceTest {
 protected:
  // Headless sound and the manual clock are switched on before anything can open a movie.
  void SetUp() override {
    platform::dsound::UseHeadlessOutput(true);
    platform::UseManualClock(true);
    GlDeviceTest::SetUp();
    // A fatal failure in the base SetUp ends only that call, so it is checked here before the
    // device is used.
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    CreateVertexDeclarations(device);
  }
  // gtest runs this even when SetUp failed, hence the test of device. The movies close and the
  // texture is unbound while the device still exists; the global pointer is cleared before the
  // base class takes the device down.
  void TearDown() override {
    CloseFullScreenMovie(&movie);
    DestroyMovieBackground();
    if (device) device->SetTexture(0, nullptr);
    ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    GlDeviceTest::TearDown();
    platform::UseManualClock(false);
    platform::dsound::UseHeadlessOutput(false);
  }
  std::string Write(const std::string& rel, const MovieFixture& m) {
    std::filesystem::create_directories(std::filesystem::path(folder / rel).parent_path());
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // the path.
    EXPECT_TRUE(platform::dshow::testing::WriteMovieFixture(folder / rel, m, &error)) << error;
    return folder / rel;
  }
  // The colour at (x, y) is near 0xRRGGBB.
  void ExpectNear(const platform::Image& frame, int x, int y, std::uint32_t rgb) {
    // Pixel gives red, green, blue in that order. The tolerance of 14 per channel absorbs the loss
    // of encoding and colour conversion, and is far below the 0xC0 between the two bands' red and
    // blue.
    const std::uint8_t* p = frame.Pixel(x, y);
    EXPECT_NEAR(p[0], static_cast<int>(rgb >> 16 & 0xFF), 14) << x << ", " << y;
    EXPECT_NEAR(p[1], static_cast<int>(rgb >> 8 & 0xFF), 14) << x << ", " << y;
    EXPECT_NEAR(p[2], static_cast<int>(rgb & 0xFF), 14) << x << ", " << y;
  }

  platform::testing::TempFolder folder;
  FullScreenMovie movie;
};

TEST_F(MovieGl, AWideFullScreenMovieIsLetterBoxedUpright) {
  // 64 x 36 on a 64 x 64 viewport: rows 14 to 49, black above and below.
  const std::u16string path = platform::Utf8ToUtf16(Write("WIDE.AVI", Bands(64, 36)));
  ASSERT_EQ(OpenFullScreenMovie(&movie, device, path.c_str(), 0), S_OK);
  ASSERT_TRUE(WaitForFrame(movie.session));
  ASSERT_EQ(DrawFullScreenMovieFrame(&movie), S_OK);
  const platform::Image frame = Frame();
  // The bars are (64 - 36) / 2 = 14 rows each and the bands meet at row 32. Rows 4 and 59 lie in
  // the bars, 18 and 45 in the bands, each a few rows from an edge so that filtering does not
  // reach them.
  for (int x : {2, 32, 61}) {
    ExpectNear(frame, x, 4, 0);
    ExpectNear(frame, x, 18, kTop);
    ExpectNear(frame, x, 45, kBottom);
    ExpectNear(frame, x, 59, 0);
  }
}

TEST_F(MovieGl, TheBackgroundMovieFillsTheScreenUprightThroughThePacketExecutor) {
  Write("media/data/etc/titlebg.avi", Bands(48, 32));
  SetMediaRoot(folder.path());
  // The movie becomes media file 0, the number OpenMovieById is given below.
  SetMediaFileTable({"data/etc/titlebg.avi"});
  CreateMovieBackground();
  ASSERT_EQ(OpenMovieById(0, 1), S_OK);
  ASSERT_TRUE(WaitForFrame(GetMovieBackground()->player.session));
  // Leaves a request pending for the executor's lock callback to take, which is checked after the
  // draw.
  RequestMovieFrameUpdate();

  HeapArena heap;
  ASSERT_EQ(heap.Create(1u << 20, 0), 1);
  // The registry works from heap's pool, so it is shut down at the end of the test while heap is
  // still alive.
  ASSERT_EQ(g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, &heap.pool,
                                   &heap.pool),
            1);
  constexpr std::uint32_t kBytes = 4096;
  auto* memory = static_cast<std::uint8_t*>(AllocGameSpace(kBytes, 16));
  ASSERT_NE(memory, nullptr);
  PacketList list{};
  // One allocation serves both: the list starts at its front and the quad's block 2048 bytes in,
  // with the packet 16 bytes after the block's start, behind its header.
  InitPacketList(&list, GameAddress(memory), 2048);
  // The packet's own corners do not matter: the quad covers the back buffer.
  std::uint8_t* block = memory + 2048;
  BuildVifDirectHeader(block, 13, true);
  BuildTexturedQuadPacket(block + 16, 10, 0, 5, 5, 0, 10, 10, 0, 0, 16, 16, kBlendNone, 0, 16, 16,
                          false);
  AppendRefPacket(&list, block, 14);
  TerminatePacketList(&list);

  // Opaque black matches neither band, so a part of the screen the quad missed would fail the
  // checks.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ExecutePacketChain(GetGsPathContext(1), list.start);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(TakeMovieFrameRequest(), 0) << "the executor took the frame";
  const platform::Image frame = Frame();
  // The 48 x 32 picture is stretched to 64 x 64, so the bands meet at row 32. Columns 1 and 62 and
  // rows 2 and 61 show that it reaches the edges, without the bars of the full-screen movie.
  for (int x : {1, 32, 62}) {
    ExpectNear(frame, x, 2, kTop);
    ExpectNear(frame, x, 24, kTop);
    ExpectNear(frame, x, 40, kBottom);
    ExpectNear(frame, x, 61, kBottom);
  }
  // The registry, media table and media root outlive the test, so they are put back for the tests
  // that follow.
  g_TextureRegistry.Shutdown();
  ReleaseGameSpace(memory, kBytes);
  SetMediaFileTable({});
  SetMediaRoot(".");
}

}  // namespace
