// The password scrambler of the proxy settings: the text XORed with a stream seeded from the
// clock and a key word, in a six-bit text coding. Obfuscation, not encryption: anyone with the
// program can undo it.
#pragma once
#include <cstdint>
#include <string>

// The odd multiplier of the generator's seeding steps.
inline constexpr std::uint32_t kScramblerMultiplier = 0x0019660Du;
// The six-bit coding's 64 characters; each stands for its position. None needs quoting in a
// registry or profile file.
inline constexpr char kScramblerAlphabet[] =
    "spUZcJi9I6F0H-juqeVgPGo1YfKavNEBCXbhOzkMLl7mr_W8x3TDQwStdA5n42Ry";

// false (and out untouched) for an empty text; else out holds the scrambled text.
bool ScrambleText(const char* text, std::uint32_t key, std::string& out);
// false for a text that decodes to four bytes or fewer; else out holds the text up to its NUL.
bool DescrambleText(const char* scrambled, std::uint32_t key, std::string& out);

// The seconds clock that seeds ScrambleText; null restores time(). For tests.
void SetScramblerClock(std::uint32_t (*clock)());
