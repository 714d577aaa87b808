/*
 * Runs the pause as a loop of its own inside the battle: RunVersusPauseScreen does not return
 * until the players have chosen. Waits here are made by stepping whole frames through
 * StepPauseScreenFrame, which advances the transitions, draws and flips, so a menu or question
 * never stops the picture. The menus set a transition going with Begin and then run frames until
 * its state arrives. Panel state lives in the work block behind g_pause, made at battle start; the
 * frozen picture is held apart from it, so a device reset can drop and rebuild the texture alone.
 */
#include "screens/pause_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "audio/sound_front_end.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/app_view.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/render_state_helpers.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/input_devices.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "platform/d3dx/d3dx9tex.h"
#include "save/save_record_accessors.h"
#include "screens/challenge_packets.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_sprites.h"

void (*g_PauseQuestionHook)(int message, int player) = nullptr;

namespace {

using challenge_packets::AddText;
using challenge_packets::AppendText;
using challenge_packets::TextBlock;

constexpr int kTransitionFrames = 16;
// kNoRow is one past the last row, so a cursor holding it matches no row and nothing is
// highlighted.
constexpr int kMenuRows = 4, kNoRow = 4;
constexpr int kRowY[kMenuRows] = {248, 280, 312, 344};
// The last row starts 3 * 4 = 12 frames late and needs 12 more, which gives the panel's 24. Change
// the three together, or the last row will not arrive.
constexpr int kRowStagger = 4, kRowFrames = 12, kChallengePanelFrames = 24;
constexpr int kLastFixedOfficer = 41;
constexpr int kVersusHelpLine = 68, kChallengeHelpLine = 67;
constexpr int kVersusQuitMessage = 442, kChallengeQuitMessage = 443;
// Player 1's buttons are in the low 16 bits of the input words and player 2's in the high 16.
// kConfirm already contains the kStart bit, so start also resumes in versus.
constexpr std::uint32_t kConfirm = 0x210, kCancel = 0x100, kStart = 0x10;
// Just nearer than the far plane at 1.0, so the depth test can keep the backdrop behind the
// picture.
constexpr float kCapturedFrameZ = 0.99998474f;
constexpr int kTitleStripPicture = 1;  // the stage's title; 2 and 3 are its sides' labels
constexpr int kTimePlateSkinPicture = 68;
constexpr int kTimeLabelY = 64, kTimeTextX = 136;
// The challenge panel's two values (the course's current value and its record), each under its
// label.
constexpr int kValueX = 400, kValueY[2] = {176, 216};
constexpr int kValueLabelGlyph = 12, kValueLabelGlyphs = 12;

// Zero is kPauseEntering, so a merely zeroed transition would start moving by itself; the defaults
// make a fresh or reset one hidden and still.
struct Transition {
  std::int32_t state = kPauseHidden, counter = 0, length = kTransitionFrames;
};

void Begin(Transition& t, int state, int length) {
  t.state = state;
  t.counter = 0;
  t.length = length;
}

// Begin leaves the counter at 0 and the step that reaches `length` changes the state, so a length
// of 16 takes exactly 16 steps. Shown and hidden are resting states that stay until the next
// Begin.
void Step(Transition& t) {
  if (t.state != kPauseEntering && t.state != kPauseLeaving) return;
  if (++t.counter < t.length) return;
  t.state = t.state == kPauseEntering ? kPauseShown : kPauseHidden;
  t.counter = 0;
}

// 0 hidden .. length shown, for positions and alphas.
int Progress(const Transition& t) {
  // The resting states report the end values themselves because Step has put their counter back to
  // 0. Leaving counts down, so the same drawing formulas play backwards.
  switch (t.state) {
    case kPauseEntering:
      return t.counter;
    case kPauseShown:
      return t.length;
    case kPauseLeaving:
      return t.length - t.counter;
    default:
      return 0;
  }
}

// Sent as one run of 16-byte units, header first and the two rectangles straight after it, so no
// member may come between them.
struct alignas(16) BackdropBlock {
  std::uint8_t header[16];
  std::uint8_t rects[2][kGradientRectBytes];
};

// One allocation serves both modes. The drawing blocks come in pairs indexed by frame parity, so
// filling this frame's blocks leaves the previous frame's alone.
struct alignas(16) VersusPauseWork {
  std::int32_t modeKind;
  std::int32_t player;
  std::int32_t portraits[2];
  std::int32_t course;
  Transition frame, time, versus, challenge;
  // Taken once on entry, like the course's value and record below when the menu opens; the panels
  // show these copies while the battle stands still.
  std::int32_t remaining;
  std::int32_t current, record, cursor, blink;
  BackdropBlock backdrop[2];
  MenuSpriteBlock<8> pictures[2];
  MenuSpriteBlock<1> titleStrip[2];
  MenuSpriteBlock<1> faces[2][2];
  TextBlock<128> texts[2];
};

// Null unless a versus or challenge battle has been initialised; RunVersusPauseScreen checks it
// before anything relies on it.
VersusPauseWork* g_pause = nullptr;

// Holds one reference to each object. The texture is in the default pool, which Direct3D 9
// requires to be released before a device reset; the PNG is plain memory and outlives it.
struct CapturedFrame {
  IDirect3DTexture9* texture = nullptr;
  ID3DXBuffer* png = nullptr;
};
CapturedFrame g_CapturedFrame;

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }
bool Versus() { return g_pause && g_pause->modeKind == kVersusModeKind; }

