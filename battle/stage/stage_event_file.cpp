/*
 * Checks a stage event file image once, turns its section offsets into game addresses in place,
 * and then answers lookups into it. AdoptStageEventImage drives the load: CheckPart on both parts,
 * RelocatedWordsApart, then RelocatePart on both. A refusal at any step before relocation frees
 * the image. The lookups share g_file, g_bytes and the section pointers in g_parts, and they
 * report a missing file or a bad index with null, zero, false or the end-of-list opcode.
 */
#include "battle/stage/stage_event_file.h"

#include <cmath>
#include <cstring>

#include "battle/state/battle_session.h"
#include "core/angles.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/media_files.h"

namespace {

// Section pointers are kept from the load check, so lookups need not read the part header again,
// whose words hold addresses after relocation.
struct Part {
  std::uint8_t* start = nullptr;
  std::uint8_t* sections[kEventSectionCount] = {};
  std::uint32_t motionTableBytes = 0;
};

// Null means no file is loaded. The buffer is owned here and freed by ReleaseStageEventFile.
std::uint8_t* g_file = nullptr;
std::size_t g_bytes = 0;
Part g_parts[2];

constexpr float kDegree = 0.017453294f;

bool Inside(const std::uint8_t* p, std::size_t bytes) {
  return g_file && FieldInside(g_file, g_file + g_bytes, p, bytes);
}

// Offset `off` from `base` as a pointer when `bytes` from there lie inside the file.
std::uint8_t* At(std::uint8_t* base, std::uint64_t off, std::size_t bytes) {
  if (!base) return nullptr;
  const std::size_t from = static_cast<std::size_t>(base - g_file);
  // Compared as a remaining length before any pointer is formed, so a huge offset cannot wrap. In
  // a 100-byte file with base at 40, an offset of 61 is refused because only 60 bytes remain. The
  // base must already lie in the file.
  if (off > g_bytes - from) return nullptr;
  std::uint8_t* p = base + off;
  return Inside(p, bytes) ? p : nullptr;
}

// Turns a relocated word back into a pointer and checks it against the file again.
std::uint8_t* Resolve(std::uint32_t address, std::size_t bytes) {
  auto* p = static_cast<std::uint8_t*>(GameAddressToPointer(address, 0));
  return Inside(p, bytes) ? p : nullptr;
}

// Returns false so that a check can log and fail in one statement.
bool Refuse(const char* why) {
  DebugLog("event file refused: %s\n", why);
  return false;
}

// A key track: header, then channels of keys x floats, all inside the file.
bool CheckKeyTrack(std::uint8_t* track) {
  if (!Inside(track, 12)) return false;
  std::uint32_t channels = ReadLe32(track + 4);
  std::uint8_t* p = track + 12;
  // The channel count needs no limit of its own: each channel takes at least 4 bytes, so a huge
  // count fails at the first channel past the end. With p[2] = 5 and p[3] = 2 a channel holds 10
  // floats and the next one starts 44 bytes on.
  for (std::uint32_t c = 0; c < channels; ++c) {
    if (!Inside(p, 4)) return false;
    const std::size_t floats = std::size_t{p[2]} * p[3];
    if (!At(p, 4, floats * 4)) return false;
    p += 4 + floats * 4;
  }
  return true;
}

// Fills g_parts[k] while checking it. The section pointers come first because every later check
// starts from them. Nothing in the file is written here.
bool CheckPart(int k, std::uint32_t partOffset) {
  Part& part = g_parts[k];
  part.start = At(g_file, partOffset, kEventPartHeaderBytes);
  if (!part.start) return Refuse("part header outside the file");
  for (int s = 0; s < kEventSectionCount; ++s) {
    // Section words sit 8 bytes apart from +4, so section 2's is at +20. Offsets count from the
    // part's start, not the file's.
    part.sections[s] = At(part.start, ReadLe32(part.start + 4 + 8 * s), 0);
    if (!part.sections[s]) return Refuse("section outside the file");
  }
  for (int s = 0; s < 3; ++s) {
    std::uint8_t* sec = part.sections[s];
    if (!Inside(sec, 4)) return Refuse("offset table outside the file");
    const std::uint32_t count = ReadLe32(sec);
    if (!At(sec, 4, std::size_t{count} * 4)) return Refuse("offset table outside the file");
    for (std::uint32_t i = 0; i < count; ++i) {
      // Entry offsets count from the section's start. For a command list only the start is
      // checked, since CheckEventCommand tests each command as it is read; a track must hold its
      // 12-byte header before CheckKeyTrack walks it.
      std::uint8_t* entry = At(sec, ReadLe32(sec + 4 + 4 * i), s == 0 ? 0 : 12);
      if (!entry) return Refuse("list or track outside the file");
      if (s > 0 && !CheckKeyTrack(entry)) return Refuse("key track outside the file");
    }
  }
  std::uint8_t* regions = part.sections[3];
  if (!Inside(regions, 4) || !At(regions, 4, std::size_t{ReadLe32(regions)} * 32))
    return Refuse("region table outside the file");
  std::uint8_t* messages = part.sections[4];
  // Only the starts of the two tables are checked here. Their entries carry no count, so RunEntry
  // checks each one when it is asked for.
  if (!Inside(messages, 8) || !At(messages, ReadLe32(messages), 0) ||
      !At(messages, ReadLe32(messages + 4), 0))
    return Refuse("message tables outside the file");
  // Section 8's offset word is at +68 and its size at +72, the last word of the header.
  part.motionTableBytes = ReadLe32(part.start + 8 + 8 * 8);
  if (!At(part.sections[8], 0, part.motionTableBytes))
    return Refuse("motion table outside the file");
  return true;
}

// The words rewritten in place: both part headers and the six offset tables. Two of them
// sharing bytes would be relocated twice.
bool RelocatedWordsApart() {
  struct Range {
    const std::uint8_t* p;
    std::size_t n;
  };
  // Four ranges per part, one for the header and three for the offset tables, make eight.
  Range r[8];
  int k = 0;
  for (const Part& part : g_parts) {
    // The whole header after its first word counts as rewritten, including the size words between
    // the section offsets, so the test is slightly stricter than needed.
    r[k++] = {part.start + 4, kEventPartHeaderBytes - 4};
    for (int s = 0; s < 3; ++s)
      r[k++] = {part.sections[s] + 4, std::size_t{ReadLe32(part.sections[s])} * 4};
  }
  // Ranges are half open: [100, 108) and [108, 112) do not overlap. An empty table overlaps
  // nothing.
  auto overlap = [](const Range& a, const Range& b) {
    return a.n && b.n && a.p < b.p + b.n && b.p < a.p + a.n;
  };
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j)
      if (overlap(r[i], r[j])) return false;
  // The tables' counts are read while the other words are rewritten: none may be one of them
  // (a rewritten count would walk its table far past what was checked).
  for (const Part& counted : g_parts)
    for (int s = 0; s < 3; ++s) {
      const Range count{counted.sections[s], 4};
      for (const Part& part : g_parts) {
        for (int h = 0; h < kEventSectionCount; ++h)
          if (overlap(count, Range{part.start + 4 + 8 * h, 4})) return false;
        for (int t = 0; t < 3; ++t)
          if (overlap(count,
                      Range{part.sections[t] + 4, std::size_t{ReadLe32(part.sections[t])} * 4}))
            return false;
      }
    }
  return true;
}

