// The stage event commands: one handler per opcode 0..83, the voice lookups of the four
// dialogue commands, the dialogue lines with their text form and voices, and the standard
// lines chosen by speaker and duel outcome.
#pragma once
#include <cstdint>

using EventCommandHandler = const std::uint8_t* (*)(const std::uint8_t* command);
inline constexpr int kEventCommandCount = 84;
inline constexpr int kEventMessageBytes = 68;
inline constexpr int kEventMessageMaxText = 65;
inline constexpr int kNoEventVoice = 9999;

// Null outside 0..83. Handlers take a checked command and return the next one.
EventCommandHandler GetEventCommandHandler(int opcode);
// The voice of the line a dialogue command (13..16) would show; 9999 when none.
int LookUpEventVoice(int dialogueOpcode, const std::uint8_t* command);

// Copies a dialogue text into `out` (68 bytes) up to its single-byte '@' and answers the voice
// number after it. An over-long text prints a notice and gives an empty text and voice 9999;
// a null text or one without '@' gives voice 9999 too.
int ParseEventMessageText(const char* text, char out[kEventMessageBytes]);
// The standard line of a selector (0..3): its variant, and the voice set it belongs to.
int SelectStandardLineVariant(int selector, int* voiceSet);
// Due frame of a standard line: 2 x the table's ticks (voice sets 0..49, variants 0..6).
int GetStandardLineDueFrame(int voiceSet, int variant);
// Shows a dialogue line: caption line 2, the speaker's talk faces, its voice, the next voice
// prepared and one more voiced line. Nothing for a null text.
void ShowEventDialogueLine(const char* text, const std::uint8_t* faceRecord, int slot);

// The handlers the repeaters run (commands 23, 25 and 61).
void RunEventScatter(const std::uint8_t* command);
void RunEventBoneEffect(const std::uint8_t* command);
void RunEventSoundAtUnit(const std::uint8_t* command);

// Tests: where the event's controller rumble goes (null: the players' controllers).
void SetEventRumbleSink(void (*sink)(int player, int mode, int strength, int duration));
