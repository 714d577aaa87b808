// The UI's pictures: the skin of frames, cursors, buttons and icons (one set of 69 textures),
// the extra skin of the current stage's screens, and the shared pictures of officer faces,
// item icons, weapons, the current stage and the versus name plates.
//
// The skin sets are registry sets drawn by texture word (image n = variant n). The other
// pictures are GsTexture records registered for upload: a draw first appends the record's
// upload (the Bind functions), then draws with the set's word. Faces, icons and weapon
// pictures all share block 11968; stage pictures and name plates take consecutive pages from
// it. Every record lives in the game address space, since display lists point into it.
//
// The packs are media files (outside input), read through the checked pack reader: a member
// that is missing or reaches past its file gives no texture. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct GsTexture;
struct PacketList;

inline constexpr std::uint32_t kUiSkinTextureId = 0x3900;
inline constexpr std::uint32_t kUiSkinExtraTextureId = 0x3B00;
inline constexpr std::uint32_t kUiPictureBlock = 11968;
inline constexpr int kUiSkinImageCount = 69;
inline constexpr int kFacePictureCount = 61;
inline constexpr int kFallbackFace = 48;
inline constexpr int kIconPictureCount = 33;
inline constexpr int kWeaponPictureSlots = 2;
inline constexpr int kWeaponPictureEmpty = 188;  // 47 weapon types x 4 levels
inline constexpr int kVersusPlateCount = 42;
inline constexpr int kStationxFirstStage = 89;  // stages from here use stationx

// Media files, low and high asset quality.
inline constexpr std::uint32_t kSkinFile[2] = {4, 2220};
inline constexpr std::uint32_t kStation2File[2] = {5, 2221};
inline constexpr std::uint32_t kStationxFile[2] = {6, 2222};
inline constexpr std::uint32_t kFaceFile[2] = {8, 2223};
inline constexpr std::uint32_t kIconFile[2] = {9, 2224};
inline constexpr std::uint32_t kWeaponPictureFile[2] = {10, 2225};
inline constexpr std::uint32_t kStageScreenFile[2] = {13, 2228};
inline constexpr std::uint32_t kVersusPlateFile[2] = {14, 2229};
// Sectors of one name plate.
inline constexpr std::uint32_t kVersusPlateSectors[2] = {22, 56};

// --- the skin, faces and icons (game start and after a display-mode change)
void LoadUiTextureSets();
// Faces, icons, weapon pictures and the extra skin (the skin itself stays registered).
void ReleaseUiTextureSets();
// Skin image n; extra skin image n.
std::uint64_t GetStationTexture(int n);
std::uint64_t GetStationExtraTexture(int n);

void LoadFaceTextures();
// Appends face n's upload to the current parity's list; n outside 0..60 shows face 48.
void BindFaceTexture(int n);
std::uint64_t GetFaceTextureWord();
void ReleaseFaceTextures();

void LoadIconTextures();
// Appends icon n's upload (nothing for n outside 0..32).
void BindIconTexture(int n);
std::uint64_t GetIconTextureWord();
void ReleaseIconTextures();

// --- weapon pictures: member type x 4 + level of the weapon pack, in slot 0 or 1
void LoadWeaponPicture(int slot, int type, int level);
void BindWeaponPicture(int slot);
std::uint64_t GetWeaponPictureWord();
// The picture number of the slot (188 when empty).
int GetWeaponPictureNumber(int slot);
// Releases the slots' textures (the member packs stay).
void ReleaseWeaponPictureTextures();
// The same, then frees the member packs and empties the slots.
void ReleaseWeaponPictures();

// --- the current stage: the loading picture (image 0) and records 1..3, then the extra skin
// The loading screen that takes the loading picture (the battle sets it at start-up; without
// it the picture is not handed on).
struct LoadingPictureHooks {
  void (*set)(const void* image, std::size_t size) = nullptr;
  void (*release)() = nullptr;
};
void SetLoadingPictureHooks(const LoadingPictureHooks& hooks);
void LoadStageScreenTextures(int stage);
std::uint64_t GetStageScreenTextureWord(int n);
void BindStageScreenTexture(int n, PacketList* list);
void ReleaseStageScreenTextures();
// The stage whose pictures are loaded, -1 when none.
int GetStageScreenStage();

// 0 station2 (11 images), 1 stationx (7), registered at 0x3B00.
void LoadStationExtraSet(int which);
void ReleaseStationExtraSet();
// Which extra set is registered: 0, 1, or -1 when none.
int GetStationExtraSet();

// --- versus name plates: plate min(officer, 41) for each player
void LoadVersusNamePlates(int officer1, int officer2);
void BindVersusNamePlate(int i, PacketList* list);
std::uint64_t GetVersusNamePlateWord(int i);
void ReleaseVersusNamePlates();

// The records, for tests: null outside the arrays or before anything was loaded.
const GsTexture* GetFaceTextureRecord(int n);
const GsTexture* GetIconTextureRecord(int n);
const GsTexture* GetWeaponPictureRecord(int slot);
const GsTexture* GetStageScreenTextureRecord(int n);
const GsTexture* GetVersusNamePlateRecord(int i);