// Must run exactly once per part, since a second pass would take the addresses for offsets. The
// table is found through part.sections, so the order in which the header and tables are rewritten
// does not matter.
void RelocatePart(Part& part) {
  for (int s = 0; s < 3; ++s) {
    std::uint8_t* sec = part.sections[s];
    const std::uint32_t count = ReadLe32(sec);
    for (std::uint32_t i = 0; i < count; ++i)
      WriteLe32(sec + 4 + 4 * i, GameAddress(sec + ReadLe32(sec + 4 + 4 * i)));
  }
  for (int s = 0; s < kEventSectionCount; ++s)
    WriteLe32(part.start + 4 + 8 * s, GameAddress(part.sections[s]));
}

// Serves sections 0 to 2 only, the ones with a count followed by relocated addresses. A negative n
// is turned away before the unsigned comparison. The result is only known to start inside the
// file; the extent is up to the caller.
const std::uint8_t* TableEntry(int part, int section, int n) {
  if ((part != 0 && part != 1) || !g_file || n < 0) return nullptr;
  std::uint8_t* sec = g_parts[part].sections[section];
  if (static_cast<std::uint32_t>(n) >= ReadLe32(sec)) return nullptr;
  return Resolve(ReadLe32(sec + 4 + 4 * n), 0);
}

