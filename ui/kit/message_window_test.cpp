/*
 * Drives the message and popup windows one frame at a time and checks the state fields, the sounds
 * and the packets that each draw appends. The fixture sets a fixed box, and a test then sets text,
 * a prompt or a button wait, opens the window and calls Frame, which sets the input, steps the
 * window and draws into a new list. Expected rectangles are in pixels and worked out from that
 * box. The windows are global objects, so a test sees what earlier calls left in them unless a
 * setup or start call resets it.
 */
#include "ui/kit/message_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "audio/testing/headless_sound.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_test_fixture.h"
#include "ui/kit/ui_texture_sets.h"

namespace ui_testing {
namespace {

class MessageWindowTest : public UiTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, since the setup below works on a window that has to exist
    // already.
    UiTest::SetUp();
    // Drains sounds left from before, so that the first Sounds() of a test reports what the test
    // itself caused.
    audio_testing::TakeSystemSounds();
    // A 300 x 100 box at (100, 200): centre 250, bottom 300.
    SetupMessageWindow(20, 20, 100, 200, 0x1234, 300, 100);
  }
  // One frame: the input, the window's step, and what its draw appends.
  std::vector<RefPacket> Frame(std::uint32_t pressed = 0) {
    g_InputPressed = pressed;
    UpdateMessageWindow();
    // The new list is started after the step and before the draw, so the returned packets are
    // those of this draw alone.
    NewList();
    DrawMessageWindow();
    return AppendedPackets();
  }
  static std::vector<int> Sounds() { return audio_testing::TakeSystemSounds(); }
  // Holds while the frame parity is 0; a test that changes the parity has to look at blocks[1]
  // itself.
  const MessageWindowBlock& Block() const { return g_MessageWindow->blocks[0]; }
  static Rect FrameRect(const MessageWindowBlock& b) {
    // Inner rectangle: the centre piece.
    return SpriteRect(Primitive(b.frame[4]));
  }
  audio_testing::HeadlessSound sound_;

  // The block has a fixed layout, so a part that is not shown stays in the packet as a sprite of
  // no width and no height.
  static bool Hidden(const std::uint8_t* packet) {
    const Rect r = SpriteRect(Primitive(packet));
    return r.x0 == r.x1 && r.y0 == r.y1;
  }
};

TEST_F(MessageWindowTest, OpeningAnOpenWindowOrClosingAClosedOneChangesNothing) {
  CloseMessageWindow(0);
  EXPECT_EQ(GetMessageWindowState(), kWindowClosed);
  EXPECT_EQ(g_MessageWindow->animationCounter, 0);

  OpenMessageWindow(0);
  EXPECT_EQ(GetMessageWindowState(), kWindowOpening);
  EXPECT_EQ(g_MessageWindow->animationCounter, 8);
  // Eight steps bring the counter from 8 down to 0, and the step that reaches 0 also changes the
  // state to open.
  for (int i = 0; i < 8; ++i) Frame();
  ASSERT_EQ(GetMessageWindowState(), kWindowOpen);
  EXPECT_EQ(g_MessageWindow->animationCounter, 0);
  OpenMessageWindow(0);
  OpenMessageWindow(1);
  EXPECT_EQ(GetMessageWindowState(), kWindowOpen);
  EXPECT_EQ(g_MessageWindow->animationCounter, 0);

  CloseMessageWindow(1);
  EXPECT_EQ(GetMessageWindowState(), kWindowClosed);
  // A planted value: closing a closed window must neither restart the count at 8 nor clear it to
  // 0, and 5 tells both apart from being left alone.
  g_MessageWindow->animationCounter = 5;
  CloseMessageWindow(0);
  EXPECT_EQ(GetMessageWindowState(), kWindowClosed);
  EXPECT_EQ(g_MessageWindow->animationCounter, 5);
}

