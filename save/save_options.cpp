/*
 * Reads and changes the option block inside g_SaveData, together with the two volume levels, which
 * live in the sound record instead. The option and level setters only store a value; the Apply
 * functions hand stored values on to the application and the sound hooks, so a change takes effect
 * after the matching call. Indexed getters answer 0 or false for an index out of range, and the
 * indexed setters then do nothing.
 */
#include "save/save_options.h"

#include <algorithm>
#include <cstring>

#include "core/app_view.h"
#include "save/save_record.h"
#include "save/settings_files.h"

namespace {

// Its members may be empty, as they are before SetSoundLevelHooks is called, so each one is tested
// before use.
SoundLevelHooks g_soundHooks;

constexpr std::uint32_t kDefaultButtons[16] = {
    0,          0,          0,          0,          0x00080000, 0,          0,          0x00400000,
    0x00020000, 0x00004000, 0x00001000, 0x00002000, 0x00800000, 0x00200000, 0x00010000, 0x00008000};
// Entries 0, 14, 17, 26, 27, 28, 31 and 33..41.
constexpr std::uint64_t kDefaultHeardMusic = 0x3FE'9C024001;
// Entries 0, 2, 7 and 12.
constexpr std::uint32_t kDefaultSeenMovies = 0x1085;
constexpr std::uint8_t kDefaultPlaylist[kScenePlaylistRoles] = {0,  1,  11, 7, 41, 9,  17, 12, 29,
                                                                25, 25, 33, 2, 40, 14, 1,  2,  12};

// The music key of each music-test entry.
constexpr std::uint8_t kMusicTestKeys[kMusicTestEntries] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 41, 25, 26, 27, 28, 29, 30, 40, 31, 32, 33, 34, 35, 36, 37, 38, 39};
// Movie-viewer entry i shows movie key i + 2.
constexpr int kFirstViewerMovieKey = 2;

// One byte holds two options: the top bit is the subtitles switch and the lower seven are the
// voice slot, so a setter must keep the other's bits.
constexpr std::uint8_t kSubtitlesBit = 0x80;
constexpr std::uint8_t kVoiceSlotBits = 0x7F;

bool InRange(int i, int end) { return i >= 0 && i < end; }

// Refers to the live save data, so a setter's change is at once part of the record.
SaveOptions& Options() { return g_SaveData.options; }

// The application's sound record; before the application has made it, one of our own, so the
// levels have a home in tools and tests that run without it.
SoundSettings* SoundRecord() {
  static SoundSettings spare;
  // Asked on each call, so the application's record is used as soon as it exists; levels set in
  // the spare one before that are not carried over.
  SoundSettings* s = AppSoundSettings();
  return s ? s : &spare;
}

// Maps 0..15 to 0..16383. Multiplying first keeps the precision: level 8 gives 131064 / 15 = 8737,
// whereas 8 / 15 would be 0.
int ScaleLevel(int level) { return level * 16383 / 15; }

}  // namespace

// ---- options block

void SetVoiceLanguageOption(int slot) {
  std::uint8_t& b = Options().voiceAndSubtitles;
  b = static_cast<std::uint8_t>((b & kSubtitlesBit) | (slot & kVoiceSlotBits));
}

bool IsSubtitlesOn() { return (Options().voiceAndSubtitles & kSubtitlesBit) != 0; }

void SetSubtitlesOn(int on) {
  std::uint8_t& b = Options().voiceAndSubtitles;
  b = static_cast<std::uint8_t>(on ? b | kSubtitlesBit : b & kVoiceSlotBits);
}

int GetGammaValue() { return Options().gammaValue; }

void SetGammaLevel(int level) {
  if (level > 14)
    level = 15;
  else if (level <= 0)
    level = 0;
  // Low levels give positive values and high ones negative, with 0 at level 8. Level 0 gives 24
  // and level 7 gives 3; level 9 gives -24 / 7 = -3, cut toward zero, and level 15 gives exactly
  // -24.
  int value = level < 8 ? (8 - level) * 3 : ((8 - level) * 24) / 7;
  value = std::clamp(value, -24, 24);
  Options().gammaLevel = static_cast<std::uint8_t>(level);
  Options().gammaValue = static_cast<std::int8_t>(value);
}

void ApplyGamma() { ApplyAppGammaLevel(Options().gammaValue); }

int GetDifficultyOption() { return Options().difficulty; }
void SetDifficultyOption(int v) { Options().difficulty = static_cast<std::uint8_t>(v); }
int GetEventSkipOption() { return Options().eventSkip; }
void SetEventSkipOption(int v) { Options().eventSkip = static_cast<std::uint8_t>(v); }

// The stored flag means off, so a cleared block leaves force feedback on; a player other than 0 or
// 1 reads as not off.
bool IsForceFeedbackOff(int p) { return InRange(p, 2) && Options().forceFeedbackOff[p] != 0; }
void SetForceFeedbackOff(int p, int v) {
  if (InRange(p, 2)) Options().forceFeedbackOff[p] = static_cast<std::uint8_t>(v);
}

int GetPlayerTurnDirection(int p) { return InRange(p, 2) ? Options().turnDirection[p] : 0; }
void SetPlayerTurnDirection(int p, int v) {
  if (InRange(p, 2)) Options().turnDirection[p] = static_cast<std::uint8_t>(v);
}

// The 0 for a bad index is also the key of entry 0, so a caller that must tell them apart has to
// check the index itself.
int GetBgmTrackKey(int i) { return InRange(i, kMusicTestEntries) ? kMusicTestKeys[i] : 0; }

