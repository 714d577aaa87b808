/*
 * Loads the menus' pictures and hands out the texture words and uploads to draw them with. The
 * skin and the extra station set are arrays under fixed texture ids, where the image number goes
 * into the word itself. Faces, icons, weapon, stage and name plate pictures instead share the
 * blocks from kUiPictureBlock, so a caller first binds one, which appends its upload to a packet
 * list, and then draws with the matching word. Files come in two qualities, picked from the view's
 * setting at each load.
 */
#include "ui/kit/ui_texture_sets.h"

#include <algorithm>
#include <cstring>

#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/media_files.h"

namespace {

LoadingPictureHooks g_loadingPicture;

constexpr std::uint32_t kStation2Images = 11, kStationxImages = 7;
constexpr std::size_t kStageRecords = 4;  // record 0 stays unused: image 0 is the loading picture

// The records that display lists point into: one block of the game address space, taken
// the first time a picture is loaded and kept for the whole run.
struct UiPictures {
  GsTexture faces[kFacePictureCount];
  GsTexture icons[kIconPictureCount];
  GsTexture weapons[kWeaponPictureSlots];
  GsTexture plates[2];
};

// The allocation is tried once; a failure stays null for the rest of the run, which is why each
// user tests the result. The size comes first here, whereas AllocGameMemory takes it second.
UiPictures* Pictures() {
  static UiPictures* const pictures =
      static_cast<UiPictures*>(AllocGameSpace(sizeof(UiPictures), 64));
  return pictures;
}

int Quality() { return CurrentAppView().assetQuality ? 1 : 0; }

std::uint64_t SetWord(std::uint32_t id) { return MakeTextureWord(id, kTex0HighAlphaBit); }

std::uint64_t g_skinWord = SetWord(kUiSkinTextureId);
std::uint64_t g_extraWord = SetWord(kUiSkinExtraTextureId);
// 1 for the stationx pack, 0 for the station2 pack, -1 when neither is loaded.
int g_extraSet = -1;

void* g_facePack = nullptr;
std::uint64_t g_faceWord = 0;
void* g_iconPack = nullptr;
std::uint64_t g_iconWord = 0;

struct WeaponPictureSlot {
  void* pack;  // the loaded member (itself a pack of one picture), null when none
  int number;  // type x 4 + level, kWeaponPictureEmpty when empty
};
// Number 0 is a real picture (type 0, level 0), so an empty slot needs its own mark instead of
// zero.
WeaponPictureSlot g_weapons[kWeaponPictureSlots] = {{nullptr, kWeaponPictureEmpty},
                                                    {nullptr, kWeaponPictureEmpty}};
std::uint64_t g_weaponWord = 0;

GsTexture* g_stageRecords = nullptr;  // kStageRecords records of the main heap
int g_stage = -1;

// A whole media file in a main-heap buffer, with its size; data is null when it cannot be read.
struct FileImage {
  void* data = nullptr;
  std::size_t size = 0;
};

FileImage LoadWholeFile(std::uint32_t index) {
  FileImage image;
  image.data = LoadFileById(index);
  if (image.data) image.size = GetFileSizeById(index);
  return image;
}

// Every member of a pack as one record each at the shared block; the word of the last. Without
// the pack no record is made (a missing member makes one without a picture).
std::uint64_t LoadSharedBlockPictures(const FileImage& pack, GsTexture* records, int count) {
  std::uint64_t word = SetWord(kUiPictureBlock);
  if (!pack.data) return word;
  PackMemberWalk walk(pack.data, pack.size);
  for (int i = 0; i < count; ++i) {
    std::size_t bytes = 0;
    const void* data = walk.Member(static_cast<std::uint32_t>(i), &bytes);
    // The records share one block, so a single word, the last one returned, stands for the whole
    // set.
    word = LoadGsTextureFromFileData(data, bytes, &records[i], kUiPictureBlock);
  }
  return word;
}

// A record that was never loaded holds no upload packet: appending it would bind nothing.
void AppendUpload(PacketList* list, const GsTexture* record) {
  // A null list or record is ignored too, so the binders can pass on what a getter returned for a
  // bad number.
  if (list && record && record->baseBlock != 0) AppendGsTextureUpload(list, record);
}

void ReleaseRecords(GsTexture* records, int count) {
  for (int i = 0; i < count; ++i) ReleaseGsTexture(&records[i]);
}

}  // namespace

