/*
 * Builds complete little movies in memory with FFmpeg and, on request, saves them to disk. An
 * Encoder serves one movie: it sets up the muxer over a byte vector, opens the streams, writes the
 * header, then feeds pictures and sound in step, drains the codecs and writes the trailer. That
 * order matters, because the header describes the streams and the trailer may go back to complete
 * it. The functions that write files go through the same in-memory encoding. The YUV to BGRA
 * scaler at the end stands apart and shares no state with the rest.
 */
#include "platform/dshow/testing/movie_fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/dshow/ffmpeg_api.h"

namespace platform::dshow::testing {
namespace {

std::string Reason(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// A seekable output into memory: the muxers go back to finish their headers.
struct MemoryOutput {
  // Borrowed from the caller, who keeps it alive for the whole run.
  std::vector<std::uint8_t>* bytes;
  std::int64_t position = 0;

  // Overwrites at the current position and grows the vector only when the data reaches past its
  // end. With 100 bytes held, writing 8 at position 4 replaces bytes 4 to 11 and the size stays
  // 100. After a seek beyond the end, the resize fills the gap with zeros.
  static int Write(void* opaque, std::uint8_t* data, int size) {
    auto* o = static_cast<MemoryOutput*>(opaque);
    const auto end = static_cast<std::size_t>(o->position + size);
    if (o->bytes->size() < end) o->bytes->resize(end);
    std::memcpy(o->bytes->data() + o->position, data, static_cast<std::size_t>(size));
    o->position += size;
    return size;
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* o = static_cast<MemoryOutput*>(opaque);
    // AVSEEK_FORCE is a flag added to the mode; it has to go before the mode can be compared.
    whence &= ~AVSEEK_FORCE;
    // A question about the size, not a move: the position stays where it is.
    if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(o->bytes->size());
    std::int64_t base = whence == SEEK_CUR   ? o->position
                        : whence == SEEK_END ? static_cast<std::int64_t>(o->bytes->size())
                                             : 0;
    // A target before the start is refused and the position kept; one past the end is allowed, and
    // the next write fills the gap.
    if (base + offset < 0) return AVERROR(EINVAL);
    o->position = base + offset;
    return o->position;
  }
};

// Owns the FFmpeg objects of one movie. It keeps a reference to the fixture, which must outlive
// it.
class Encoder {
 public:
  explicit Encoder(const MovieFixture& m) : m_(m) {}
  // Also runs after a setup that stopped halfway: the members start null, and the free functions
  // used here accept that.
  ~Encoder() {
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    av_packet_free(&packet_);
    sws_freeContext(scaler_);
    if (format_) avformat_free_context(format_);
    // avio_context_free leaves the buffer to its owner. It is taken from the context, not from the
    // pointer first allocated, because FFmpeg may have replaced it in the meantime.
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
  }

  bool Run(std::vector<std::uint8_t>* bytes, std::string* error) {
    const int r = Encode(bytes);
    // Names the step that failed before FFmpeg's text, as in "header: Invalid argument".
    if (r < 0 && error) *error = why_.empty() ? Reason(r) : why_ + ": " + Reason(r);
    return r >= 0;
  }

 private:
  // Records the step and hands back a code that is sure to be negative, since callers test for `<
  // 0`; a zero passed in becomes AVERROR_UNKNOWN.
  int Fail(const char* what, int r) {
    why_ = what;
    return r < 0 ? r : AVERROR_UNKNOWN;
  }

  // Returns 0 or a negative FFmpeg code. After a failure `bytes` may hold the beginning of a
  // movie.
  int Encode(std::vector<std::uint8_t>* bytes) {
    bytes->clear();
    const bool wmv = m_.form == MovieFixture::Form::kWmv;
    int r = avformat_alloc_output_context2(&format_, nullptr, wmv ? "asf" : "avi", nullptr);
    if (r < 0) return Fail("muxer", r);
    out_.bytes = bytes;
    // Has to come from FFmpeg's allocator, as FFmpeg may free or replace the buffer itself.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(4096));
    io_ = avio_alloc_context(buffer, 4096, 1, &out_, nullptr, MemoryOutput::Write,
                             MemoryOutput::Seek);
    if (!io_) return Fail("output", AVERROR(ENOMEM));
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;

    // Both streams must exist before the header is written, because the header lists them.
    if ((r = OpenVideo(wmv ? "wmv2" : "mpeg4")) < 0) return r;
    if (m_.sound && (r = OpenAudio(wmv ? "wmav2" : "pcm_s16le")) < 0) return r;
    if ((r = avformat_write_header(format_, nullptr)) < 0) return Fail("header", r);

    packet_ = av_packet_alloc();
    const double seconds = static_cast<double>(m_.frames) / m_.framesPerSecond;
    // Ten frames at 25 a second last 0.4 s, which is 17640 samples at 44100 Hz. Without sound it
    // is 0 and the loop below is never entered.
    const std::int64_t soundSamples =
        audio_ ? static_cast<std::int64_t>(seconds * audio_->sample_rate) : 0;
    std::int64_t samplesDone = 0;
    for (int i = 0; i < m_.frames; ++i) {
      if ((r = Picture(i)) < 0) return r;
      if ((r = Send(video_, videoStream_, picture_)) < 0) return Fail("video", r);
      // Sound up to the end of this frame.
      const auto until = static_cast<std::int64_t>(static_cast<double>(i + 1) / m_.framesPerSecond *
                                                   soundSamples / seconds);
      // Keeps sound level with the picture, so the interleaving muxer need not hold back many
      // packets. With blocks of 1024 samples and 1764 samples a frame, the first frame brings two
      // blocks (2048) and the second two more (4096, past 3528).
      while (audio_ && samplesDone < until) {
        if ((r = Tone(samplesDone, soundSamples)) < 0) return r;
        samplesDone += sound_->nb_samples;
        if ((r = Send(audio_, audioStream_, sound_)) < 0) return Fail("sound", r);
      }
    }
    // A null frame tells the codec that no more input comes, and it releases the packets it still
    // holds. Both codecs must be drained before the trailer.
    if ((r = Send(video_, videoStream_, nullptr)) < 0) return Fail("video end", r);
    if (audio_ && (r = Send(audio_, audioStream_, nullptr)) < 0) return Fail("sound end", r);
    if ((r = av_write_trailer(format_)) < 0) return Fail("trailer", r);
    // Pushes what is left in the 4096-byte buffer out to the vector.
    avio_flush(io_);
    return 0;
  }

  int OpenVideo(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) return Fail(name, AVERROR_ENCODER_NOT_FOUND);
    video_ = avcodec_alloc_context3(codec);
    video_->width = m_.width;
    video_->height = m_.height;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so a picture's timestamp is simply its index.
    video_->time_base = {1, m_.framesPerSecond};
    video_->framerate = {m_.framesPerSecond, 1};
    video_->gop_size = 12;
    // Without B-frames, packets leave the codec in the order the pictures are shown.
    video_->max_b_frames = 0;
    video_->qmin = video_->qmax = 2;  // flat colours come back within rounding
    video_->bit_rate = 4'000'000;
    // Some containers keep the codec's setup data in their own header. The codec must know this
    // before it is opened.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(video_, codec, nullptr);
    if (r < 0) return Fail(name, r);
    AVStream* s = avformat_new_stream(format_, nullptr);
    if (!s) return Fail("stream", AVERROR(ENOMEM));
    s->time_base = video_->time_base;
    // Done after the codec is opened, since opening fills in setup data that the stream must
    // carry.
    avcodec_parameters_from_context(s->codecpar, video_);
    videoStream_ = s;
    picture_ = av_frame_alloc();
    picture_->format = video_->pix_fmt;
    picture_->width = m_.width;
    picture_->height = m_.height;
    if ((r = av_frame_get_buffer(picture_, 0)) < 0) return Fail("picture", r);
    // Source and target have the same size, so this only converts colours and reduces chroma.
    scaler_ = sws_getContext(m_.width, m_.height, AV_PIX_FMT_RGB24, m_.width, m_.height,
                             AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    return scaler_ ? 0 : Fail("scaler", AVERROR(EINVAL));
  }

  int OpenAudio(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) return Fail(name, AVERROR_ENCODER_NOT_FOUND);
    audio_ = avcodec_alloc_context3(codec);
    // The codec's own first choice of sample format; Tone writes planar float and interleaved
    // 16-bit samples.
    audio_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    audio_->sample_rate = 44100;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&audio_->ch_layout, &stereo);
    audio_->bit_rate = 128000;
    audio_->time_base = {1, audio_->sample_rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(audio_, codec, nullptr);
    if (r < 0) return Fail(name, r);
    AVStream* s = avformat_new_stream(format_, nullptr);
    if (!s) return Fail("stream", AVERROR(ENOMEM));
    s->time_base = audio_->time_base;
    avcodec_parameters_from_context(s->codecpar, audio_);
    audioStream_ = s;
    sound_ = av_frame_alloc();
    sound_->format = audio_->sample_fmt;
    sound_->sample_rate = audio_->sample_rate;
    av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
    // A codec with a fixed frame size must get blocks of that size. PCM reports 0 and takes any
    // count, so 1024 is used.
    sound_->nb_samples = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    if ((r = av_frame_get_buffer(sound_, 0)) < 0) return Fail("sound", r);
    return 0;
  }

  int Picture(int i) {
    // The codec may still hold the previous picture's buffer; this gives the frame a copy of its
    // own in that case, so that painting does not alter a picture already sent.
    int r = av_frame_make_writable(picture_);
    if (r < 0) return Fail("picture", r);
    const int split = m_.split < 0 ? m_.height / 2 : m_.split;
    // The lists repeat: with two colours, frame 3 takes index 1. They cannot be empty here, as
    // EncodeMovieFixture refuses that.
    const std::uint32_t top = m_.topColours[static_cast<std::size_t>(i) % m_.topColours.size()];
    const std::uint32_t bottom =
        m_.bottomColours[static_cast<std::size_t>(i) % m_.bottomColours.size()];
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(m_.width) * m_.height * 3);
    for (int y = 0; y < m_.height; ++y) {
      // Row `split` itself belongs to the bottom band; a split of 0 makes the picture all bottom
      // colour, and one at or past the height all top colour.
      const std::uint32_t c = y < split ? top : bottom;
      for (int x = 0; x < m_.width; ++x) {
        std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * m_.width + x) * 3];
        p[0] = static_cast<std::uint8_t>(c >> 16);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c);
      }
    }
    const std::uint8_t* src[4] = {rgb.data()};
    const int srcStride[4] = {3 * m_.width};
    sws_scale(scaler_, src, srcStride, 0, m_.height, picture_->data, picture_->linesize);
    picture_->pts = i;
    return 0;
  }

  int Tone(std::int64_t first, std::int64_t total) {
    int r = av_frame_make_writable(sound_);
    if (r < 0) return Fail("sound", r);
    const int n = sound_->nb_samples;
    for (int k = 0; k < n; ++k) {
      const std::int64_t s = first + k;
      // The phase comes from the sample's place in the whole movie, so the tone runs on smoothly
      // from block to block. Past `total` it is silence, which fills up the last block.
      const double v = s < total ? 0.25 * std::sin(2 * M_PI * 440.0 * s / sound_->sample_rate) : 0;
      for (int c = 0; c < 2; ++c) {
        // Planar float has one array per channel. The 16-bit form keeps both channels in one
        // array, so sample k of channel c is at 2k + c.
        if (sound_->format == AV_SAMPLE_FMT_FLTP)
          reinterpret_cast<float*>(sound_->extended_data[c])[k] = static_cast<float>(v);
        else if (sound_->format == AV_SAMPLE_FMT_S16)
          reinterpret_cast<std::int16_t*>(sound_->data[0])[2 * k + c] =
              static_cast<std::int16_t>(v * 32767);
      }
    }
    sound_->pts = first;
    return 0;
  }

  // Hands one frame to the codec and writes whatever packets come out, which may be none or
  // several. EAGAIN means the codec wants more input and EOF that it is drained; both end the loop
  // as success.
  int Send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int r = avcodec_send_frame(codec, frame);
    if (r < 0) return r;
    for (;;) {
      r = avcodec_receive_packet(codec, packet_);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
      if (r < 0) return r;
      // The muxer may have chosen another time base when the header was written. Frame 3 at 1/25 s
      // becomes 120 in a base of milliseconds.
      av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      // Takes over the packet's data and leaves the packet blank, so it can be filled again
      // without an unref.
      if ((r = av_interleaved_write_frame(format_, packet_)) < 0) return r;
    }
  }

  const MovieFixture& m_;
  MemoryOutput out_{};
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  // The streams belong to format_ and go with it, so the destructor does not free them separately.
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::string why_;
};

}  // namespace