const char* TextAt(const std::uint8_t* p) {
  if (!Inside(p, 1)) return nullptr;
  const std::size_t left = g_bytes - static_cast<std::size_t>(p - g_file);
  // The search for the NUL stops at the file's end, so a returned text can be read with the
  // ordinary string functions.
  return std::memchr(p, 0, left) ? reinterpret_cast<const char*>(p) : nullptr;
}

// Entry n of a run of u32 offsets relative to the run's start (a message table).
std::uint8_t* RunEntry(std::uint8_t* table, int n, std::size_t bytes) {
  if (!table || n < 0) return nullptr;
  // The table has no count, so only the file's end limits n. The product is taken in 64 bits: n =
  // 1 << 30 would otherwise wrap to offset 0 and return entry 0.
  const std::uint8_t* word = At(table, std::uint64_t{4} * static_cast<std::uint64_t>(n), 4);
  return word ? At(table, ReadLe32(word), bytes) : nullptr;
}

// A block laid out as section 4: offsets of the text table and the face table.
std::uint8_t* MessageTable(std::uint8_t* block, int which) {
  // These offsets stay relative after the load. A null block gives null, which lets the callers
  // chain the lookups and test only the final result.
  const std::uint8_t* word = At(block, 4 * which, 4);
  return word ? At(block, ReadLe32(word), 0) : nullptr;
}

std::uint8_t* VoiceSetBlock(int part, int set) {
  if ((part != 0 && part != 1) || !g_file || set < 0) return nullptr;
  // The 8 bytes are the block's two table offsets, which MessageTable reads next.
  return RunEntry(g_parts[part].sections[5], set, 8);
}

struct FixedSpot {
  float x, y, z;
};
// Indexed by stage - 89, so stage 91 takes the third spot, {72000, -3500, 57000}.
constexpr FixedSpot kVersusSpots[8] = {
    {37500, -5300, 22500}, {8500, -3000, 7500},   {72000, -3500, 57000}, {58000, -4900, 46000},
    {15500, -5200, 17500}, {28000, -5200, 32500}, {59500, -4350, 59500}, {32500, -4950, 47500}};

}  // namespace

// The file already loaded is freed before the new image is looked at, so a refused image leaves
// nothing loaded.
bool AdoptStageEventImage(std::uint8_t* image, std::size_t bytes) {
  ReleaseStageEventFile();
  if (!image) return false;
  // Set before the checks because Inside and At measure against these two, and so that a refusal
  // frees the image through ReleaseStageEventFile.
  g_file = image;
  g_bytes = bytes;
  // The two part offsets take 8 bytes. The image has to lie in the game address space because
  // relocation stores pointers into it as 32-bit words.
  bool ok = bytes >= 8 && IsInGameAddressSpace(image, bytes);
  if (!ok) Refuse("short file");
  const std::uint32_t partA = ok ? ReadLe32(image) : 0, partB = ok ? ReadLe32(image + 4) : 0;
  ok = ok && CheckPart(0, partA) && CheckPart(1, partB);
  // Runs only after both parts pass, as it reads table counts through their section pointers.
  if (ok && !RelocatedWordsApart()) ok = Refuse("parts share their offset tables");
  if (!ok) {
    ReleaseStageEventFile();
    return false;
  }
  // Nothing can fail from here on, so an image is never left half relocated.
  RelocatePart(g_parts[0]);
  RelocatePart(g_parts[1]);
  return ok;
}

bool LoadStageEventFile(int stage) {
  ReleaseStageEventFile();
  // An out-of-range stage fails without a log line, and the previous file is already gone by then.
  if (stage < 0 || stage >= kStagesWithEvents) return false;
  const std::uint32_t id = kStageEventFileFirstId + static_cast<std::uint32_t>(stage);
  auto* image = static_cast<std::uint8_t*>(LoadFileById(id));
  if (!image) {
    DebugLog("event file %u could not be read\n", id);
    return false;
  }
  return AdoptStageEventImage(image, GetFileSizeById(id));
}

