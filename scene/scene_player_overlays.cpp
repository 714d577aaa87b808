/*
 * Draws three independent 2D overlays as pre-transformed quads and keeps one heap instance of each
 * behind a file-level pointer. A Create function zeroes the instance and loads its pictures if it
 * has some, an Update function advances the counters and draws within the same call, and a Free
 * function releases it and clears the pointer. Until Create has run, the Update functions return
 * without drawing. Progress rests on counters and never on the pictures, so an overlay whose file
 * was refused still runs to its end. The story end also lends the scene a smaller viewport, set by
 * a Begin call and put back by an End call.
 */
#include "scene/scene_player_overlays.h"

#include <algorithm>
#include <cstring>

#include "audio/bgm_requests.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "save/save_options.h"
#include "scene/event_scene_driver.h"

namespace {

// Pre-transformed quads need a depth above 0 (rhw = 1 / depth); this one passes any depth test.
constexpr float kOverlayDepth = 0.001f;

SequenceOverlay* g_Sequence = nullptr;
ViewerFade* g_ViewerFade = nullptr;
StoryEndOverlay* g_StoryEnd = nullptr;

Pool* MainPool() { return &GetMainHeap()->pool; }
Pool* LoadPool() { return &GetLoadHeap()->pool; }

// Clamping lets callers pass levels that run slightly out of range: 2 * 0 - 1 = -1 becomes 0. The
// top byte of rgb is dropped, so alpha comes from the first argument alone.
std::uint32_t Argb(std::int32_t alpha, std::uint32_t rgb) {
  return static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24 | (rgb & 0xFFFFFFu);
}

// A quad over the design rectangle, scaled to the back buffer; group -1 draws untextured.
ScreenQuad MakeQuad(float x0, float y0, float x1, float y1, std::uint32_t colour,
                    std::int16_t group = -1) {
  const AppView& view = CurrentAppView();
  ScreenQuad q{};
  q.leftU = 0.0f;
  q.topV = 0.0f;
  q.rightU = 1.0f;
  q.bottomV = 1.0f;
  // The casts truncate toward zero, and both edges of neighbouring quads go through the same sum,
  // so quads sharing a design coordinate meet without a gap.
  q.left = static_cast<std::int32_t>(x0 * view.scale2dX);
  q.top = static_cast<std::int32_t>(y0 * view.scale2dY);
  q.right = static_cast<std::int32_t>(x1 * view.scale2dX);
  q.bottom = static_cast<std::int32_t>(y1 * view.scale2dY);
  q.colour = colour;
  q.depth = kOverlayDepth;
  q.group = group;
  q.frame = 0;
  return q;
}

// Reads a picture file whole into a block of the load heap and builds its texture set: false,
// nothing kept, when the file is missing, larger than its block or not a group file.
bool LoadPictureSet(std::uint32_t file, std::uint32_t blockBytes, std::uint32_t cells, void** block,
                    TextureSet* set) {
  *block = nullptr;
  std::memset(set, 0, sizeof *set);
  // The size is checked before anything is allocated. The block has the fixed size blockBytes
  // whatever the file's length, so a larger file would run past its end.
  const std::uint32_t size = GetFileSizeById(file);
  if (size == 0 || size > blockBytes) return false;
  void* data = AllocPoolAligned(LoadPool(), 128, blockBytes);
  if (!data) return false;
  if (FAILED(ReadFileByIdInto(file, data)) || !CreateTextureSet(MainPool(), set, cells, 1)) {
    FreePoolBlock(LoadPool(), data);
    return false;
  }
  // A failed add is tolerated when some cells were still made: the set is kept, and DrawCell skips
  // the cells it lacks.
  if (!AddTextureSetGroup(MainPool(), set, data, size, false, false) && set->entriesUsed == 0) {
    DestroyTextureSet(MainPool(), set);
    FreePoolBlock(LoadPool(), data);
    return false;
  }
  *block = data;
  return true;
}

// Works after a refused load too, when the block pointer is null. The set goes before the file
// block it was built from.
void FreePictureSet(void** block, TextureSet* set) {
  if (set->entries) DestroyTextureSet(MainPool(), set);
  if (g_LastTextureSet == set) g_LastTextureSet = nullptr;  // the set's memory goes next
  if (*block) FreePoolBlock(LoadPool(), *block);
  *block = nullptr;
}

// The simple blend block: fog off, source-alpha blending, alpha test always, stage 0 unbound.
DWORD BeginSimpleBlend(IDirect3DDevice9* d) {
  // Starts as FALSE so that a failed query still leaves a defined value to hand back to EndBlock.
  DWORD fog = FALSE;
  d->GetRenderState(D3DRS_FOGENABLE, &fog);
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  d->SetTexture(0, nullptr);
  return fog;
}

// The full 2D block: the simple block and no culling or depth test, colour from the texture,
// alpha texture x diffuse, linear clamped sampling without mip levels.
DWORD BeginFull2D(IDirect3DDevice9* d) {
  const DWORD fog = BeginSimpleBlend(d);
  d->SetRenderState(D3DRS_ALPHAREF, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  // The colour comes from the texture alone, so the RGB of a textured quad's vertex colour has no
  // effect here; its alpha does the fading.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);
  d->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  return fog;
}

// Fog is the one state put back. The blend, depth and sampler states stay as the Begin function
// left them, so later drawing has to set its own.
void EndBlock(IDirect3DDevice9* d, DWORD fog) { d->SetRenderState(D3DRS_FOGENABLE, fog); }

// A cell of a set; nothing when the set has no such cell (its pictures were refused).
void DrawCell(const ScreenQuad& quad, TextureSet* set) {
  if (!set->entries || quad.group < 0 || quad.group >= set->entriesUsed) return;
  DrawTextureSetQuad(&quad, 0, set);
}

// Untextured: the overlay's set forgets its bound cell.
void DrawPlain(const ScreenQuad& quad, TextureSet* set) {
  if (set && set->entries)
    SelectTextureSetCell(set, -1, 0);
  else
    g_Device->SetTexture(0, nullptr);
  DrawScreenQuad(&quad);
}

}  // namespace

// --- the sequence's title card

OverlaySpan SequenceBannerSpan(std::int32_t timer) {
  // The right edge runs out over 120 ticks, then the left edge follows over 30. At 60 the span is
  // 0 to 320; at 135 it is (86400 - 76800) / 30 = 320 to 640. The constant 76800 is 120 * 640,
  // which makes the left edge start at 0.
  if (timer < 120) return {0, timer * 640 / 120};
  if (timer < 150) return {(timer * 640 - 76800) / 30, 640};
  return {0, 0};
}

OverlayCell SequenceCellAt(std::int32_t timer, int cell) {
  // Cells start 6 ticks apart and take 8 ticks to settle, so neighbours overlap in time. Cell 3
  // starts at tick 24; at 28, b is 4, giving 8 x 32 with alpha 127. The last cell, 17, settles at
  // tick 116, before the banner is full.
  const std::int32_t b = timer - 6 * cell - 6;
  if (b < 0) return {0, 0, 0};
  if (b < 8) return {2 * b, (8 - b) * 4 + 16, b * 255 / 8};
  return {16, 16, 255};
}

SequenceOverlay* CreateSequenceOverlay() {
  auto* o = static_cast<SequenceOverlay*>(AllocGameMemory(16, sizeof(SequenceOverlay)));
  if (!o) return nullptr;
  std::memset(o, 0, sizeof *o);
  // The result is ignored on purpose of the flow: a refused file leaves the set empty, and the
  // banner and panels need no picture.
  LoadPictureSet(kSequencePicturesFile, kSequencePicturesBytes, kSequenceCells, &o->pictures,
                 &o->set);
  o->panels[0] = MakeQuad(0, 0, 640, 224, 0xFF000000u);
  o->panels[1] = MakeQuad(0, 224, 640, 448, 0xFF000000u);
  o->closing = MakeQuad(0, 0, 640, 448, 0xFF000000u);
  g_Sequence = o;
  return o;
}

SequenceOverlay* GetSequenceOverlay() { return g_Sequence; }
// Turns 1 when the panels begin to slide, not when they are open, and stays 1 through the closing
// phase because leaving is not cleared again.
int IsSequenceTitleDone() { return g_Sequence && g_Sequence->leaving ? 1 : 0; }

void FreeSequenceOverlay() {
  if (!g_Sequence) return;
  FreePictureSet(&g_Sequence->pictures, &g_Sequence->set);
  FreeGameMemory(g_Sequence);
  g_Sequence = nullptr;
}

namespace {

// The banner is drawn first so that the cells, centred on its top edge at y = 224, blend over it.
void DrawSequenceTitle(SequenceOverlay* o) {
  const OverlaySpan span = SequenceBannerSpan(o->timer);
  if (span.right > span.left) {
    o->banner = MakeQuad(static_cast<float>(span.left), 224, static_cast<float>(span.right), 226,
                         0xFFFFFFFFu);
    DrawPlain(o->banner, &o->set);
  }
  for (int k = 0; k < kSequenceCells; ++k) {
    const OverlayCell c = SequenceCellAt(o->timer, k);
    // Covers both a cell whose turn has not come and the first tick of its growth, when the width
    // is still 0.
    if (c.width == 0) continue;
    const float cx = 48.0f + 32.0f * static_cast<float>(k);
    const float w = static_cast<float>(c.width) / 2, h = static_cast<float>(c.height) / 2;
    o->cells[k] = MakeQuad(cx - w, 224 - h, cx + w, 224 + h, Argb(c.alpha, 0xFFFFFF),
                           static_cast<std::int16_t>(k));
    DrawCell(o->cells[k], &o->set);
  }
}

// Counts calls, not ticks, so the panels keep moving when ticks is 0.
void DrawSequencePanels(SequenceOverlay* o) {
  ++o->panelFrames;
  // Call 1 keeps the zero step from creation, calls 2 to 29 move 1 unit, calls 30 to 50 rest, and
  // later calls move 3. That is 28 units after 50 calls, then 66 calls of 3, ending at 226 on call
  // 116.
  if (o->panelFrames >= 2) o->slideStep = o->panelFrames < 30 ? 1 : o->panelFrames <= 50 ? 0 : 3;
  o->panelOffset += o->slideStep;
  const float d = static_cast<float>(o->panelOffset);
  o->panels[0] = MakeQuad(0, -d, 640, 224 - d, 0xFF000000u);
  o->panels[1] = MakeQuad(0, 224 + d, 640, 448 + d, 0xFF000000u);
  DrawPlain(o->panels[0], &o->set);
  DrawPlain(o->panels[1], &o->set);
  // Open: the card closes over the scene's end from now on.
  if (o->panelOffset >= 224) {
    o->phase = 2;
    o->timer = 0;
    o->panelFrames = 0;
  }
}

}  // namespace

void UpdateSequenceOverlay(std::int32_t countdown, std::int32_t ticks) {
  SequenceOverlay* o = g_Sequence;
  if (!o || !g_Device) return;
  const DWORD fog = BeginFull2D(g_Device);
  const std::int32_t step = GetEventSceneStep();
  // The scene shows uncovered until it is finished at step 7. The quad then goes from black at
  // countdown 0 to white at 17, since 15 * 17 = 255.
  if (o->phase == 2) {
    if (IsEventSceneFinished() && step == 7) {
      const std::uint32_t grey = static_cast<std::uint32_t>(std::min(15 * countdown, 255));
      o->closing = MakeQuad(0, 0, 640, 448, 0xFF000000u | grey << 16 | grey << 8 | grey);
      DrawPlain(o->closing, &o->set);
    }
  } else {
    // By tick 180 the banner has gone and the cells have settled. If the scene has not passed step
    // 0, the timer restarts and the title plays again.
    if (o->timer > 180) {
      if (step > 0 && !o->leaving) {
        RequestBgmVolume(GetBgmVolumeScaled(0));
        RequestBgmTrack(39, -1);
        ProcessBgmRequests(0);
        // This flag guards the branch above, so the music requests go out once, and it sends this
        // same call on to the panels.
        o->leaving = 1;
      } else if (step <= 0) {
        o->timer = 0;
      }
    }
    if (o->leaving)
      DrawSequencePanels(o);
    else
      DrawSequenceTitle(o);
    o->timer += ticks;
  }
  EndBlock(g_Device, fog);
}

// --- the viewer's fade

ViewerFade* CreateViewerFade() {
  auto* f = static_cast<ViewerFade*>(AllocGameMemory(16, sizeof(ViewerFade)));
  if (!f) return nullptr;
  std::memset(f, 0, sizeof *f);
  // The geometry is fixed at the scale in force here; updates change only the colour.
  f->quad = MakeQuad(0, 0, 640, 448, 0x00000000u);
  g_ViewerFade = f;
  return f;
}

ViewerFade* GetViewerFade() { return g_ViewerFade; }

void UpdateViewerFade() {
  ViewerFade* f = g_ViewerFade;
  if (!f) return;
  // Counts calls, and does so before the device check, so the fade keeps its pace while there is
  // no device.
  ++f->counter;
  // Calls 1 to 328 leave alpha at 0. Call 329 gives 8, call 359 gives 248, and call 360 would give
  // 256 and is capped at 255.
  if (f->counter > 328) f->alpha = std::min(f->alpha + 8, 255);
  f->quad.colour = Argb(f->alpha, 0);
  if (!g_Device) return;
  const DWORD fog = BeginSimpleBlend(g_Device);
  DrawPlain(f->quad, nullptr);
  EndBlock(g_Device, fog);
}

void FreeViewerFade() {
  FreeGameMemory(g_ViewerFade);
  g_ViewerFade = nullptr;
}

// --- the story end's roll

StoryEndOverlay* CreateStoryEndOverlay() {
  auto* o = static_cast<StoryEndOverlay*>(AllocGameMemory(16, sizeof(StoryEndOverlay)));
  if (!o) return nullptr;
  std::memset(o, 0, sizeof *o);
  o->scrollStep = -1;
  // Pictures enter with their top at the lower edge of the 448-unit screen.
  o->position = 448;
  o->sceneShown = 1;
  // The scene window starts fully covered in black; RunRoll uncovers it.
  o->backdropAlpha = 255;
  LoadPictureSet(kStoryEndPicturesFile, kStoryEndPicturesBytes, 19, &o->pictures, &o->set);
  g_StoryEnd = o;
  return o;
}

StoryEndOverlay* GetStoryEndOverlay() { return g_StoryEnd; }
// Without an overlay the answer is 0, so the scene counts as shown.
int IsStoryEndSceneHidden() { return g_StoryEnd && !g_StoryEnd->sceneShown ? 1 : 0; }
int IsStoryEndOverlayDone() { return g_StoryEnd && g_StoryEnd->phase == 3 ? 1 : 0; }

void BeginStoryEndSceneWindow() {
  StoryEndOverlay* o = g_StoryEnd;
  if (!o || !g_Device) return;
  // Saves the current viewport on every call, so each Begin needs its End first; a second Begin
  // would save the window itself.
  g_Device->GetViewport(&o->savedViewport);
  const AppView& view = CurrentAppView();
  D3DVIEWPORT9& w = o->sceneViewport;
  // The same design rectangle as the quad in DrawBackdrop, 32 to 352 by 112 to 336, offset by the
  // saved viewport's origin. Change the two together.
  w.X = o->savedViewport.X + static_cast<DWORD>(32 * view.scale2dX);
  w.Y = o->savedViewport.Y + static_cast<DWORD>(112 * view.scale2dY);
  w.Width = static_cast<DWORD>(320 * view.scale2dX);
  w.Height = static_cast<DWORD>(224 * view.scale2dY);
  w.MinZ = 0.0f;
  w.MaxZ = 1.0f;
  g_Device->SetViewport(&w);
}

void EndStoryEndSceneWindow() {
  if (g_StoryEnd && g_Device) g_Device->SetViewport(&g_StoryEnd->savedViewport);
}

void FreeStoryEndOverlay() {
  if (!g_StoryEnd) return;
  FreePictureSet(&g_StoryEnd->pictures, &g_StoryEnd->set);
  FreeGameMemory(g_StoryEnd);
  g_StoryEnd = nullptr;
}

namespace {

// Picture i of the roll with its top at y: six tall ones on the right, then ten wide ones.
void DrawRollPicture(StoryEndOverlay* o, std::int32_t picture, std::int32_t top) {
  // Callers pass neighbouring indices such as picture - 1, so an index outside the roll draws
  // nothing.
  if (picture < 0 || picture >= kStoryEndPictures) return;
  const float y = static_cast<float>(top);
  const bool tall = picture < 6;
  DrawCell(MakeQuad(tall ? 368.0f : 64.0f, y, tall ? 624.0f : 576.0f, y + 512, 0xFFFFFFFFu,
                    static_cast<std::int16_t>(picture)),
           &o->set);
}

// The previous picture above the current one, both scrolling; the index moves on at the top.
bool ScrollRollPictures(StoryEndOverlay* o, std::int32_t ticks, bool drawPrevious) {
  // Pictures are 512 tall but spaced 448 apart, so the lower 64 units of the previous one lie
  // under the current one, which is drawn second. At position 300 the previous covers -148 to 364
  // and the current starts at 300.
  if (drawPrevious) DrawRollPicture(o, o->picture - 1, o->position - 448);
  DrawRollPicture(o, o->picture, o->position);
  o->position += o->scrollStep * ticks;
  if (o->position > 0) return false;
  ++o->picture;
  // The finished picture is now the previous one, and 448 - 448 puts its top at 0, where it had
  // just arrived. The true result tells the caller to move to its next stage.
  o->position = 448;
  return true;
}

void DrawBackdrop(StoryEndOverlay* o) {
  if (o->backdropAlpha <= 0) return;
  DrawPlain(MakeQuad(32, 112, 352, 336, Argb(o->backdropAlpha, 0)), &o->set);
}

void DrawTitleCard(StoryEndOverlay* o) {
  // Timeline of one card: the emblem runs in frames 45 to 74, the strip fades in from 60, stands
  // at full alpha from 75 to 254 and fades out until 283.
  const std::int32_t f = o->frames;
  if (f >= 45 && f < 75) {
    if (f < 60) {
      // Fifteen steps take the level from 0 to 120, which is alpha 239, and it holds there until
      // frame 74.
      o->emblemLevel += 8;
      if (o->emblemLevel > 255) o->emblemLevel = 128;
    }
    for (int i = 0; i < 16; ++i) {
      // The emblem is 8 x 2 pieces, and each piece steps through a 4 x 4 grid of tiles, one per
      // frame. Piece 3 at frame 50 takes tile 53 % 16 = 5, column 1 and row 1.
      const int n = (i + f) % 16;
      const float u = 0.25f * static_cast<float>(n % 4), v = 0.25f * static_cast<float>(n / 4);
      ScreenQuad q = MakeQuad(376.0f + 32.0f * static_cast<float>(i % 8), i < 8 ? 192.0f : 224.0f,
                              408.0f + 32.0f * static_cast<float>(i % 8), i < 8 ? 224.0f : 256.0f,
                              Argb(2 * o->emblemLevel - 1, 0xFFFFFF), 18);
      q.leftU = u;
      q.rightU = u + 0.25f;
      q.topV = v + o->rowOffset;
      q.bottomV = v + 0.25f + o->rowOffset;
      DrawCell(q, &o->set);
    }
  }
  if (f >= 60 && f < 75) o->stripLevel = std::min(o->stripLevel + 8, 128);
  // The level reaches 120 on the way in, so the 29 steps down end at 4, alpha 7, just before the
  // strip stops being drawn.
  if (f >= 255 && f < 284) o->stripLevel = std::max(o->stripLevel - 4, 0);
  if (f >= 45 && f < 284) {
    const std::int32_t alpha =
        f >= 75 && f < 255 ? 255 : (o->stripLevel == 0 ? 0 : 2 * o->stripLevel - 1);
    ScreenQuad strip = MakeQuad(368, 184, 640, 264, Argb(alpha, 0xFFFFFF), 17);
    strip.topV = o->rowOffset;
    strip.bottomV = o->rowOffset + 0.15625f;
    DrawCell(strip, &o->set);
  }
}

void RunRoll(StoryEndOverlay* o, std::int32_t ticks, int sceneFinished) {
  if (o->segment == 0 && o->frames < 30) {
    // Borrows the strip's level for uncovering the scene: the first call gives 4 and a backdrop
    // alpha of 255 - 7 = 248. Frame 30 clears it before the first card needs it.
    o->stripLevel = std::min(o->stripLevel + 4, 128);
    o->backdropAlpha = 255 - (2 * o->stripLevel - 1);
  } else if (o->segment == 0 && o->frames == 30) {
    o->stripLevel = 0;
    o->backdropAlpha = 0;
  }
  DrawBackdrop(o);
  if (o->segment <= 4) {
    DrawTitleCard(o);
    if (o->frames == 285) {
      ++o->segment;
      o->frames = 0;
      o->stripLevel = 0;
      o->emblemLevel = 0;
      // The next card shows the next row of the strip texture. Levels and frames restart, but this
      // offset adds up over the five cards.
      o->rowOffset += 0.15625f;
      return;
    }
    ++o->frames;
    return;
  }
  // The first picture has none above it. Segments 6 to 10 then scroll pictures 1 to 5 with their
  // predecessors.
  if (o->segment == 5) {
    if (ScrollRollPictures(o, ticks, false)) ++o->segment;
    return;
  }
  if (o->segment <= 10) {
    if (ScrollRollPictures(o, ticks, true)) {
      ++o->segment;
      // From segment 11 on, frames serves as a fade level counting down from here.
      o->frames = 128;
    }
    return;
  }
  // Segment 11 on: the last tall picture stands until the scene has finished.
  DrawRollPicture(o, o->picture - 1, o->position - 448);
  if (!sceneFinished) return;
  // Takes 63 calls from 128 to 2 while the backdrop darkens from alpha 4 to 252. The scene is
  // hidden from level 6, when it is nearly covered. DrawBackdrop has already run, so a new alpha
  // shows on the next call.
  o->frames -= 2;
  o->backdropAlpha = 255 - (2 * o->frames - 1);
  if (o->frames < 8) o->sceneShown = 0;
  if (o->frames <= 2) o->phase = 1;
}

void RunClosing(StoryEndOverlay* o, std::int32_t ticks) {
  if (o->picture < kStoryEndPictures) {
    // Picture 6 is the first wide one, so the tall picture before it is not drawn above. The index
    // test on the right sees the value after the scroll has moved it on.
    if (ScrollRollPictures(o, ticks, o->picture != 6) && o->picture == kStoryEndPictures)
      o->frames = 0;
    return;
  }
  ++o->frames;
  std::int32_t alpha = 255;
  if (o->closingPhase != 2) {
    // The closing picture stands at full alpha for 421 calls, the last of which resets the count
    // for the fade.
    if (o->frames > 420) {
      o->closingPhase = 2;
      o->frames = 0;
    }
  } else {
    // Falls from 247 to 15 over 30 calls; the next call sets phase 3 and draws nothing.
    alpha = 247 - 8 * (o->frames - 1);
    if (o->frames > 30) {
      o->phase = 3;
      return;
    }
  }
  DrawCell(MakeQuad(0, 0, 640, 448, Argb(alpha, 0xFFFFFF), 16), &o->set);
}

}  // namespace

void UpdateStoryEndOverlay(std::int32_t ticks, int sceneFinished) {
  StoryEndOverlay* o = g_StoryEnd;
  if (!o || !g_Device || o->phase == 3) return;
  const DWORD fog = BeginFull2D(g_Device);
  // Must follow BeginFull2D, which unbinds stage 0 without going through the set.
  ResetTextureSetBinding(&o->set);
  if (o->phase == 0)
    RunRoll(o, ticks, sceneFinished);
  else
    RunClosing(o, ticks);
  EndBlock(g_Device, fog);
}
