// The filter graph: source filters on FFmpeg, connections to renderer filters and the sound
// output, and the decoding thread that plays a running graph.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/debug_output.h"
#include "platform/base/text_encoding.h"
#include "platform/dshow/graph_internal.h"
#include "platform/dshow/movie_file.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/sound_output.h"
#include "platform/files/paths.h"

namespace platform::dshow {
namespace {

// How long Stop and Release wait for the decoding thread before leaving it to finish alone.
constexpr auto kThreadStopBound = std::chrono::seconds(5);
// The longest the decoding thread sleeps before it looks at its flags and the clock again.
constexpr auto kPollInterval = std::chrono::milliseconds(4);
// Decoded frames waiting for their time: up to 32, or fewer large ones (about 48 MB).
constexpr std::size_t kMaxQueuedFrames = 32;
// A double, because Thread divides it by an estimated frame size that is a double too.
constexpr double kQueuedFrameBytes = 48.0 * 1024 * 1024;
// Sound kept decoded ahead of what has been written, and written ahead of what plays.
constexpr double kSoundReadAhead = 0.5;
// Must stay below the one second the ring holds, or writing would overtake the play cursor. It is
// also less than kSoundReadAhead, so that decoded sound is at hand when the ring has room.
constexpr double kSoundWriteAhead = 0.25;
// The sound buffer: one second, looped.
constexpr DWORD kRingFrames = kMovieAudioRate;
// Two bytes for each 16-bit sample of each channel. Cursor and lock offsets in the buffer are
// bytes, while the counters below are frames; this converts between them.
constexpr DWORD kFrameBytes = 2 * kMovieAudioChannels;
// A stop time for movies whose length is not known until they end.
constexpr double kUnknownLength = 24 * 3600.0;

// The counter's origin is arbitrary, so only differences between two results mean anything.
double PerformanceSeconds() {
  LARGE_INTEGER count{}, frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// OpenSource both logs this text and resolves it as the path, so it has to stay a faithful
// conversion.
std::string Printable(LPCWSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string("(null)");
}

// The null test must come first, since a string_view cannot be built from a null pointer. The
// comparison is exact, letter case included.
bool IsName(LPCWSTR id, std::u16string_view name) { return id && std::u16string_view(id) == name; }

// Takes the pointer by reference and clears it, so a second call on the same pointer does nothing.
template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// ---- sound

// The graph's sound: its own device and a looping one-second buffer the decoding thread keeps
// written ahead of the play cursor. On the headless mixer the thread also mixes it, following
// the performance counter.
class SoundOutput {
 public:
  // The buffer goes before the device that created it.
  ~SoundOutput() {
    SafeRelease(buffer_);
    SafeRelease(device_);
  }

  // Gives null on any failure, and the destructor then releases what was already made. The result
  // is shared because the graph and a running Playback both hold it, and a thread left behind by
  // Stop may be the last to let go.
  static std::shared_ptr<SoundOutput> Open() {
    auto out = std::make_shared<SoundOutput>();
    if (FAILED(DirectSoundCreate8(nullptr, &out->device_, nullptr))) return nullptr;
    std::int16_t probe[2] = {};
    // Asks for zero frames: only the answer counts, which tells whether this device is on the
    // headless mixer.
    out->headless_ = dsound::headless::Render(out->device_, probe, 0);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kMovieAudioChannels;
    format.nSamplesPerSec = kMovieAudioRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = kFrameBytes;
    format.nAvgBytesPerSec = kMovieAudioRate * kFrameBytes;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    // Volume control is what put_Volume and get_Volume rely on, the accurate position is what
    // Played turns into the clock, and global focus keeps the sound going when the window loses
    // focus.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = kRingFrames * kFrameBytes;
    desc.lpwfxFormat = &format;
    if (FAILED(out->device_->CreateSoundBuffer(&desc, &out->buffer_, nullptr))) return nullptr;
    return out;
  }

  bool headless() const { return headless_; }
  HRESULT SetVolume(LONG volume) { return buffer_->SetVolume(volume); }
  HRESULT GetVolume(LONG* volume) { return buffer_->GetVolume(volume); }

  // --- the decoding thread only
  void Restart() {
    buffer_->Stop();
    buffer_->SetCurrentPosition(0);
    // Put writes at written_ modulo the ring, so this starts the silence at the beginning of the
    // buffer.
    written_ = 0;
    WriteSilence(kRingFrames);
    // The silence just written is not part of the stream: counting starts again at zero, and the
    // stream's first frame overwrites the start of the ring.
    written_ = played_ = 0;
    cursor_ = 0;
    mixed_ = 0;
    playing_ = false;
  }
  // The decoding thread calls this on each pass once the sound has started; the flag makes the
  // repeats harmless.
  void Play() {
    if (!playing_) buffer_->Play(0, 0, DSBPLAY_LOOPING);
    playing_ = true;
  }
  void Halt() {
    buffer_->Stop();
    playing_ = false;
  }
  // Frames played since Restart. `elapsed`: seconds since Play, which the headless mixer
  // follows.
  std::uint64_t Played(double elapsed) {
    if (!playing_) return played_;
    if (headless_) {
      // Turns elapsed time into a total of frames due and mixes only what is new: with 3000 due
      // and 1000 already mixed, 2000 are left to do.
      const auto due = static_cast<std::uint64_t>(std::max(0.0, elapsed) * kMovieAudioRate);
      // Past a whole buffer the contents no longer matter: only the count moves on.
      std::uint64_t todo = due > mixed_ ? due - mixed_ : 0;
      if (todo > kRingFrames) {
        played_ += todo - kRingFrames;
        mixed_ += todo - kRingFrames;
        todo = kRingFrames;
      }
      // Mixing goes in pieces of at most 4096 frames of two samples, so 10000 frames take 4096,
      // 4096 and 1808. The mixed samples are thrown away; only the progress matters.
      scratch_.resize(2 * 4096);
      while (todo > 0) {
        const auto n = static_cast<DWORD>(std::min<std::uint64_t>(todo, 4096));
        dsound::headless::Render(device_, scratch_.data(), n);
        todo -= n;
        mixed_ += n;
        played_ += n;
      }
      return played_;
    }
    DWORD play = 0, write = 0;
    if (SUCCEEDED(buffer_->GetCurrentPosition(&play, &write))) {
      const DWORD now = play / kFrameBytes;
      // The ring length is added before subtracting so that the unsigned result stays right when
      // the cursor wraps: from 100 frames before the end to frame 50 gives 150. Whole turns cannot
      // be seen, so calls must come less than a second apart while playing.
      played_ += (now + kRingFrames - cursor_) % kRingFrames;
      cursor_ = now;
    }
    return played_;
  }
  std::uint64_t written() const { return written_; }
  // Frames that may be written now to keep `ahead` frames queued before the play cursor.
  std::uint64_t Room(std::uint64_t ahead) {
    if (written_ < played_) written_ = played_;  // an underrun: go on from the cursor
    const std::uint64_t queued = written_ - played_;
    // With 12000 frames wanted ahead and 9000 queued there is room for 3000.
    return queued < ahead ? ahead - queued : 0;
  }
  // Frames written and not played yet.
  std::uint64_t Queued() const { return written_ > played_ ? written_ - played_ : 0; }
  void Write(const std::int16_t* frames, std::uint64_t count) { Put(frames, count); }
  void WriteSilence(std::uint64_t count) { Put(nullptr, count); }

 private:
  // Appends frames to the ring, or silence when `frames` is null. It does not check for room: the
  // caller bounds `count` by Room, except Restart, which fills the whole ring while it is stopped.
  void Put(const std::int16_t* frames, std::uint64_t count) {
    while (count > 0) {
      const DWORD at = static_cast<DWORD>(written_ % kRingFrames);
      // Each piece ends at the ring's end at the latest, so a lock does not wrap and its second
      // part stays empty. With 100 frames left before the end, 250 frames go as 100 and then 150
      // from the start.
      const DWORD n = static_cast<DWORD>(std::min<std::uint64_t>(count, kRingFrames - at));
      void *p1 = nullptr, *p2 = nullptr;
      DWORD b1 = 0, b2 = 0;
      // If the lock fails the rest is given up, and written_ counts only the frames that got in.
      if (FAILED(buffer_->Lock(at * kFrameBytes, n * kFrameBytes, &p1, &b1, &p2, &b2, 0))) return;
      if (frames)
        std::memcpy(p1, frames, b1);
      else
        std::memset(p1, 0, b1);
      buffer_->Unlock(p1, b1, p2, b2);
      written_ += n;
      count -= n;
      if (frames) frames += n * kMovieAudioChannels;
    }
  }

  IDirectSound8* device_ = nullptr;
  IDirectSoundBuffer* buffer_ = nullptr;
  // Set once in Open. It decides whether Played reads the device's cursor or does the mixing
  // itself, and which clock the stream follows.
  bool headless_ = false;
  bool playing_ = false;
  // Totals in frames since Restart, not positions in the ring. mixed_ is the headless mixer's own
  // tally, compared with the frames due by elapsed time.
  std::uint64_t written_ = 0, played_ = 0, mixed_ = 0;
  // The play cursor as Played last saw it, in frames from the start of the ring.
  DWORD cursor_ = 0;
  std::vector<std::int16_t> scratch_;
};

// ---- events

class EventQueue {
 public:
  void Post(LONG code) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(code);
    }
    // Notifies after the lock is released, so a woken waiter can take the mutex at once.
    ready_.notify_all();
  }
  bool Take(LONG* code, LONG timeoutMs) {
    std::unique_lock<std::mutex> hold(mutex_);
    // A zero or negative timeout does not wait at all. The condition is tested again on each
    // wake-up, so a spurious one does not end the wait early.
    if (timeoutMs > 0)
      ready_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return !events_.empty(); });
    if (events_.empty()) return false;
    *code = events_.front();
    events_.pop_front();
    return true;
  }
  // Called on a seek, so that a completion queued before it is not taken for the end of the new
  // stretch.
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<LONG> events_;
};