// Clearing the parts together with the buffer leaves no section pointer into freed memory. Calling
// it with nothing loaded does no harm.
void ReleaseStageEventFile() {
  if (g_file) FreeGameMemory(g_file);
  g_file = nullptr;
  g_bytes = 0;
  g_parts[0] = Part{};
  g_parts[1] = Part{};
}

bool IsStageEventFileLoaded() { return g_file != nullptr; }
std::size_t GetEventFileBytesFrom(const void* p) {
  auto* b = static_cast<const std::uint8_t*>(p);
  return Inside(b, 0) ? g_bytes - static_cast<std::size_t>(b - g_file) : 0;
}
bool IsInsideEventFile(const void* p, std::size_t bytes) {
  return Inside(static_cast<const std::uint8_t*>(p), bytes);
}

const std::uint8_t* GetEventCommandList(int part, int n) {
  return CheckEventCommand(TableEntry(part, 0, n));
}
const std::uint8_t* CheckEventCommand(const std::uint8_t* command) {
  return Inside(command, kEventCommandBytes) ? command : nullptr;
}
std::uint16_t GetEventOpcode(const std::uint8_t* command) {
  // Null or a cut-off command reads as the end of the list, so a loop that stops at kEventListEnd
  // also stops at the file's end.
  return CheckEventCommand(command) ? ReadLe16(command) : kEventListEnd;
}
const std::uint8_t* SkipEventCommands(const std::uint8_t* command, int n) {
  if (!CheckEventCommand(command) || n < 0) return nullptr;
  const std::size_t left = g_bytes - static_cast<std::size_t>(command - g_file);
  // One more than n because the command itself is stepped over too: n = 0 moves 32 bytes to the
  // next one, n = 2 moves 96. The step is compared with the remaining bytes before the pointer is
  // formed.
  const std::size_t step = kEventCommandBytes * (static_cast<std::size_t>(n) + 1);
  return step <= left ? CheckEventCommand(command + step) : nullptr;
}
std::uint16_t EventOperand(const std::uint8_t* command, int at) {
  // The last offset that fits a 16-bit operand in the 32 bytes is 30. Anything outside reads as 0.
  return CheckEventCommand(command) && at >= 0 && at + 2 <= static_cast<int>(kEventCommandBytes)
             ? ReadLe16(command + at)
             : 0;
}

const std::uint8_t* GetEventCameraTrack(int part, int n) { return TableEntry(part, 1, n); }
const std::uint8_t* GetEventLightTrack(int part, int n) { return TableEntry(part, 2, n); }

const char* GetEventMessageText(int part, int n) {
  if ((part != 0 && part != 1) || !g_file) return nullptr;
  return TextAt(RunEntry(MessageTable(g_parts[part].sections[4], 0), n, 1));
}
const std::uint8_t* GetEventMessageFaces(int part, int n) {
  if ((part != 0 && part != 1) || !g_file) return nullptr;
  return RunEntry(MessageTable(g_parts[part].sections[4], 1), n, 6);
}
const char* GetEventVoiceSetMessageText(int part, int set, int n) {
  return TextAt(RunEntry(MessageTable(VoiceSetBlock(part, set), 0), n, 1));
}
const std::uint8_t* GetEventVoiceSetMessageFaces(int part, int set, int n) {
  return RunEntry(MessageTable(VoiceSetBlock(part, set), 1), n, 6);
}

const std::uint8_t* GetTalkFaceStream(const std::uint8_t* record, int channel, std::size_t* bytes) {
  *bytes = 0;
  if (!Inside(record, 6) || channel < 0 || channel > 2) return nullptr;
  auto* base = const_cast<std::uint8_t*>(record);
  // The record is three 16-bit offsets counted from its own start. Only the stream's first byte is
  // checked, so readers must stay within *bytes.
  std::uint8_t* stream = At(base, ReadLe16(record + 2 * channel), 1);
  if (stream) *bytes = g_bytes - static_cast<std::size_t>(stream - g_file);
  return stream;
}

