// The filter graph: source pins of both forms, connections and their media type, sound and its
// volume, files that open nothing, and the decoding thread on a hand-driven clock: frames at
// their time, late ones dropped, the completion event, rewinding, stopping and releasing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/text_encoding.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/streams.h"
#include "platform/dshow/testing/movie_fixtures.h"
#include "platform/dsound/sound_output.h"
#include "platform/testing/debug_output_capture.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait_until.h"

namespace {

using platform::dshow::testing::MovieFixture;
using namespace std::chrono_literals;

// Goes no further than the base class constructor: the fixture makes the renderer with new, so no
// class lookup depends on this value.
constexpr CLSID kRendererClsid{
    0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

// Records what the graph hands it.
class RecordingRenderer : public CBaseVideoRenderer {
 public:
  explicit RecordingRenderer(HRESULT* hr)
      : CBaseVideoRenderer(kRendererClsid, nullptr, nullptr, hr) {}

  // Counts the offers and accepts RGB24 alone, and that only while accept is true. Comparison
  // binds tighter than && and && tighter than the conditional, so the whole test picks between
  // S_OK and E_FAIL.
  HRESULT CheckMediaType(const CMediaType* type) override {
    ++checks;
    return accept && *type->Subtype() == MEDIASUBTYPE_RGB24 ? S_OK : E_FAIL;
  }
  HRESULT SetMediaType(const CMediaType* type) override {
    // Kept so that a test can examine the agreed type after connecting. The size taken from it
    // below is what DoRenderSample uses to find the top row, so a type must be set before the
    // first sample comes.
    connected = *type;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type->Format());
    width = vih->bmiHeader.biWidth;
    height = vih->bmiHeader.biHeight;
    return S_OK;
  }
  // Finds the top row by stepping over height - 1 padded rows. At 322 by 240 a row has 966 bytes
  // of pixels, (966 + 3) & ~3 gives 968, and the top row starts at 239 * 968 = 231352.
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    REFERENCE_TIME start = 0, end = 0;
    sample->GetTime(&start, &end);
    // Top-left pixel: the rows come bottom-up.
    const BYTE* p = data + static_cast<std::size_t>(height - 1) * ((3 * width + 3) & ~3);
    {
      // The test thread reads these results while the graph's thread delivers frames, so they are
      // stored together under the lock.
      std::lock_guard<std::mutex> hold(mutex);
      // Sample times count units of 100 nanoseconds: 400000 becomes 0.04 seconds.
      times.push_back(static_cast<double>(start) / 1e7);
      // RGB24 stores blue, green, red, so the bytes are turned round to give 0xRRGGBB, the form in
      // which the tests write their colours.
      topLeft.push_back(static_cast<std::uint32_t>(p[2] << 16 | p[1] << 8 | p[0]));
      bytes = sample->GetActualDataLength();
    }
    changed.notify_all();
    return S_OK;
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return times.size();
  }
  // Waits (in real time) until at least n frames came.
  bool WaitFor(std::size_t n) {
    // n is the total since the renderer was made, not the number of new frames. A test that wants
    // one more passes its earlier count plus one. Frames that came before the call count at once,
    // and false means the time ran out.
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, platform::testing::kGenerousWait,
                            [&] { return times.size() >= n; });
  }

  // Must be cleared before connecting, since it acts through CheckMediaType.
  bool accept = true;
  int checks = 0;
  CMediaType connected;
  LONG width = 0, height = 0;
  // Guards times, topLeft and bytes, the results DoRenderSample stores.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<double> times;
  std::vector<std::uint32_t> topLeft;
  LONG bytes = 0;
};

