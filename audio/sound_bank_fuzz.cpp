// Random bank pairs for the sound driver: the input is split into a header image (.pchd) and
// a body image (.pcbd), registered in a slot, every sound id keyed on, and the driver pumped
// while the headless mixer plays what started.
//
// Input: byte 0 picks the slot and key-on options, bytes 1-2 the header length, then the
// header image, then the body image. With bit 5 of byte 0 set the header bytes describe the
// sounds instead and a well-formed header is written from them, its offsets and lengths
// still only loosely tied to the body, so that the voices, the mixer and the loop refill are
// reached as often as the checks.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "audio/sound_driver.h"
#include "platform/dsound/sound_output.h"

namespace {

struct Driver {
  IDirectSound8* ds = nullptr;
  SoundDriver driver;
  std::uint8_t* block = nullptr;

  Driver() {
    platform::dsound::UseHeadlessOutput(true);
    if (DirectSoundCreate8(nullptr, &ds, nullptr) != DS_OK) __builtin_trap();
    const std::size_t size = SoundDriver::MemorySize(39, 180, 64, 12288);
    block = static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{16}));
    std::memset(block, 0, size);
    auto* config = reinterpret_cast<SoundDriverConfig*>(block);
    *config = {0, 39, 180, 64, 12288};
    if (driver.Init(ds, config) != S_OK) __builtin_trap();
    // Emitters somewhere around the listener, some head-relative.
    for (std::uint32_t e = 0; e < 64; ++e) {
      SoundCommand at(kSoundCmdEmitterPosition, 16);
      at.U8(2, static_cast<std::uint8_t>(e))
          .F32(4, static_cast<float>(e % 7) - 3)
          .F32(8, 0)
          .F32(12, static_cast<float>(e % 5));
      driver.PushCommand(at);
    }
    driver.SetEmitterModes(0, 1, DS3DMODE_HEADRELATIVE);
    driver.SetEmitterModes(63, 1, DS3DMODE_HEADRELATIVE);
    driver.PumpCommands(1);
  }
};

// Reads the description bytes in turn, zeros once they run out.
class Bytes {
 public:
  Bytes(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  std::uint8_t U8() { return at_ < n_ ? p_[at_++] : 0; }
  std::uint32_t U32() { return U8() | (U8() << 8) | (U8() << 16) | (std::uint32_t{U8()} << 24); }

 private:
  const std::uint8_t* p_;
  std::size_t n_, at_ = 0;
};

std::vector<std::uint8_t> DescribedHeader(Bytes in, std::uint32_t bodySize) {
  static const std::uint32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 50, 250000};
  const std::uint32_t sounds = 1 + in.U8() % 4;
  std::vector<std::uint8_t> h(8 + 4 * sounds, 0);
  auto put32 = [&h](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  h[0] = in.U8() & 1;
  h[1] = in.U8();
  h[2] = static_cast<std::uint8_t>(sounds);
  const std::uint32_t room = bodySize + 8;  // a little past the body now and then
  for (std::uint32_t s = 0; s < sounds; ++s) {
    const std::uint32_t layers = 1 + in.U8() % 3;
    const std::size_t entry = h.size();
    put32(8 + 4 * s, static_cast<std::uint32_t>(entry));
    h.resize(entry + 4 + 52 * layers, 0);
    h[entry + 2] = in.U8();
    h[entry + 3] = static_cast<std::uint8_t>(layers);
    for (std::uint32_t l = 0; l < layers; ++l) {
      const std::size_t r = entry + 4 + 52 * l;
      const std::uint8_t shape = in.U8();
      const std::uint32_t channels = 1 + shape % 6;
      put32(r, (kRates[(shape >> 3) & 7] << 4) | (channels << 1) | (shape & 0x40 ? 1u : 0u) |
                   (shape & 0x80 ? 0x80000000u : 0u));
      h[r + 8] = in.U8();
      h[r + 9] = in.U8() | 0xF0;  // volumes below zero
      const std::uint32_t offset = in.U32() % room;
      const std::uint32_t length = in.U32() % (room - offset + 1);
      const std::uint32_t loopStart = in.U8() & 1 ? in.U32() % (length + 1) : 0;
      const std::uint32_t loopLength = in.U8() & 1 ? length - loopStart + in.U8() % 3 : 0;
      put32(r + 12, offset);
      put32(r + 16, length);
      put32(r + 20, loopStart);
      put32(r + 24, loopLength);
    }
  }
  return h;
}

void Play(Driver& d, int frames) {
  static std::int16_t out[2 * 1024];
  while (frames > 0) {
    const int n = frames < 1024 ? frames : 1024;
    platform::dsound::headless::Render(d.ds, out, static_cast<DWORD>(n));
    frames -= n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Driver d;
  if (size < 3) return 0;
  const std::uint8_t options = data[0];
  std::size_t headerSize = data[1] | (data[2] << 8);
  data += 3;
  size -= 3;
  if (headerSize > size) headerSize = size;
  // Exact-size copies: a read past an image is a read past its allocation.
  std::vector<std::uint8_t> body(data + headerSize, data + size);
  std::vector<std::uint8_t> header =
      options & 0x20
          ? DescribedHeader(Bytes(data, headerSize), static_cast<std::uint32_t>(body.size()))
          : std::vector<std::uint8_t>(data, data + headerSize);
  static const std::uint8_t kSlots[] = {0, 2, 7, 9, 12, 16, 34, 38};
  const std::uint8_t slot = kSlots[options & 7];
  if (d.driver.RegisterBank(slot, 0, header.data(), static_cast<std::uint32_t>(header.size()),
                            body.empty() ? nullptr : body.data(),
                            static_cast<std::uint32_t>(body.size())) != S_OK)
    __builtin_trap();

  const std::uint32_t count = header.size() >= 4 ? (header[2] | (header[3] << 8)) : 0;
  const std::uint32_t ids = count < 256 ? count : 256;
  for (std::uint32_t id = 0; id < ids; ++id) {
    SoundCommand keyOn(kSoundCmdKeyOn, 18);
    keyOn.U8(2, slot)
        .U8(4, static_cast<std::uint8_t>(id))
        .U8(5, static_cast<std::uint8_t>(id * 7 % 66))  // 64 and 65 name no emitter
        .U16(6, static_cast<std::uint16_t>((id & 3) << 8))
        .I32(8, -static_cast<std::int32_t>(id % 11) * 300)
        .U8(16, options & 0x80 ? 1 : 0);
    d.driver.PushCommand(keyOn);
    if (id % 32 == 31) {
      d.driver.PumpCommands(0);
      Play(d, 200);
    }
  }
  d.driver.PumpCommands(1);
  // A few game frames: cursors move, loop points refill, one-shots end and are freed.
  for (int frame = 0; frame < 4; ++frame) {
    Play(d, 800);
    if (options & 0x40 && frame == 1) platform::dsound::headless::LoseBuffers(d.ds);
    d.driver.PumpCommands(0);
  }
  SoundCommand off(kSoundCmdKeyOff, 8);
  off.U8(2, slot).U8(4, 255).U16(6, 0x0100);
  d.driver.PushCommand(off);
  d.driver.PumpCommands(1);
  // Emptying the slot releases and frees every voice before the images go away.
  d.driver.RegisterBank(slot, 0, nullptr, 0, nullptr, 0);
  if (d.driver.ActiveVoices().count != 0) __builtin_trap();
  return 0;
}