// Walks variable-length entries from the start, since nothing indexes them. An entry that leaves
// the file ends the search with null, even if the count promises more.
const char* FindEventKeyedCaption(int part, int key) {
  if ((part != 0 && part != 1) || !g_file) return nullptr;
  std::uint8_t* sec = g_parts[part].sections[6];
  if (!Inside(sec, 4)) return nullptr;
  const std::uint32_t count = ReadLe32(sec);
  std::uint8_t* p = sec + 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!Inside(p, 3)) return nullptr;
    const char* text = TextAt(p + 2);
    if (!text) return nullptr;
    if (ReadLe16(p) == key) return text;
    const std::size_t length = std::strlen(text);
    // Skips the 16-bit key, the text, its NUL and one further byte: "seven" moves on by 2 + 5 + 2
    // = 9.
    p = At(p, 2 + length + 2, 0);
    if (!p) return nullptr;
  }
  return nullptr;
}

int GetEventRegionCount(int part) {
  if ((part != 0 && part != 1) || !g_file) return 0;
  return static_cast<int>(ReadLe32(g_parts[part].sections[3]));
}
bool GetEventRegion(int part, int i, EventRegion* out) {
  // On false *out is left untouched.
  if (i < 0 || i >= GetEventRegionCount(part)) return false;
  *out = ReadLeField<EventRegion>(g_parts[part].sections[3] + 4 + 32 * i);
  return true;
}

bool GetFixedResultPoseSpot(int stage, Vec4* origin) {
  if (stage < 89 || stage > 96) return false;
  const FixedSpot& s = kVersusSpots[stage - 89];
  *origin = Vec4{s.x, s.y, s.z, 1};
  return true;
}

// The region's y and z are stored negated and are flipped back here. Yaw is stored in degrees and
// becomes -(yaw + 100) in radians, wrapped: a stored 80 gives -180 degrees and a stored -100 gives
// 0.
bool FindResultPoseSpot(float x, float z, Vec4* origin, float* yaw) {
  *origin = Vec4{0, 0, 0, 1};
  *yaw = 0;
  const int mode = GetBattleModeKind();
  // In these modes a stage outside 89..96 still falls through to the region search.
  if ((mode == 6 || mode == 7) && GetFixedResultPoseSpot(GetCurrentStageId(), origin))
    return true;
  const int count = GetEventRegionCount(kEventPartA);
  if (count <= 0) return false;
  EventRegion r{};
  for (int i = 0; i < count; ++i) {
    GetEventRegion(kEventPartA, i, &r);
    // Limits are inclusive and the first match wins. Since z is negated, a stored zMinNegated of
    // -2000 and zMaxNegated of -3000 hold z from 2000 to 3000.
    if (r.xMin <= x && x <= r.xMax && -static_cast<float>(r.zMinNegated) <= z &&
        z <= -static_cast<float>(r.zMaxNegated))
      break;
  }  // falling out of the loop leaves the last region in r
  *origin = Vec4{static_cast<float>(r.originX), -static_cast<float>(r.originYNegated),
                 -static_cast<float>(r.originZNegated), 1};
  *yaw = WrapToHalfTurn(-(static_cast<float>(r.yaw) + 100) * kDegree);
  return true;
}

// Gives the middle of a 1000-unit cell: cell 3 spans 3000 to 4000 and gives 3500.
void GetRequestCellPosition(int cellX, int cellZ, float* x, float* z) {
  *x = static_cast<float>(cellX * 1000 + 500);
  *z = static_cast<float>(cellZ * 1000 + 500);
}

// *bytes runs to the end of the file, not to the end of the section.
std::uint8_t* GetEventMotionBlock(int part, std::size_t* bytes) {
  *bytes = 0;
  if ((part != 0 && part != 1) || !g_file) return nullptr;
  std::uint8_t* p = g_parts[part].sections[7];
  *bytes = g_bytes - static_cast<std::size_t>(p - g_file);
  return p;
}
// Records are 16 bytes; a trailing partial record is not counted, so 40 bytes give 2.
std::uint8_t* GetEventMotionTable(int part, std::uint32_t* count) {
  *count = 0;
  if ((part != 0 && part != 1) || !g_file) return nullptr;
  *count = g_parts[part].motionTableBytes / 16;
  return g_parts[part].sections[8];
}
