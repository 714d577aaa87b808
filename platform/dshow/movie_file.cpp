/*
 * Decodes one ASF or AVI file with FFmpeg into a queue of video frames and a queue of 48000 Hz
 * stereo samples. Open and OpenMemory fill a ByteSource, and Finish sets up the demuxer and the
 * decoders on top of it. Each ReadMore call pulls at most one packet, and Impl::Decode hands the
 * results to QueueVideo or QueueAudio, which time them and drop what lies before the last seek
 * target. The caller then converts and pops frames, and takes or skips sound. Seek empties both
 * queues and resets the decoders, so a file that has ended can be read again.
 */
#include "platform/dshow/movie_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/dshow/ffmpeg_api.h"

namespace platform::dshow {
namespace {

constexpr int kIoBufferBytes = 32 * 1024;
// Probing reads at most this much of a file, and this much of its time.
constexpr int64_t kProbeBytes = 2 * 1024 * 1024;
constexpr int64_t kProbeMicroseconds = 3 * 1000 * 1000;
constexpr int kMaxStreams = 16;
// Longer "durations" are a broken header, not a movie.
constexpr double kMaxDuration = 24 * 3600.0;

std::string Reason(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// Where the bytes come from: a file or a block of memory.
struct ByteSource {
  std::FILE* file = nullptr;
  const std::uint8_t* data = nullptr;
  std::int64_t size = 0;
  std::int64_t position = 0;
  const std::atomic<bool>* interrupt = nullptr;

  ~ByteSource() {
    if (file) std::fclose(file);
  }

  static int Read(void* opaque, std::uint8_t* buffer, int bytes) {
    auto* s = static_cast<ByteSource*>(opaque);
    // Checked before every read, because the FILE functions know nothing of the flag.
    if (s->interrupt && s->interrupt->load()) return AVERROR_EXIT;
    if (s->file) {
      const std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(bytes), s->file);
      // A read of nothing must come back as an error code, so the end of the file and a failed
      // read are told apart here. A short read is fine and returns its count.
      if (n == 0) return std::ferror(s->file) ? AVERROR(EIO) : AVERROR_EOF;
      return static_cast<int>(n);
    }
    const std::int64_t left = s->size - s->position;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<std::int64_t>(left, bytes));
    std::memcpy(buffer, s->data + s->position, static_cast<std::size_t>(n));
    s->position += n;
    return n;
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* s = static_cast<ByteSource*>(opaque);
    // With AVSEEK_SIZE FFmpeg asks for the total size, and the position must not move.
    if (whence & AVSEEK_SIZE) return s->size;
    whence &= ~AVSEEK_FORCE;
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
      base = s->file ? static_cast<std::int64_t>(std::ftell(s->file)) : s->position;
    else if (whence == SEEK_END)
      base = s->size;
    else if (whence != SEEK_SET)
      return AVERROR(EINVAL);
    const std::int64_t target = base + offset;
    // A target equal to the size is allowed: the position is then at the end and the next Read
    // reports the end of the file.
    if (target < 0 || target > s->size) return AVERROR(EINVAL);
    if (s->file) {
      if (fseeko(s->file, target, SEEK_SET) != 0) return AVERROR(errno);
    } else {
      s->position = target;
    }
    return target;
  }
};

// FFmpeg polls this during blocking work and gives up on 1. The flag may be null, as it is for a
// file in memory.
int InterruptRequested(void* opaque) {
  const auto* flag = static_cast<const std::atomic<bool>*>(opaque);
  return flag && flag->load() ? 1 : 0;
}

// `frame` is an owned reference, but the struct has no destructor: whoever takes an entry off the
// queue must free it, as PopFrame, Seek and ~Impl do.
struct QueuedFrame {
  AVFrame* frame;
  double time;
};

}  // namespace

