// The record of a won stage that the online service scores, and its reply: two halves of
// twelve little-endian 32-bit integers, sent and received as they stand.
#pragma once

#include <array>
#include <cstdint>

struct StageRecord {
  std::array<std::uint8_t, 48> sent{};
  std::array<std::uint8_t, 48> reply{};

  // Fills the sent half for player 0 or 1.
  void Fill(int player);
  // 0 when the online session started the upload, non-zero when it did not (record out of
  // range, no session, or the client refused).
  int Upload();
  // 0 reply copied and valid, 1 failed, 2 busy, 4 no stage record request pending.
  int PollReply();

  std::int32_t SentWord(int index) const;
  std::int32_t ReplyWord(int index) const;
  void SetSentWord(int index, std::int32_t value);
};
static_assert(sizeof(StageRecord) == 96);

StageRecord& GetStageRecord();
void ResetStageRecord();
