// The game disc: a mounted file system whose root holds "GameIdent.bin" beginning with "VL3".
// A disc is named by its mount folder (a Linux path; empty when there is none).
#pragma once
#include <string>
#include <vector>

// The folder of the first mounted file system that is the game disc. Every candidate is tried:
// one with another identification file does not end the search.
std::string LocateGameDisc();
// LocateGameDisc, and while there is no disc the prompt asks for it (empty when the player
// skips, or when no prompt is set).
std::string PromptForGameDisc();
// The prompt: the UI toolkit's message window sets it at start-up. It runs frames until
// LocateGameDisc finds the disc or the player skips, and returns the disc's folder or empty.
void SetGameDiscPrompt(std::string (*prompt)());

// Where mounted file systems are looked for: patterns whose elements may be "*" (one folder
// level each). By default /media/*/*, /run/media/*/* and /mnt/*.
void SetGameDiscMountPatterns(std::vector<std::string> patterns);
std::vector<std::string> DefaultGameDiscMountPatterns();