// ---- the skin

void LoadUiTextureSets() {
  const FileImage skin = LoadWholeFile(kSkinFile[Quality()]);
  g_skinWord = LoadPackTextureArray(skin.data, skin.size, 0, kUiSkinImageCount, kUiSkinTextureId);
  FreeGameMemory(skin.data);
  LoadFaceTextures();
  LoadIconTextures();
  // Slots marked empty here are skipped by later texture releases, so ReleaseWeaponPictures has to
  // run before this function is called again.
  for (WeaponPictureSlot& slot : g_weapons) slot.number = kWeaponPictureEmpty;
}

void ReleaseUiTextureSets() {
  ReleaseFaceTextures();
  ReleaseIconTextures();
  ReleaseWeaponPictures();
  ReleaseStationExtraSet();
}

// The CLUT base field carries the image number, so one loaded array serves every skin image and
// picking one appends nothing to a list. The number is not checked here.
std::uint64_t GetStationTexture(int n) {
  return SetTex0ClutBase(g_skinWord, static_cast<std::uint32_t>(n));
}

// The valid numbers depend on the set loaded last: 0..10 for station2, 0..6 for stationx.
std::uint64_t GetStationExtraTexture(int n) {
  return SetTex0ClutBase(g_extraWord, static_cast<std::uint32_t>(n));
}

// ---- faces and icons

void LoadFaceTextures() {
  UiPictures* pictures = Pictures();
  if (!pictures) return;
  // The old pack goes first, or its pointer would be overwritten and the buffer lost. If the new
  // file can't be read, no record is made and the word is the plain one of the shared block.
  ReleaseFaceTextures();
  const FileImage pack = LoadWholeFile(kFaceFile[Quality()]);
  g_facePack = pack.data;
  g_faceWord = LoadSharedBlockPictures(pack, pictures->faces, kFacePictureCount);
}

void BindFaceTexture(int n) {
  // A bad number shows the fallback face, where the icon and weapon binders append nothing.
  if (n < 0 || n >= kFacePictureCount) n = kFallbackFace;
  AppendUpload(CurrentPacketList(), GetFaceTextureRecord(n));
}

std::uint64_t GetFaceTextureWord() { return g_faceWord; }

void ReleaseFaceTextures() {
  if (UiPictures* pictures = Pictures()) ReleaseRecords(pictures->faces, kFacePictureCount);
  FreeGameMemory(g_facePack);
  g_facePack = nullptr;
}

void LoadIconTextures() {
  UiPictures* pictures = Pictures();
  if (!pictures) return;
  ReleaseIconTextures();
  const FileImage pack = LoadWholeFile(kIconFile[Quality()]);
  g_iconPack = pack.data;
  g_iconWord = LoadSharedBlockPictures(pack, pictures->icons, kIconPictureCount);
}

void BindIconTexture(int n) { AppendUpload(CurrentPacketList(), GetIconTextureRecord(n)); }

std::uint64_t GetIconTextureWord() { return g_iconWord; }

void ReleaseIconTextures() {
  if (UiPictures* pictures = Pictures()) ReleaseRecords(pictures->icons, kIconPictureCount);
  FreeGameMemory(g_iconPack);
  g_iconPack = nullptr;
}

// ---- weapon pictures

void LoadWeaponPicture(int slot, int type, int level) {
  UiPictures* pictures = Pictures();
  if (!pictures || slot < 0 || slot >= kWeaponPictureSlots) return;
  WeaponPictureSlot& s = g_weapons[slot];
  GsTexture& record = pictures->weapons[slot];
  // The slot's previous picture goes with its pack, or its registry entry would stay taken.
  if (s.number != kWeaponPictureEmpty) ReleaseGsTexture(&record);
  FreeGameMemory(s.pack);
  s.pack = nullptr;
  // Marked empty before the checks below, so a bad number or a failed read does not leave the slot
  // naming the freed picture.
  s.number = kWeaponPictureEmpty;
  // Four levels to a type: type 3, level 2 is member 14. Only the result is checked, so a level
  // outside 0..3 reaches into a neighbouring type.
  const long number = static_cast<long>(type) * 4 + level;
  if (number < 0 || number >= kWeaponPictureEmpty) return;
  std::uint32_t size = 0;
  void* member = LoadPackMemberFromFile(kWeaponPictureFile[Quality()],
                                        static_cast<std::uint32_t>(number), &size);
  if (!member) return;
  LoadPackGsTextures(member, size, 0, 1, &record, kUiPictureBlock);
  s.pack = member;
  s.number = static_cast<int>(number);
  g_weaponWord = GetGsTextureTex0(&record, 0);
}

