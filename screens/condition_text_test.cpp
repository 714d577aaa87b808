// Condition texts: pieces in their message, bounded on Shift-JIS character boundaries, and
// the four-entry label lists.
#include "screens/condition_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConditionText, PiecesFillTheMessageInOrder) {
  // Kind 2 lies within 0 to 33, so the message is read as a format: each "%s" takes the next piece
  // and "%%" shrinks to one sign.
  EXPECT_EQ(ComposeConditionText(2, "take %s and %s (100%%)", {"A", "B"}), "take A and B (100%)");
  EXPECT_EQ(ComposeConditionText(2, "take %s and %s", {"A"}), "take A and ") << "a missing piece is empty";
  EXPECT_EQ(ComposeConditionText(8, "find the seal", {}), "find the seal");
}

TEST(ConditionText, AKindOutsideTheTableTakesItsMessageAsPlainText) {
  // -1 and 34 stand just outside 0 to 33, so both edges of the range test are covered.
  for (int kind : {-1, 34, 200})
    EXPECT_EQ(ComposeConditionText(kind, "%s%d%n 50%", {"X"}), "%s%d%n 50%") << kind;
  EXPECT_EQ(ComposeConditionText(40, "", {}), "") << "a message past the table gives an empty text";
}

TEST(ConditionText, OverlongPiecesAndTextsStopOnACharacterBoundary) {
  const std::string kanji = "\x8a\xbf";  // one two-byte character
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += kanji;
  // An odd start puts the 63rd byte on a lead byte: the piece stops at 62.
  const std::string piece = MakeConditionPiece("a" + wide);
  // One byte for the 'a' and 31 kanji of two bytes make exactly 63; without the 'a' a 32nd kanji
  // would need 64, so that piece ends at 62.
  EXPECT_EQ(piece.size(), 63u);
  EXPECT_EQ(MakeConditionPiece(wide).size(), 62u);
  EXPECT_EQ(MakeConditionPiece(std::string(100, 'x')).size(), 63u);

  const std::string text = ComposeConditionText(0, "a%s%s%s", {wide, wide, wide});
  EXPECT_LE(text.size(), 127u);
  EXPECT_EQ(text.size(), 127u) << "1 + 62 + 62 and one character of the third piece";
  // Stepping from 1, past the 'a', compares one whole character each time; a character cut at a
  // seam between pieces would break the match.
  for (std::size_t i = 1; i < text.size(); i += 2) EXPECT_EQ(text.substr(i, 2), kanji) << i;

  EXPECT_EQ(ComposeConditionText(99, std::string(200, 'y'), {}).size(), 127u);
  std::string cut;
  AppendBoundedSjis(cut, "ab\x8a", 10);
  EXPECT_EQ(cut, "ab") << "a lone lead byte at the end is dropped";
}

TEST(ConditionText, LabelListsHoldFourDistinctEntries) {
  ConditionLabelList list;
  EXPECT_TRUE(AddConditionLabel(list, 7, 1));
  EXPECT_FALSE(AddConditionLabel(list, 7, 2)) << "named twice, labelled once";
  for (int id : {8, 9, 10}) EXPECT_TRUE(AddConditionLabel(list, id));
  EXPECT_FALSE(AddConditionLabel(list, 11)) << "a fifth name gets no label";
  EXPECT_EQ(list.count, 4);
  EXPECT_EQ(list.ids[3], 10);
  // Still 1, so the refused second call for id 7 did not overwrite the unit.
  EXPECT_EQ(list.units[0], 1);
}

}  // namespace