struct MovieFile::Impl {
  ByteSource source;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  // An index stays -1 unless its decoder opened, so a packet whose stream index matches always has
  // a decoder to go to.
  int videoIndex = -1, audioIndex = -1;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  bool videoOn = true, audioOn = true;
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> scratch;
  SwrContext* resampler = nullptr;
  AVChannelLayout resamplerLayout{};
  int resamplerRate = 0, resamplerFormat = -1;
  AVPacket* packet = nullptr;
  AVFrame* decoded = nullptr;
  std::deque<QueuedFrame> frames;
  std::vector<std::int16_t> samples;  // interleaved stereo, the first `sampleStart` taken
  std::size_t sampleStart = 0;
  double audioTime = 0;  // of samples[sampleStart]
  bool audioTimeKnown = false;
  // -1 means no frame since opening or the last seek.
  double lastVideoTime = -1;
  double startTime = 0;  // the file's first time stamp, subtracted from every frame
  double seekTarget = 0;
  // `draining`: the demuxer has no more packets. `ended`: the decoders have been emptied too. Seek
  // clears both.
  bool draining = false, ended = false;
  // The size fixed at opening. ConvertFrame scales later frames of another size to it, so the
  // caller's buffer size stays valid.
  int width = 0, height = 0;
  double frameDuration = 1.0 / 30;

  ~Impl() {
    for (QueuedFrame& f : frames) av_frame_free(&f.frame);
    av_frame_free(&decoded);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // The context was opened with custom I/O, so closing it leaves `io` alone. That is freed
    // afterwards, and its buffer is taken from `io` because FFmpeg may have replaced the one given
    // to it. `source` is a member and closes its file last, after this body.
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }

  // For example, stamp 3000 in a base of 1/1000 is 3.0 s; with a startTime of 0.5 the result is
  // 2.5 s.
  double Seconds(std::int64_t ts, AVRational base) const {
    return static_cast<double>(ts) * av_q2d(base) - startTime;
  }

  void QueueVideo(AVFrame* frame) {
    if (frame->width < 1 || frame->height < 1 || frame->width > kMaxVideoSide ||
        frame->height > kMaxVideoSide)
      return;
    const AVRational base = format->streams[videoIndex]->time_base;
    // A frame without a stamp is placed one frame duration after the one before it.
    double time = frame->best_effort_timestamp != AV_NOPTS_VALUE
                      ? Seconds(frame->best_effort_timestamp, base)
                      : lastVideoTime + frameDuration;
    // Keeps the queue's times from running backwards: after a frame at 2.00 s, one stamped 1.90 s
    // is queued at 2.00 s.
    if (!(time >= lastVideoTime)) time = lastVideoTime < 0 ? 0 : lastVideoTime;
    lastVideoTime = time;
    // Decoding restarts at a key frame that may lie well before the target. With a target of 2.0 s
    // and frames of 0.04 s, the frame at 1.95 s is over by then and is dropped, while the one at
    // 1.97 s is still showing and is kept.
    if (time + frameDuration <= seekTarget) return;  // before the place sought
    // The clone takes its own reference to the picture, so Decode can unref and reuse `decoded`.
    AVFrame* kept = av_frame_clone(frame);
    if (kept) frames.push_back({kept, time});
  }