class FilterGraphTest : public ::testing::Test {
 protected:
  // The headless output and the manual clock go in before any graph exists, so no graph here
  // starts on real sound or real time.
  void SetUp() override {
    platform::dsound::UseHeadlessOutput(true);
    platform::UseManualClock(true);
    HRESULT hr = S_OK;
    renderer = new RecordingRenderer(&hr);
    ASSERT_EQ(hr, S_OK);
  }
  void TearDown() override {
    // A braced list needs one element type, hence the casts to IUnknown. Null pointers are skipped
    // because a test may have released them itself or never have made a graph.
    for (IUnknown* u : {static_cast<IUnknown*>(audio), static_cast<IUnknown*>(events),
                        static_cast<IUnknown*>(position), static_cast<IUnknown*>(control)})
      if (u) u->Release();
    if (graph) graph->Release();
    // Release returns the references left. The graph's own must be gone by now, so this one, held
    // since SetUp, has to be the last. The clock and the output are switched back after that.
    EXPECT_EQ(renderer->Release(), 0u) << "the graph kept the renderer";
    platform::UseManualClock(false);
    platform::dsound::UseHeadlessOutput(false);
  }

  std::u16string Write(const std::string& name, const MovieFixture& m) {
    std::string error;
    // ASSERT_TRUE returns without a value and cannot be used in a function that returns a string,
    // so a failed write is recorded and the test goes on.
    EXPECT_TRUE(WriteMovieFixture(folder / name, m, &error)) << error;
    return platform::Utf8ToUtf16(folder / name);
  }
  void MakeGraph() {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    ASSERT_EQ(graph->AddFilter(renderer, u"TEXTURERENDERER"), S_OK);
    // Each successful query adds a reference that TearDown gives back. The results are not checked
    // one by one: a pointer still null fails the assertion below.
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position));
    graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
    graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio));
    ASSERT_TRUE(control && position && events && audio);
  }
  // Connects the video of an AVI file only.
  void OpenVideo(const std::u16string& path) {
    MakeGraph();
    IBaseFilter* source = nullptr;
    ASSERT_EQ(graph->AddSourceFilter(path.c_str(), u"SOURCE", &source), S_OK);
    IPin *out = nullptr, *in = nullptr;
    ASSERT_EQ(source->FindPin(u"Output", &out), S_OK);
    ASSERT_EQ(renderer->FindPin(u"In", &in), S_OK);
    // Joining the two pins by hand, instead of calling RenderFile, leaves the file's sound
    // unconnected. The local references can go afterwards, as the graph runs on without them.
    ASSERT_EQ(graph->Connect(out, in), S_OK);
    out->Release();
    in->Release();
    source->Release();
  }
  bool NextEvent(LONG* code) {
    LONG_PTR a = 0, b = 0;
    // A timeout of 0 asks without waiting, so an empty queue gives false. A successful call takes
    // the event off the queue, and its parameters must then be freed.
    if (events->GetEvent(code, &a, &b, 0) != S_OK) return false;
    events->FreeEventParams(*code, a, b);
    return true;
  }
  // Waits (in real time, with a generous bound) for the completion event, moving the clock on
  // by `step` seconds each look for as long as it waits: a sound graph's clock starts only once
  // its sound does, which a slow build reaches after any fixed stretch would be spent, and its
  // end lies past the sound written ahead.
  bool WaitForCompletion(double step = 0) {
    return platform::testing::WaitUntil([&] {
      Advance(step);
      LONG code = 0;
      // Each look takes at most one event, and one that is not the completion is discarded, so a
      // test cannot look for it afterwards.
      return NextEvent(&code) && code == EC_COMPLETE;
    });
  }
  static void Advance(double seconds) {
    // The clock counts nanoseconds: a step of 0.02 seconds adds 20,000,000. The cast drops any
    // fraction, well within the 1e-6 second tolerance of the position checks.
    platform::AdvanceManualClock(static_cast<std::int64_t>(seconds * 1e9));
  }

  platform::testing::TempFolder folder;
  RecordingRenderer* renderer = nullptr;
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IMediaPosition* position = nullptr;
  IMediaEventEx* events = nullptr;
  IBasicAudio* audio = nullptr;
};

MovieFixture Avi(int frames = 10) {
  MovieFixture m;
  m.form = MovieFixture::Form::kAvi;
  m.frames = frames;
  return m;
}