TEST_F(MessageWindowTest, EightFramesEachWayShowOnlyTheScaledFrame) {
  EXPECT_EQ(SetMessageWindowText("はい"), 2);
  // Text and prompt are set before the window opens, so the glyphs and buttons would show up in
  // the animation frames if those did not hold them back.
  StartYesNoPrompt(0, 1, 0);
  EXPECT_TRUE(Frame().empty()) << "a closed window draws nothing";

  auto onlyTheFrame = [&](const std::vector<RefPacket>& packets, int size8) {
    ASSERT_EQ(packets.size(), 1u);
    // The two glyphs of the text would add 8 quadwords; 213 means that they are left out while the
    // box is moving.
    EXPECT_EQ(packets[0].quadwords, 213u);
    EXPECT_EQ(HeaderQuadwords(packets[0].block), 212u);
    const MessageWindowBlock& b = Block();
    EXPECT_TRUE(Hidden(b.cursorBar));
    EXPECT_TRUE(Hidden(b.buttons[0]));
    EXPECT_TRUE(Hidden(b.buttons[1]));
    EXPECT_TRUE(Hidden(b.waitIcon));
    for (const auto& glyph : b.label) EXPECT_TRUE(Hidden(glyph));
    // The box scaled about its centre by size8 / 8, its 24-pixel borders kept.
    const int w = 300 * size8 / 8, h = 100 * size8 / 8;
    // Integer division truncates here: for size8 = 1 the box is 37 x 12, so x = 100 + 263 / 2 =
    // 231 and y = 200 + 88 / 2 = 244.
    const int x = 100 + (300 - w) / 2, y = 200 + (100 - h) / 2;
    EXPECT_EQ(FrameRect(b), (Rect{x, y, x + w, y + h})) << size8;
    EXPECT_EQ(SpriteRect(Primitive(b.frame[0])), (Rect{x - 24, y - 24, x, y})) << size8;
    EXPECT_EQ(SpriteRect(Primitive(b.frame[8])), (Rect{x + w, y + h, x + w + 24, y + h + 24}))
        << size8;
  };
  OpenMessageWindow(0);
  // Seven frames show sizes 1/8 to 7/8; the eighth step, after the loop, opens the window at full
  // size.
  for (int frame = 1; frame < 8; ++frame) {
    const auto packets = Frame(kMenuConfirm);  // not answered while opening
    EXPECT_EQ(GetMessageWindowState(), kWindowOpening);
    onlyTheFrame(packets, frame);
  }
  auto packets = Frame();
  ASSERT_EQ(GetMessageWindowState(), kWindowOpen);
  EXPECT_EQ(GetYesNoState(), kYesNoAsking);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].quadwords, 213u + 4 * 2);
  EXPECT_EQ(HeaderQuadwords(packets[0].block), 212u + 4 * 2);
  EXPECT_EQ(FrameRect(Block()), (Rect{100, 200, 400, 300}));
  EXPECT_FALSE(Hidden(Block().cursorBar));
  // The draw puts the stored text glyphs into the block byte for byte, 64 bytes for each glyph.
  EXPECT_EQ(std::memcmp(Block().glyphs, g_MessageWindow->textGlyphs, 2 * 64), 0);

  CloseMessageWindow(0);
  for (int frame = 1; frame < 8; ++frame) {
    const auto closing = Frame();
    EXPECT_EQ(GetMessageWindowState(), kWindowClosing);
    // Closing runs the sizes backwards, 7/8 on its first frame and 1/8 on its seventh.
    onlyTheFrame(closing, 8 - frame);
  }
  // The eighth step closes the window before the draw, so there is no frame of size 0.
  EXPECT_TRUE(Frame().empty());
  EXPECT_EQ(GetMessageWindowState(), kWindowClosed);
  EXPECT_TRUE(StandInCalls().empty()) << "no answer";
  EXPECT_TRUE(Sounds().empty()) << "no sound";
}