  // Makes `resampler` fit the frame's layout, rate and sample format, rebuilding it only when one
  // of them changed. On false `resampler` is null, so the next frame tries again instead of
  // matching the stored values.
  bool PrepareResampler(const AVFrame* frame) {
    AVChannelLayout in{};
    // A layout that gives only a channel count gets FFmpeg's default for that count, since the
    // resampler needs to know which channel is which.
    if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_copy(&in, &frame->ch_layout);
    else
      av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    const bool same = resampler && resamplerRate == frame->sample_rate &&
                      resamplerFormat == frame->format &&
                      av_channel_layout_compare(&in, &resamplerLayout) == 0;
    if (same) {
      av_channel_layout_uninit(&in);
      return true;
    }
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    // A plain struct copy hands over whatever `in` owns, so `in` must not be uninitialised after
    // this. It can still be read below.
    resamplerLayout = in;
    resamplerRate = frame->sample_rate;
    resamplerFormat = frame->format;
    if (in.nb_channels < 1 || in.nb_channels > 8 || frame->sample_rate < 1000 ||
        frame->sample_rate > 384000)
      return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, kMovieAudioRate, &in,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(resampler) < 0) {
      swr_free(&resampler);
      return false;
    }
    return true;
  }

  void QueueAudio(AVFrame* frame) {
    if (frame->nb_samples <= 0 || !PrepareResampler(frame)) return;
    // Only the first sound frame after opening or a seek sets the clock from its stamp. From then
    // on SkipFrames advances it by the samples that leave the queue, and later stamps are not
    // used.
    if (!audioTimeKnown) {
      const AVRational base = format->streams[audioIndex]->time_base;
      audioTime = frame->best_effort_timestamp != AV_NOPTS_VALUE
                      ? Seconds(frame->best_effort_timestamp, base)
                      : 0.0;
      audioTimeKnown = true;
    }
    // An upper bound that includes samples the resampler still holds. The queue grows by that
    // much, and the second resize cuts it back to what was really made, or to nothing on an error.
    const int room = swr_get_out_samples(resampler, frame->nb_samples);
    if (room <= 0) return;
    const std::size_t old = samples.size();
    samples.resize(old + static_cast<std::size_t>(room) * kMovieAudioChannels);
    // Taken after the resize, which may move the samples.
    auto* out = reinterpret_cast<std::uint8_t*>(samples.data() + old);
    const int made =
        swr_convert(resampler, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                    frame->nb_samples);
    samples.resize(old + static_cast<std::size_t>(std::max(made, 0)) * kMovieAudioChannels);
    // Sound from before the place sought is not played.
    if (audioTime < seekTarget) {
      // A gap of 0.1 s is 4800 frames. If only 1024 are queued, SkipFrames drops those and moves
      // audioTime on by about 0.021 s, and the next call drops more.
      const auto drop = static_cast<std::size_t>((seekTarget - audioTime) * kMovieAudioRate);
      SkipFrames(drop);
    }
  }

  // The one place where sound leaves the queue during playback, so that sampleStart and audioTime
  // move together. A count larger than the queue is cut to what is there.
  void SkipFrames(std::size_t count) {
    const std::size_t have = (samples.size() - sampleStart) / kMovieAudioChannels;
    count = std::min(count, have);
    sampleStart += count * kMovieAudioChannels;
    audioTime += static_cast<double>(count) / kMovieAudioRate;
    if (sampleStart == samples.size()) {
      samples.clear();
      sampleStart = 0;
    } else if (sampleStart > 1 << 16) {
      // Taken samples are erased only once more than 65536 have gathered (about 0.7 s of stereo),
      // so small takes do not shift the whole vector each time.
      samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(sampleStart));
      sampleStart = 0;
    }
  }

  // Sends a packet (null: the end) and queues what comes out; damaged data is skipped.
  void Decode(AVCodecContext* codec, const AVPacket* p, bool isVideo, bool* gotSomething) {
    // A rejected packet is dropped. When draining, a failed send is ignored, because the decoder
    // may still have frames to give.
    if (avcodec_send_packet(codec, p) < 0 && p) return;
    for (;;) {
      const int r = avcodec_receive_frame(codec, decoded);
      // EAGAIN means the decoder wants another packet. Reading on until then leaves it ready to
      // accept the next send.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) {
        if (!p) return;  // a decoder that fails while draining has nothing more
        continue;
      }
      if (isVideo)
        QueueVideo(decoded);
      else
        QueueAudio(decoded);
      av_frame_unref(decoded);
      *gotSomething = true;
    }
  }
};

MovieFile::MovieFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MovieFile::~MovieFile() = default;

std::unique_ptr<MovieFile> MovieFile::Open(const std::string& path, std::string* error,
                                           const std::atomic<bool>* interrupt) {
  auto impl = std::make_unique<Impl>();
  impl->source.file = std::fopen(path.c_str(), "rb");
  if (!impl->source.file) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  // The size comes from seeking to the end and back, so something that cannot seek, such as a
  // pipe, is refused here. ~ByteSource closes the file on the early returns.
  if (fseeko(impl->source.file, 0, SEEK_END) != 0 ||
      (impl->source.size = ftello(impl->source.file)) < 0 ||
      fseeko(impl->source.file, 0, SEEK_SET) != 0) {
    if (error) *error = "not a file that can be read";
    return nullptr;
  }
  // Only the pointer is kept, so the flag must outlive the MovieFile.
  impl->source.interrupt = interrupt;
  return Finish(std::move(impl), error);
}

std::unique_ptr<MovieFile> MovieFile::OpenMemory(const std::uint8_t* data, std::size_t size,
                                                 std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->source.data = data;
  impl->source.size = static_cast<std::int64_t>(size);
  return Finish(std::move(impl), error);
}