// A black level 0 on the texture: the picture could not be copied.
void ClearToBlack(IDirect3DDevice9* d, IDirect3DSurface9* target) {
  IDirect3DSurface9* previous = nullptr;
  // GetRenderTarget adds a reference, given back by the Release below. SetRenderTarget sets the
  // viewport to the whole new target, so the clear covers the full texture.
  d->GetRenderTarget(0, &previous);
  if (SUCCEEDED(d->SetRenderTarget(0, target)))
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  if (previous) {
    d->SetRenderTarget(0, previous);
    previous->Release();
  }
}

void SetGradientColours(std::uint8_t* rect, std::uint32_t top, std::uint32_t bottom) {
  // Corners 0 and 1 are the top edge; colours are RGBA with red in the low byte.
  for (int corner = 0; corner < 4; ++corner) {
    const std::uint32_t c = corner < 2 ? top : bottom;
    // Patches the corner colours of a finished packet, at bytes 88, 104, 120 and 136, so it has to
    // follow BuildGradientRectPacket. For 0x80101010, red, green and blue are 0x10 and alpha is
    // 0x80.
    std::memcpy(rect + 80 + 8 + 16 * corner, &c, 4);
  }
}

// The rectangles meet at y 320 and together fill 640 x 448. Both have 0x80040404 on that shared
// edge, so no seam shows where the shade turns from darkening to lightening.
void DrawBackdrop(VersusPauseWork& w, int parity) {
  BackdropBlock& b = w.backdrop[parity];
  BuildGradientRectPacket(b.rects[0], 0, 0, 0, 640, 320, kBlendAlpha);
  SetGradientColours(b.rects[0], 0x80101010u, 0x80040404u);
  BuildGradientRectPacket(b.rects[1], 0, 320, 0, 640, 128, kBlendAlpha);
  SetGradientColours(b.rects[1], 0x80040404u, 0x80202020u);
  BuildVifDirectHeader(b.header, 2 * kGradientRectBytes / 16, true);
  // The length counts 16-byte units: one for the header, then the rectangles. The list is given
  // the block's address, so the block has to stay unchanged until the list is drawn.
  AppendRefPacket(CurrentPacketList(), &b, 1 + 2 * kGradientRectBytes / 16);
}

void DrawTimePanel(VersusPauseWork& w, MenuSpriteBlock<8>* pictures, TextBlock<128>* texts) {
  const int p = Progress(w.time);
  if (p <= 0) return;
  // The plate is two 128-pixel halves, so at -256 it lies wholly off the left edge.
  const int x = LerpInt(-256, 0, p, kTransitionFrames);
  const int alpha = LerpInt(0, 128, p, kTransitionFrames);
  AddMenuSprite(pictures, GetStationExtraTexture(0), x, 56, 128, 40, alpha);
  AddMenuSprite(pictures, GetStationExtraTexture(1), x + 128, 56, 128, 40, alpha);
  // The skin's time label (128 x 24) and the time after it, as the continue panel has them.
  AddMenuSprite(pictures, GetStationTexture(kTimePlateSkinPicture), x + 8, kTimeLabelY, 128, 24,
                alpha);
  char text[16];
  FormatPauseTime(w.remaining, text, sizeof text);
  AddText(texts, x + kTimeTextX, 68, 12, 16, text, alpha);
}