void BindWeaponPicture(int slot) {
  if (slot < 0 || slot >= kWeaponPictureSlots || g_weapons[slot].number == kWeaponPictureEmpty)
    return;
  AppendUpload(CurrentPacketList(), GetWeaponPictureRecord(slot));
}

std::uint64_t GetWeaponPictureWord() { return g_weaponWord; }

int GetWeaponPictureNumber(int slot) {
  return slot >= 0 && slot < kWeaponPictureSlots ? g_weapons[slot].number : kWeaponPictureEmpty;
}

// Numbers and packs stay, so the slots still count as loaded until ReleaseWeaponPictures empties
// them.
void ReleaseWeaponPictureTextures() {
  UiPictures* pictures = Pictures();
  if (!pictures) return;
  for (int slot = 0; slot < kWeaponPictureSlots; ++slot)
    if (g_weapons[slot].number != kWeaponPictureEmpty) ReleaseGsTexture(&pictures->weapons[slot]);
}

void ReleaseWeaponPictures() {
  // This has to come before the loop: it decides by the slot numbers, which the loop sets to
  // empty.
  ReleaseWeaponPictureTextures();
  for (WeaponPictureSlot& slot : g_weapons) {
    FreeGameMemory(slot.pack);
    slot.pack = nullptr;
    slot.number = kWeaponPictureEmpty;
  }
}

// ---- the current stage

void LoadStageScreenTextures(int stage) {
  if (g_stageRecords) ReleaseStageScreenTextures();
  g_stageRecords = static_cast<GsTexture*>(AllocGameMemory(16, kStageRecords * sizeof(GsTexture)));
  if (!g_stageRecords) return;
  // Zeroed records have base block 0, which AppendUpload skips, so binding does nothing when the
  // stage's pack can't be read.
  std::memset(static_cast<void*>(g_stageRecords), 0, kStageRecords * sizeof(GsTexture));
  std::uint32_t size = 0;
  // A negative stage reads no pack but still gets empty records and an extra set.
  void* member = stage >= 0 ? LoadPackMemberFromFile(kStageScreenFile[Quality()],
                                                     static_cast<std::uint32_t>(stage), &size)
                            : nullptr;
  if (member) {
    // Picture 0 goes to the hook as raw data, its size counted in blocks of 16 bytes. The member
    // is freed a few lines down, so the hook must take what it needs during the call.
    if (const void* picture = GetPackMemberData(member, size, 0))
      if (g_loadingPicture.set)
        g_loadingPicture.set(picture, std::size_t{GetPackMemberBlocks(member, size, 0)} * 16);
    LoadPackGsTextures(member, size, 1, 3, &g_stageRecords[1], kUiPictureBlock);
    FreeGameMemory(member);
  }
  g_stage = stage;
  LoadStationExtraSet(stage >= kStationxFirstStage ? 1 : 0);
}

std::uint64_t GetStageScreenTextureWord(int n) {
  const GsTexture* record = GetStageScreenTextureRecord(n);
  return record ? GetGsTextureTex0(record, 0) : 0;
}

void BindStageScreenTexture(int n, PacketList* list) {
  AppendUpload(list, GetStageScreenTextureRecord(n));
}

void SetLoadingPictureHooks(const LoadingPictureHooks& hooks) { g_loadingPicture = hooks; }

void ReleaseStageScreenTextures() {
  // Called even when no stage is loaded, so the hook must cope with having nothing to release.
  if (g_loadingPicture.release) g_loadingPicture.release();
  if (g_stageRecords) {
    ReleaseRecords(&g_stageRecords[1], 3);
    FreeGameMemory(g_stageRecords);
    g_stageRecords = nullptr;
  }
  g_stage = -1;
  ReleaseStationExtraSet();
}

int GetStageScreenStage() { return g_stage; }