// Takes over an Impl with only its source filled in. Each failure returns null and lets ~Impl free
// whatever was built so far, which works because unset members are null.
std::unique_ptr<MovieFile> MovieFile::Finish(std::unique_ptr<Impl> impl, std::string* error) {
  // Damaged packets are skipped without a word; a file that opens nothing is reported by the
  // caller with the reason returned here.
  static const bool quiet = [] {
    // The log level belongs to the whole process, so it is set once, on the first open.
    av_log_set_level(AV_LOG_FATAL);
    return true;
  }();
  (void)quiet;
  auto fail = [&](const std::string& why) -> std::unique_ptr<MovieFile> {
    if (error) *error = why;
    return nullptr;
  };
  Impl& m = *impl;
  // Must come from av_malloc, as FFmpeg may free or replace the buffer. Until avio_alloc_context
  // succeeds nobody else owns it, hence the av_free below.
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return fail("out of memory");
  // FFmpeg keeps the address of `source`. It stays valid because the Impl lives on the heap and
  // only the unique_ptr to it moves.
  m.io = avio_alloc_context(buffer, kIoBufferBytes, 0, &m.source, ByteSource::Read, nullptr,
                            ByteSource::Seek);
  if (!m.io) {
    av_free(buffer);
    return fail("out of memory");
  }
  m.format = avformat_alloc_context();
  if (!m.format) return fail("out of memory");
  m.format->pb = m.io;
  m.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  m.format->interrupt_callback = {InterruptRequested,
                                  const_cast<std::atomic<bool>*>(m.source.interrupt)};
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", "asf,avi", 0);
  av_dict_set_int(&options, "probesize", kProbeBytes, 0);
  av_dict_set_int(&options, "analyzeduration", kProbeMicroseconds, 0);
  av_dict_set_int(&options, "max_streams", kMaxStreams, 0);
  int r = avformat_open_input(&m.format, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (r < 0) return fail(Reason(r));  // the context is freed on failure
  r = avformat_find_stream_info(m.format, nullptr);
  if (r < 0) return fail(Reason(r));

  MovieInfo info;
  info.splitsStreams = std::strcmp(m.format->iformat->name, "asf") == 0;
  // FFmpeg gives the start in microseconds: 1500000 becomes 1.5 s. A negative start, or one of a
  // day or more, counts as 0.
  m.startTime =
      m.format->start_time != AV_NOPTS_VALUE ? static_cast<double>(m.format->start_time) / 1e6 : 0;
  if (!(m.startTime >= 0 && m.startTime < kMaxDuration)) m.startTime = 0;

  // Returns null when there is no decoder for the stream or it does not open; avcodec_free_context
  // also sets `c` to null.
  auto openDecoder = [&](int index) -> AVCodecContext* {
    const AVCodecParameters* par = m.format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    // The graph's one decoding thread does all the work.
    c->thread_count = 1;
    if (avcodec_parameters_to_context(c, par) < 0 || avcodec_open2(c, codec, nullptr) < 0)
      avcodec_free_context(&c);
    return c;
  };

  // Used only when neither stream can be played. A file whose video is too large still opens if
  // its sound can be decoded, with hasVideo false.
  std::string why = "no video or sound stream it can decode";
  const int v = av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v >= 0) {
    const AVCodecParameters* par = m.format->streams[v]->codecpar;
    if (par->width < 1 || par->height < 1 || par->width > kMaxVideoSide ||
        par->height > kMaxVideoSide) {
      why = "video of " + std::to_string(par->width) + " x " + std::to_string(par->height) +
            " pixels (1..4096 a side are played)";
    } else if ((m.video = openDecoder(v))) {
      m.videoIndex = v;
      m.width = par->width;
      m.height = par->height;
      const AVRational rate = av_guess_frame_rate(m.format, m.format->streams[v], nullptr);
      // A rate of 30000/1001 gives about 0.0334 s. The clamp keeps the duration between 1/240 s
      // and 1 s, so it is never zero, and without a usable rate it stays at 1/30 s.
      if (rate.num > 0 && rate.den > 0)
        m.frameDuration = std::clamp(av_q2d(av_inv_q(rate)), 1.0 / 240, 1.0);
    }
  }
  const int a = av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (a >= 0 && (m.audio = openDecoder(a))) m.audioIndex = a;
  if (m.videoIndex < 0 && m.audioIndex < 0) return fail(why);

  info.hasVideo = m.videoIndex >= 0;
  info.width = m.width;
  info.height = m.height;
  info.frameDuration = m.frameDuration;
  info.hasAudio = m.audioIndex >= 0;
  if (m.format->duration != AV_NOPTS_VALUE && m.format->duration > 0) {
    const double d = static_cast<double>(m.format->duration) / 1e6;
    if (d < kMaxDuration) info.duration = d;
  }
  m.packet = av_packet_alloc();
  m.decoded = av_frame_alloc();
  if (!m.packet || !m.decoded) return fail("out of memory");

  std::unique_ptr<MovieFile> file(new MovieFile(std::move(impl)));
  file->info_ = info;
  return file;
}