void DrawVersusPanel(VersusPauseWork& w, int parity, MenuSpriteBlock<8>* pictures,
                     TextBlock<128>* texts) {
  const int p = Progress(w.versus);
  if (p <= 0) return;
  const int slide = LerpInt(256, 0, p, kTransitionFrames);
  const int alpha = LerpInt(0, 128, p, kTransitionFrames);
  PacketList* list = CurrentPacketList();
  for (int player = 0; player < 2; ++player) {
    // The players slide in from opposite sides to the same x: player 1 from 632 and player 2 from
    // 120, both ending at 376.
    const int x = player == 0 ? 376 + slide : 376 - slide;
    const int y = player == 0 ? 136 : 268;
    AddText(texts, x, y - 16, 16, 16, player == 0 ? "1P" : "2P", alpha);
    AddMenuSprite(pictures, GetVersusNamePlateWord(player), x + 72, y + 8, 160, 64, alpha);
    // Each portrait has a block of its own so that it can be appended right after its texture is
    // bound. In the shared `pictures` block it would be drawn after the later binds had replaced
    // it.
    MenuSpriteBlock<1>* face = &w.faces[parity][player];
    BeginMenuSprites(face);
    if (AddMenuSprite(face, GetFaceTextureWord(), x, y, 64, 80, alpha)) {
      BindFaceTexture(w.portraits[player]);
      AppendMenuSprites(face);
    }
  }
  // Bound after both portraits, because the plate sprites wait in `pictures`, which DrawPanels
  // appends once this returns. A portrait bound later would overwrite them.
  BindVersusNamePlate(0, list);
  BindVersusNamePlate(1, list);
  AddText(texts, 488, 228, 32, 32, "VS", alpha);
}

void DrawChallengePanel(VersusPauseWork& w, MenuSpriteBlock<8>* pictures, TextBlock<128>* texts) {
  const Transition& t = w.challenge;
  if (t.state == kPauseHidden) return;
  const int p = Progress(t);
  char text[24];
  const int valueAlpha = LerpInt(0, 128, p, kChallengePanelFrames);
  const int glyph = w.course == 1 ? 12 : 16;
  const int values[2] = {w.current, w.record};
  for (int k = 0; k < 2; ++k) {
    // Each value under its label, which says what it counts on this course.
    const std::string label = GetGameTableField("pause_value_labels",
                                                static_cast<std::size_t>(w.course),
                                                static_cast<std::size_t>(k))
                                  .substr(0, kValueLabelGlyphs);
    AddText(texts, kValueX, kValueY[k] - kValueLabelGlyph - 4, kValueLabelGlyph, kValueLabelGlyph,
            label.c_str(), valueAlpha);
    FormatPauseValue(w.course, values[k], text, sizeof text);
    AddText(texts, kValueX, kValueY[k], glyph, glyph, text, valueAlpha);
  }
  for (int row = 0; row < kMenuRows; ++row) {
    // Each row runs 4 frames behind the one above. At progress 12 the rows have done 12, 8, 4 and
    // 0 of their 12 frames. When leaving, progress falls from 24, so the bottom row goes first.
    const int step = std::clamp(p - kRowStagger * row, 0, kRowFrames);
    const int x = 376 + EaseOutInt(256, 0, step, kRowFrames);
    const int alpha = LerpInt(0, 128, step, kRowFrames);
    const int brightness = row == w.cursor ? 128 : 64;
    std::uint8_t* bar = AddMenuSprite(pictures, GetStationTexture(kSkinHighlightBox), x,
                                      kRowY[row] - 4, 240, 28, alpha);
    SetMenuSpriteColour(bar, brightness, brightness, brightness);
    const std::string label = GetGameTableField("pause_menu_rows", static_cast<std::size_t>(row));
    AddText(texts, x + 24, kRowY[row], 16, 16, label.c_str(), alpha, brightness);
    // The marker shows for 16 frames and hides for 16, and only at rest. `blink` wraps at 64, a
    // multiple of 32, so the rhythm does not jump.
    if (row == w.cursor && t.state == kPauseShown && (w.blink % 32) < 16)
      AddText(texts, x + 4, kRowY[row], 16, 16, ">", alpha);
  }
}