// ---- samples

class MediaSample : public platform::RefCounted<IMediaSample> {
 public:
  // Starts with memory of its own, sized for an RGB24 picture by Thread; SetLayout changes the
  // size for each frame.
  explicit MediaSample(std::size_t bytes) : data_(bytes), length_(bytes) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IMediaSample)) return E_NOINTERFACE;
    *object = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT GetPointer(BYTE** buffer) override {
    if (!buffer) return E_POINTER;
    *buffer = data();
    return S_OK;
  }
  // Same as the actual length, because each frame fills its whole sample.
  LONG GetSize() override { return static_cast<LONG>(length_); }
  LONG GetActualDataLength() override { return static_cast<LONG>(length_); }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    if (!start || !end) return E_POINTER;
    *start = start_;
    *end = end_;
    return S_OK;
  }
  HRESULT GetSubtype(GUID* subtype) override {
    // Tested before the pointer, so a null pointer is an error only when there is a subtype to
    // report.
    if (!own_) return S_FALSE;
    if (!subtype) return E_POINTER;
    *subtype = subtype_;
    return S_OK;
  }
  // Lent memory wins over the sample's own. The pointer holds only until the next SetLayout, which
  // may resize the vector or switch between the two.
  std::uint8_t* data() { return lent_ ? lent_ : data_.data(); }
  // The next frame's layout: the connected type (own = false) or the renderer's, and its size;
  // in the renderer's own memory when it lent some (not owned).
  void SetLayout(bool own, const GUID& subtype, std::size_t bytes, std::uint8_t* lent = nullptr) {
    // Must come before data() for the same frame, since the size and place of the pixels are
    // settled here. Our own vector is left alone when memory is lent, ready for later frames.
    own_ = own;
    subtype_ = subtype;
    lent_ = lent;
    length_ = bytes;
    if (!lent) data_.resize(bytes);
  }
  void SetTime(double start, double end) {
    // Seconds to 100-nanosecond units: 1.5 becomes 15000000. The fraction is cut off, not rounded.
    start_ = static_cast<REFERENCE_TIME>(start * 1e7);
    end_ = static_cast<REFERENCE_TIME>(end * 1e7);
  }

 private:
  // Private, so that a sample ends through its reference count: the renderer may still hold one
  // after the thread has released its own.
  ~MediaSample() override = default;
  std::vector<std::uint8_t> data_;
  std::uint8_t* lent_ = nullptr;
  std::size_t length_ = 0;
  REFERENCE_TIME start_ = 0, end_ = 0;
  bool own_ = false;
  GUID subtype_{};
};