// Affects only what is decoded from now on. Packets of a disabled stream are still read and thrown
// away, and what is already queued stays.
void MovieFile::EnableStreams(bool video, bool audio) {
  impl_->videoOn = video;
  impl_->audioOn = audio;
}

// The item tells what a decoder gave, though QueueVideo or QueueAudio may have dropped it, so look
// at the queues themselves. The call that drains can fill both queues and still returns kVideo;
// kEnd then comes from the next call.
MovieFile::Item MovieFile::ReadMore() {
  Impl& m = *impl_;
  if (m.ended) return Item::kEnd;
  bool gotVideo = false, gotAudio = false;
  if (!m.draining) {
    const int r = av_read_frame(m.format, m.packet);
    if (r == AVERROR(EAGAIN)) return Item::kNothing;
    if (r < 0) {
      // The end, or data the demuxer cannot get past: what was decoded is played.
      m.draining = true;
    } else {
      if (m.packet->stream_index == m.videoIndex && m.videoOn)
        m.Decode(m.video, m.packet, true, &gotVideo);
      else if (m.packet->stream_index == m.audioIndex && m.audioOn)
        m.Decode(m.audio, m.packet, false, &gotAudio);
      av_packet_unref(m.packet);
    }
  }
  if (m.draining) {
    // A null packet makes a decoder give up the frames it was holding back. This happens once, as
    // `ended` stops later calls at the top.
    if (m.video && m.videoOn) m.Decode(m.video, nullptr, true, &gotVideo);
    if (m.audio && m.audioOn) m.Decode(m.audio, nullptr, false, &gotAudio);
    m.ended = true;
  }
  if (gotVideo) return Item::kVideo;
  if (gotAudio) return Item::kAudio;
  return m.ended ? Item::kEnd : Item::kNothing;
}

std::size_t MovieFile::QueuedFrames() const { return impl_->frames.size(); }

bool MovieFile::PeekFrame(double* time, double* duration) const {
  if (impl_->frames.empty()) return false;
  if (time) *time = impl_->frames.front().time;
  if (duration) *duration = impl_->frameDuration;
  return true;
}

