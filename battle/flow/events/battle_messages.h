// The battle's message texts and the system-message ring. SYSMES.BIN (situation texts and the
// officers' dialogue blocks) is measured once at start-up; each battle copies the texts of its
// own officers into one block. Posters register 32-bit message codes in a 32-slot ring; the
// scenario queue runs a slot (its composer writes a display list) and steps the list.
// SYSMES.BIN and the scenario's message sections are outside input: every offset, size and
// count is checked, and a text without its NUL inside its piece reads as empty.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kSystemMessageFileId = 197;
inline constexpr int kMessageRingSlots = 32;
inline constexpr int kDisplayListEntries = 32;
inline constexpr int kMaxDisplayCodes = 31;
inline constexpr std::size_t kBattleMessageTextBytes = 92;  // every reader's output
inline constexpr int kNoAddressee = 44;
inline constexpr int kNoListPosition = 16;  // a voice set missing from its side's list
// Where the messages' fields lie in the scenario suspend record.
inline constexpr std::size_t kSuspendDisplayListAt = 584;
inline constexpr std::size_t kSuspendRingAt = 712;
inline constexpr std::size_t kSuspendRingCursorAt = 840;
inline constexpr std::size_t kSuspendLowLifeAt = 844;
inline constexpr std::size_t kSuspendMuteAt = 852;
inline constexpr std::size_t kSuspendMessagesEnd = 856;

// Start-up: records the sizes of every section and block (false, with a line, when the file
// is missing or its header is short).
bool LoadSystemMessages();
// Battle start (after the voice-set lists are built): clears the ring state, builds the block.
void ResetBattleMessages();
void FreeBattleMessageText();
// The same on a file image in memory (the fuzz target); the image may be null.
bool LoadSystemMessagesFromImage(const std::uint8_t* file, std::size_t size);
void ResetBattleMessagesFromImage(const std::uint8_t* file, std::size_t size);
// Forgets the recorded sizes and frees the block (program end, tests).
void ShutdownBattleMessages();

// The fields at kSuspendDisplayListAt.. of the scenario suspend record.
void SaveBattleMessages(std::uint8_t* scenarioRecord);
void RestoreBattleMessages(const std::uint8_t* scenarioRecord);

int RegisterSystemMessage(std::int32_t code);  // slot, or 32 when the ring is full
bool RunSystemMessage(int slot);               // false: nothing to show
bool StepSystemMessage(int index);             // whether another display code follows
void MuteDialogueMessages();
void UnmuteDialogueMessages();
bool IsDialogueMuted();

// --- the state, for the composers and tests
std::int32_t GetMessageRingEntry(int slot);
int GetMessageRingCursor();
// The search starts at slot 0 again: the battle state's reset, so that a battle's slots do not
// depend on the battles before it (the messages' own reset keeps the cursor).
void RestartMessageRingCursor();
std::int32_t GetDisplayListEntry(int n);
// Composers write through this: false (and nothing written) once 31 codes are there.
bool AppendDisplayCode(std::uint32_t code);
int GetDisplayCodeCount();
// The per-battle block and the start of piece n (0 section 0, 1 section 5, 2..3 section 2,
// 4 + i and 20 + i the section-1 and section-3 copies of side 0's list position i, 36 + i the
// section-4 copy of side 1's); null when absent.
const std::uint8_t* GetBattleMessageBlock(std::size_t* bytes = nullptr);
const std::uint8_t* GetBattleMessagePiece(int piece);
std::int32_t& LowLifeCounter(int player);  // player 0 or 1

// --- text form: two digits (chime, window kind), Shift-JIS text with escapes, "@voice".
// out holds kBattleMessageTextBytes. Unless quiet, the scenario's chime, window kind and
// voice id are set.
void ParseBattleMessageText(char* out, const char* text, bool quiet);
// 1 + the position of addressee among speaker's addressees (table A: side 0, B: side 1).
int FindAddresseeRow(bool tableB, int speakerVoiceSet, int addresseeVoiceSet);

// --- readers (out: kBattleMessageTextBytes; "" when there is no such text)
void GetSituationText(char* out, int n, bool quiet);
void GetOfficerLine(char* out, int speakerVoiceSet, int column, int addresseeVoiceSet);
void GetBodyguardLine(char* out, int block, int column);
void GetAllyLineToPlayer(char* out, int speakerVoiceSet, int column, int addresseeVoiceSet);
void GetEnemyLine(char* out, int speakerVoiceSet, int column, int addresseeVoiceSet);
void GetGenericLine(char* out, int voiceSet);
// The unparsed text of a situation entry (the battle log's formats); null when absent.
const char* GetSituationTextRaw(int n);

// --- the scenario file's message sections 3, 4 and 5 (the file loaded now)
// False (out untouched, a line printed) for an id the loaded file does not hold.
bool GetScenarioSituationText(char* out, int id, bool quiet);
bool GetScenarioDialogueText(char* out, int id);
bool GetScenarioPlayerText(char* out, int id, int voiceSet);

// The composer and display-handler table (entries 0..23 composers, 24..40 display kinds).
using BattleMessageHandler = int (*)(std::uint32_t code);
inline constexpr int kComposerKinds = 24;
inline constexpr int kDisplayKinds = 17;
extern BattleMessageHandler g_BattleMessageHandlers[kComposerKinds + kDisplayKinds];