// ---- source filter

class SourceFilter;

// An output pin of a source. It has no count of its own: references to it are references to its
// filter, which owns it, so holding a pin keeps the filter, the file and the other pins alive.
class SourcePin : public IPin {
 public:
  // kFile stands for both streams at once; RenderPin reads it as "not sound only" and "not video
  // only".
  enum class Carries { kFile, kVideo, kSound };
  SourcePin(SourceFilter* owner, std::u16string name, Carries carries)
      : owner_(owner), name_(std::move(name)), carries_(carries) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IPin)) return E_NOINTERFACE;
    *object = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override {
    if (!direction) return E_POINTER;
    *direction = PINDIR_OUTPUT;
    return S_OK;
  }
  HRESULT ConnectedTo(IPin** pin) override {
    if (!pin) return E_POINTER;
    *pin = connected;
    if (!connected) return VFW_E_NOT_CONNECTED;
    connected->AddRef();
    return S_OK;
  }
  SourceFilter* owner() const { return owner_; }
  const std::u16string& name() const { return name_; }
  Carries carries() const { return carries_; }
  bool rendered = false;      // Render has been called on it
  // Held without a reference. ConnectVideo sets it, and it also marks the pin as taken.
  IPin* connected = nullptr;  // the renderer pin its video goes to

 private:
  // Without a reference, since a counted one would make the filter keep itself alive.
  SourceFilter* owner_;
  std::u16string name_;
  Carries carries_;
};

// An opened movie file with its output pins. The pins are made once, in the constructor, and live
// as long as the filter does.
class SourceFilter : public platform::RefCounted<IBaseFilter> {
 public:
  SourceFilter(std::string path, std::unique_ptr<MovieFile> file)
      : path_(std::move(path)), file_(std::move(file)) {
    const MovieInfo& info = file_->Info();
    if (info.splitsStreams) {
      if (info.hasVideo)
        pins_.push_back(
            std::make_unique<SourcePin>(this, u"Raw Video 0", SourcePin::Carries::kVideo));
      if (info.hasAudio)
        pins_.push_back(
            std::make_unique<SourcePin>(this, u"Raw Audio 1", SourcePin::Carries::kSound));
    } else {
      pins_.push_back(std::make_unique<SourcePin>(this, u"Output", SourcePin::Carries::kFile));
    }
  }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IBaseFilter)) return E_NOINTERFACE;
    *object = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT FindPin(LPCWSTR id, IPin** pin) override {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    for (auto& p : pins_)
      if (IsName(id, p->name())) {
        *pin = p.get();
        // The same as the pin's own AddRef, which forwards to this filter.
        AddRef();
        return S_OK;
      }
    return VFW_E_NOT_FOUND;
  }
  const std::string& path() const { return path_; }
  MovieFile& file() { return *file_; }
  // Read by an earlier run: the next starts with a seek. Only the decoding thread touches it.
  bool used = false;
  std::vector<std::unique_ptr<SourcePin>>& pins() { return pins_; }

 private:
  ~SourceFilter() override = default;
  std::string path_;
  std::unique_ptr<MovieFile> file_;
  std::vector<std::unique_ptr<SourcePin>> pins_;
};

// Defined down here because SourceFilter has to be complete before its methods can be called.
ULONG SourcePin::AddRef() { return owner_->AddRef(); }
ULONG SourcePin::Release() { return owner_->Release(); }

// Opens `path` as a source; on failure says why on the debug channel.
HRESULT OpenSource(LPCWSTR path, SourceFilter** source, const std::atomic<bool>* interrupt) {
  *source = nullptr;
  if (!path) return E_POINTER;
  const std::string shown = Printable(path);
  const std::string resolved = ResolvePath(shown);
  std::string why;
  std::unique_ptr<MovieFile> file;
  struct stat st {};
  // Kept for later as well, since it chooses between the two failure codes. A directory or device
  // exists but is turned away before FFmpeg sees it.
  const bool exists = ::stat(resolved.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode))
    why = "not a file";
  else
    file = MovieFile::Open(resolved, &why, interrupt);
  if (!file) {
    platform::WriteDebugOutput("DirectShow: cannot open the movie " + shown + ": " + why + "\n",
                               false);
    return exists ? VFW_E_UNKNOWN_FILE_TYPE : VFW_E_NOT_FOUND;
  }
  *source = new SourceFilter(resolved, std::move(file));
  return S_OK;
}

// ---- playback: the decoding thread and what it shares with the graph