// Reads the front frame without removing it; PopFrame does that. With an empty queue `out` is left
// untouched.
void MovieFile::ConvertFrame(std::uint8_t* out, int stride, FramePixels pixels) {
  Impl& m = *impl_;
  if (m.frames.empty()) return;
  const AVFrame* f = m.frames.front().frame;
  const auto format = static_cast<AVPixelFormat>(f->format);
  const int w = m.width, h = m.height;
  const int bytes = FramePixelBytes(pixels);
  const AVPixelFormat target = pixels == FramePixels::kRgb24       ? AV_PIX_FMT_BGR24
                               : pixels == FramePixels::kX8R8G8B8 ? AV_PIX_FMT_BGRA
                                                                   : AV_PIX_FMT_RGB555LE;
  const bool sameSize = f->width == w && f->height == h;
  // swscale's SIMD converters leave the last pixels of a row unwritten unless the width is a
  // multiple of 16: such frames are converted at the rounded-up width (the planes' padding
  // holds it) into a scratch picture. The rest is scaled exactly.
  int width = w, flags = SWS_BILINEAR;
  bool direct = sameSize && w % 16 == 0;
  if (!direct) {
    // A width of 33 becomes 48. This is used only if every plane's rows are long enough to be read
    // that far; otherwise the frame is converted from its own size to exactly w x h.
    const int wide = (w + 15) & ~15;
    int need[4] = {};
    bool fits = sameSize && av_image_fill_linesizes(need, format, wide) >= 0;
    for (int i = 0; fits && i < 4 && f->data[i]; ++i) fits = f->linesize[i] >= need[i];
    if (fits)
      width = wide;
    else
      flags |= SWS_ACCURATE_RND;
  }
  // Reuses the converter while all parameters stay the same and rebuilds it otherwise. In the
  // direct and widened cases source and target sizes are equal, so nothing is scaled.
  m.scaler = sws_getCachedContext(m.scaler, direct || width != w ? width : f->width,
                                  direct || width != w ? h : f->height, format, width, h, target,
                                  flags, nullptr, nullptr, nullptr);
  const auto rowBytes = static_cast<std::size_t>(bytes) * w;
  if (!m.scaler) {
    for (int y = 0; y < h; ++y) std::memset(out + static_cast<std::ptrdiff_t>(y) * stride, 0, rowBytes);
    return;
  }
  if (direct) {
    // The bottom row first: start at the last row and walk upwards.
    std::uint8_t* dst[4] = {out + static_cast<std::ptrdiff_t>(h - 1) * stride};
    // The negative stride flips the picture without a second copy. For 48 x 32 in RGB24 with a
    // stride of 144, the top row goes to out + 4464, the next to out + 4320 and the last to out.
    const int dstStride[4] = {-stride};
    sws_scale(m.scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
  } else {
    // Rows are rounded up to 64 bytes: 48 pixels of 3 bytes are 144, which becomes 192.
    const int scratchStride = (bytes * width + 63) & ~63;
    m.scratch.resize(static_cast<std::size_t>(scratchStride) * (h + 1));
    std::uint8_t* dst[4] = {m.scratch.data()};
    const int dstStride[4] = {scratchStride};
    sws_scale(m.scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
    // Flips while copying: row 0 goes to row h - 1. Only w pixels of each row are copied, so the
    // extra columns of a widened frame never reach `out`.
    for (int y = 0; y < h; ++y)
      std::memcpy(out + static_cast<std::ptrdiff_t>(h - 1 - y) * stride,
                  m.scratch.data() + static_cast<std::size_t>(y) * scratchStride, rowBytes);
  }
  // swscale leaves the 16-bit form's top bit clear, which is transparent in A1R5G5B5.
  if (pixels == FramePixels::kA1R5G5B5) {
    for (int y = 0; y < h; ++y) {
      std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * stride;
      // In a little-endian 16-bit pixel the second byte holds the top bit.
      for (int x = 0; x < w; ++x) row[2 * x + 1] |= 0x80;
    }
  }
}

void MovieFile::PopFrame() {
  if (impl_->frames.empty()) return;
  av_frame_free(&impl_->frames.front().frame);
  impl_->frames.pop_front();
}

std::size_t MovieFile::QueuedAudioFrames() const {
  return (impl_->samples.size() - impl_->sampleStart) / kMovieAudioChannels;
}

// Meaningful only while sound is queued: after a seek the old value stays until the next sound
// frame is decoded.
double MovieFile::QueuedAudioTime() const { return impl_->audioTime; }

// `out` needs room for two samples per frame. Asking for more than is queued gives what there is,
// possibly 0.
std::size_t MovieFile::TakeAudio(std::int16_t* out, std::size_t frames) {
  Impl& m = *impl_;
  const std::size_t n = std::min(frames, QueuedAudioFrames());
  std::memcpy(out, m.samples.data() + m.sampleStart,
              n * kMovieAudioChannels * sizeof(std::int16_t));
  m.SkipFrames(n);
  return n;
}

void MovieFile::SkipAudio(std::size_t frames) { impl_->SkipFrames(frames); }

bool MovieFile::Seek(double seconds) {
  Impl& m = *impl_;
  // Adds back the start time that Seconds subtracts: with a start of 1.5 s, seeking to 2.0 s asks
  // FFmpeg for 3500000.
  const auto target = static_cast<std::int64_t>((seconds + m.startTime) * AV_TIME_BASE);
  int r = av_seek_frame(m.format, -1, target, AVSEEK_FLAG_BACKWARD);
  // A rewind that fails by time is tried again by going to the first byte.
  if (r < 0 && seconds <= 0) r = av_seek_frame(m.format, -1, 0, AVSEEK_FLAG_BYTE);
  for (QueuedFrame& f : m.frames) av_frame_free(&f.frame);
  m.frames.clear();
  m.samples.clear();
  m.sampleStart = 0;
  // Drops the decoders' pictures and sound from the old place, and lets a drained decoder accept
  // packets again.
  if (m.video) avcodec_flush_buffers(m.video);
  if (m.audio) avcodec_flush_buffers(m.audio);
  // The resampler may hold samples from the old place, so it is dropped and PrepareResampler
  // builds a new one.
  swr_free(&m.resampler);
  m.audioTimeKnown = false;
  // Without this reset, QueueVideo would lift the times after a backward seek to the last time
  // played.
  m.lastVideoTime = -1;
  m.seekTarget = seconds;
  m.draining = false;
  m.ended = false;
  // The queues and clocks have been reset even when this is false.
  return r >= 0;
}

}  // namespace platform::dshow
