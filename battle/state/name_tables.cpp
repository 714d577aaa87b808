/*
 * Holds the name texts in one flat table of strings, g_texts, where each kind of name has its own
 * range of indices. InitNameTables fills it from the built-in arrays and the game tables. A lookup
 * checks its own index, adds the start of its range and goes through Text, which builds the table
 * when it is empty. Officer titles are read straight from their array, and officer ids from 352 on
 * are answered from the save data. GetOfficerName is also registered with the text renderer during
 * static initialization.
 */
#include "battle/state/name_tables.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "core/game_tables.h"
#include "save/save_record_accessors.h"
#include "ui/kit/text_renderer.h"

namespace {

// Ranges of the name table.
constexpr int kNames = 0;
// The ranges lie end to end, so changing the size of one moves all that follow: 352 + 288 readings
// gives 640, and 640 + 18 armies gives 658. The last range ends at index 1142, inside
// kNameTextCount.
constexpr int kReadings = 352;
constexpr int kArmies = 640;
constexpr int kItems = 658;
constexpr int kItemReadings = 690;
constexpr int kItemEffects = 722;
constexpr int kWeapons = 754;
constexpr int kWeaponReadings = 942;
constexpr int kRanks = 1130;
constexpr int kGuardRanks = 1139;

constexpr int kOfficerNameIds = 288;
// Generic units take the ids right after the officers, 288 to 338. Ids 339 to 351 pass the range
// check but have no text.
constexpr int kGenericNameId = 288;
constexpr int kArmyCount = 18;
constexpr int kItemCount = 32;
constexpr int kWeaponTypes = 47;
// As a name id, 352 is the first edit officer; as a table index it is the first reading. Ids from
// here on must therefore not reach Text.
constexpr int kEditNameId = 352;
constexpr int kGuardNameId = 356;
constexpr int kGuardNameIds = 4 * 8;

constexpr const char* kGenericUnitNames[] = {
    "拠点兵長",   "輸送兵長", "守備兵長",   "工作兵長", "伝令",       "馬車",     "兵卒",
    "伍長",       "什長",     "卒伯",       "親衛隊",   "親衛隊長",   "弓兵",     "弓兵長",
    "弩兵",       "弩兵長",   "拠点兵",     "輸送兵",   "近衛兵",     "近衛兵長", "近衛弓兵",
    "近衛弓兵長", "工作兵",   "投爆兵長",   "女兵士",   "女兵長",     "女官",     "民",
    "紫雲兵",     "紫雲兵長", "紫雲将",     "紫雲弓兵", "紫雲弓兵長", "紫雲女官", "砂牙兵",
    "砂牙戦士",   "砂牙弩兵", "砂牙弩兵長", "樫甲兵",   "樫甲兵長",   "女牙兵",   "女牙戦士",
    "馬",         "象",       "雲梯",       "架橋車",   "投石車",     "衝車",     "連弩",
    "鉄戦車",     "木馬"};
// InitNameTables copies these with a written-out count of 51, so the assert keeps the array and
// that loop in step.
static_assert(std::size(kGenericUnitNames) == 51);

constexpr const char* kItemNames[kItemCount] = {
    "朱雀翼",   "青龍胆",   "白虎牙",   "玄武甲",   "神速符",   "翔靴",   "蒼嶺弓",   "樫甲鎧",
    "鷹族角",   "騎甲鎧",   "七星帯",   "活丹",     "仙丹",     "炎玉",   "雷玉",     "斬玉",
    "氷玉",     "烈玉",     "毒玉",     "雪峰鐙",   "白鷺鐙",   "疾風鐙", "黒曜鐙",   "象鐙",
    "玄策兵法", "発破伝書", "護衛心得", "極乱舞書", "剛柔法書", "真空書", "浄炎火矢", "鉄甲手"};

// Entry i describes item i of kItemNames, so both lists must keep the same order.
constexpr const char* kItemEffectTexts[kItemCount] = {"体力ゲージ最大値が増加",
                                                      "煌覇ゲージ最大値が増加",
                                                      "攻撃力が上昇",
                                                      "防御力が上昇",
                                                      "移動速度が上昇",
                                                      "ジャンプ力が上昇",
                                                      "弓攻撃力が上昇",
                                                      "弓防御力が上昇",
                                                      "騎乗攻撃力が上昇",
                                                      "騎乗防御力が上昇",
                                                      "運が上昇",
                                                      "煌覇ゲージ増加量が上昇",
                                                      "チャージ攻撃力が上昇",
                                                      "炎属性攻撃が可能",
                                                      "雷属性攻撃が可能",
                                                      "斬属性攻撃が可能",
                                                      "氷属性攻撃が可能",
                                                      "烈属性攻撃が可能",
                                                      "毒属性攻撃が可能",
                                                      "雪峰馬に騎乗してステージ開始",
                                                      "白露に騎乗して、ステージ開始",
                                                      "銀蹄疾風に騎乗しステージ開始",
                                                      "黒曜に騎乗して、ステージ開始",
                                                      "砂牙象に騎乗してステージ開始",
                                                      "能力上昇アイテム持続時間増加",
                                                      "瀕死状態で起き上がると攻撃力２倍",
                                                      "護衛兵が強くなる",
                                                      "体力に関係なく、極・煌覇乱舞可能",
                                                      "鍔迫り合いで負けなくなる",
                                                      "攻撃範囲拡大",
                                                      "火矢発射可能",
                                                      "チャージ攻撃中にダメージを耐える"};

constexpr const char* kRankTitles[] = {"雑兵", "強者", "達人", "修羅", "青龍",
                                       "朱雀", "白虎", "玄武", "黄龍"};
constexpr const char* kGuardRankTitles[] = {"兵卒", "什長", "伯長", "親衛隊"};

constexpr const char* kOfficerTitles[kOfficerTitleCount] = {
    "星辰将軍", "大将軍",   "衛将軍",   "車騎将軍", "驃騎将軍", "征北将軍", "征西将軍", "征南将軍",
    "征東将軍", "鎮北将軍", "鎮西将軍", "鎮南将軍", "鎮東将軍", "安北将軍", "安西将軍", "安南将軍",
    "安東将軍", "平北将軍", "平西将軍", "平南将軍", "平東将軍", "後将軍",   "前将軍",   "右将軍",
    "左将軍",   "輔国将軍", "安遠将軍", "鎮軍将軍", "征虜将軍", "建武将軍", "建威将軍", "振武将軍",
    "振威将軍", "奮武将軍", "奮威将軍", "揚武将軍", "揚威将軍", "昭文将軍", "昭武将軍", "破虜将軍",
    "討逆将軍", "威北将軍", "威西将軍", "威南将軍", "威東将軍", "偏将軍",   ""};

// The lookups return pointers into these strings, which stay valid until InitNameTables or
// ShutdownNameTables runs.
std::vector<std::string> g_texts;  // kNameTextCount entries once built

// Copies one column of a section into consecutive entries from first on. Capping the rows at count
// keeps a long section from spilling into the next range; a short one leaves the rest of its range
// empty.
void Fill(int first, int count, const char* section, int field) {
  const int rows = static_cast<int>(std::min<std::size_t>(GetGameTableRowCount(section), count));
  for (int i = 0; i < rows; ++i) g_texts[first + i] = GetGameTableText(section, i, field);
}

// An empty vector means the table isn't built, so a lookup after ShutdownNameTables builds it
// again.
const char* Text(int index) {
  if (g_texts.empty()) InitNameTables();
  return index >= 0 && index < kNameTextCount ? g_texts[index].c_str() : "";
}

bool In(int i, int count) { return i >= 0 && i < count; }

}  // namespace