struct Playback : std::enable_shared_from_this<Playback> {
  // Set before the thread starts.
  SourceFilter* source = nullptr;          // a reference
  CBaseVideoRenderer* renderer = nullptr;  // a reference, or null: no video
  std::shared_ptr<SoundOutput> sound;      // null: no sound
  // Shared with the graph, so a thread that outlives the graph still has a queue to post to.
  std::shared_ptr<EventQueue> events;
  double stopTime = kUnknownLength;
  bool lengthKnown = false;

  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex.
  bool stop = false;
  // Set by put_CurrentPosition and cleared by the thread when it takes up seekTo. Several seeks in
  // quick succession collapse into the last one.
  bool seekPending = false;
  double seekTo = 0;
  double offset = 0;  // stream time at `base`
  double base = 0;    // performance seconds when the stream was at `offset`
  bool soundClock = false;
  double soundSeconds = 0;  // sound played since the clock's start, as last measured
  // The clock stands at `offset` until the thread starts the stream and, when there is sound,
  // until the sound starts: frames and positions never run ahead of it and then go back.
  bool clockHeld = true;
  // Set when the clock passes contentEnd and cleared by a seek, so EC_COMPLETE is posted once for
  // each time the end is reached.
  bool complete = false;
  // The latest end seen so far among frames shown or dropped and the decoded sound. For a movie of
  // unknown length it becomes the stop time once `complete` is set.
  double contentEnd = 0;
  // The thread's last act. Stop waits for it, and Run refuses to start another thread while it is
  // unset.
  bool finished = false;
  std::atomic<bool> interrupt{false};

  // Runs when the last holder lets go, be it the graph or the thread, so the source and renderer
  // outlast any use by the thread.
  ~Playback() {
    SafeRelease(source);
    if (renderer) renderer->Release();
  }

  // Stream time; mutex held.
  double NowLocked() const {
    // The held clock comes first, whatever the source of time. After a start at 10 seconds with
    // 2.5 seconds of sound played, the result is 12.5.
    if (clockHeld) return offset;
    return soundClock ? offset + soundSeconds : offset + (PerformanceSeconds() - base);
  }
  double Now() {
    std::lock_guard<std::mutex> hold(mutex);
    return NowLocked();
  }

  void Thread();
};