TEST_F(FilterGraphTest, AsfSplitsItsStreamsAndAviHasOneOutputPin) {
  const std::u16string wmv = Write("a.wmv", MovieFixture{});
  MakeGraph();
  IBaseFilter* source = nullptr;
  ASSERT_EQ(graph->AddSourceFilter(wmv.c_str(), u"SOURCE", &source), S_OK);
  // Starts as null so that the check after the failed search shows that no pin was handed out.
  IPin* pin = nullptr;
  EXPECT_EQ(source->FindPin(u"Output", &pin), VFW_E_NOT_FOUND);
  EXPECT_EQ(pin, nullptr);
  ASSERT_EQ(source->FindPin(u"Raw Video 0", &pin), S_OK);
  PIN_DIRECTION direction = PINDIR_INPUT;
  pin->QueryDirection(&direction);
  EXPECT_EQ(direction, PINDIR_OUTPUT);
  pin->Release();
  source->Release();

  // The file rendered as a whole: video to the renderer, sound at a volume.
  ASSERT_EQ(graph->RenderFile(wmv.c_str(), nullptr), S_OK);
  EXPECT_EQ(renderer->width, 320);
  // Volume is in hundredths of a decibel from -10000 to 0, so -600 is 6 dB down. The two refused
  // values, 1 and -10001, lie just outside either end.
  EXPECT_EQ(audio->put_Volume(-600), S_OK);
  LONG volume = 0;
  EXPECT_EQ(audio->get_Volume(&volume), S_OK);
  EXPECT_EQ(volume, -600);
  EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
  EXPECT_EQ(audio->put_Volume(-10001), E_INVALIDARG);
  // The renderer takes one connection.
  IPin* in = nullptr;
  ASSERT_EQ(renderer->FindPin(u"In", &in), S_OK);
  IPin* from = nullptr;
  EXPECT_EQ(in->ConnectedTo(&from), S_OK);
  if (from) from->Release();
  in->Release();
}

TEST_F(FilterGraphTest, ConnectingTheAviOutputGivesRgb24BottomUpAndNoSound) {
  MovieFixture m = Avi();
  // A width whose rows need padding: 322 * 3 = 966 bytes, rounded up to 968. At 320 a row is
  // exactly 960 bytes and a missing round-up would go unnoticed.
  m.width = 322;
  OpenVideo(Write("b.avi", m));
  EXPECT_GE(renderer->checks, 1);
  const CMediaType& t = renderer->connected;
  EXPECT_EQ(*t.Type(), MEDIATYPE_Video);
  EXPECT_EQ(*t.Subtype(), MEDIASUBTYPE_RGB24);
  EXPECT_EQ(*t.FormatType(), FORMAT_VideoInfo);
  ASSERT_EQ(t.FormatLength(), sizeof(VIDEOINFOHEADER));
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(t.Format());
  EXPECT_EQ(vih->bmiHeader.biWidth, 322);
  EXPECT_EQ(vih->bmiHeader.biHeight, 240);  // positive: bottom-up
  EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
  EXPECT_EQ(vih->bmiHeader.biSizeImage, 968u * 240);
  // 400000 units of 100 nanoseconds are 40 ms a frame, or 25 frames a second.
  EXPECT_EQ(vih->AvgTimePerFrame, 400000);
  // Only the video was connected: no sound.
  EXPECT_EQ(audio->put_Volume(0), E_NOTIMPL);

  ASSERT_EQ(control->Run(), S_OK);
  // The first frame is due at time 0, so it comes without moving the clock.
  ASSERT_TRUE(renderer->WaitFor(1));
  EXPECT_EQ(renderer->bytes, 968 * 240);
  EXPECT_NEAR(static_cast<int>(renderer->topLeft[0] >> 16), 0xC0, 10);
  EXPECT_EQ(control->Stop(), S_OK);
}

