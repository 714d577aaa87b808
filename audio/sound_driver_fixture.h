// Test fixture for the sound driver: a driver on a headless DirectSound device, and small
// bank images built in memory.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <vector>

#include "audio/sound_driver.h"
#include "platform/dsound/sound_output.h"

namespace sound_test {

// Format words: rate in bits 4-30, channels in bits 1-3, bit 31 16-bit, bit 0 block-coded.
constexpr std::uint32_t FormatWord(std::uint32_t rate, std::uint32_t channels, bool sixteen = true,
                                   bool blocks = false) {
  // Nothing is masked here: more than 7 channels would spill into the rate, and a rate of 2^27 or
  // more into bit 31. 48000 Hz mono 16-bit gives 0xBB800 | 2 | 0x80000000 = 0x800BB802.
  return (rate << 4) | (channels << 1) | (sixteen ? 0x80000000u : 0) | (blocks ? 1u : 0);
}

// Loop start and length count bytes from the layer's first data byte, not frames: frame 500 of
// 16-bit mono is 1000. With both at 0 the layer plays once.
struct Layer {
  std::uint32_t formatWord = FormatWord(48000, 1);
  std::int16_t volume = 0;
  std::vector<std::uint8_t> data;
  std::uint32_t loopStart = 0;
  std::uint32_t loopLength = 0;
};

// A sound without layers keeps its id but gets no entry; its offset in the table stays 0.
struct Sound {
  std::uint8_t priority = 10;
  std::vector<Layer> layers;
};

// Header and body images of a bank, laid out as the files are.
struct BankImages {
  std::vector<std::uint8_t> header, body;
};

inline std::vector<std::uint8_t> Samples(const std::vector<std::int16_t>& v) {
  std::vector<std::uint8_t> bytes(v.size() * 2);
  std::memcpy(bytes.data(), v.data(), bytes.size());
  return bytes;
}

// The header is 8 fixed bytes, one 4-byte offset per sound, then the entries of 4 bytes plus 52
// per layer. A bank of one sound with one layer has its entry at 12, its layer record at 16 and
// ends at 68. The body is the layers' data end to end, without padding.
inline BankImages BuildBank(const std::vector<Sound>& sounds, bool positioned = false,
                            std::uint8_t bankPriority = 0) {
  BankImages b;
  auto put32 = [](std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
  };
  b.header.assign(8 + 4 * sounds.size(), 0);
  b.header[0] = positioned ? 1 : 0;
  b.header[1] = bankPriority;
  b.header[2] = static_cast<std::uint8_t>(sounds.size());
  b.header[3] = static_cast<std::uint8_t>(sounds.size() >> 8);
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const Sound& s = sounds[i];
    if (s.layers.empty()) continue;  // no entry
    // Taken before the resize, so it is the offset of the new entry; two one-layer sounds get
    // entries at 16 and 72.
    const std::size_t entry = b.header.size();
    put32(b.header, 8 + 4 * i, static_cast<std::uint32_t>(entry));
    b.header.resize(entry + 4 + 52 * s.layers.size(), 0);
    b.header[entry + 2] = s.priority;
    b.header[entry + 3] = static_cast<std::uint8_t>(s.layers.size());
    for (std::size_t k = 0; k < s.layers.size(); ++k) {
      const Layer& l = s.layers[k];
      const std::size_t r = entry + 4 + 52 * k;
      put32(b.header, r, l.formatWord);
      b.header[r + 8] = static_cast<std::uint8_t>(l.volume);
      b.header[r + 9] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(l.volume) >> 8);
      // The body's size before the insert below is where this layer's data will begin, so the
      // append has to stay last.
      put32(b.header, r + 12, static_cast<std::uint32_t>(b.body.size()));
      put32(b.header, r + 16, static_cast<std::uint32_t>(l.data.size()));
      put32(b.header, r + 20, l.loopStart);
      put32(b.header, r + 24, l.loopLength);
      b.body.insert(b.body.end(), l.data.begin(), l.data.end());
    }
  }
  return b;
}

