// The stage's event file (E00.BIN .. E88.BIN): two parts (A: the scenario's events, B: the
// system events 0 to 2), each a header of nine section offsets followed by the sections:
// command lists, camera and light key tracks, regions, message texts and talk faces (plain and
// by voice set), keyed captions, the motion data block and the motion table.
//
// The file is outside input. At load every part and section offset, the offset tables of
// sections 0 to 2, every key track (channels x keys x floats inside the file), the region
// table and section 8 are checked, then the section words and the entries of sections 0 to 2
// are relocated in place into 32-bit game addresses (the file lives in the game address
// space). Indexes, message tables, captions and talk-face streams are checked at use; a
// command is read whole and a list that runs off the file ends there.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"

inline constexpr std::uint32_t kStageEventFileFirstId = 2080;
inline constexpr int kStagesWithEvents = 89;  // stages 0..88
inline constexpr int kEventPartA = 0;
inline constexpr int kEventPartB = 1;
inline constexpr int kEventSectionCount = 9;
inline constexpr std::size_t kEventPartHeaderBytes = 4 + 8 * kEventSectionCount;
inline constexpr std::size_t kEventCommandBytes = 32;
inline constexpr std::uint16_t kEventListEnd = 0xFFFF;

// Loads media file 2080 + stage. False, with a line on standard output, when the file is
// missing or malformed; no events run on the stage then.
bool LoadStageEventFile(int stage);
// Takes a buffer from AllocGameMemory holding a file image (tests, the fuzz target); the buffer
// is the module's from then on, also when it is refused (it is freed then).
bool AdoptStageEventImage(std::uint8_t* image, std::size_t bytes);
void ReleaseStageEventFile();
bool IsStageEventFileLoaded();

// --- commands. A command pointer is valid when its 32 bytes lie inside the file.
const std::uint8_t* GetEventCommandList(int part, int n);  // null when absent
// The command itself when whole inside the file, else null (the list ends there).
const std::uint8_t* CheckEventCommand(const std::uint8_t* command);
// The opcode of a checked command; 0xFFFF for null.
std::uint16_t GetEventOpcode(const std::uint8_t* command);
// The command after the n commands that follow `command`; never past the file's end (null
// there, which reads as the end of the list).
const std::uint8_t* SkipEventCommands(const std::uint8_t* command, int n);
// Operands: u16 / s16 at a byte offset of a checked command.
std::uint16_t EventOperand(const std::uint8_t* command, int at);

// --- key tracks (checked at load), texts and faces (checked here)
const std::uint8_t* GetEventCameraTrack(int part, int n);
const std::uint8_t* GetEventLightTrack(int part, int n);
// Null unless the text's NUL lies inside the file.
const char* GetEventMessageText(int part, int n);
// A talk-face record whose 6 bytes lie inside the file; null otherwise.
const std::uint8_t* GetEventMessageFaces(int part, int n);
const char* GetEventVoiceSetMessageText(int part, int set, int n);
const std::uint8_t* GetEventVoiceSetMessageFaces(int part, int set, int n);
// Channel c (0..2) of a talk-face record: its stream start and the bytes the file holds from
// there (null, 0 when the offset leaves the file).
const std::uint8_t* GetTalkFaceStream(const std::uint8_t* record, int channel, std::size_t* bytes);
// The text of the first section-6 entry with the key; null when none has it.
const char* FindEventKeyedCaption(int part, int key);

// --- regions
struct EventRegion {
  std::int32_t xMin, zMinNegated, xMax, zMaxNegated;
  std::int32_t originX, originYNegated, originZNegated, yaw;
};
static_assert(sizeof(EventRegion) == 32);
int GetEventRegionCount(int part);
bool GetEventRegion(int part, int i, EventRegion* out);
// Origin and yaw of the first part-A region holding (x, z), the last one when none does; in
// versus and challenge battles the stage's fixed spot. False (origin 0, yaw 0) when the stage
// has no region to give.
bool FindResultPoseSpot(float x, float z, Vec4* origin, float* yaw);
// The fixed result-pose spot of the versus and challenge stages 89..96 (yaw 0); false for the
// other stages.
bool GetFixedResultPoseSpot(int stage, Vec4* origin);
// World position of a request's battlefield cell: cell x 1000 + 500.
void GetRequestCellPosition(int cellX, int cellZ, float* x, float* z);

// --- the motion sections of a part
// Section 7 and the bytes the file holds from it.
std::uint8_t* GetEventMotionBlock(int part, std::size_t* bytes);
// Section 8 and its record count (its size / 16).
std::uint8_t* GetEventMotionTable(int part, std::uint32_t* count);
// The bytes the file holds from p (0 outside it).
std::size_t GetEventFileBytesFrom(const void* p);
// Whether [p, p + bytes) lies inside the loaded file.
bool IsInsideEventFile(const void* p, std::size_t bytes);