TEST_F(FilterGraphTest, FilesThatOpenNothingFailWithTheirNameAndReason) {
  MakeGraph();
  IBaseFilter* source = nullptr;
  const std::u16string missing = platform::Utf8ToUtf16(folder / "MISSING.WMV");
  platform::testing::CaptureDebugOutput();
  EXPECT_EQ(graph->AddSourceFilter(missing.c_str(), u"SOURCE", &source), VFW_E_NOT_FOUND);
  std::string said = platform::testing::GetCapturedDebugOutput();
  EXPECT_NE(said.find("MISSING.WMV"), std::string::npos) << said;
  EXPECT_EQ(source, nullptr);

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // graph opens the file.
  std::ofstream(folder / "junk.wmv") << "junk, not a movie";
  const std::u16string junk = platform::Utf8ToUtf16(folder / "junk.wmv");
  platform::testing::CaptureDebugOutput();
  EXPECT_EQ(graph->RenderFile(junk.c_str(), nullptr), VFW_E_UNKNOWN_FILE_TYPE);
  said = platform::testing::GetCapturedDebugOutput();
  EXPECT_NE(said.find("junk.wmv: "), std::string::npos) << said;
  // The prefix is 10 characters long, so a size beyond its start plus 11 means at least two
  // characters of reason follow.
  EXPECT_GT(said.size(), said.find("junk.wmv: ") + 11) << "FFmpeg's reason";
}

TEST_F(FilterGraphTest, ARendererThatRefusesTheTypeIsNotConnected) {
  renderer->accept = false;
  MakeGraph();
  MovieFixture silent = Avi();
  silent.sound = false;
  // Without sound the refused video leaves nothing to render, which is a failure. The same graph
  // then takes a second file, where the sound alone earns a success code.
  EXPECT_EQ(graph->RenderFile(Write("s.avi", silent).c_str(), nullptr), VFW_E_CANNOT_RENDER);
  // With sound the file is still partly rendered.
  EXPECT_EQ(graph->RenderFile(Write("a.wmv", MovieFixture{}).c_str(), nullptr),
            VFW_S_PARTIAL_RENDER);
  // Accepted because sound is connected; a graph with video alone answers E_NOTIMPL.
  EXPECT_EQ(audio->put_Volume(0), S_OK);
  IPin* in = nullptr;
  ASSERT_EQ(renderer->FindPin(u"In", &in), S_OK);
  IPin* from = nullptr;
  EXPECT_EQ(in->ConnectedTo(&from), VFW_E_NOT_CONNECTED);
  in->Release();
}

TEST_F(FilterGraphTest, FramesComeAtTheirTimeLateOnesAreDroppedAndTheEndIsSignalled) {
  MovieFixture m = Avi(10);
  m.topColours = {0xFF0000, 0x0000FF};
  OpenVideo(Write("t.avi", m));
  REFTIME stop = 0;
  ASSERT_EQ(position->get_StopTime(&stop), S_OK);
  // 10 frames of 0.04 seconds each.
  EXPECT_NEAR(stop, 0.4, 0.001);

  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(renderer->WaitFor(1));
  // A real pause with the manual clock standing still: a thread that went by real time could
  // deliver the second frame here.
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(renderer->Count(), 1u) << "the second frame waits for its time";
  // Just past 0.04, when frame 1 is due, and well before frame 2 at 0.08.
  Advance(0.041);
  ASSERT_TRUE(renderer->WaitFor(2));
  EXPECT_NEAR(renderer->times[1], 0.04, 1e-6);
  EXPECT_NEAR(static_cast<int>(renderer->topLeft[1] & 0xFF), 0xFF, 12) << "frame 1 is blue";
  REFTIME now = 0;
  position->get_CurrentPosition(&now);
  EXPECT_NEAR(now, 0.041, 1e-6);

  // Far behind: what is late is dropped, and the end comes.
  Advance(0.5);
  ASSERT_TRUE(WaitForCompletion());
  EXPECT_GT(renderer->FramesDropped(), 0);
  EXPECT_LT(renderer->Count(), 10u);
  // Every frame is either drawn or counted as dropped, so none is lost silently or counted twice.
  EXPECT_EQ(static_cast<int>(renderer->Count()) + renderer->FramesDropped(), 10);
  position->get_CurrentPosition(&now);
  // The clock stands at 0.541 by now, but the position halts at the stop time of 0.4.
  EXPECT_EQ(now, stop);

  // Rewound: the first frame again, and no stale completion.
  const std::size_t before = renderer->Count();
  // The graph is still running after its completion, so setting the position is enough to start it
  // again without another Run.
  ASSERT_EQ(position->put_CurrentPosition(0.0), S_OK);
  position->get_CurrentPosition(&now);
  EXPECT_EQ(now, 0.0);
  ASSERT_TRUE(renderer->WaitFor(before + 1));
  EXPECT_EQ(renderer->times[before], 0.0);
  LONG code = 0;
  EXPECT_FALSE(NextEvent(&code));
  EXPECT_EQ(control->Stop(), S_OK);
}

