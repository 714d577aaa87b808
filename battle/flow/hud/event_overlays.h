// What the screen shows over an event scene: the letterbox bars, two caption lines (a title of
// up to 16 glyphs that fades in and out, and a line of up to 32 that types itself one glyph a
// tick) and the prompt that offers to skip or accept, with its button icon and countdown gauge.
// Built when the stage's event script loads; changed only by the event scene.
#pragma once
#include <cstdint>

inline constexpr int kCaptionLine1Glyphs = 16;
inline constexpr int kCaptionLine2Glyphs = 32;

enum CaptionState : int { kCaptionHidden = 0, kCaptionAppearing, kCaptionShown, kCaptionDisappearing };
enum PromptState : int { kPromptHidden = 0, kPromptWithGauge, kPromptWithoutGauge };

struct CaptionLine {
  int glyphs;
  int state;
  int counter;
};
struct EventPrompt {
  int state;
  int percentage;
  int iconKind;  // 0 or 1 the player whose button shows, 2 none
  int counter;
};

void InitEventOverlays();
void SetCaptionLine1(const char* text);
void SetCaptionLine2(const char* text);
void HideCaptionLine1(bool now);
void HideCaptionLine2(bool now);
void ShowEventPrompt(bool withGauge, int player, int total, int remaining);
void HideEventPrompt();
void SetLetterbox(bool on);
void UpdateEventCaptions();
void DrawEventOverlays();

const CaptionLine& GetCaptionLine(int line);  // 1 or 2
const EventPrompt& GetEventPrompt();
bool IsLetterboxOn();

// The parity blocks, for tests: header then 144-byte sprites or 160-byte quads.
// Caption: the glyph sprites. Prompt: the bar's three quads (208 bytes each), the texture-31
// sprite, the label, the button icon, then the gauge's background and fill quads. Letterbox:
// two quads.
std::uint8_t* GetCaptionBlock(int line, int parity);
std::uint8_t* GetEventPromptBlock(int parity);
std::uint8_t* GetLetterboxBlock(int parity);
