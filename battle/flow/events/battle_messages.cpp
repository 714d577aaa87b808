/*
 * Keeps the battle's message texts and runs the system messages that use them. The start-up load
 * records section sizes from the message file; a battle reset then copies this battle's share of
 * the texts into one block, bounded by those sizes, so it builds nothing unless a load succeeded
 * first. The line readers find a text through the speaker's list position and the addressee's row,
 * and hand it to one parser that fills the caller's buffer and sets the scenario's chime, window
 * and voice. Separately, a posted code waits in a ring until it is run: its composer fills the
 * display list, which is then stepped entry by entry. The ring, list and flags share one state
 * record that can be saved and restored.
 */
#include "battle/flow/events/battle_messages.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/state/battle_session.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_memory.h"
#include "core/media_files.h"

namespace {

// Sections 1, 3 and 4 each open with a directory of this many offset and size pairs, so a voice
// set number from 50 up has no block.
constexpr int kVoiceSetBlocks = 50;
// A section-1 table is a grid of 19 columns per addressee row, so row 2, column 4 is entry 2 * 19
// + 4 = 42.
constexpr int kOfficerColumns = 19;
constexpr int kLineColumns = 14;
constexpr int kPlayerWordings = 44;
constexpr int kAddresseeRows = 42;

struct Span {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// A section k (0..5) of a SYSMES image, empty when its offset and size leave the file.
Span FileSection(const std::uint8_t* file, std::size_t size, int k) {
  // The header is 4 bytes and then six 8-byte pairs: 4 + 6 * 8 = 52. With that much present, the
  // reads for k = 5, at bytes 44 and 48, stay inside the file.
  if (!file || size < 52) return {};
  const std::uint64_t at = ReadLe32(file + 4 + 8 * k);
  const std::uint64_t bytes = ReadLe32(file + 8 + 8 * k);
  if (!FieldFits(at, bytes, size)) return {};
  return {file + at, static_cast<std::size_t>(bytes)};
}
// Block j of a section that opens with a directory of pairs pairs.
Span SectionBlock(Span section, int pairs, int j) {
  // The directory must lie wholly inside the section before a pair is read: 16 bytes for section
  // 2's two pairs, 400 bytes for fifty.
  if (j < 0 || j >= pairs || section.size < 8u * static_cast<std::size_t>(pairs)) return {};
  // Block offsets count from the section's start, not the file's.
  const std::uint64_t at = ReadLe32(section.data + 8 * j);
  const std::uint64_t bytes = ReadLe32(section.data + 8 * j + 4);
  if (!FieldFits(at, bytes, section.size)) return {};
  return {section.data + at, static_cast<std::size_t>(bytes)};
}

// The recorded sizes in bytes (kept whole: a piece may exceed 4,080 bytes).
struct Sizes {
  std::uint32_t s0 = 0, s5 = 0;
  std::uint32_t s2[2] = {};
  std::uint32_t s1[kVoiceSetBlocks] = {}, s3[kVoiceSetBlocks] = {}, s4[kVoiceSetBlocks] = {};
};
// Written at start-up and read at each battle reset. A zero entry means that the piece takes no
// room in the block.
Sizes g_sizes;

// Rounds up to a multiple of 16: 14 gives 16, 16 stays 16, 17 gives 32 and 0 stays 0.
std::uint32_t Rounded(std::uint32_t bytes) { return (bytes + 15u) & ~15u; }

// One copied string table: its offsets array (the count dropped) and its texts.
struct Piece {
  // Points into g_block and owns nothing, so it must be cleared whenever the block is freed.
  std::uint8_t* copy = nullptr;
  // Excludes the dropped 4-byte count and the rounding, so searches bounded by it do not run into
  // the padding.
  std::size_t bytes = 0;
  std::uint32_t count = 0;
};
// Four fixed pieces, then three groups with one place per voice-set list position: section 1 and
// section 3 for side 0, section 4 for side 1.
constexpr int kPieces = 4 + 3 * kVoiceSetsPerSide;
constexpr int kPieceS0 = 0, kPieceS5 = 1, kPieceS2 = 2, kPieceS1 = 4,
              kPieceS3 = 4 + kVoiceSetsPerSide, kPieceS4 = 4 + 2 * kVoiceSetsPerSide;
Piece g_pieces[kPieces];
std::uint8_t* g_block;
std::size_t g_blockBytes;

const char* PieceText(const Piece& p, int n) {
  // The count was cut to what fits when the piece was copied, so passing this test also proves
  // that the 4-byte offset read next lies inside the piece.
  if (!p.copy || n < 0 || static_cast<std::uint32_t>(n) >= p.count) return nullptr;
  // Stored offsets still count from the table's start, before the count was dropped, hence the 4
  // taken off below. With two entries the first text may be stored at 12, which is byte 8 of the
  // copy.
  const std::uint32_t offset = ReadLe32(p.copy + 4 * static_cast<std::size_t>(n));
  if (offset < 4 || offset - 4 >= p.bytes) return nullptr;
  const std::size_t at = offset - 4;
  // Without a NUL inside the piece the caller would read on into the next piece, so such a text
  // counts as absent.
  if (!std::memchr(p.copy + at, 0, p.bytes - at)) return nullptr;
  return reinterpret_cast<const char*>(p.copy + at);
}

struct State {
  // Pending codes by slot; -1 marks a free slot, so -1 itself cannot be posted as a message.
  std::int32_t ring[kMessageRingSlots];
  // Display codes in showing order, ended by -1.
  std::int32_t list[kDisplayListEntries];
  std::int32_t lowLife[2];
  // The slot where the next search for a free place begins, kept within 0..31.
  std::int32_t cursor;
  std::int32_t mute;
  int count;  // display codes written by the running composer
};
// Empty places are -1 while zero is a valid code of kind 0, so plain zero initialisation would
// leave the ring looking full.
State g_state = [] {
  State s{};
  std::fill(std::begin(s.ring), std::end(s.ring), -1);
  std::fill(std::begin(s.list), std::end(s.list), -1);
  return s;
}();

// Clears the pieces together with the block, so that later reads find no copy and give an empty
// text instead of following a stale pointer.
void FreeBlock() {
  FreeGameMemory(g_block);
  g_block = nullptr;
  g_blockBytes = 0;
  for (Piece& p : g_pieces) p = Piece{};
}

// Loads SYSMES.BIN; null (nothing to free) when it is missing.
const std::uint8_t* LoadSysmes(std::size_t* size) {
  *size = GetFileSizeById(kSystemMessageFileId);
  auto* file = static_cast<const std::uint8_t*>(LoadFileById(kSystemMessageFileId));
  if (!file) *size = 0;
  return file;
}

// Kingdoms 2, 3, 4 draw in colours 5, 6, 7.
int KingdomColour(int k) { return k >= 2 && k <= 4 ? k + 3 : k; }

// Lead bytes of two-byte Shift-JIS characters. The gap from 0xA0 to 0xDF holds the single-byte
// katakana, which must advance by one byte.
bool IsLead(unsigned char c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

// Static storage starts every entry as null, and both places that call through the table test the
// entry first, so a kind without a handler is skipped.
BattleMessageHandler g_BattleMessageHandlers[kComposerKinds + kDisplayKinds];

bool LoadSystemMessages() {
  std::size_t size = 0;
  const std::uint8_t* file = LoadSysmes(&size);
  const bool ok = LoadSystemMessagesFromImage(file, size);
  // The image can go at once, because only sizes were taken from it.
  FreeGameMemory(const_cast<std::uint8_t*>(file));
  return ok;
}

bool LoadSystemMessagesFromImage(const std::uint8_t* file, std::size_t size) {
  // Cleared before any check, so a failed load leaves no old sizes behind and the next battle
  // reset builds no block.
  g_sizes = Sizes{};
  if (!file || size < 52) {
    DebugLog("SYSMES.BIN: %s\n", file ? "header too short" : "not loaded");
    return false;
  }
  g_sizes.s0 = static_cast<std::uint32_t>(FileSection(file, size, 0).size);
  g_sizes.s5 = static_cast<std::uint32_t>(FileSection(file, size, 5).size);
  for (int j = 0; j < 2; ++j)
    g_sizes.s2[j] = static_cast<std::uint32_t>(SectionBlock(FileSection(file, size, 2), 2, j).size);
  // A bad or missing directory entry gives an empty span and so a recorded size of 0; one damaged
  // voice set does not fail the load.
  for (int v = 0; v < kVoiceSetBlocks; ++v) {
    g_sizes.s1[v] = static_cast<std::uint32_t>(
        SectionBlock(FileSection(file, size, 1), kVoiceSetBlocks, v).size);
    g_sizes.s3[v] = static_cast<std::uint32_t>(
        SectionBlock(FileSection(file, size, 3), kVoiceSetBlocks, v).size);
    g_sizes.s4[v] = static_cast<std::uint32_t>(
        SectionBlock(FileSection(file, size, 4), kVoiceSetBlocks, v).size);
  }
  return true;
}

void ShutdownBattleMessages() {
  FreeBlock();
  g_sizes = Sizes{};
  // This zeroes the cursor too, unlike a battle reset, but it also zeroes the ring and list, which
  // then need their -1 marks back.
  g_state = State{};
  std::fill(std::begin(g_state.ring), std::end(g_state.ring), -1);
  std::fill(std::begin(g_state.list), std::end(g_state.list), -1);
}

void ResetBattleMessages() {
  std::size_t size = 0;
  // The file is read again for each battle, since start-up kept sizes and no texts.
  const std::uint8_t* file = LoadSysmes(&size);
  ResetBattleMessagesFromImage(file, size);
  FreeGameMemory(const_cast<std::uint8_t*>(file));
}

void ResetBattleMessagesFromImage(const std::uint8_t* file, std::size_t size) {
  g_state.mute = 0;
  g_state.lowLife[0] = g_state.lowLife[1] = 0;
  std::fill(std::begin(g_state.ring), std::end(g_state.ring), -1);
  std::fill(std::begin(g_state.list), std::end(g_state.list), -1);
  g_state.count = 0;
  // The previous battle's block must go before g_block is assigned again, and the pieces must be
  // empty in case this function returns early below.
  FreeBlock();

  // Where each piece comes from and how much of it was measured at start-up.
  struct Source {
    int section;  // 0 or 5: a whole section; else a directory section
    int block;
    std::uint32_t recorded;
  };
  Source sources[kPieces] = {};
  // Section -1 means no source. Such a piece has recorded size 0, takes no room and ends up with
  // count 0.
  for (Source& s : sources) s = {-1, 0, 0};
  sources[kPieceS0] = {0, 0, g_sizes.s0};
  sources[kPieceS5] = {5, 0, g_sizes.s5};
  sources[kPieceS2] = {2, 0, g_sizes.s2[0]};
  sources[kPieceS2 + 1] = {2, 1, g_sizes.s2[1]};
  // The piece numbering and the order array have kVoiceSetsPerSide places per side, so both counts
  // must stay within that.
  const int n0 = GetVoiceSetCount(0), n1 = GetVoiceSetCount(1);
  for (int i = 0; i < n0; ++i) {
    const int v = GetVoiceSetEntry(0, i);
    if (v < 0 || v >= kVoiceSetBlocks) continue;  // no block: an empty piece
    sources[kPieceS1 + i] = {1, v, g_sizes.s1[v]};
    sources[kPieceS3 + i] = {3, v, g_sizes.s3[v]};
  }
  for (int i = 0; i < n1; ++i) {
    const int v = GetVoiceSetEntry(1, i);
    if (v >= 0 && v < kVoiceSetBlocks) sources[kPieceS4 + i] = {4, v, g_sizes.s4[v]};
  }
  // The block's order: 0, 5, section 2's two, each side-0 voice set's 1 and 3, side 1's 4.
  int order[kPieces];
  int n = 0;
  order[n++] = kPieceS0;
  order[n++] = kPieceS5;
  order[n++] = kPieceS2;
  order[n++] = kPieceS2 + 1;
  for (int i = 0; i < n0; ++i) {
    order[n++] = kPieceS1 + i;
    order[n++] = kPieceS3 + i;
  }
  for (int i = 0; i < n1; ++i) order[n++] = kPieceS4 + i;

  std::size_t total = 0;
  // Adds up the start-up sizes, not those of the image passed in, so the block's size does not
  // change if the file does.
  for (int k = 0; k < n; ++k) total += Rounded(sources[order[k]].recorded);
  if (total == 0) return;
  g_block = static_cast<std::uint8_t*>(AllocGameMemory(16, total));
  if (!g_block) {
    DebugLog("battle message texts: no memory for %zu bytes\n", total);
    return;
  }
  g_blockBytes = total;
  // Leaves zeros in the rounding gaps and wherever the image now supplies less than was recorded.
  std::memset(g_block, 0, total);
  std::size_t at = 0;
  for (int k = 0; k < n; ++k) {
    const Source& s = sources[order[k]];
    Piece& p = g_pieces[order[k]];
    // Set even for an empty piece, which then shares its start with the next one; its count of 0
    // is what keeps it from being read.
    p.copy = g_block + at;
    // Advances by the recorded size before the source is examined, so a short or missing source
    // does not shift the pieces after it.
    at += Rounded(s.recorded);
    Span src;
    if (s.section == 0 || s.section == 5)
      src = FileSection(file, size, s.section);
    else if (s.section > 0)
      src = SectionBlock(FileSection(file, size, s.section), s.section == 2 ? 2 : kVoiceSetBlocks,
                         s.block);
    // Takes the smaller of what the image has now and what was measured: more would overrun the
    // piece's place, less would read past the source.
    const std::size_t bytes = std::min<std::size_t>(src.size, s.recorded);
    if (bytes < 4) continue;
    p.bytes = bytes - 4;
    // A count is believed only as far as its offsets fit: a 40-byte source claiming 1000 entries
    // gets (40 - 4) / 4 = 9.
    p.count = std::min<std::uint32_t>(ReadLe32(src.data), static_cast<std::uint32_t>(p.bytes / 4));
    std::memcpy(p.copy, src.data + 4, p.bytes);
  }
}

// Frees the texts alone; the ring, the display list and the mute flag stay as they are.
void FreeBattleMessageText() { FreeBlock(); }

const std::uint8_t* GetBattleMessageBlock(std::size_t* bytes) {
  if (bytes) *bytes = g_blockBytes;
  return g_block;
}
const std::uint8_t* GetBattleMessagePiece(int piece) {
  return piece >= 0 && piece < kPieces ? g_pieces[piece].copy : nullptr;
}

// --- suspend
void SaveBattleMessages(std::uint8_t* record) {
  // The fields lie back to back: 32 list entries from 584 reach 712, 32 ring slots reach 840, and
  // the cursor, two counters and mute flag end at 856. The composer's running count is not stored.
  for (int k = 0; k < kDisplayListEntries; ++k)
    WriteLe32(record + kSuspendDisplayListAt + 4 * k, static_cast<std::uint32_t>(g_state.list[k]));
  for (int k = 0; k < kMessageRingSlots; ++k)
    WriteLe32(record + kSuspendRingAt + 4 * k, static_cast<std::uint32_t>(g_state.ring[k]));
  WriteLe32(record + kSuspendRingCursorAt, static_cast<std::uint32_t>(g_state.cursor));
  WriteLe32(record + kSuspendLowLifeAt, static_cast<std::uint32_t>(g_state.lowLife[0]));
  WriteLe32(record + kSuspendLowLifeAt + 4, static_cast<std::uint32_t>(g_state.lowLife[1]));
  WriteLe32(record + kSuspendMuteAt, static_cast<std::uint32_t>(g_state.mute));
}
void RestoreBattleMessages(const std::uint8_t* record) {
  // Codes are taken as stored, without a check here; running and stepping reject kinds that have
  // no handler.
  for (int k = 0; k < kDisplayListEntries; ++k)
    g_state.list[k] = ReadLeI32(record + kSuspendDisplayListAt + 4 * k);
  for (int k = 0; k < kMessageRingSlots; ++k)
    g_state.ring[k] = ReadLeI32(record + kSuspendRingAt + 4 * k);
  // The cursor indexes the ring: a stored value outside it starts the search at slot 0.
  const std::int32_t cursor = ReadLeI32(record + kSuspendRingCursorAt);
  g_state.cursor = cursor >= 0 && cursor < kMessageRingSlots ? cursor : 0;
  g_state.lowLife[0] = ReadLeI32(record + kSuspendLowLifeAt);
  g_state.lowLife[1] = ReadLeI32(record + kSuspendLowLifeAt + 4);
  g_state.mute = ReadLeI32(record + kSuspendMuteAt);
}

// --- the ring
int RegisterSystemMessage(std::int32_t code) {
  // Looks at each slot once, starting at the cursor and wrapping. With the cursor at 30 and slots
  // 30 and 31 taken, the third try is (30 + 2) % 32 = 0, and the cursor then moves to 1.
  for (int k = 0; k < kMessageRingSlots; ++k) {
    const int slot = (g_state.cursor + k) % kMessageRingSlots;
    if (g_state.ring[slot] != -1) continue;
    g_state.ring[slot] = code;
    g_state.cursor = (slot + 1) % kMessageRingSlots;
    return slot;
  }
  DebugLog("システムメッセージ登録バッファオーバー\n");
  // One past the last slot, which RunSystemMessage refuses, so a caller may pass the result on
  // unchecked.
  return kMessageRingSlots;
}

bool RunSystemMessage(int slot) {
  if (slot < 0 || slot >= kMessageRingSlots) return false;
  const std::int32_t code = g_state.ring[slot];
  // Freed before the kind is looked at, so an unknown kind or an empty result does not keep the
  // slot occupied.
  g_state.ring[slot] = -1;
  std::fill(std::begin(g_state.list), std::end(g_state.list), -1);
  g_state.count = 0;
  // The low byte selects the composer. A free slot's -1 gives 255, which is past the 24 composers,
  // so running an empty slot shows nothing.
  const int kind = static_cast<int>(static_cast<std::uint32_t>(code) & 0xFF);
  // A kind no composer has (a damaged suspend image) shows nothing.
  if (kind >= kComposerKinds || !g_BattleMessageHandlers[kind]) return false;
  int n = g_BattleMessageHandlers[kind](static_cast<std::uint32_t>(code));
  if (n <= 0) return false;
  if (n > 30) {
    DebugLog("戦況メッセージバッファオーバー\n");
    n = kMaxDisplayCodes;
  }
  // The composer's return value is not enough: if it claims more codes than it appended, the list
  // would seem to go on through empty entries. After a claim of 40, with 31 stored, n is 31.
  n = std::min(n, g_state.count);
  if (n <= 0) return false;
  // n is at most 31 here, so the end mark fits in the 32 entries. It also cuts the list when the
  // composer returned less than it wrote.
  g_state.list[n] = -1;
  return true;
}

bool StepSystemMessage(int index) {
  if (index < 0 || index >= kDisplayListEntries) return false;
  const auto code = static_cast<std::uint32_t>(g_state.list[index]);
  // Display kinds use the low six bits. The end mark -1 gives 63, beyond the 17 kinds, so stepping
  // on it calls no handler.
  const int kind = static_cast<int>(code & 0x3F);
  if (kind < kDisplayKinds && g_BattleMessageHandlers[kComposerKinds + kind])
    g_BattleMessageHandlers[kComposerKinds + kind](code);
  // Depends on the next entry alone: a code without a handler is passed over and does not end the
  // message.
  return index + 1 < kDisplayListEntries && g_state.list[index + 1] != -1;
}

// Only raises a flag. The text readers here do not look at it, so a caller that wants silence must
// ask IsDialogueMuted itself.
void MuteDialogueMessages() { g_state.mute = 1; }
void UnmuteDialogueMessages() { g_state.mute = 0; }
bool IsDialogueMuted() { return g_state.mute != 0; }

std::int32_t GetMessageRingEntry(int slot) {
  return slot >= 0 && slot < kMessageRingSlots ? g_state.ring[slot] : -1;
}
int GetMessageRingCursor() { return g_state.cursor; }
void RestartMessageRingCursor() { g_state.cursor = 0; }
std::int32_t GetDisplayListEntry(int n) {
  return n >= 0 && n < kDisplayListEntries ? g_state.list[n] : -1;
}
bool AppendDisplayCode(std::uint32_t code) {
  // Stops at 31 so that the last of the 32 entries stays free for the end mark. RunSystemMessage
  // sets the count back to 0 before each composer.
  if (g_state.count >= kMaxDisplayCodes) return false;
  g_state.list[g_state.count++] = static_cast<std::int32_t>(code);
  return true;
}
int GetDisplayCodeCount() { return g_state.count; }
// Returns a reference, so callers change the saved counter directly. A player other than 1 gets
// counter 0.
std::int32_t& LowLifeCounter(int player) { return g_state.lowLife[player == 1 ? 1 : 0]; }

// --- text form
void ParseBattleMessageText(char* out, const char* text, bool quiet) {
  // Comes first so that the early return below leaves an empty string. Testing both header
  // characters there also keeps text + 2 from passing the NUL.
  out[0] = '\0';
  if (!text || !text[0] || !text[1]) return;
  if (!quiet) {
    SetScenarioChime(text[0] - '0');
    SetScenarioWindowKind(text[1] - '0');
    // Cleared for each text, so a line without a voice mark does not keep the voice of the line
    // before.
    SetScenarioVoiceId(0);
  }
  constexpr std::size_t kLast = kBattleMessageTextBytes - 1;  // room for the NUL
  const auto* in = reinterpret_cast<const unsigned char*>(text + 2);
  std::size_t i = 0, o = 0;
  auto fits = [&](std::size_t n) { return o + n <= kLast; };
  while (in[i]) {
    const unsigned char c = in[i];
    // Reached only at the start of a unit, so an '@' that is the second byte of a character or an
    // escape's parameter stays text. Everything from the mark on is left out of the output, quiet
    // or not.
    if (c == '@') {
      if (!quiet) {
        long voice = 0;
        std::size_t k = i + 1;
        const bool negative = in[k] == '-';
        if (in[k] == '-' || in[k] == '+') ++k;
        // The cap keeps long digit runs from overflowing even a 32-bit long: the largest step is
        // 99999999 * 10 + 9 = 999999999.
        for (; in[k] >= '0' && in[k] <= '9'; ++k) voice = std::min(voice * 10 + (in[k] - '0'), 99999999L);
        SetScenarioVoiceId(static_cast<int>(negative ? -voice : voice));
      }
      break;
    }
    // Characters and escapes are gathered whole before copying. Each following byte is tested for
    // NUL first, so a lead byte or ESC at the end of the text is copied alone.
    std::size_t len = 1;
    unsigned char unit[3] = {c, 0, 0};
    if (IsLead(c)) {
      if (in[i + 1]) unit[1] = in[i + 1], len = 2;
    } else if (c == 0x1B && in[i + 1]) {
      unit[1] = in[i + 1];
      len = 2;
      // ESC 'R' takes no parameter; the byte after it is read as ordinary text.
      if (unit[1] != 'R' && in[i + 2]) {
        unit[2] = in[i + 2];
        len = 3;
        if (unit[1] == 'I') {
          const int k = unit[2] - 'A';
          const int k0 = KingdomColour(GetSideKingdom(0));
          const int k1 = KingdomColour(GetSideKingdom(1));
          // Side 0's kingdom decides, unless it is 0 or 1; then a letter counts as side 0's when
          // it is not side 1's. With side 0 in kingdom 2, drawn as 5, 'F' (5) gives '3' and 'C'
          // (2) gives '1'.
          const bool own = k0 != 0 && k0 != 1 ? k == k0 : k != k1;
          unit[1] = 'C';
          unit[2] = own ? '3' : '1';
        }
      }
    }
    // A unit that does not fit ends the text instead of being split: after 90 bytes a two-byte
    // character would need 92 of the 91 available. A text cut here does not reach its voice mark.
    if (!fits(len)) break;
    std::memcpy(out + o, unit, len);
    o += len;
    i += len;
  }
  out[o] = '\0';
}

// The result is a row number in the speaker's dialogue grid, with 0 as the general row for an
// unlisted addressee. Speaker 13 in table A has {3, 15, 16, 32}, so addressee 16 gives row 2.
int FindAddresseeRow(bool tableB, int speaker, int addressee) {
  // count, then up to four addressee voice sets
  static constexpr std::uint8_t kTableA[kAddresseeRows][5] = {
      {1, 14},         {2, 14, 2},      {2, 14, 1},  {1, 11},        {1, 11},
      {1, 11},         {1, 32},         {1, 24},     {1, 32},        {1, 12},
      {2, 41, 14},     {1, 3},          {1, 9},      {3, 15, 16, 32}, {2, 1, 2},
      {3, 32, 16, 13}, {3, 15, 32, 13}, {1, 9},      {0},            {1, 14},
      {1, 14},         {1, 3},          {1, 11},     {1, 11},        {1, 7},
      {1, 24},         {1, 10},         {0},         {1, 11},        {2, 11, 18},
      {1, 11},         {1, 15},         {4, 6, 15, 16, 13}, {1, 14}, {2, 14, 10},
      {1, 36},         {1, 35},         {2, 32, 38}, {2, 6, 37},     {1, 11},
      {1, 16},         {1, 10}};
  static constexpr std::uint8_t kTableB[kAddresseeRows][5] = {
      {0}, {2, 28, 22}, {0}, {0}, {0}, {0}, {1, 10}, {0}, {0}, {0}, {0}, {4, 14, 15, 1, 18},
      {0}, {0}, {2, 11, 15}, {2, 11, 14}, {0}, {0}, {2, 11, 30}, {1, 11}, {0}, {0}, {2, 12, 1},
      {0}, {0}, {0}, {0}, {0}, {1, 1}, {1, 18}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0},
      {0}, {0}, {0}};
  if (speaker < 0 || speaker >= kAddresseeRows || addressee == kNoAddressee) return 0;
  const std::uint8_t* row = tableB ? kTableB[speaker] : kTableA[speaker];
  for (int k = 0; k < row[0] && k < 4; ++k)
    if (row[1 + k] == addressee) return k + 1;
  return 0;
}

// --- readers
namespace {
// Finds the speaker's list position on that side, takes the piece at that position and reads the
// cell for the addressee's row. An unlisted speaker leaves out untouched, whereas a listed one
// without a text gets an empty string.
void ReadDialogue(char* out, int side, int firstPiece, int columns, bool tableB, int speaker,
                  int column, int addressee) {
  const int p = FindVoiceSetIndex(side, speaker);
  if (p < 0 || p >= kNoListPosition) return;  // not of this battle: nothing read
  const Piece& piece = g_pieces[firstPiece + p];
  const int row = FindAddresseeRow(tableB, speaker, addressee);
  // The column is checked against the row width, because a larger one would land in the next
  // addressee's row.
  const char* text = column < 0 || column >= columns ? nullptr
                                                     : PieceText(piece, row * columns + column);
  // A missing or empty cell falls back to row 0, where the entry number is just the column.
  if (!text || !text[0]) text = column < 0 || column >= columns ? nullptr : PieceText(piece, column);
  ParseBattleMessageText(out, text, false);
}
}  // namespace

// The pointer leads into the battle's block, so it is valid only until that block is freed or
// rebuilt.
const char* GetSituationTextRaw(int n) { return PieceText(g_pieces[kPieceS0], n); }
void GetSituationText(char* out, int n, bool quiet) {
  ParseBattleMessageText(out, GetSituationTextRaw(n), quiet);
}
void GetOfficerLine(char* out, int speaker, int column, int addressee) {
  ReadDialogue(out, 0, kPieceS1, kOfficerColumns, false, speaker, column, addressee);
}
void GetAllyLineToPlayer(char* out, int speaker, int column, int addressee) {
  ReadDialogue(out, 0, kPieceS3, kLineColumns, false, speaker, column, addressee);
}
void GetEnemyLine(char* out, int speaker, int column, int addressee) {
  ReadDialogue(out, 1, kPieceS4, kLineColumns, true, speaker, column, addressee);
}
void GetBodyguardLine(char* out, int block, int column) {
  const char* text = block == 0 || block == 1 ? PieceText(g_pieces[kPieceS2 + block], column)
                                              : nullptr;
  ParseBattleMessageText(out, text, false);
}
void GetGenericLine(char* out, int voiceSet) {
  ParseBattleMessageText(out, PieceText(g_pieces[kPieceS5], voiceSet), false);
}

// --- scenario sections 3, 4 and 5: read in place behind checked offsets, nothing rewritten
// in the file, so there is nothing to relocate when the scenario resets.
namespace {
// Entry n of scenario section s's string table; null when n is past its count or the text
// leaves the file. *count gets the table's count.
const char* ScenarioEntry(int s, long n, std::uint32_t* count) {
  std::size_t bytes = 0;
  const std::uint8_t* table = GetScenarioSection(s, &bytes);
  *count = 0;
  if (!table || bytes < 4) return nullptr;
  *count = ReadLe32(table);
  // The number of offsets that fit after the count. The lower of this and the stated count limits
  // n, so the offset read below stays inside the section.
  const std::uint32_t fit = static_cast<std::uint32_t>(std::min<std::size_t>((bytes - 4) / 4, 0xFFFFFFFFu));
  if (n < 0 || static_cast<std::uint64_t>(n) >= std::min(*count, fit)) return nullptr;
  const std::uint32_t offset = ReadLe32(table + 4 + 4 * static_cast<std::size_t>(n));
  // Offsets here count from the table's start, which is still in place. A damaged text gives ""
  // and not null, so its reader still succeeds with an empty line; null is kept for an id outside
  // the table.
  if (offset >= bytes || !std::memchr(table + offset, 0, bytes - offset)) return "";
  return reinterpret_cast<const char*>(table + offset);
}
}  // namespace

bool GetScenarioSituationText(char* out, int id, bool quiet) {
  std::uint32_t count = 0;
  const char* text = ScenarioEntry(3, id, &count);
  if (!text) {
    DebugLog("シナリオ戦況メッセージ 不正ＩＤ%dアクセス\n", id);
    return false;
  }
  ParseBattleMessageText(out, text, quiet);
  return true;
}
bool GetScenarioDialogueText(char* out, int id) {
  std::uint32_t count = 0;
  const char* text = ScenarioEntry(4, id, &count);
  if (!text) {
    DebugLog("シナリオ台詞メッセージ 不正ＩＤ%dアクセス\n", id);
    return false;
  }
  ParseBattleMessageText(out, text, false);
  return true;
}
bool GetScenarioPlayerText(char* out, int id, int voiceSet) {
  std::uint32_t count = 0;
  // Each id owns 44 consecutive entries, one per voice set: id 1 with voice set 0 is entry 44. A
  // voiceSet outside 0..43 would name a neighbouring id's wording.
  const char* text =
      ScenarioEntry(5, static_cast<long>(kPlayerWordings) * id + voiceSet, &count);
  if (!text) {
    DebugLog("シナリオプレイヤーメッセージ 不正ＩＤ%dアクセス\n", id);
    return false;
  }
  ParseBattleMessageText(out, text, false);
  return true;
}