void DrawPanels(VersusPauseWork& w) {
  const int parity = Parity();
  MenuSpriteBlock<8>* pictures = &w.pictures[parity];
  TextBlock<128>* texts = &w.texts[parity];
  BeginMenuSprites(pictures);
  // The parity's blocks still hold what was built when they were last used, so both are emptied
  // before anything is added.
  texts->count = 0;
  // The title strip, the portraits and the name plates share the picture block from its start:
  // each is drawn after its own upload and before the next one replaces it.
  MenuSpriteBlock<1>* strip = &w.titleStrip[parity];
  BeginMenuSprites(strip);
  AddMenuSprite(strip, GetStageScreenTextureWord(kTitleStripPicture), 224, 24, 192, 32, 128);
  BindStageScreenTexture(kTitleStripPicture, CurrentPacketList());
  AppendMenuSprites(strip);
  DrawTimePanel(w, pictures, texts);
  if (w.modeKind == kVersusModeKind)
    DrawVersusPanel(w, parity, pictures, texts);
  else
    DrawChallengePanel(w, pictures, texts);
  // Appended after the panels have filled them, pictures before text, so the glyphs follow their
  // plates in the list.
  AppendMenuSprites(pictures);
  AppendText(texts);
}

// Runs frames until `done` holds, checked before each frame.
template <class F>
void RunFramesUntil(F done) {
  while (!done()) StepPauseScreenFrame();
}

// Blocks until `player` has answered and the window has closed again. The menu behind keeps being
// drawn meanwhile, because the waits run ordinary pause frames.
bool AskQuitMode(int player) {
  const int message = Versus() ? kVersusQuitMessage : kChallengeQuitMessage;
  if (g_PauseQuestionHook) g_PauseQuestionHook(message, player);
  SetupMessageWindow(20, 20, 100, 96, 0xFFFF, 440, 112);
  SetMessageWindowTextArea(20, 20, 400, 40);
  SetMessageWindowText(g_UiMessages[message]);
  StartYesNoPrompt(player, 0, 0);
  OpenMessageWindow(0);
  // The answer is not looked at until the window is fully open.
  RunFramesUntil([] { return GetMessageWindowState() == kWindowOpen; });
  RunFramesUntil([] {
    const int answer = GetYesNoState();
    return answer == kYesNoYes || answer == kYesNoNo;
  });
  // Read before ClearYesNoState, which wipes the answer.
  const bool yes = GetYesNoState() == kYesNoYes;
  ClearYesNoState();
  CloseMessageWindow(0);
  RunFramesUntil([] { return GetMessageWindowState() == kWindowClosed; });
  return yes;
}

void FadeToBlack() {
  // StepPauseScreenFrame advances the fade, so this takes its 16 frames with the pause still drawn
  // underneath.
  StartScreenFade(1, 16, 0);
  RunFramesUntil([] { return IsScreenFadeDone(); });
}

// Either player may act here, whoever paused. Returns 1 with the panel still in place, leaving the
// fade to the caller, or 0 once the panel has slid out.
int RunVersusPauseMenu() {
  VersusPauseWork& w = *g_pause;
  ShowHelpBar(kVersusHelpLine, 16, 0);
  Begin(w.versus, kPauseEntering, kTransitionFrames);
  RunFramesUntil([&] { return w.versus.state == kPauseShown; });
  for (;;) {
    const std::uint32_t pressed = g_InputPressed;
    // Cancel is tested before confirm, and player 1 before player 2, so if both cancel on one
    // frame player 1 is asked. The value is the player to ask, or -1 for no cancel.
    const int cancel = (pressed & kCancel) ? 0 : (pressed & (kCancel << 16)) ? 1 : -1;
    if (cancel >= 0) {
      if (AskQuitMode(cancel)) return 1;
    } else if (pressed & (kConfirm | kConfirm << 16)) {
      HideHelpBar(0);
      Begin(w.versus, kPauseLeaving, kTransitionFrames);
      RunFramesUntil([&] { return w.versus.state == kPauseHidden; });
      return 0;
    }
    // Also reached after a "no", so the menu carries on and input is read once per frame.
    StepPauseScreenFrame();
  }
}