bool IsBgmTrackHeard(int i) {
  return InRange(i, kMusicTestEntries) && ((Options().heardMusic >> i) & 1);
}

void MarkBgmTrackHeard(int key) {
  const auto* end = std::end(kMusicTestKeys);
  // Callers pass a music key, but the bits are numbered by music-test entry, so the key is looked
  // up first: key 41 stands at entry 25 and sets bit 25. A key not in the table is ignored. The
  // shifted 1 is 64 bits wide because entries go beyond 31.
  const auto* at = std::find(std::begin(kMusicTestKeys), end, key);
  if (at != end) Options().heardMusic |= std::uint64_t{1} << (at - std::begin(kMusicTestKeys));
}

int GetMovieKey(int i) { return InRange(i, kMovieViewerEntries) ? i + kFirstViewerMovieKey : 0; }

bool IsMovieSeen(int i) {
  return InRange(i, kMovieViewerEntries) && ((Options().seenMovies >> i) & 1);
}

void MarkMovieSeen(int key) {
  // Key 2 is entry 0; keys 0 and 1 come out negative and are ignored.
  const int entry = key - kFirstViewerMovieKey;
  if (InRange(entry, kMovieViewerEntries)) Options().seenMovies |= std::uint32_t{1} << entry;
}

bool IsEndingSeen(int k, int e) {
  // Each kingdom has four neighbouring bits: kingdom 2, ending 1 is bit 2 * 4 + 1 = 9.
  return InRange(k, kKingdoms) && InRange(e, 4) && ((Options().seenEndings >> (k * 4 + e)) & 1);
}

void MarkEndingSeen(int k, int e) {
  if (InRange(k, kKingdoms) && InRange(e, 4))
    Options().seenEndings |= std::uint32_t{1} << (k * 4 + e);
}

int GetSceneOrderOption() { return Options().sceneOrder; }
void SetSceneOrderOption(int v) { Options().sceneOrder = static_cast<std::uint8_t>(v); }
int GetSceneRepeatOption() { return Options().sceneRepeat; }
void SetSceneRepeatOption(int v) { Options().sceneRepeat = static_cast<std::uint8_t>(v); }

int GetScenePlaylistEntry(int i) {
  return InRange(i, kScenePlaylistRoles) ? Options().scenePlaylist[i] : 0;
}
void SetScenePlaylistEntry(int i, int officer) {
  if (InRange(i, kScenePlaylistRoles))
    Options().scenePlaylist[i] = static_cast<std::uint8_t>(officer);
}

void ResetSaveOptions() {
  SaveOptions& o = Options();
  // Clears first, so only defaults other than zero need setting below.
  std::memset(&o, 0, sizeof o);
  for (auto& table : o.buttons)
    std::copy(std::begin(kDefaultButtons), std::end(kDefaultButtons), table);
  o.heardMusic = kDefaultHeardMusic;
  o.seenMovies = kDefaultSeenMovies;
  o.difficulty = 1;
  o.sceneRepeat = 1;
  std::copy(std::begin(kDefaultPlaylist), std::end(kDefaultPlaylist), o.scenePlaylist);
  // The levels lie outside the cleared block and need their own reset; nothing is sent to the
  // hooks until ApplySaveOptions runs.
  SetBgmVolumeLevel(15);
  SetSeVolumeLevel(15);
}

void ApplySaveOptions() {
  ApplyGamma();
  ApplySoundOptionsStub();
  if (g_soundHooks.requestBgmVolume) g_soundHooks.requestBgmVolume(ScaleLevel(GetBgmVolumeLevel()));
  if (g_soundHooks.setSoundEffectsVolume)
    g_soundHooks.setSoundEffectsVolume(ScaleLevel(GetSeVolumeLevel()));
  // Comes after both volumes have been handed over, so this update already finds them.
  if (g_soundHooks.updateSoundFrame) g_soundHooks.updateSoundFrame(1);
  SelectAppVoiceLanguageSlot(Options().voiceAndSubtitles & kVoiceSlotBits);
}

// ---- sound levels

int GetBgmVolumeLevel() { return SoundRecord()->bgmVolume; }
void SetBgmVolumeLevel(int level) { SoundRecord()->bgmVolume = static_cast<std::uint8_t>(level); }
int GetSeVolumeLevel() { return SoundRecord()->seVolume; }
void SetSeVolumeLevel(int level) { SoundRecord()->seVolume = static_cast<std::uint8_t>(level); }

int GetBgmVolumeScaled(int reduced) {
  const int v = ScaleLevel(GetBgmVolumeLevel());
  // Reduced music plays at eight tenths: 16383 becomes 13106, rounded down.
  return reduced ? v * 8 / 10 : v;
}

int GetSeVolumeScaled() { return ScaleLevel(GetSeVolumeLevel()); }
void ApplyBgmVolume(int reduced) {
  if (g_soundHooks.requestBgmVolume) g_soundHooks.requestBgmVolume(GetBgmVolumeScaled(reduced));
}
void ApplySeVolume() {
  if (g_soundHooks.setSoundEffectsVolume) g_soundHooks.setSoundEffectsVolume(GetSeVolumeScaled());
}
// Copies the set but sends no levels; call ApplySaveOptions or the volume functions afterwards to
// pass on the present ones.
void SetSoundLevelHooks(const SoundLevelHooks& hooks) { g_soundHooks = hooks; }
void ApplySoundOptionsStub() {}

// Replaces the whole record, including the first field, which the level setters leave alone.
void ResetSoundConfig() { *SoundRecord() = SoundSettings{1.0f, 15, 15}; }