TEST_F(MessageWindowTest, PromptAnswersWithItsSoundsAndOnlyOnce) {
  // One frame of input and what it must leave behind. Confirm gives sound 3, an answering cancel 4
  // and a cursor move 0, while a move against the edge is silent. Confirm is tested before the
  // directions: confirm with right answers yes and leaves the cursor at 0.
  struct Case {
    int startOnYes, cancelAnswers;
    std::uint32_t pressed;
    int state, cursor;
    std::vector<int> sounds;
  } cases[] = {
      {1, 0, kMenuConfirm, kYesNoYes, 0, {3}},
      {0, 0, 0x10, kYesNoNo, 1, {3}},  // pause confirms too
      {1, 1, kMenuCancel, kYesNoNo, 1, {4}},
      {1, 0, kMenuCancel, kYesNoAsking, 0, {}},              // cancel does not answer
      {0, 0, kMenuCancel | kMenuLeft, kYesNoAsking, 1, {}},  // ... and stops the tests
      {0, 0, kMenuLeft, kYesNoAsking, 0, {0}},
      {1, 0, kMenuLeft, kYesNoAsking, 0, {}},
      {1, 0, kMenuRight, kYesNoAsking, 1, {0}},
      {0, 0, kMenuRight, kYesNoAsking, 1, {}},
      {1, 0, kMenuConfirm | kMenuRight, kYesNoYes, 0, {3}},
      {1, 0, kMenuConfirm << 16, kYesNoAsking, 0, {}},  // player 2's confirm
  };
  for (const Case& c : cases) {
    OpenMessageWindow(1);
    StartYesNoPrompt(0, c.startOnYes, c.cancelAnswers);
    // Discards sounds from the calls above, so the comparison below covers this one frame.
    Sounds();
    Frame(c.pressed);
    EXPECT_EQ(GetYesNoState(), c.state) << std::hex << c.pressed;
    EXPECT_EQ(g_MessageWindow->yesNoCursor, c.cursor) << std::hex << c.pressed;
    EXPECT_EQ(Sounds(), c.sounds) << std::hex << c.pressed;
  }

  // The frame after the answer: the press is not seen again.
  StartYesNoPrompt(1, 0, 1);
  // Pad 1 reads the bits sixteen higher, and the prompt began on no, so confirm answers no.
  Frame(kMenuConfirm << 16);
  EXPECT_EQ(GetYesNoState(), kYesNoNo);
  Sounds();
  // Left is added to the press: had the answered prompt still been reading input, the cursor would
  // have moved to 0 or a sound would have played.
  Frame(kMenuConfirm << 16 | kMenuLeft << 16);
  EXPECT_EQ(GetYesNoState(), kYesNoNo);
  EXPECT_EQ(g_MessageWindow->yesNoCursor, 1);
  EXPECT_TRUE(Sounds().empty());
}

TEST_F(MessageWindowTest, YesNoDrawsTheButtonsAndCursorBarUnderTheCursor) {
  StartYesNoPrompt(0, 1, 0);
  OpenMessageWindow(1);
  Frame();
  const MessageWindowBlock& b = Block();
  // Centre 250, bottom 300: the bar spans 122..266, the buttons 154..234 and 266..346.
  EXPECT_EQ(SpriteRect(Primitive(b.cursorBar)), (Rect{122, 268, 266, 300}));
  EXPECT_EQ(SpriteRect(Primitive(b.buttons[0])), (Rect{154, 268, 234, 300}));
  EXPECT_EQ(SpriteRect(Primitive(b.buttons[1])), (Rect{266, 268, 346, 300}));
  // The variant follows the cursor: the button under it has 47 and the other 48, and they swap
  // when the cursor moves.
  EXPECT_EQ(WordVariant(PrimitiveWord(Primitive(b.buttons[0]))), 47u);
  EXPECT_EQ(WordVariant(PrimitiveWord(Primitive(b.buttons[1]))), 48u);
  EXPECT_EQ(WordId(PrimitiveWord(Primitive(b.buttons[1]))), kUiSkinTextureId);
  // The no button samples the lower half of the 80 x 64 image.
  EXPECT_FLOAT_EQ(FloatAt(Primitive(b.buttons[1]) + 36), 32.5f / 64);
  EXPECT_TRUE(Hidden(b.waitIcon));

  Frame(kMenuRight);
  // The bar moves by the distance between the buttons, 266 - 154 = 112, from 122 to 234.
  EXPECT_EQ(SpriteRect(Primitive(b.cursorBar)), (Rect{234, 268, 378, 300}));
  EXPECT_EQ(WordVariant(PrimitiveWord(Primitive(b.buttons[0]))), 48u);
  EXPECT_EQ(WordVariant(PrimitiveWord(Primitive(b.buttons[1]))), 47u);

  // Scaled by the 2D scale.
  view.scale2dX = 2.0f;
  view.scale2dY = 1.5f;
  Frame();
  // Both edges are multiplied: 266 and 346 by 2 give 532 and 692, 268 and 300 by 1.5 give 402 and
  // 450.
  EXPECT_EQ(SpriteRect(Primitive(b.buttons[1])), (Rect{532, 402, 692, 450}));
  EXPECT_EQ(FrameRect(b), (Rect{200, 300, 800, 450}));
}