TEST_F(FilterGraphTest, StopEndsTheThreadAndRunGoesOnFromThere) {
  OpenVideo(Write("t.avi", Avi(20)));
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(renderer->WaitFor(1));
  Advance(0.05);
  // Waiting between the two steps lets frame 1, due at 0.04, be drawn before the clock reaches
  // 0.1. At 0.1 frame 2 from 0.08 is due and frame 3 at 0.12 is not, so the count rests at three.
  ASSERT_TRUE(renderer->WaitFor(2));
  Advance(0.05);
  ASSERT_TRUE(renderer->WaitFor(3));
  ASSERT_EQ(control->Stop(), S_OK);
  const std::size_t stopped = renderer->Count();
  REFTIME at = 0;
  position->get_CurrentPosition(&at);
  EXPECT_NEAR(at, 0.1, 1e-6);
  Advance(1.0);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(renderer->Count(), stopped) << "nothing after Stop";
  position->get_CurrentPosition(&at);
  EXPECT_NEAR(at, 0.1, 1e-6) << "a stopped graph keeps its place";

  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(renderer->WaitFor(stopped + 1));
  // Running on from 0.1 draws the frame that began at 0.08 a second time instead of waiting for
  // the next at 0.12.
  EXPECT_NEAR(renderer->times[stopped], 0.08, 1e-6) << "the frame showing at 0.1";
}

TEST_F(FilterGraphTest, ReleasingARunningGraphStopsItsThread) {
  OpenVideo(Write("t.avi", Avi(20)));
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(renderer->WaitFor(1));
  // No Stop comes first: letting go of the last reference has to end the thread by itself.
  for (IUnknown* u : {static_cast<IUnknown*>(audio), static_cast<IUnknown*>(events),
                      static_cast<IUnknown*>(position), static_cast<IUnknown*>(control),
                      static_cast<IUnknown*>(graph)})
    u->Release();
  // Nulled so that TearDown does not release them again. The renderer stays usable below through
  // the fixture's own reference.
  audio = nullptr, events = nullptr, position = nullptr, control = nullptr, graph = nullptr;
  const std::size_t left = renderer->Count();
  // Moves past the whole 0.8 seconds of the film, so a thread still alive would have frames due.
  Advance(1.0);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(renderer->Count(), left);
  // TearDown checks that the graph let go of the renderer.
}

TEST_F(FilterGraphTest, ASoundGraphPlaysToTheEndOnTheHeadlessMixer) {
  MakeGraph();
  ASSERT_EQ(graph->RenderFile(Write("a.wmv", MovieFixture{}).c_str(), nullptr), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  // Steps of half a frame let the clock and the sound move on together until the end is reported.
  ASSERT_TRUE(WaitForCompletion(0.02));
  EXPECT_EQ(static_cast<int>(renderer->Count()) + renderer->FramesDropped(), 10);
  REFTIME now = 0, stop = 0;
  position->get_CurrentPosition(&now);
  position->get_StopTime(&stop);
  EXPECT_EQ(now, stop);
  EXPECT_EQ(control->Stop(), S_OK);
}

}  // namespace