struct KeyOnArgs {
  // The last valid index, as the fixture configures 64 emitters.
  std::uint8_t emitter = 63;
  std::uint16_t tag = kSoundTagOrdinary;
  std::int32_t volume = 0;
  std::int32_t pitch = 0;
  std::uint8_t flat = 0;
  std::uint8_t subBank = 0;
};

class DriverTest : public ::testing::Test {
 protected:
  // Tests that fill the pool or count free voices rely on exactly 180.
  static constexpr std::uint32_t kBanks = 39, kVoices = 180, kEmitters = 64;

  void SetUp() override { Start(12288); }
  void TearDown() override { Stop(); }

  void Start(std::uint32_t ringSize) {
    // The output is chosen first because the device is created right after it.
    platform::dsound::UseHeadlessOutput(true);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds_, nullptr), DS_OK);
    const std::size_t size = SoundDriver::MemorySize(kBanks, kVoices, kEmitters, ringSize);
    // Init asks for 16-byte alignment, so the block comes from the aligned operator new and must
    // go back through AlignedDelete. It is zeroed before the configuration record is written into
    // it.
    block_.reset(static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{16})));
    std::memset(block_.get(), 0, size);
    config_ = reinterpret_cast<SoundDriverConfig*>(block_.get());
    *config_ = {0, kBanks, kVoices, kEmitters, ringSize};
    ASSERT_EQ(driver_.Init(ds_, config_), S_OK);
  }
  // The driver goes first, while its device, memory block and bank images still exist.
  void Stop() {
    driver_.Release();
    if (ds_) ds_->Release();
    ds_ = nullptr;
    platform::dsound::UseHeadlessOutput(false);
  }

  // Registers images kept alive by the fixture.
  HRESULT Register(std::uint32_t slot, BankImages images) {
    // Images stay in the list until the fixture dies, even when their slot is registered again,
    // because the driver keeps raw pointers into them.
    banks_.push_back(std::move(images));
    const BankImages& b = banks_.back();
    return driver_.RegisterBank(slot, 0, b.header.data(),
                                static_cast<std::uint32_t>(b.header.size()), b.body.data(),
                                static_cast<std::uint32_t>(b.body.size()));
  }

  static SoundCommand KeyOnPacket(std::uint8_t slot, std::uint8_t id, KeyOnArgs a = {}) {
    // The last field is the byte at 16, so the packet needs 17 bytes; lengths are even, hence 18.
    SoundCommand c(kSoundCmdKeyOn, 18);
    c.U8(2, slot).U8(3, a.subBank).U8(4, id).U8(5, a.emitter).U16(6, a.tag).I32(8, a.volume);
    c.I32(12, a.pitch).U8(16, a.flat);
    return c;
  }
  int KeyOn(std::uint8_t slot, std::uint8_t id, KeyOnArgs a = {}) {
    return driver_.PushCommand(KeyOnPacket(slot, id, a));
  }

  std::vector<std::int16_t> Render(DWORD frames) {
    // Output is interleaved stereo: frame i has its left sample at 2 * i and its right one at 2 *
    // i + 1. Rendering also moves the play cursors on.
    std::vector<std::int16_t> out(frames * 2);
    EXPECT_TRUE(platform::dsound::headless::Render(ds_, out.data(), frames));
    return out;
  }

  // Head voices of the active list, oldest first.
  std::vector<const SoundVoice*> Active() const {
    std::vector<const SoundVoice*> v;
    // Further layers of a sound hang on nextLayer and do not appear here, so a two-layer sound
    // counts once.
    for (const SoundVoice* h = driver_.ActiveVoices().head; h; h = h->next) v.push_back(h);
    return v;
  }

  std::uint8_t* Ring() { return const_cast<std::uint8_t*>(driver_.RingBytes()); }

  struct AlignedDelete {
    void operator()(std::uint8_t* p) const { ::operator delete (p, std::align_val_t{16}); }
  };

  IDirectSound8* ds_ = nullptr;
  std::unique_ptr<std::uint8_t, AlignedDelete> block_;
  SoundDriverConfig* config_ = nullptr;
  SoundDriver driver_;
  std::list<BankImages> banks_;
};

}  // namespace sound_test