int ChallengeMenuChoice() {
  VersusPauseWork& w = *g_pause;
  for (;;) {
    // Brings the pausing player's buttons down to the low half, where the masks look: a shift of 0
    // for player 1 and 16 for player 2. The other player's presses are thus ignored.
    const int shift = 16 * w.player;
    const std::uint32_t pressed = g_InputPressed >> shift, repeat = g_InputRepeat >> shift;
    if (pressed & (kConfirm | kStart)) {
      PlaySystemSound(3);
      // Rows 0, 1 and 2 return at once. The last row asks first, and a "no" stays in the menu with
      // the cursor still on it.
      switch (w.cursor) {
        case 0:
          return 0;
        case 1:
          return 3;
        case 2:
          return 2;
        default:
          if (AskQuitMode(w.player)) return 4;
          break;
      }
    } else if (pressed & kCancel) {
      PlaySystemSound(4);
      return 0;
    } else if (repeat & INPUT_UP) {
      PlaySystemSound(0);
      // Adding kMenuRows - 1 steps up without going negative: row 0 gives 3 % 4 = 3 and row 3
      // gives 6 % 4 = 2. Moves use the repeat word, so a held direction keeps going.
      w.cursor = (w.cursor + kMenuRows - 1) % kMenuRows;
    } else if (repeat & INPUT_DOWN) {
      PlaySystemSound(0);
      w.cursor = (w.cursor + 1) % kMenuRows;
    }
    StepPauseScreenFrame();
  }
}

int RunChallengePauseMenu() {
  VersusPauseWork& w = *g_pause;
  ShowHelpBar(kChallengeHelpLine, 16, 0);
  // What is counted depends on the course: frames for course 1, points for course 3, KOs
  // otherwise. The clamps keep the text within its eight characters.
  switch (w.course) {
    case 1:
      w.current = std::clamp(GetBattleElapsedFrames(), 0, kMaxBattleFrames);
      break;
    case 3:
      w.current = std::clamp(GetChallengeScore(), 0, 960);
      break;
    default:
      w.current = std::clamp(GetPlayerKoCount(0), 0, 9999);
      break;
  }
  w.record = static_cast<std::int32_t>(GetChallengeRankScore(w.course, 0));
  w.cursor = 0;
  Begin(w.challenge, kPauseEntering, kChallengePanelFrames);
  RunFramesUntil([&] { return w.challenge.state == kPauseShown; });
  const int result = ChallengeMenuChoice();
  HideHelpBar(0);
  // Removes the highlight, so the rows slide out equally dim.
  w.cursor = kNoRow;
  Begin(w.challenge, kPauseLeaving, kChallengePanelFrames);
  // When the battle ends, the 16-frame fade runs over the 24-frame slide and cuts it short. On a
  // resume the panel leaves completely before the captured frame grows back.
  if (result != 0)
    FadeToBlack();
  else
    RunFramesUntil([&] { return w.challenge.state == kPauseHidden; });
  return result;
}

}  // namespace

// ---- the captured frame

