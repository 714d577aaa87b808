// One movie file decoded with FFmpeg: its video as RGB24 frames (rows bottom-up, each padded to
// four bytes) and its sound as 16-bit stereo at the mixer's rate.
//
// Movie files are outside input. Only the ASF and AVI formats are read (so no file can make
// FFmpeg open another file or address), the probing is bounded, a video must be 1..4096 pixels
// a side, damaged packets are skipped, and a frame of another size than the first is scaled to
// it. A read can be interrupted from another thread.
//
// One thread at a time.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::dshow {

inline constexpr int kMaxVideoSide = 4096;
inline constexpr int kMovieAudioRate = 48000;  // the mixer's rate
inline constexpr int kMovieAudioChannels = 2;

struct MovieInfo {
  bool splitsStreams = false;  // ASF: the source filter offers its streams itself
  bool hasVideo = false;
  int width = 0, height = 0;
  double frameDuration = 1.0 / 30;  // seconds, from the stream's rate when it has one
  bool hasAudio = false;
  double duration = -1;  // seconds; negative when the file does not say
};

// RGB24 rows are padded to a multiple of four bytes.
constexpr int Rgb24Stride(int width) { return (3 * width + 3) & ~3; }

// Pixel layouts a frame can be converted into, as little-endian words: RGB24 (bytes blue,
// green, red), X8R8G8B8 (the top byte 0xFF) and A1R5G5B5 (the top bit set).
enum class FramePixels { kRgb24, kX8R8G8B8, kA1R5G5B5 };
constexpr int FramePixelBytes(FramePixels p) {
  return p == FramePixels::kRgb24 ? 3 : p == FramePixels::kX8R8G8B8 ? 4 : 2;
}

class MovieFile {
 public:
  enum class Item { kVideo, kAudio, kNothing, kEnd };

  ~MovieFile();
  MovieFile(const MovieFile&) = delete;
  MovieFile& operator=(const MovieFile&) = delete;

  // Opens a file by its Linux path; null with FFmpeg's reason in *error when nothing in it can
  // be played. `interrupt`, when given, ends blocking reads once it turns true.
  static std::unique_ptr<MovieFile> Open(const std::string& path, std::string* error,
                                         const std::atomic<bool>* interrupt = nullptr);
  // The same for a file held in memory (which must outlive the object).
  static std::unique_ptr<MovieFile> OpenMemory(const std::uint8_t* data, std::size_t size,
                                               std::string* error);

  const MovieInfo& Info() const { return info_; }

  // Which streams are decoded (both until told otherwise).
  void EnableStreams(bool video, bool audio);

  // Reads and decodes one packet. kVideo: a frame joined the video queue; kAudio: samples
  // joined the sound queue; kNothing: the packet gave nothing (or was damaged); kEnd: the file
  // is done and the decoders are drained.
  Item ReadMore();

  // The video queue, oldest first.
  std::size_t QueuedFrames() const;
  // Start time and duration (seconds) of the oldest queued frame; false when none.
  bool PeekFrame(double* time, double* duration) const;
  // Writes the oldest frame in `pixels`, bottom row first, `stride` bytes a row, at the
  // video's size (the buffer holds stride x height bytes), in one conversion pass.
  void ConvertFrame(std::uint8_t* out, int stride, FramePixels pixels = FramePixels::kRgb24);
  void PopFrame();

  // The sound queue: interleaved stereo frames at kMovieAudioRate.
  std::size_t QueuedAudioFrames() const;
  // Time of the first queued sound frame (seconds).
  double QueuedAudioTime() const;
  // Moves up to `frames` sound frames into `out`; returns how many.
  std::size_t TakeAudio(std::int16_t* out, std::size_t frames);
  // Drops `frames` sound frames.
  void SkipAudio(std::size_t frames);

  // Restarts at `seconds` (the key frame at or before it); both queues are emptied.
  bool Seek(double seconds);

 private:
  struct Impl;
  explicit MovieFile(std::unique_ptr<Impl> impl);
  static std::unique_ptr<MovieFile> Finish(std::unique_ptr<Impl> impl, std::string* error);

  std::unique_ptr<Impl> impl_;
  MovieInfo info_;
};

}  // namespace platform::dshow
