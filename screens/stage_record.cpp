/*
 * Gathers a player's stage results into a fixed block of little-endian words and passes it to the
 * online session. Fill must run before Upload, which sends whatever the block holds; PollReply
 * then lets the session write its answer into the other half. The single shared record keeps both
 * halves until ResetStageRecord clears them.
 */
#include "screens/stage_record.h"

#include "battle/state/battle_session.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "core/byte_fields.h"
#include "online/online_session.h"
#include "save/save_record_accessors.h"

static_assert(kStageRecordSize == 48);

namespace {
StageRecord g_stageRecord;

// Word 3 is bytes 12..15; an index outside 0..11 reads as 0 instead of running past the half.
std::int32_t ReadWord(const std::array<std::uint8_t, 48>& half, int index) {
  if (index < 0 || index >= 12) return 0;
  return ReadLeI32(half.data() + index * 4);
}
}  // namespace

std::int32_t StageRecord::SentWord(int index) const { return ReadWord(sent, index); }
std::int32_t StageRecord::ReplyWord(int index) const { return ReadWord(reply, index); }

void StageRecord::SetSentWord(int index, std::int32_t value) {
  if (index < 0 || index >= 12) return;
  const auto v = static_cast<std::uint32_t>(value);
  // Lowest byte first, whatever the host's byte order: 0x12345 is stored as 45 23 01 00.
  for (int b = 0; b < 4; ++b) sent[index * 4 + b] = static_cast<std::uint8_t>(v >> (8 * b));
}

void StageRecord::Fill(int player) {
  // The last two words belong to the player's guard team, not to the player.
  const int team = GetPlayerGuardTeam(player);
  SetSentWord(0, GetPlayerItemSlot(player, 0) == 21 ? 1 : 0);
  SetSentWord(1, GetPlayerKoCount(player));
  // The points as recorded: the service adds the score item's tenth itself.
  SetSentWord(2, GetPlayerBattleRecord(player).koScore);
  SetSentWord(3, GetBattleTimeLimit());
  SetSentWord(4, GetBattleElapsedFrames());
  SetSentWord(5, GetPlayerBattleRecord(player).bonusScore);
  SetSentWord(6, static_cast<std::int32_t>(GetOfficerMerit(GetPlayerOfficerId(player))));
  SetSentWord(7, GetPlayerGuardKoCount(player));
  SetSentWord(8, GetPlayerGuardCount(player));
  SetSentWord(9, GetPlayerGuardsAlive(player));
  SetSentWord(10, GetBodyguardStat11(team));
  SetSentWord(11, GetBodyguardTeamExp(team));
}

int StageRecord::Upload() {
  OnlineSession* session = GetOnlineSession();
  if (session == nullptr) return 1;
  return session->BeginStageRecordUpload(sent.data());
}

int StageRecord::PollReply() {
  OnlineSession* session = GetOnlineSession();
  if (session == nullptr) return 4;
  return session->PollStageRecordReply(reply.data());
}

StageRecord& GetStageRecord() { return g_stageRecord; }
void ResetStageRecord() { g_stageRecord = {}; }