// Each pass takes up stop and seek requests, restarts the stream if asked, tops up the sound, then
// does one thing at most: show or drop a frame, decode a little, or sleep. A step that made
// progress goes straight back to the top, so the requests are looked at between any two steps.
void Playback::Thread() {
  MovieFile& file = source->file();
  const MovieInfo& info = file.Info();
  // A stream with nowhere to go is switched off, since nothing here would take it from its queue.
  file.EnableStreams(renderer != nullptr, sound != nullptr);
  MediaSample* sample = nullptr;
  if (renderer)
    sample = new MediaSample(static_cast<std::size_t>(Rgb24Stride(info.width)) * info.height);

  // Reckons 1.5 bytes a pixel; the added 1 avoids dividing by zero when there is no picture size.
  // A 1920x1080 movie gets 16 frames; 640x480 would get 109 and is held to 32. Very large pictures
  // still get 4.
  const std::size_t frameCap = std::clamp<std::size_t>(
      static_cast<std::size_t>(kQueuedFrameBytes / (1.5 * info.width * info.height + 1)), 4,
      kMaxQueuedFrames);
  std::vector<std::int16_t> chunk;
  // True at first, so a fresh run and a seek share the same set-up.
  bool restart = true;  // (re)start the stream at `start`
  double start = seekTo;
  bool ended = false, firstFrame = true, soundStarted = false;
  double playStart = 0;  // performance seconds when the sound started
  double soundEnd = -1;  // stream time where the decoded sound ends, once known
  for (;;) {
    {
      // Held only to read the requests. Decoding, converting and rendering go on without the
      // mutex, so the graph's methods need not wait for them.
      std::unique_lock<std::mutex> hold(mutex);
      if (stop) break;
      if (seekPending) {
        seekPending = false;
        start = seekTo;
        restart = true;
      }
    }
    if (restart) {
      restart = false;
      if (source->used) file.Seek(start);
      source->used = true;
      ended = false;
      firstFrame = true;
      soundStarted = false;
      soundEnd = -1;
      if (sound) sound->Restart();
      std::lock_guard<std::mutex> hold(mutex);
      // A newer seek came in while the file was being positioned. put_CurrentPosition has already
      // set the clock to its target, which the lines below would overwrite with the older one.
      if (seekPending) continue;
      offset = start;
      base = PerformanceSeconds();
      // Only a real device's cursor drives the clock. Headless sound itself follows the
      // performance counter, so the stream does too.
      soundClock = sound && !sound->headless();
      soundSeconds = 0;
      complete = false;
      contentEnd = start;
      // Without sound the clock runs from here; with sound it waits until the buffer is about to
      // play.
      clockHeld = sound != nullptr;
    }

    // Sound: start once some is decoded (or there is no more), then keep the buffer ahead.
    if (sound) {
      // A tenth of a second is enough to start. A full frame queue counts too: reading stops at
      // frameCap, so a movie whose sound comes late would otherwise wait for it forever.
      const bool ready = ended || file.QueuedAudioFrames() >= kMovieAudioRate / 10 ||
                         file.QueuedFrames() >= frameCap;
      if (!soundStarted && ready) {
        soundStarted = true;
        playStart = PerformanceSeconds();
        std::lock_guard<std::mutex> hold(mutex);
        // Time spent decoding before the sound was ready must not count as played, so the
        // performance clock starts here.
        if (!soundClock) base = playStart;
        clockHeld = false;
      }
      if (soundStarted) {
        std::uint64_t room =
            sound->Room(static_cast<std::uint64_t>(kSoundWriteAhead * kMovieAudioRate));
        if (room > 0 && file.QueuedAudioFrames() > 0) {
          // The sound goes where its time stamps put it.
          const double writeTime = start + static_cast<double>(sound->written()) / kMovieAudioRate;
          // With the write position at 10.0 and the next sound stamped 10.5 the gap is 0.5 and
          // silence fills it; stamped 9.9, a tenth of a second is skipped. Differences within 0.02
          // are left alone, so small inaccuracies in the time stamps do not chop the sound.
          const double gap = file.QueuedAudioTime() - writeTime;
          if (gap < -0.02) file.SkipAudio(static_cast<std::size_t>(-gap * kMovieAudioRate));
          if (gap > 0.02) {
            const auto silence =
                std::min<std::uint64_t>(room, static_cast<std::uint64_t>(gap * kMovieAudioRate));
            // Bounded by the room: with a gap of 0.5 seconds and room for 0.25, half goes in now.
            // The written count moves on, so a later pass finds the remaining gap.
            sound->WriteSilence(silence);
            room -= silence;
          }
          chunk.resize(static_cast<std::size_t>(room) * kMovieAudioChannels);
          const std::size_t n = file.TakeAudio(chunk.data(), static_cast<std::size_t>(room));
          sound->Write(chunk.data(), n);
          room -= n;
        }
        if (ended && file.QueuedAudioFrames() == 0 && soundEnd < 0)
          soundEnd = start + static_cast<double>(sound->written()) / kMovieAudioRate;
        // Past the decoded sound the buffer plays silence, never old sound again; while the
        // decoder catches up, only a little.
        if (ended) {
          // Must come after soundEnd is taken, because this silence raises the written count past
          // the real end of the sound.
          sound->WriteSilence(room);
        } else {
          const auto low = static_cast<std::uint64_t>(0.05 * kMovieAudioRate);
          // Silence moves the write position on, and sound that arrives late is then skipped to
          // match. Topping up to only 0.05 seconds keeps that loss small.
          if (sound->Queued() < low) sound->WriteSilence(std::min(room, low - sound->Queued()));
        }
        // After the writing above, so the first sound is already in the ring when the cursor
        // starts to move.
        sound->Play();
        const std::uint64_t played = sound->Played(PerformanceSeconds() - playStart);
        std::lock_guard<std::mutex> hold(mutex);
        // A seek has already set soundSeconds to zero; storing the old count would push the clock
        // beyond the new position.
        if (!seekPending) {
          soundSeconds = static_cast<double>(played) / kMovieAudioRate;
          if (soundEnd >= 0) contentEnd = std::max(contentEnd, soundEnd);
        }
      }
    }

    const double now = Now();
    // Anything above kPollInterval means the full interval; a frame that is due sooner shortens it
    // below.
    double waitFor = 1.0;
    // Video: the oldest frame at its time, or dropped when its time has passed.
    double time = 0, length = 0;
    if (renderer && file.PeekFrame(&time, &length)) {
      // A frame is late only once its whole span is over: one at 2.00 lasting 0.04 is dropped from
      // 2.04 on. The first frame after a start or seek is exempt, so a picture appears even when
      // decoding it took long.
      if (now >= time + length && !firstFrame) {
        renderer->NoteDroppedFrame();
        file.PopFrame();
        std::lock_guard<std::mutex> hold(mutex);
        // A dropped frame still counts towards the end, or a movie whose last frames are late
        // would complete too early.
        contentEnd = std::max(contentEnd, time + length);
        continue;
      }
      if (now >= time) {
        // Straight into the renderer's own layout when it names one: one conversion pass, and
        // the renderer copies rows at most.
        GUID subtype{};
        LONG layoutStride = 0;
        FramePixels pixels = FramePixels::kRgb24;
        int frameStride = Rgb24Stride(info.width);
        if (renderer->GetFrameLayout(&subtype, &layoutStride)) {
          const FramePixels asked = subtype == MEDIASUBTYPE_RGB32    ? FramePixels::kX8R8G8B8
                                    : subtype == MEDIASUBTYPE_RGB555 ? FramePixels::kA1R5G5B5
                                                                     : FramePixels::kRgb24;
          // The renderer's layout is used only if its rows hold the whole picture width and are
          // not absurdly long: for 640 pixels of RGB32, a stride from 2560 to 10304. Otherwise the
          // frame goes out as RGB24, the connected type.
          if (asked != FramePixels::kRgb24 &&
              layoutStride >= static_cast<LONG>(FramePixelBytes(asked)) * info.width &&
              layoutStride <= 16 * info.width + 64) {
            pixels = asked;
            frameStride = static_cast<int>(layoutStride);
          }
        }
        // The renderer's own frame memory when it lends it: then nothing is copied after.
        BYTE* lent = nullptr;
        // Memory is borrowed only for the renderer's own layout; RGB24 frames go into the sample's
        // vector.
        if (pixels != FramePixels::kRgb24) {
          LONG lentStride = 0;
          lent = renderer->LendFrameBuffer(&lentStride);
          if (lent && lentStride >= static_cast<LONG>(FramePixelBytes(pixels)) * info.width &&
              lentStride <= 16 * info.width + 64) {
            frameStride = static_cast<int>(lentStride);
          } else if (lent) {
            // Its rows do not fit, so it goes back at once and the frame is converted into the
            // sample's own memory with the stride chosen above.
            renderer->ReturnFrameBuffer();
            lent = nullptr;
          }
        }
        sample->SetLayout(pixels != FramePixels::kRgb24, subtype,
                          static_cast<std::size_t>(frameStride) * info.height, lent);
        // Converts the frame PeekFrame showed, so it must come after SetLayout has settled the
        // memory and before PopFrame removes the frame.
        file.ConvertFrame(sample->data(), frameStride, pixels);
        sample->SetTime(time, time + length);
        file.PopFrame();
        firstFrame = false;
        // Called without the mutex, because the renderer may take its own lock and take its time;
        // Stop and seeks can go on meanwhile.
        renderer->RenderFrame(sample);
        std::lock_guard<std::mutex> hold(mutex);
        contentEnd = std::max(contentEnd, time + length);
        continue;
      }
      // The frame is early: sleep until its time unless there is decoding to do first.
      waitFor = time - now;
    }

    // Read on while a stream runs short.
    const bool wantVideo = renderer && file.QueuedFrames() == 0;
    // Sound is read well ahead, video only when its queue is empty. Reading for one stream can
    // bring in the other, which is why the frame cap below applies to both.
    const bool wantSound = sound && file.QueuedAudioFrames() < kSoundReadAhead * kMovieAudioRate;
    if (!ended && (wantVideo || wantSound) && file.QueuedFrames() < frameCap) {
      if (file.ReadMore() == MovieFile::Item::kEnd) ended = true;
      continue;
    }

    // The end: everything decoded was shown and played.
    if (ended && file.QueuedFrames() == 0 && (!sound || file.QueuedAudioFrames() == 0)) {
      bool post = false;
      {
        std::lock_guard<std::mutex> hold(mutex);
        // An empty queue is not yet the end: the last frame is still on screen and the last sound
        // still in the ring until the clock passes contentEnd. A pending seek cancels the
        // completion.
        if (!complete && !seekPending && NowLocked() >= contentEnd) {
          complete = true;
          post = true;
        }
      }
      if (post) events->Post(EC_COMPLETE);
    }

    std::unique_lock<std::mutex> hold(mutex);
    // Looked at again under the same lock that the wait gives up, so a request made since the top
    // of the loop is not slept through.
    if (stop || seekPending) continue;
    const auto wait = std::min<std::chrono::duration<double>>(
        std::chrono::duration<double>(std::max(waitFor, 0.0)), kPollInterval);
    wake.wait_for(hold, wait);
  }
  // Done here because the decoding thread alone starts, stops and fills the buffer.
  if (sound) sound->Halt();
  if (sample) sample->Release();
}