TEST_F(MessageWindowTest, CursorBarAndIconBlinkOver32Frames) {
  StartYesNoPrompt(0, 1, 0);
  OpenMessageWindow(1);
  std::vector<int> alphas;
  // One frame more than the period, so the last value checks that the blink starts over.
  for (int i = 0; i < 33; ++i) {
    Frame();
    alphas.push_back(SpriteColour(Primitive(Block().cursorBar))[3]);
  }
  // The counter is 1 on the first frame drawn.
  for (int i = 0; i < 33; ++i) {
    // A triangle wave: i = 0 gives 1 and alpha 68, i = 15 gives 16 and the peak 128, i = 31 gives
    // 0 and the low 64, and i = 32 is back at 68.
    int v = (i + 1) % 32;
    if (v >= 16) v = 32 - v;
    EXPECT_EQ(alphas[i], 64 + 4 * v) << i;
  }
  EXPECT_EQ(*std::min_element(alphas.begin(), alphas.end()), 64);
  EXPECT_EQ(*std::max_element(alphas.begin(), alphas.end()), 128);
  const std::uint8_t* colour = SpriteColour(Primitive(Block().cursorBar));
  EXPECT_EQ(colour[0], 0x32);
  EXPECT_EQ(colour[1], 0x4F);
  EXPECT_EQ(colour[2], 0x80);

  ClearYesNoState();
  StartButtonWait(0, 0);
  Frame();
  Frame();
  // The wait counts its own frames from its start, so the second frame has counter 2 and alpha 72.
  EXPECT_EQ(SpriteColour(Primitive(Block().waitIcon))[3], 64 + 4 * 2);
}

TEST_F(MessageWindowTest, LabelKindsOneAndTwoAwaitCancelBesideTheirLabel) {
  struct Case {
    int kind;
    bool cancel;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}};
  for (const Case& c : cases) {
    // Setup also resets the window and the wait, so no kind inherits the pressed state of the one
    // before.
    SetupMessageWindow(20, 20, 100, 200, 0x1234, 300, 100);
    StartButtonWait(0, c.kind);
    OpenMessageWindow(1);
    // The wrong button comes first: a wait for cancel must ignore confirm, and the other way
    // round.
    Frame(c.cancel ? kMenuConfirm : kMenuCancel);
    EXPECT_EQ(GetButtonWaitState(), kWaitWaiting) << c.kind;
    const MessageWindowBlock& b = Block();
    const int label = c.kind == 1 ? 100 : c.kind == 2 ? 40 : 0;  // five and two glyphs of 20
    EXPECT_EQ(g_MessageWindow->labelWidth, label) << c.kind;
    // The icon makes room for the label and a gap of 3: kind 1 ends it at 400 - 100 - 3 = 297,
    // while without a label it touches the box's edge at 400.
    const int right = c.cancel ? 400 - label - 3 : 400;
    EXPECT_EQ(SpriteRect(Primitive(b.waitIcon)), (Rect{right - 20, 280, right, 300})) << c.kind;
    EXPECT_EQ(WordVariant(PrimitiveWord(Primitive(b.waitIcon))), c.cancel ? 32u : 31u);
    // The label: right-aligned at the box's edge, 20 above the bottom, padded to ten glyphs.
    EXPECT_EQ(SpriteRect(Primitive(b.label[0])), (Rect{400 - label, 280, 420 - label, 300}));
    const int shown = c.kind == 1 ? 5 : c.kind == 2 ? 2 : 0;
    // The label's glyphs, then fallback glyphs (cell 0, 0 of texture 0).
    for (int i = 0; i < kMessageWindowLabelGlyphs; ++i) {
      const std::uint8_t* glyph = Primitive(b.label[i]);
      // The comparison cuts both ways: padding must sit at the half-texel corner of cell 0, 0, and
      // a glyph of the label must not.
      EXPECT_EQ(FloatAt(glyph + 32) == 0.5f / 520 && FloatAt(glyph + 36) == 0.5f / 560, i >= shown)
          << c.kind << " " << i;
    }

    Frame(c.cancel ? kMenuCancel : kMenuConfirm);
    EXPECT_EQ(GetButtonWaitState(), kWaitPressed) << c.kind;
    EXPECT_TRUE(Sounds().empty()) << "no sound";
  }
  ClearButtonWait();
  EXPECT_EQ(GetButtonWaitState(), kWaitNone);
  EXPECT_EQ(g_MessageWindow->labelKind, 0);
}

