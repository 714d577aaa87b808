// The options block that travels with the save data (subtitles, voice language, difficulty,
// event skipping, pad settings, gamma, the heard-music, seen-movie and seen-ending sets, the
// scene viewer's cast), and the sound levels of the application's SoundSettings record, which
// do not. ApplySaveOptions makes the stored options take effect.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveOptions {
  std::uint32_t buttons[2][16];    // per player: 16 action masks, written, never read back
  std::uint64_t heardMusic;        // bit i: music-test entry i (0..41)
  std::uint32_t seenMovies;        // bit i: movie-viewer entry i (0..29)
  std::uint32_t seenEndings;       // bit k x 4 + e: kingdom k, ending e
  std::uint8_t voiceAndSubtitles;  // bit 7 subtitles on, bits 0..6 the voice-language slot
  std::int8_t gammaValue;          // -24..24
  std::uint8_t difficulty;         // 0..2
  std::uint8_t eventSkip;
  std::uint8_t forceFeedbackOff[2];
  std::uint8_t turnDirection[2];   // 1 adds the stick's turn to the aimed angle
  std::uint8_t sceneOrder;         // 0..6
  std::uint8_t sceneRepeat;        // 1 plays the sequence once
  std::uint8_t scenePlaylist[18];  // officer playing role i
  std::uint8_t gammaLevel;         // 0..15
  std::uint8_t zero[3];
};
static_assert(sizeof(SaveOptions) == 176);
static_assert(
    offsetof(SaveOptions, buttons[1]) == 64 && offsetof(SaveOptions, heardMusic) == 128 &&
    offsetof(SaveOptions, seenMovies) == 136 && offsetof(SaveOptions, seenEndings) == 140 &&
    offsetof(SaveOptions, voiceAndSubtitles) == 144 && offsetof(SaveOptions, gammaValue) == 145 &&
    offsetof(SaveOptions, difficulty) == 146 && offsetof(SaveOptions, eventSkip) == 147 &&
    offsetof(SaveOptions, forceFeedbackOff) == 148 && offsetof(SaveOptions, turnDirection) == 150 &&
    offsetof(SaveOptions, sceneOrder) == 152 && offsetof(SaveOptions, sceneRepeat) == 153 &&
    offsetof(SaveOptions, scenePlaylist) == 154 && offsetof(SaveOptions, gammaLevel) == 172);

inline constexpr int kMusicTestEntries = 42;
inline constexpr int kMovieViewerEntries = 30;
inline constexpr int kScenePlaylistRoles = 18;

// ---- the options block of the working copy
void SetVoiceLanguageOption(int slot);
bool IsSubtitlesOn();
void SetSubtitlesOn(int on);
int GetGammaValue();
void SetGammaLevel(int level);  // also stores the derived gamma value
void ApplyGamma();
int GetDifficultyOption();
void SetDifficultyOption(int value);
int GetEventSkipOption();
void SetEventSkipOption(int value);
bool IsForceFeedbackOff(int player);
void SetForceFeedbackOff(int player, int value);
int GetPlayerTurnDirection(int player);
void SetPlayerTurnDirection(int player, int value);
int GetBgmTrackKey(int entry);
bool IsBgmTrackHeard(int entry);
void MarkBgmTrackHeard(int key);  // nothing when no entry has the key
int GetMovieKey(int entry);
bool IsMovieSeen(int entry);
void MarkMovieSeen(int key);  // nothing when no entry has the key
bool IsEndingSeen(int kingdom, int ending);
void MarkEndingSeen(int kingdom, int ending);
int GetSceneOrderOption();
void SetSceneOrderOption(int value);
int GetSceneRepeatOption();
void SetSceneRepeatOption(int value);
int GetScenePlaylistEntry(int role);
void SetScenePlaylistEntry(int role, int officer);
// The defaults; both sound levels become 15 too.
void ResetSaveOptions();
// Gamma, music and effect volumes, the sound frame and the voice language, in that order.
void ApplySaveOptions();

// ---- sound levels 0..15 (the application's SoundSettings; not part of the save data)
int GetBgmVolumeLevel();
void SetBgmVolumeLevel(int level);
int GetSeVolumeLevel();
void SetSeVolumeLevel(int level);
int GetBgmVolumeScaled(int reduced);  // 14-bit; 80 % when reduced
int GetSeVolumeScaled();
void ApplyBgmVolume(int reduced);
void ApplySeVolume();
void ApplySoundOptionsStub();
// What makes the levels take effect: the music's volume request, the effects' volume and a
// sound frame. Sound sets them at start-up; without them the levels are only kept.
struct SoundLevelHooks {
  void (*requestBgmVolume)(int volume) = nullptr;
  void (*setSoundEffectsVolume)(int volume) = nullptr;
  void (*updateSoundFrame)(int force) = nullptr;
};
void SetSoundLevelHooks(const SoundLevelHooks& hooks);
// The sound record's start-up values: tag 1.0, both levels 15.
void ResetSoundConfig();
