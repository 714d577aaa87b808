// The online frame: the panel of the online screens, drawn over the title's movie, that grows
// and shrinks vertically about the line y 230, with a header strip naming the screen. Also the
// screens' canvas: one block per frame parity of ready sprite packets (the frame's pieces,
// pictures, glyphs) appended each frame. Main thread only.
#pragma once
#include <cstdint>
#include <functional>

// Frame states.
inline constexpr int kOnlineFrameGrowing = 0, kOnlineFrameOpen = 1, kOnlineFrameShrinking = 2,
                     kOnlineFrameClosed = 3;
inline constexpr std::int32_t kOnlineFrameLeft = 70, kOnlineFrameWidth = 500;
inline constexpr std::int32_t kOnlineFrameFullHeight = 320;
// Headers.
inline constexpr int kHeaderMemberLogin = 0, kHeaderAccountList = 1, kHeaderNotices = 2,
                     kHeaderServerMessages = 3;

// A new target height; the state says which way the frame moves.
void SetOnlineFrameHeight(std::int32_t target);
// Closed at once: height and target 0.
void CloseOnlineFrame();
// One frame of movement: 3 percent of the target, at least one unit, snapping to the target.
void AnimateOnlineFrame();
int GetOnlineFrameState();
std::int32_t GetOnlineFrameLeft();
// The top of the content: where the frame's top will be at its target height.
std::int32_t GetOnlineFrameTop();
std::int32_t GetOnlineFrameWidth();
std::int32_t GetOnlineFrameHeight();  // the current one
std::int32_t GetOnlineFrameTargetHeight();

// Advances the title's movie one step and appends its packet.
void DrawOnlineBackground();

// --- the canvas: BeginOnlineCanvas, then pieces, then EndOnlineCanvas appends the block.
inline constexpr int kOnlineCanvasPackets = 1400;
void BeginOnlineCanvas();
// The frame's nine pieces at its current height (nothing while it has none).
void DrawOnlineFrame();
// Strip n of the title's header picture at (0, 20)..(240, 68).
void DrawOnlineHeader(int n);
// A sprite of a title picture (i 0..3), texels (u, v, w, h) of a 256 x 256 picture; a missing
// picture draws nothing.
void DrawOnlinePicture(int picture, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, std::int32_t u, std::int32_t v, std::int32_t texelWidth,
                       std::int32_t texelHeight, std::uint8_t alpha);
// The highlight bar of a selected row; alpha 0..128.
void DrawOnlineCursorBar(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::uint8_t alpha);
// Text through the text drawer in a box, glyph width x line height, colour 0..8; at most
// `maxGlyphs` glyphs. The glyphs written.
int DrawOnlineText(const char* text, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height, std::int32_t glyphWidth, std::int32_t lineHeight,
                   int colour, int maxGlyphs);
// Digits and upper-case ASCII in the skin's font, `advance` apart, `size` high.
void DrawOnlineAscii(const char* text, std::int32_t x, std::int32_t y, std::int32_t advance,
                     std::int32_t size);
// Packets on the canvas so far, for tests.
int GetOnlineCanvasCount();
void EndOnlineCanvas();

// The drawing of one frame: the movie, the frame with its header (-1 none) and content (only
// while open), the help bar and, unless the error dialog drew them, the message and popup
// windows.
void DrawOnlineScreen(int header, const std::function<void()>& content, bool dialogDrew = false);
// One frame of an online screen after its input was handled: the frame moves, then the movie,
// the frame with its header (-1 none) and content (only while open), the help bar and, unless
// the error dialog drew them, the message and popup windows; the frame ends, and the windows
// and help bar take the new input.
void FinishOnlineFrame(int header, const std::function<void()>& content, bool dialogDrew = false);
// The game window's close request (wParam 1).
void CloseGameWindow();