bool EncodeMovieFixture(const MovieFixture& movie, std::vector<std::uint8_t>* bytes,
                        std::string* error) {
  // Keeps zeros out of the divisions by frame rate and length and out of the modulo by the colour
  // counts. `bytes` is not touched in this case.
  if (movie.width < 1 || movie.height < 1 || movie.frames < 1 || movie.framesPerSecond < 1 ||
      movie.topColours.empty() || movie.bottomColours.empty()) {
    if (error) *error = "an empty movie";
    return false;
  }
  return Encoder(movie).Run(bytes, error);
}

bool WriteMovieFixture(const std::string& path, const MovieFixture& movie, std::string* error) {
  std::vector<std::uint8_t> bytes;
  // The movie is complete in memory before the file is opened, so a failed encoding leaves a file
  // already at `path` as it was.
  if (!EncodeMovieFixture(movie, &bytes, error)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered data may reach the disk only at the close, so a failure there counts as a failed
  // write.
  if (f && std::fclose(f) != 0) return false;
  if (!ok && error) *error = "cannot write " + path;
  return ok;
}

bool WriteBackdropMovieFixture(const std::string& path, std::string* error) {
  MovieFixture movie;
  movie.form = MovieFixture::Form::kAvi;
  movie.width = movie.height = 32;
  movie.frames = 2;
  movie.sound = false;
  std::error_code ec;
  // The error code is not looked at: if the folder could not be made, opening the file fails and
  // reports it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return WriteMovieFixture(path, movie, error);
}

PlainYuvToBgra::PlainYuvToBgra(int width, int height)
    : context_(sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA,
                              SWS_BILINEAR, nullptr, nullptr, nullptr)),
      width_(width),
      height_(height) {}

PlainYuvToBgra::~PlainYuvToBgra() { sws_freeContext(context_); }

int PlainYuvToBgra::Convert(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                            std::uint8_t* bgra) {
  if (!context_) return 0;
  const std::uint8_t* src[4] = {y, u, v, nullptr};
  // Planes have no padding: at a width of 320 the luma rows are 320 bytes apart and the chroma
  // rows 160.
  const int srcStride[4] = {width_, width_ / 2, width_ / 2, 0};
  std::uint8_t* dst[4] = {bgra, nullptr, nullptr, nullptr};
  const int dstStride[4] = {width_ * 4, 0, 0, 0};
  return sws_scale(context_, src, srcStride, 0, height_, dst, dstStride);
}

}  // namespace platform::dshow::testing
