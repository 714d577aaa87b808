// Fixture files for the music tests, fuzz targets and benchmark: tones encoded with vorbisenc,
// music containers around them (header and scrambled stream start), RIFF WAV files, and a
// reference decode of an Ogg image that does not go through the code under test.
#pragma once
#include <vorbis/vorbisenc.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace music_test {

using Bytes = std::vector<std::uint8_t>;

// The sample rate of the tests' tones.
inline constexpr long kRate = 48000;

inline void Put16(Bytes& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
inline void Put32(Bytes& v, std::uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
inline void PutTag(Bytes& v, const char* tag) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(tag[i]));
}

// `frames` frames of a tone: every channel its own pitch, the level rising along the track so
// that no two stretches of it sound alike. Empty when vorbisenc refuses the format.
inline Bytes EncodeTone(int channels, long rate, long frames, float quality = 0.2f,
                        int serial = 1) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    return {};
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);

  Bytes out;
  ogg_page page;
  auto put = [&] {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  while (ogg_stream_flush(&os, &page)) put();

  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) put();
      }
    }
  };
  constexpr double kTau = 6.283185307179586;
  for (long done = 0; done < frames;) {
    const long n = std::min(4096L, frames - done);
    float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (int c = 0; c < channels; ++c) {
      const double pitch = 220.0 * (c + 2) / 2;
      for (long i = 0; i < n; ++i) {
        const double t = static_cast<double>(done + i);
        const double level = 0.1 + 0.6 * t / static_cast<double>(frames);
        buffer[c][i] = static_cast<float>(level * std::sin(kTau * pitch * t / rate));
      }
    }
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    drain();
    done += n;
  }
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &page)) put();

  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// The 16-bit PCM of an Ogg image, read with vorbisfile over a plain memory reader.
inline std::vector<std::int16_t> DecodeOgg(const Bytes& ogg) {
  struct Reader {
    const Bytes* image;
    std::size_t at;
  } reader{&ogg, 0};
  ov_callbacks callbacks{};
  callbacks.read_func = [](void* out, std::size_t size, std::size_t count, void* r) {
    auto* m = static_cast<Reader*>(r);
    const std::size_t n = std::min(size * count, m->image->size() - m->at);
    std::memcpy(out, m->image->data() + m->at, n);
    m->at += n;
    return n / (size ? size : 1);
  };
  callbacks.seek_func = [](void* r, ogg_int64_t offset, int origin) {
    auto* m = static_cast<Reader*>(r);
    const ogg_int64_t base = origin == SEEK_SET   ? 0
                             : origin == SEEK_CUR ? static_cast<ogg_int64_t>(m->at)
                                                  : static_cast<ogg_int64_t>(m->image->size());
    const ogg_int64_t to = base + offset;
    if (to < 0 || to > static_cast<ogg_int64_t>(m->image->size())) return -1;
    m->at = static_cast<std::size_t>(to);
    return 0;
  };
  callbacks.tell_func = [](void* r) { return static_cast<long>(static_cast<Reader*>(r)->at); };
  OggVorbis_File vf;
  if (ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks) < 0) return {};
  std::vector<std::int16_t> pcm;
  char piece[8192];
  int link = 0;
  for (long got; (got = ov_read(&vf, piece, sizeof piece, 0, 2, 1, &link)) > 0;) {
    const std::size_t at = pcm.size();
    pcm.resize(at + static_cast<std::size_t>(got) / 2);
    std::memcpy(pcm.data() + at, piece, static_cast<std::size_t>(got));
  }
  ov_clear(&vf);
  return pcm;
}

// The first 256 stream bytes as the container stores them: each plain byte plus the key of
// its position, (p × 157 + 59) mod 256.
inline void ScrambleStreamStart(Bytes& stream) {
  for (std::size_t p = 0; p < std::min<std::size_t>(stream.size(), 256); ++p)
    stream[p] = static_cast<std::uint8_t>(stream[p] + p * 157 + 59);
}

// A music container around the Ogg image; the header's stream length is the image's size
// unless given.
inline Bytes Container(const Bytes& ogg, std::uint32_t loopStart, long long streamLength = -1,
                       bool scramble = true) {
  Bytes file;
  PutTag(file, "VMVS");
  Put32(file, streamLength < 0 ? static_cast<std::uint32_t>(ogg.size())
                               : static_cast<std::uint32_t>(streamLength));
  Put32(file, loopStart);
  file.resize(32, 0xA5);  // the unread part
  Bytes stream = ogg;
  if (scramble) ScrambleStreamStart(stream);
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

// A RIFF WAV file built chunk by chunk; the RIFF size is the real one unless set.
class WavBuilder {
 public:
  WavBuilder& Chunk(const char* tag, const Bytes& body, long long size = -1) {
    PutTag(chunks_, tag);
    Put32(chunks_,
          size < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(size));
    chunks_.insert(chunks_.end(), body.begin(), body.end());
    if (body.size() % 2) chunks_.push_back(0);
    return *this;
  }
  // A "fmt " chunk; `extra` bytes follow the size word for tags other than PCM (or when
  // `sizeWord` is set).
  WavBuilder& Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits, std::uint16_t align = 0, const Bytes& extra = {},
                     bool sizeWord = false) {
    Bytes f;
    Put16(f, tag);
    Put16(f, channels);
    Put32(f, rate);
    const std::uint16_t a = align ? align : static_cast<std::uint16_t>(channels * bits / 8);
    Put32(f, rate * a);
    Put16(f, a);
    Put16(f, bits);
    if (tag != 1 || sizeWord) {
      Put16(f, static_cast<std::uint32_t>(extra.size()));
      f.insert(f.end(), extra.begin(), extra.end());
    }
    return Chunk("fmt ", f);
  }
  Bytes File(long long riffSize = -1, const char* form = "WAVE") const {
    Bytes file;
    PutTag(file, "RIFF");
    Put32(file, riffSize < 0 ? static_cast<std::uint32_t>(chunks_.size() + 4)
                             : static_cast<std::uint32_t>(riffSize));
    PutTag(file, form);
    file.insert(file.end(), chunks_.begin(), chunks_.end());
    return file;
  }

 private:
  Bytes chunks_;
};

// The extensible tail of a "fmt " chunk: valid bits, channel mask, PCM sub-format.
inline Bytes ExtensibleTail(std::uint32_t mask) {
  Bytes t;
  Put16(t, 16);
  Put32(t, mask);
  const std::uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  t.insert(t.end(), pcm, pcm + 16);
  return t;
}

inline Bytes Samples(const std::vector<std::int16_t>& pcm) {
  Bytes b(pcm.size() * 2);
  std::memcpy(b.data(), pcm.data(), b.size());
  return b;
}

// Fuzz input as patches on a good image: each (u16 offset, u8 value) pair XORs one byte, so the
// image stays mostly well formed and its readers get past their first checks.
inline void ApplyPatches(Bytes& image, const std::uint8_t* p, std::size_t n) {
  if (image.empty()) return;
  for (std::size_t i = 0; i + 3 <= n; i += 3)
    image[(p[i] | p[i + 1] << 8) % image.size()] ^= p[i + 2];
}

inline bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace music_test