void CaptureFrameFrom(IDirect3DSurface9* source, const D3DSURFACE_DESC& desc) {
  // Drops the old pair first, so a failure below leaves no capture rather than a stale one.
  DiscardCapturedFrame();
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  IDirect3DTexture9* texture = nullptr;
  // StretchRect from the back buffer needs a render target as its destination, and so does
  // ClearToBlack; render targets have to be in the default pool.
  if (FAILED(d->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, desc.Format,
                              D3DPOOL_DEFAULT, &texture, nullptr)))
    return;
  IDirect3DSurface9* level = nullptr;
  if (FAILED(texture->GetSurfaceLevel(0, &level))) {
    texture->Release();
    return;
  }
  if (!source || FAILED(d->StretchRect(source, nullptr, level, nullptr, D3DTEXF_LINEAR)))
    ClearToBlack(d, level);
  level->Release();
  g_CapturedFrame.texture = texture;
  // Made at once, while the texture is valid, because a device reset loses its contents. A black
  // substitute is saved in the same way.
  D3DXSaveTextureToFileInMemory(&g_CapturedFrame.png, D3DXIFF_PNG, texture, nullptr);
}

void CaptureLastBattleFrame() {
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  IDirect3DSurface9* back = nullptr;
  // GetBackBuffer adds a reference, so it is released on the way out; one still held would make a
  // later device reset fail.
  if (FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
  D3DSURFACE_DESC desc{};
  if (SUCCEEDED(back->GetDesc(&desc))) CaptureFrameFrom(back, desc);
  back->Release();
}

bool HasCapturedFrame() { return g_CapturedFrame.texture != nullptr; }

void ReleaseCapturedFrame() {
  if (g_CapturedFrame.texture) g_CapturedFrame.texture->Release();
  g_CapturedFrame.texture = nullptr;
}

void RestoreCapturedFrame() {
  // Starts from no texture, so repeated calls do not leak one. Without a PNG there is nothing to
  // rebuild and the frame simply stays absent.
  ReleaseCapturedFrame();
  IDirect3DDevice9* d = g_Device;
  ID3DXBuffer* png = g_CapturedFrame.png;
  if (!d || !png) return;
  IDirect3DTexture9* texture = nullptr;
  // DrawCapturedFrame maps the whole texture with u and v from 0 to 1, so the size the decoder
  // picks need not match the screen. Being in the default pool, this texture must also be released
  // before the next reset.
  if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(
          d, png->GetBufferPointer(), png->GetBufferSize(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
          D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
          &texture))) {
    g_CapturedFrame.texture = texture;
    return;
  }
  // A copy that does not decode leaves a black frame of the back buffer's size.
  IDirect3DSurface9* back = nullptr;
  if (FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  back->Release();
  if (FAILED(d->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, desc.Format,
                              D3DPOOL_DEFAULT, &texture, nullptr)))
    return;
  IDirect3DSurface9* level = nullptr;
  if (SUCCEEDED(texture->GetSurfaceLevel(0, &level))) {
    ClearToBlack(d, level);
    level->Release();
  }
  g_CapturedFrame.texture = texture;
}

// Both pointers end up null, so calling this again, or with nothing captured, does nothing.
void DiscardCapturedFrame() {
  ReleaseCapturedFrame();
  if (g_CapturedFrame.png) g_CapturedFrame.png->Release();
  g_CapturedFrame.png = nullptr;
}

IDirect3DTexture9* GetCapturedFrameTexture() { return g_CapturedFrame.texture; }

const void* GetCapturedFramePng(std::uint32_t* size) {
  ID3DXBuffer* png = g_CapturedFrame.png;
  // The returned pointer belongs to the buffer held here and is valid until the capture is
  // discarded or replaced. `size` may be null; with no copy it receives 0.
  if (size) *size = png ? png->GetBufferSize() : 0;
  return png ? png->GetBufferPointer() : nullptr;
}

PauseRect GetCapturedFrameRect(int state, int counter, bool versus) {
  constexpr PauseRect kFull{0, 640, 0, 448};
  // Half the full 640 x 448 on each axis, 320 x 224, so the picture keeps its proportions.
  PauseRect shown{24, 344, 132, 356};
  if (versus) {
    shown.top -= 8;
    shown.bottom -= 8;
  }
  // `counter` is measured against kTransitionFrames, so the frame's transition has to be begun
  // with that length. At 8 of 16 the easing is already about 71% of the way: the right edge has
  // gone from 640 to 431.
  auto ease = [counter](const PauseRect& a, const PauseRect& b) {
    return PauseRect{EaseOutInt(a.left, b.left, counter, kTransitionFrames),
                     EaseOutInt(a.right, b.right, counter, kTransitionFrames),
                     EaseOutInt(a.top, b.top, counter, kTransitionFrames),
                     EaseOutInt(a.bottom, b.bottom, counter, kTransitionFrames)};
  };
  // Hidden gives the full screen, the same as the start of entering and the end of leaving, so the
  // picture does not jump at either end.
  switch (state) {
    case kPauseShown:
      return shown;
    case kPauseEntering:
      return ease(kFull, shown);
    case kPauseLeaving:
      return ease(shown, kFull);
    default:
      return kFull;
  }
}

