/*
 * Puts pieces of text into a message under fixed byte limits without splitting a two-byte
 * Shift-JIS character. ComposeConditionText scans the message one character at a time, cuts each
 * piece it needs with MakeConditionPiece, and sends every write through AppendBoundedSjis, which
 * holds the limit. The label list is separate: a small table filled by AddConditionLabel.
 */
#include "screens/condition_text.h"

namespace {

bool IsSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Gives 1 for a lead byte that ends the string too, so AppendBoundedSjis tests for that case
// itself.
std::size_t CharLength(std::string_view s, std::size_t at) {
  return IsSjisLead(static_cast<unsigned char>(s[at])) && at + 1 < s.size() ? 2 : 1;
}

}  // namespace

void AppendBoundedSjis(std::string& out, std::string_view text, std::size_t limit) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = CharLength(text, i);
    // A lead byte with its trail missing at the end is dropped, never left alone.
    if (n == 1 && IsSjisLead(static_cast<unsigned char>(text[i]))) return;
    // `limit` bounds the whole of `out`, not the part added here; the first character that does
    // not fit ends the copy.
    if (out.size() + n > limit) return;
    out.append(text.substr(i, n));
    i += n;
  }
}

std::string MakeConditionPiece(std::string_view text) {
  std::string piece;
  AppendBoundedSjis(piece, text, kConditionPieceMax);
  return piece;
}

std::string ComposeConditionText(int kind, std::string_view message, const std::vector<std::string>& pieces) {
  std::string out;
  if (kind < 0 || kind >= kConditionKinds) {
    // Scenario data may hold any kind: its message is text, not a format.
    AppendBoundedSjis(out, message, kConditionTextMax);
    return out;
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < message.size();) {
    if (message[i] == '%' && i + 1 < message.size() && (message[i + 1] == 's' || message[i + 1] == '%')) {
      if (message[i + 1] == '%') {
        AppendBoundedSjis(out, "%", kConditionTextMax);
      } else if (next < pieces.size()) {
        AppendBoundedSjis(out, MakeConditionPiece(pieces[next++]), kConditionTextMax);
      }
      i += 2;
      continue;
    }
    const std::size_t n = CharLength(message, i);
    const std::size_t before = out.size();
    AppendBoundedSjis(out, message.substr(i, n), kConditionTextMax);
    // No growth means the character did not fit or was a lone lead byte, so the scan ends.
    if (out.size() == before) break;
    i += n;
  }
  return out;
}

bool AddConditionLabel(ConditionLabelList& list, int id, int unit) {
  for (int i = 0; i < list.count; ++i)
    if (list.ids[i] == id) return false;
  if (list.count >= 4) return false;
  list.ids[list.count] = id;
  list.units[list.count] = unit;
  ++list.count;
  return true;
}
