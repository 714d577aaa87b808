// Composition of the battle-condition texts of the pre-battle map tab: Shift-JIS pieces
// (names, army names, places) put into a condition message, every write bounded and cut on
// a character boundary, and the label lists the pieces fill.
#pragma once
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kConditionPieceMax = 63, kConditionTextMax = 127;
inline constexpr int kConditionKinds = 34;  // kinds 0..33 take pieces

// Appends `text` to `out` while `out` stays within `limit` bytes, whole characters only.
void AppendBoundedSjis(std::string& out, std::string_view text, std::size_t limit);
// A piece: at most 63 bytes of `text`.
std::string MakeConditionPiece(std::string_view text);
// The condition text of `kind`: for kinds 0..33 the message's "%s" take the pieces in order
// ("%%" a percent sign); any other kind takes the message as it stands. At most 127 bytes.
std::string ComposeConditionText(int kind, std::string_view message, const std::vector<std::string>& pieces);

// A label list of at most four distinct entries (names of one side, or places).
struct ConditionLabelList {
  int count = 0;
  int ids[4] = {};
  int units[4] = {};
};
// False when the id is already listed or the list is full (the entry then gets no label).
bool AddConditionLabel(ConditionLabelList& list, int id, int unit = 0);