TEST_F(MessageWindowTest, TextShowsItsFirst512Glyphs) {
  // A row of this box holds 1000 glyphs of 2 pixels, so the 600 characters do not even wrap and
  // the glyph limit alone cuts the text.
  SetupMessageWindow(2, 2, 0, 0, 0, 2000, 2000);
  std::string text;
  for (int i = 0; i < 600; ++i) text += "あ";
  EXPECT_EQ(SetMessageWindowText(text.c_str()), 512);
  OpenMessageWindow(1);
  const auto packets = Frame();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].quadwords, 213u + 4 * 512);
  EXPECT_EQ(HeaderQuadwords(packets[0].block), 212u + 4 * 512);
  // The text area is placed inside the box.
  SetupMessageWindow(20, 20, 100, 200, 0x1234, 300, 100);
  SetMessageWindowTextArea(40, 20, 220, 60);
  EXPECT_EQ(SetMessageWindowText("あい\nう"), 3);
  // 100 + 40 and 200 + 20 give the first glyph's corner at (140, 220).
  EXPECT_EQ(SpriteRect(g_MessageWindow->textGlyphs[0]), (Rect{140, 220, 160, 240}));
  // The newline takes no glyph, so index 2 is the first character of the second line, 20 pixels
  // lower.
  EXPECT_EQ(SpriteRect(g_MessageWindow->textGlyphs[2]), (Rect{140, 240, 160, 260}));
}

TEST_F(MessageWindowTest, PopupStepsAndDrawsNothingUntilOpened) {
  SetupPopupWindow(20, 20, 100, 200, 0, 300, 100);
  g_InputPressed = kMenuConfirm;
  UpdatePopupWindow();
  DrawPopupWindow();
  EXPECT_TRUE(AppendedPackets().empty());
  EXPECT_EQ(g_PopupWindow->openState, kWindowClosed);
  // Were it open, its frame would not be scaled, and its wait awaits confirm whatever the kind.
  view.scale2dX = view.scale2dY = 2.0f;
  // Set by hand, because the header declares no call that opens the popup.
  g_PopupWindow->openState = kWindowOpen;
  g_PopupWindow->waitState = kWaitWaiting;
  g_PopupWindow->labelKind = 1;
  // The confirm press set above is still in g_InputPressed; in the message window a wait of label
  // kind 1 would not take it.
  UpdatePopupWindow();
  EXPECT_EQ(g_PopupWindow->waitState, kWaitPressed);
  DrawPopupWindow();
  ASSERT_EQ(AppendedPackets().size(), 1u);
  EXPECT_EQ(SpriteRect(Primitive(g_PopupWindow->blocks[0].frame[4])), (Rect{100, 200, 400, 300}));
  EXPECT_EQ(SpriteRect(Primitive(g_PopupWindow->blocks[0].waitIcon)), (Rect{380, 280, 400, 300}));
  // The popup is global, so the states set by hand are not left in it for later tests.
  g_PopupWindow->openState = kWindowClosed;
  g_PopupWindow->waitState = kWaitNone;
}

TEST_F(MessageWindowTest, BlocksOfEachParityAndTheWorkAreaLieInTheGameAddressSpace) {
  EXPECT_TRUE(IsInGameAddressSpace(g_MessageWindow, sizeof(MessageWindow)));
  EXPECT_TRUE(IsInGameAddressSpace(g_PopupWindow, sizeof(MessageWindow)));
  OpenMessageWindow(1);
  Frame();
  view.frameParity = 1;
  const auto packets = Frame();
  ASSERT_EQ(packets.size(), 1u);
  // Comparing addresses shows that the block itself is appended and not a copy, and that parity 1
  // picks the second one.
  EXPECT_EQ(packets[0].block, reinterpret_cast<const std::uint8_t*>(&g_MessageWindow->blocks[1]));
}

}  // namespace
}  // namespace ui_testing