void DrawCapturedFrame(const PauseRect& rect) {
  IDirect3DDevice9* d = g_Device;
  if (!d || !g_CapturedFrame.texture) return;
  const AppView& view = CurrentAppView();
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  };
  // Design coordinates become back buffer pixels here; the vertices are already in screen space,
  // hence rhw 1.
  const float x0 = static_cast<float>(rect.left) * view.scale2dX;
  const float x1 = static_cast<float>(rect.right) * view.scale2dX;
  const float y0 = static_cast<float>(rect.top) * view.scale2dY;
  const float y1 = static_cast<float>(rect.bottom) * view.scale2dY;
  const Vertex quad[4] = {{x0, y0, kCapturedFrameZ, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                          {x1, y0, kCapturedFrameZ, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
                          {x0, y1, kCapturedFrameZ, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
                          {x1, y1, kCapturedFrameZ, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f}};
  // Colour comes from the texture alone and alpha from the constant factor, so whatever alpha the
  // back buffer held cannot affect the picture.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The backdrop, drawn later at the far plane, stays behind the picture.
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  // Depth must be written as well as tested: what comes later is compared with it, and the
  // backdrop loses against the picture.
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  // Null shaders select the fixed-function pipeline, which the stage states above configure.
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  SetVertexDeclarationCached(d, g_DeclScreenColorUv);
  d->SetTexture(0, g_CapturedFrame.texture);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  // A bound texture is still referenced by the device; unbinding it lets the later Release really
  // free it.
  d->SetTexture(0, nullptr);
}

// ---- the screen

int GetPauseCourseOfStage(int stage) { return stage >= 93 && stage <= 95 ? stage - 93 : 3; }

void FormatPauseTime(int frames, char* out, std::size_t size) {
  // Limits the text to eight characters, 90'00"00 at the longest, and turns negative input into
  // zero.
  frames = std::clamp(frames, 0, kMaxBattleFrames);
  // Counts 60 frames to a second. 7530 frames give 7530 / 3600 = 2 minutes, 125 % 60 = 5 seconds
  // and 30 * 100 / 60 = 50 hundredths, shown as 2'05"50 after a blank.
  std::snprintf(out, size, "%2d'%02d\"%02d", frames / 3600, frames / 60 % 60,
                frames % 60 * 100 / 60);
}

void FormatPauseValue(int course, int value, char* out, std::size_t size) {
  if (course == 1)
    FormatPauseTime(value, out, size);
  else
    std::snprintf(out, size, "%8d", value);
}

void InitVersusPauseScreen() {
  // A repeated call starts afresh. In other modes g_pause therefore stays null, which makes
  // RunVersusPauseScreen return 0.
  FreeVersusPauseScreen();
  const int kind = GetBattleModeKind();
  if (kind != kVersusModeKind && kind != kChallengeModeKind) return;
  // The 16 matches the alignas(16) of the work block and its packets.
  void* memory = AllocGameMemory(16, sizeof(VersusPauseWork));
  if (!memory) return;
  g_pause = new (memory) VersusPauseWork{};
  VersusPauseWork& w = *g_pause;
  w.modeKind = kind;
  for (int p = 0; p < 2; ++p) {
    const bool active = (g_ActivePlayerMask >> p & 1) != 0;
    // Officer ids above 41 share the portrait of 41, so 50 becomes 41. An inactive player gets
    // officer 0's model.
    const int officer = active ? std::min(GetPlayerOfficerId(p), kLastFixedOfficer) : 0;
    w.portraits[p] = GetOfficerModelNo(officer);
  }
  w.course = GetPauseCourseOfStage(GetCurrentStageId());
  w.cursor = kNoRow;
}

void FreeVersusPauseScreen() {
  // Comes before the null check because a capture can exist without a work block.
  DiscardCapturedFrame();
  if (!g_pause) return;
  // The block was built by placement new in memory from AllocGameMemory, so it is destroyed by
  // hand and then returned to that allocator.
  g_pause->~VersusPauseWork();
  FreeGameMemory(g_pause);
  g_pause = nullptr;
}

void StepPauseScreenFrame() {
  // With no work block nothing advances, so the waits in RunFramesUntil may be entered only while
  // g_pause is set.
  if (!g_pause) return;
  VersusPauseWork& w = *g_pause;
  // Transitions step before anything is drawn, so the frame that completes one already shows its
  // final position.
  Step(w.frame);
  Step(w.time);
  Step(w.versus);
  Step(w.challenge);
  if (w.challenge.state == kPauseShown) w.blink = (w.blink + 1) % 64;
  UpdateHelpBar();
  StepScreenFade();
  UpdateMessageWindow();
  UpdatePopupWindow();
  IDirect3DDevice9* d = g_Device;
  // If the scene cannot begin, the frame still runs through to the flip, so transitions and fades
  // go on; only EndScene is skipped, since it needs a matching begin.
  const bool scene = d && SUCCEEDED(d->BeginScene());
  DrawBackdrop(w, Parity());
  // Drawn on the device straight away, whereas the backdrop above has only been queued in the
  // packet list.
  DrawCapturedFrame(GetCapturedFrameRect(w.frame.state, w.frame.counter, Versus()));
  DrawPanels(w);
  DrawModeLabel();
  DrawHelpBar();
  DrawMessageWindow();
  DrawPopupWindow();
  // Comes after the message and popup windows so that the fade covers them too.
  DrawScreenFade();
  if (scene) d->EndScene();
  FlipAppFrame();
}

// Needs g_pause to be set. Any player number other than 1 counts as player 0.
void EnterVersusPauseScreen(int player) {
  VersusPauseWork& w = *g_pause;
  w.player = player == 1 ? 1 : 0;
  // Has to come before the first pause frame, which would draw over the battle picture in the back
  // buffer.
  CaptureLastBattleFrame();
  BuildModeLabel(w.modeKind);
  w.frame = {};
  w.time = {};
  // Elapsed time past the limit shows as zero rather than as a negative time.
  w.remaining = std::clamp(GetBattleTimeLimit() - GetBattleElapsedFrames(), 0, kMaxBattleFrames);
  w.versus = {};
  w.challenge = {};
  w.cursor = kNoRow;
  ResetHelpBar();
  ResetScreenFade();
  Begin(w.frame, kPauseEntering, kTransitionFrames);
  Begin(w.time, kPauseEntering, kTransitionFrames);
  PlaySystemSound(1);
  // The versus or challenge panel stays hidden until the picture has made room for it; the menus
  // start it afterwards.
  RunFramesUntil([&] { return w.frame.state == kPauseShown; });
}

int RunVersusPauseScreen(int player) {
  const int kind = GetBattleModeKind();
  if (!g_pause || (kind != kVersusModeKind && kind != kChallengeModeKind)) return 0;
  VersusPauseWork& w = *g_pause;
  EnterVersusPauseScreen(player);
  int result = w.modeKind == kVersusModeKind ? RunVersusPauseMenu() : RunChallengePauseMenu();
  if (result != 0) {
    // The challenge menu has already faded out by itself, so only versus still needs it here.
    if (w.modeKind == kVersusModeKind) FadeToBlack();
  } else {
    Begin(w.frame, kPauseLeaving, kTransitionFrames);
    Begin(w.time, kPauseLeaving, kTransitionFrames);
    // The time panel was begun together with the frame and with the same length, so waiting for
    // the frame covers both.
    RunFramesUntil([&] { return w.frame.state == kPauseHidden; });
  }
  // Resuming and quitting both end here, so the capture does not outlive the pause.
  DiscardCapturedFrame();
  return result;
}