// ---- the graph

class FilterGraph : public IGraphBuilder,
                    public IMediaControl,
                    public IMediaPosition,
                    public IMediaEventEx,
                    public IBasicAudio {
 public:
  // Each interface has its own base and so its own pointer. IUnknown is answered with the
  // IGraphBuilder one, so that comparing IUnknown pointers tells whether two interfaces belong to
  // the same graph.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder)
      *object = static_cast<IGraphBuilder*>(this);
    else if (riid == IID_IMediaControl)
      *object = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaPosition)
      *object = static_cast<IMediaPosition*>(this);
    else if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
      *object = static_cast<IMediaEventEx*>(this);
    else if (riid == IID_IBasicAudio)
      *object = static_cast<IBasicAudio*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  // IGraphBuilder
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    if (!filter) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    filters_.push_back({filter, name ? std::u16string(name) : std::u16string()});
    // The destructor gives this reference back.
    filter->AddRef();
    return S_OK;
  }
  HRESULT AddSourceFilter(LPCWSTR path, LPCWSTR name, IBaseFilter** filter) override {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    SourceFilter* source = nullptr;
    const HRESULT hr = OpenSource(path, &source, nullptr);
    if (FAILED(hr)) return hr;
    AddFilter(source, name ? name : path);
    *filter = source;  // the creation's reference goes to the caller
    return S_OK;
  }
  HRESULT Connect(IPin* out, IPin* in) override {
    if (!out || !in) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    // Only our own pin classes are accepted, which settles the directions as well: a SourcePin is
    // an output and a RendererInputPin an input.
    auto* from = dynamic_cast<SourcePin*>(out);
    auto* to = dynamic_cast<RendererInputPin*>(in);
    if (!from || !to) return VFW_E_NO_ACCEPTABLE_TYPES;
    if (!Holds(from->owner()) || !Holds(to->owner())) return VFW_E_NOT_IN_GRAPH;
    // Two marks, because a pin that Render used for sound alone has no renderer pin to show for
    // it.
    if (from->connected || from->rendered) return VFW_E_ALREADY_CONNECTED;
    if (from->carries() == SourcePin::Carries::kSound) return VFW_E_NO_ACCEPTABLE_TYPES;
    const HRESULT hr = ConnectVideo(from, to->owner());
    // A file without video is, to a caller connecting two pins, a matter of unsuitable types.
    return hr == VFW_E_CANNOT_RENDER ? VFW_E_NO_ACCEPTABLE_TYPES : hr;
  }
  HRESULT Render(IPin* out) override {
    if (!out) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    auto* from = dynamic_cast<SourcePin*>(out);
    if (!from) return VFW_E_CANNOT_RENDER;
    if (!Holds(from->owner())) return VFW_E_NOT_IN_GRAPH;
    return RenderPin(from);
  }
  HRESULT RenderFile(LPCWSTR path, LPCWSTR) override {
    SourceFilter* source = nullptr;
    // Opened before the lock is taken, so a slow file does not hold up the graph's other methods.
    HRESULT hr = OpenSource(path, &source, nullptr);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> hold(mutex_);
    filters_.push_back({source, path});  // the creation's reference
    bool any = false, all = true;
    for (auto& pin : source->pins()) {
      hr = RenderPin(pin.get());
      any = any || SUCCEEDED(hr);
      all = all && hr == S_OK;
    }
    // A single "Output" pin that could place only one of its streams reports a partial result
    // itself, which makes `all` false and `any` true, so the whole comes out partial as well.
    return all ? S_OK : any ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
  }

  // IMediaControl
  HRESULT Run() override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (running_) return S_OK;
    running_ = true;
    // Nothing is connected, so there is nothing to play; the state is noted all the same.
    if (!active_) return S_OK;
    if (std::shared_ptr<Playback> left = left_.lock()) {
      // The graph's mutex_ is taken before a Playback's mutex wherever both are held. Keep that
      // order, or two threads could block each other.
      std::lock_guard<std::mutex> lock(left->mutex);
      if (!left->finished) {
        running_ = false;
        return E_UNEXPECTED;  // a thread that did not stop in time still reads the file
      }
    }
    auto p = std::make_shared<Playback>();
    p->source = active_;
    // The thread gets references of its own to the source and the renderer, because it may go on
    // after the graph has released its own.
    active_->AddRef();
    if (videoTo_) {
      p->renderer = videoTo_;
      videoTo_->AddRef();
    }
    p->sound = sound_;
    p->events = events_;
    p->lengthKnown = active_->file().Info().duration >= 0;
    p->stopTime = p->lengthKnown ? active_->file().Info().duration : kUnknownLength;
    // Playback resumes where the last Stop or seek left it. `offset` gets the same value so that
    // the position reads right before the thread has begun.
    p->seekTo = position_;
    p->offset = position_;
    p->base = PerformanceSeconds();
    p->contentEnd = position_;
    try {
      // The thread holds the Playback by its own shared pointer and does not touch the graph, so
      // it can outlive it.
      thread_ = std::thread([p] {
        p->Thread();
        {
          std::lock_guard<std::mutex> hold(p->mutex);
          p->finished = true;
        }
        p->wake.notify_all();
      });
    } catch (const std::system_error&) {
      // The thread could not be created. The Playback goes away with `p`, giving back its
      // references, and Run can be tried again.
      running_ = false;
      return E_OUTOFMEMORY;
    }
    // Must come before the move, which empties `p`.
    left_ = p;
    playback_ = std::move(p);
    return S_OK;
  }
  HRESULT Stop() override {
    std::unique_lock<std::mutex> hold(mutex_);
    running_ = false;
    // Taken out under the lock, so a second Stop finds nothing to do and the graph counts as
    // stopped from here on.
    std::shared_ptr<Playback> p = std::move(playback_);
    std::thread thread = std::move(thread_);
    if (p) {
      std::lock_guard<std::mutex> lock(p->mutex);
      // Read before the thread is told to stop, and kept for the next Run.
      position_ = PositionOf(*p);
    }
    // The wait below may take seconds; without this, each method that needs mutex_ would hang for
    // as long.
    hold.unlock();
    if (!p) return S_OK;
    {
      std::unique_lock<std::mutex> lock(p->mutex);
      p->stop = true;
      p->interrupt = true;
      p->wake.notify_all();
      // The condition variable also serves to wake the decoding thread, so being woken is not
      // enough: only `finished` counts.
      if (!p->wake.wait_for(lock, kThreadStopBound, [&] { return p->finished; })) {
        platform::WriteDebugOutput("DirectShow: the decoding thread of " + p->source->path() +
                                       " did not stop in time; it ends on its own\n",
                                   false);
        // The thread keeps its Playback alive by itself, and left_ lets the next Run see that it
        // is still going.
        thread.detach();
        return S_OK;
      }
    }
    // Short, because the thread has already set `finished` and has only to return.
    thread.join();
    return S_OK;
  }

  // IMediaPosition
  HRESULT put_CurrentPosition(REFTIME time) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Negative times become zero. There is no upper limit here; PositionOf holds the reported
    // position to the stop time.
    time = std::max(0.0, time);
    events_->Clear();
    if (!playback_) {
      // With no thread to tell, the position waits for the next Run.
      position_ = time;
      return S_OK;
    }
    Playback& p = *playback_;
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      p.seekPending = true;
      p.seekTo = time;
      // The clock moves at once and is held there, so get_CurrentPosition reports the new time
      // even before the thread has carried out the seek.
      p.offset = time;
      p.base = PerformanceSeconds();
      p.soundSeconds = 0;
      p.complete = false;
      p.contentEnd = time;
      p.clockHeld = true;
    }
    p.wake.notify_all();
    return S_OK;
  }
  HRESULT get_CurrentPosition(REFTIME* time) override {
    if (!time) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!playback_) {
      *time = position_;
      return S_OK;
    }
    std::lock_guard<std::mutex> lock(playback_->mutex);
    *time = PositionOf(*playback_);
    return S_OK;
  }
  HRESULT get_StopTime(REFTIME* time) override {
    if (!time) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    *time = StopTimeLocked();
    return S_OK;
  }

  // IMediaEventEx
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) override {
    if (!code || !param1 || !param2) return E_POINTER;
    *param1 = *param2 = 0;
    // Called without the graph's lock, since it may wait for the whole timeout while others call
    // Stop or seek.
    if (!events_->Take(code, timeout)) return E_ABORT;
    return S_OK;
  }
  // The parameters handed out by GetEvent are both zero, so there is nothing to free.
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  // IBasicAudio
  HRESULT put_Volume(LONG volume) override {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return E_INVALIDARG;
    // A copy of the shared pointer, so the call that follows needs no lock.
    std::shared_ptr<SoundOutput> sound = SoundNow();
    return sound ? sound->SetVolume(volume) : E_NOTIMPL;
  }
  HRESULT get_Volume(LONG* volume) override {
    if (!volume) return E_POINTER;
    std::shared_ptr<SoundOutput> sound = SoundNow();
    return sound ? sound->GetVolume(volume) : E_NOTIMPL;
  }

 private:
  ~FilterGraph() {
    // First, so the thread has ended, or been left with its own references, before the filters are
    // let go.
    Stop();
    for (auto& f : filters_) {
      // A renderer may live on after the graph, and its link to the source's pin holds no
      // reference, so it has to be cut while the source still exists.
      if (auto* r = dynamic_cast<CBaseVideoRenderer*>(f.first)) r->DisconnectInput();
      f.first->Release();
    }
  }

  // Expects mutex_ to be held, as do the helpers that connect and render.
  bool Holds(IBaseFilter* filter) const {
    return std::any_of(filters_.begin(), filters_.end(),
                       [&](const auto& f) { return f.first == filter; });
  }
  std::shared_ptr<SoundOutput> SoundNow() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sound_;
  }
  // A graph plays one source: the first whose streams were connected.
  bool MayPlay(SourceFilter* source) const { return !active_ || active_ == source; }

  // The video of `from` to `renderer`, as RGB24.
  HRESULT ConnectVideo(SourcePin* from, CBaseVideoRenderer* renderer) {
    SourceFilter* source = from->owner();
    const MovieInfo& info = source->file().Info();
    if (!info.hasVideo) return VFW_E_CANNOT_RENDER;
    // One video stream to one renderer for the life of the graph.
    if (!MayPlay(source) || videoTo_) return VFW_E_CANNOT_CONNECT;
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB24);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.bFixedSizeSamples = TRUE;
    // Rows are padded to four bytes: 101 pixels take 303 bytes and a stride of 304, so 50 rows
    // make a sample of 15200.
    const LONG stride = Rgb24Stride(info.width);
    type.lSampleSize = static_cast<ULONG>(stride * info.height);
    VIDEOINFOHEADER format{};
    format.rcSource = {0, 0, info.width, info.height};
    format.rcTarget = format.rcSource;
    // A frame of 0.04 seconds becomes 400000 units.
    format.AvgTimePerFrame = static_cast<REFERENCE_TIME>(info.frameDuration * 1e7);
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = info.width;
    format.bmiHeader.biHeight = info.height;  // bottom-up
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biCompression = BI_RGB;
    format.bmiHeader.biSizeImage = type.lSampleSize;
    if (!type.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof format))
      return E_OUTOFMEMORY;
    const HRESULT hr = renderer->ConnectInput(type, from);
    if (FAILED(hr)) return hr;
    IPin* in = nullptr;
    renderer->FindPin(u"In", &in);
    from->connected = in;
    if (in) in->Release();  // pins refer to each other without references
    // Set only once the renderer has agreed, so a refusal leaves the graph free to try another
    // one.
    videoTo_ = renderer;
    active_ = source;
    return S_OK;
  }

  HRESULT ConnectSound(SourcePin* from) {
    SourceFilter* source = from->owner();
    if (!source->file().Info().hasAudio) return VFW_E_CANNOT_RENDER;
    if (!MayPlay(source) || sound_) return VFW_E_CANNOT_CONNECT;
    // The device is opened only here, so a graph that renders no sound has none. A failure leaves
    // sound_ null, and the volume methods then answer E_NOTIMPL.
    sound_ = SoundOutput::Open();
    if (!sound_) return VFW_E_CANNOT_RENDER;
    active_ = source;
    return S_OK;
  }

  // Every stream of the pin: video to a renderer in the graph, sound to the sound output.
  HRESULT RenderPin(SourcePin* from) {
    if (from->connected || from->rendered) return VFW_E_ALREADY_CONNECTED;
    const MovieInfo& info = from->owner()->file().Info();
    const bool video = from->carries() != SourcePin::Carries::kSound && info.hasVideo;
    const bool sound = from->carries() != SourcePin::Carries::kVideo && info.hasAudio;
    int wanted = 0, done = 0;
    HRESULT last = VFW_E_CANNOT_RENDER;
    if (video) {
      ++wanted;
      HRESULT hr = VFW_E_CANNOT_RENDER;
      // Tries the renderers in the order they were added until one accepts the type.
      for (auto& f : filters_) {
        auto* renderer = dynamic_cast<CBaseVideoRenderer*>(f.first);
        if (!renderer) continue;
        hr = ConnectVideo(from, renderer);
        if (SUCCEEDED(hr)) break;
      }
      if (SUCCEEDED(hr))
        ++done;
      else
        last = hr;
    }
    if (sound) {
      ++wanted;
      const HRESULT hr = ConnectSound(from);
      if (SUCCEEDED(hr))
        ++done;
      else
        last = hr;
    }
    // The pin is not marked as rendered when nothing worked, so Render can be called on it again,
    // for instance after adding a renderer.
    if (done == 0) return wanted ? last : VFW_E_CANNOT_RENDER;
    from->rendered = true;
    // With video placed and sound refused, done is 1 and wanted is 2, which is a partial render.
    return done == wanted ? S_OK : VFW_S_PARTIAL_RENDER;
  }

  // Call with mutex_ held. An unknown length becomes known once the movie has played to its end;
  // until then, or after a Stop, the placeholder of 24 hours is returned.
  double StopTimeLocked() {
    if (!active_) return 0;
    const MovieInfo& info = active_->file().Info();
    if (info.duration >= 0) return info.duration;
    if (playback_) {
      std::lock_guard<std::mutex> lock(playback_->mutex);
      if (playback_->complete) return playback_->contentEnd;
    }
    return kUnknownLength;
  }
  // p.mutex held.
  double PositionOf(Playback& p) {
    const double stopTime =
        p.lengthKnown ? p.stopTime : (p.complete ? p.contentEnd : kUnknownLength);
    // The clock runs on after the end, so a completed movie reports its stop time instead.
    if (p.complete) return stopTime;
    return std::clamp(p.NowLocked(), 0.0, stopTime);
  }

  // Starts at one, the creator's reference, which CoCreateInstance gives up.
  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  std::vector<std::pair<IBaseFilter*, std::u16string>> filters_;  // references
  SourceFilter* active_ = nullptr;                                // one of filters_
  CBaseVideoRenderer* videoTo_ = nullptr;                         // one of filters_
  std::shared_ptr<SoundOutput> sound_;
  std::shared_ptr<EventQueue> events_ = std::make_shared<EventQueue>();
  // Also set by a Run with nothing connected, so it does not prove that a thread exists; playback_
  // does.
  bool running_ = false;
  std::shared_ptr<Playback> playback_;
  std::weak_ptr<Playback> left_;  // the last run's, to know when its thread has ended
  std::thread thread_;
  double position_ = 0;  // while stopped
};

}  // namespace
}  // namespace platform::dshow

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The object pointer is already null at this point, so it stays null on each refusal below.
  if (!(clsid == CLSID_FilterGraph)) return REGDB_E_CLASSNOTREG;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* graph = new (std::nothrow) platform::dshow::FilterGraph();
  if (!graph) return E_OUTOFMEMORY;
  const HRESULT hr = graph->QueryInterface(iid, object);
  // Drops the creation's reference. If the interface was found, the caller's reference keeps the
  // graph; if not, this deletes it.
  graph->Release();
  return hr;
}
