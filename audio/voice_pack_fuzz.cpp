// Random voice packs and clip tables through the voice-clip set: the pack file and the table
// entries come from the input, the set is loaded, and every clip that was registered is keyed
// on, pumped and mixed.
//
// Input: byte 0, low 3 bits: clips in the list (0..7); bit 3: the pack is a generated clip at
// sector 1 with the rest of the input as patches on it (music_test::ApplyPatches), and the
// entries are kept near it, instead of the bytes as they stand. Then per clip 7 bytes: clip id,
// first sector (3 bytes), size (3 bytes); then the pack.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/game_app.h"
#include "audio/music_test_files.h"
#include "audio/sound_bank_image.h"
#include "audio/sound_banks.h"
#include "audio/sound_driver.h"
#include "audio/sound_front_end.h"
#include "audio/voice_pack.h"
#include "core/byte_fields.h"
#include "core/game_memory.h"
#include "platform/dsound/sound_output.h"
#include "platform/files/files.h"
#include "platform/testing/temp_folder.h"

namespace {

constexpr const char* kPackPath = "media/data/sound/voice/voice_jp.bns";

struct World {
  platform::testing::TempFolder folder;  // removed when the process ends
  std::unique_ptr<GameApp> app;
  music_test::Bytes clip;

  World() {
    if (CreateGameHeaps() != S_OK) __builtin_trap();
    platform::dsound::UseHeadlessOutput(true);
    if (folder.path().empty() || !SetCurrentDirectory(folder.path().c_str())) __builtin_trap();
    std::filesystem::create_directories("media/data/sound/se");
    std::filesystem::create_directories("media/data/sound/voice");
    // A one-sound system bank for slot 0.
    music_test::Bytes header(8 + 4 + 4 + 52, 0), body(64, 1);
    header[2] = 1;
    header[8] = 12;
    header[15] = 1;
    const std::uint32_t format = (48000u << 4) | 2u | 0x80000000u;
    std::memcpy(&header[16], &format, 4);
    const std::uint32_t length = 64;
    std::memcpy(&header[16 + 16], &length, 4);
    music_test::WriteFileBytes("media/data/sound/se/system.pchd", header);
    music_test::WriteFileBytes("media/data/sound/se/system.pcbd", body);
    music_test::WriteFileBytes(kPackPath, {});
    app = std::make_unique<GameApp>();
    g_App = app.get();
    app->LoadVoiceLanguageSlots();
    app->SelectVoiceLanguageSlot(0);  // Japanese voices: the clip table's language
    if (InitSound(nullptr) != 1) __builtin_trap();
    clip = music_test::EncodeTone(1, 22050, 3000, 0.1f);
  }
};

std::uint32_t U24(const std::uint8_t* p) { return p[0] | p[1] << 8 | std::uint32_t{p[2]} << 16; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size < 1) return 0;
  const int clips = data[0] & 7;
  const bool generated = (data[0] & 8) != 0;
  std::size_t at = 1;
  std::uint8_t list[8] = {};
  ResetVoicePackTables();
  for (int k = 0; k < clips; ++k, at += 7) {
    if (at + 7 > size) return 0;
    list[k] = static_cast<std::uint8_t>(data[at] % kVoiceClipTableEntries);
    VoicePackEntry e{U24(data + at + 1), U24(data + at + 4)};
    if (generated) {
      // Near the generated clip, so that most entries reach the decoder.
      e.firstSector %= 3;
      e.size %= static_cast<std::uint32_t>(world.clip.size() * 2 + 1);
    }
    SetVoicePackEntry(2, kVoiceClipTable, list[k], e);
  }
  music_test::Bytes pack;
  if (generated) {
    // The clip at sector 1, behind a sector of filler.
    pack.assign(kVoicePackSectorBytes, 0x5A);
    pack.insert(pack.end(), world.clip.begin(), world.clip.end());
    music_test::ApplyPatches(pack, data + at, size - at);
  } else {
    pack.assign(data + at, data + size);
  }
  if (!music_test::WriteFileBytes(kPackPath, pack)) __builtin_trap();
  SetVoiceClipList(list, clips);
  LoadSoundSet(kSoundSetVoiceClips);

  for (int k = 0; k < clips; ++k) {
    const std::uint32_t slot = static_cast<std::uint32_t>(k) + 1;
    const SoundBankSlot& s = g_SoundDriver.Slot(slot);
    if (!s.header) continue;
    // A registered clip is one sound whose layer covers exactly the decoded samples.
    if (s.headerSize != kClipBankHeaderBytes || ReadLe32(s.header + 32) != s.bodySize ||
        ReadLe32(s.header + 4) != s.bodySize || s.bodySize > kSoundScratchBytes)
      __builtin_trap();
    PlayBankSound(static_cast<int>(slot), 0, 0, 0, 63, 0);
  }
  UpdateSoundFrame(1);
  std::int16_t out[2 * 256];
  platform::dsound::headless::Render(g_DirectSound, out, 256);
  StopAllSoundEffects();
  return 0;
}