void InitNameTables() {
  // Sizes the table before Fill indexes it, and blanks every entry so that a second build keeps
  // nothing from the first.
  g_texts.assign(kNameTextCount, std::string());
  Fill(kNames, kOfficerNameIds, "officer_names", 0);
  Fill(kReadings, kOfficerNameIds, "officer_names", 1);
  for (int i = 0; i < 51; ++i) g_texts[kGenericNameId + i] = kGenericUnitNames[i];
  Fill(kArmies, kArmyCount, "army_names", 0);
  for (int i = 0; i < kItemCount; ++i) {
    g_texts[kItems + i] = kItemNames[i];
    g_texts[kItemEffects + i] = kItemEffectTexts[i];
  }
  Fill(kItemReadings, kItemCount, "item_readings", 0);
  // Each weapon type has four rows in a row, one per level, which makes 188 rows.
  Fill(kWeapons, kWeaponTypes * 4, "weapon_names", 0);
  Fill(kWeaponReadings, kWeaponTypes * 4, "weapon_names", 1);
  for (int i = 0; i < 9; ++i) g_texts[kRanks + i] = kRankTitles[i];
  for (int i = 0; i < 4; ++i) g_texts[kGuardRanks + i] = kGuardRankTitles[i];
}

// The swap releases the storage, which clear would keep.
void ShutdownNameTables() { std::vector<std::string>().swap(g_texts); }

// Tries the id ranges in turn, each by its offset from the range's start. Id 365 is 9 past 356,
// which makes it member 1 of team 1.
const char* GetOfficerName(int id) {
  if (In(id, kEditNameId)) return Text(kNames + id);
  if (In(id - kEditNameId, 4)) return GetEditOfficerName(id - kEditNameId);
  if (In(id - kGuardNameId, kGuardNameIds))
    return GetBodyguardMemberName((id - kGuardNameId) / 8, (id - kGuardNameId) % 8);
  return "";
}

namespace {
// The text drawer's name glyphs read these names.
[[maybe_unused]] const bool g_nameSourceSet = (SetOfficerNameSource(GetOfficerName), true);
}  // namespace

// Only the first 288 ids have readings; generic units, edit officers and bodyguards give the empty
// text.
const char* GetOfficerNameReading(int id) {
  return In(id, kOfficerNameIds) ? Text(kReadings + id) : "";
}
const char* GetArmyName(int i) { return In(i, kArmyCount) ? Text(kArmies + i) : ""; }
const char* GetItemName(int i) { return In(i, kItemCount) ? Text(kItems + i) : ""; }
const char* GetItemNameReading(int i) { return In(i, kItemCount) ? Text(kItemReadings + i) : ""; }
const char* GetItemEffectText(int i) { return In(i, kItemCount) ? Text(kItemEffects + i) : ""; }
// Type 2 at level 3 is entry 11 of its range, index 765. The level is checked by itself because
// level 4 would land on the next type's first weapon.
const char* GetWeaponName(int type, int level) {
  return In(type, kWeaponTypes) && In(level, 4) ? Text(kWeapons + type * 4 + level) : "";
}
const char* GetWeaponNameReading(int type, int level) {
  return In(type, kWeaponTypes) && In(level, 4) ? Text(kWeaponReadings + type * 4 + level) : "";
}
const char* GetRankTitle(int i) { return In(i, 9) ? Text(kRanks + i) : ""; }
const char* GetGuardRankTitle(int i) { return In(i, 4) ? Text(kGuardRanks + i) : ""; }
const char* GetOfficerTitle(int i) { return In(i, kOfficerTitleCount) ? kOfficerTitles[i] : ""; }