void LoadStationExtraSet(int which) {
  const int q = Quality();
  const bool x = which != 0;
  const FileImage pack = LoadWholeFile(x ? kStationxFile[q] : kStation2File[q]);
  // Both packs load under the same texture id, so one replaces the other, and words fetched before
  // the change should be fetched again.
  g_extraWord = LoadPackTextureArray(pack.data, pack.size, 0, x ? kStationxImages : kStation2Images,
                                     kUiSkinExtraTextureId);
  FreeGameMemory(pack.data);
  g_extraSet = x ? 1 : 0;
}

void ReleaseStationExtraSet() {
  g_TextureRegistry.FreeIdRange(kUiSkinExtraTextureId, kUiSkinExtraTextureId + 1);
  // The word stays as it was; this -1 is what tells that the set is gone.
  g_extraSet = -1;
}

int GetStationExtraSet() { return g_extraSet; }

// ---- versus name plates

void LoadVersusNamePlates(int officer1, int officer2) {
  UiPictures* pictures = Pictures();
  if (!pictures) return;
  ReleaseVersusNamePlates();
  const int q = Quality();
  // Plates are equal pieces of one file, each a whole number of sectors, so plate n starts at
  // sector n * sectors.
  const std::uint32_t file = kVersusPlateFile[q], sectors = kVersusPlateSectors[q];
  const std::uint64_t fileBytes = GetFileSizeById(file);
  std::uint32_t block = kUiPictureBlock;
  const int officers[2] = {officer1, officer2};
  for (int i = 0; i < 2; ++i) {
    const auto plate =
        static_cast<std::uint32_t>(std::clamp(officers[i], 0, kVersusPlateCount - 1));
    const std::uint64_t offset = std::uint64_t{plate} * sectors * kSectorBytes;
    // Only the bytes the file holds are read; a plate cut short keeps its picture out.
    const std::uint64_t held =
        fileBytes > offset ? std::min<std::uint64_t>(sectors * kSectorBytes, fileBytes - offset)
                           : 0;
    // A plate wholly past the file's end is skipped: its record stays cleared, binding it appends
    // nothing, and the other plate still loads.
    if (held == 0) continue;
    void* buffer = LoadFileSectors(file, plate * sectors, sectors);
    if (!buffer) continue;
    // The value the first load returns is the block for the second plate, so the second need not
    // overwrite the first. If the first is skipped, the second starts at the shared block itself.
    block = static_cast<std::uint32_t>(
        LoadPackGsTextures(buffer, held, 0, 1, &pictures->plates[i], block));
    FreeGameMemory(buffer);
  }
}

void BindVersusNamePlate(int i, PacketList* list) {
  AppendUpload(list, GetVersusNamePlateRecord(i));
}

std::uint64_t GetVersusNamePlateWord(int i) {
  const GsTexture* record = GetVersusNamePlateRecord(i);
  return record ? GetGsTextureTex0(record, 0) : 0;
}

void ReleaseVersusNamePlates() {
  UiPictures* pictures = Pictures();
  if (!pictures) return;
  for (GsTexture& record : pictures->plates) {
    ReleaseGsTexture(&record);
    // Clearing puts the base block at 0, so a plate the next load skips is not bound with the old
    // upload.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
  }
}

// ---- records

const GsTexture* GetFaceTextureRecord(int n) {
  UiPictures* pictures = Pictures();
  return pictures && n >= 0 && n < kFacePictureCount ? &pictures->faces[n] : nullptr;
}

const GsTexture* GetIconTextureRecord(int n) {
  UiPictures* pictures = Pictures();
  return pictures && n >= 0 && n < kIconPictureCount ? &pictures->icons[n] : nullptr;
}

const GsTexture* GetWeaponPictureRecord(int slot) {
  UiPictures* pictures = Pictures();
  return pictures && slot >= 0 && slot < kWeaponPictureSlots ? &pictures->weapons[slot] : nullptr;
}

const GsTexture* GetStageScreenTextureRecord(int n) {
  // Number 0 gives null, since that picture goes to the loading hook and has no loaded record.
  return g_stageRecords && n >= 1 && n <= 3 ? &g_stageRecords[n] : nullptr;
}

const GsTexture* GetVersusNamePlateRecord(int i) {
  UiPictures* pictures = Pictures();
  return pictures && i >= 0 && i < 2 ? &pictures->plates[i] : nullptr;
}
