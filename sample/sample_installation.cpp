#include "sample/sample_installation.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/full_screen_movie.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/system_messages_test_files.h"
#include "battle/flow/runner/game_over.h"
#include "battle/flow/runner/whole_run_test_media.h"
#include "core/draw/texture_test_fixture.h"
#include "core/media_files.h"
#include "editor/edit_mode.h"
#include "editor/encyclopedia.h"
#include "effects/core/screen_fade.h"
#include "platform/base/dialog_text.h"
#include "platform/base/text_encoding.h"
#include "platform/d3dx/image_codec.h"
#include "platform/dshow/testing/movie_fixtures.h"
#include "sample/sample_battle.h"
#include "sample/sample_editor.h"
#include "sample/sample_menus.h"
#include "sample/sample_mode_screens.h"
#include "sample/sample_picture.h"
#include "sample/sample_scene.h"
#include "sample/sample_skin.h"
#include "sample/sample_sound.h"
#include "sample/sample_stage_screens.h"
#include "sample/sample_story_screens.h"
#include "scene/event_scene_driver.h"
#include "scene/scene_player_overlays.h"
#include "screens/briefing_map.h"
#include "screens/campaign_stage_select.h"
#include "screens/challenge_screens.h"
#include "screens/chapter_title_card.h"
#include "screens/officer_select.h"
#include "screens/replay_map.h"
#include "screens/stage_result_screen.h"
#include "ui/file_select.h"
#include "ui/kingdom_select.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/settings_menu.h"
#include "ui/title_screen.h"
#include "ui/versus_select.h"
#include "ui/versus_title.h"

namespace sample {
namespace {

namespace fs = std::filesystem;
using platform::dshow::testing::MovieFixture;

bool Write(const fs::path& path, const Bytes& bytes, std::string* error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (out) return true;
  *error = "cannot write " + path.string();
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The Shift-JIS code each glyph draws: the code table's, then the fixed glyphs after it, which
// only their own codes reach (0 for a glyph that none reaches).
std::vector<std::uint32_t> GlyphCodes() {
  std::vector<std::uint32_t> codes(GlyphCodeTable, GlyphCodeTable + kGlyphCodeCount);
  codes.resize(kGlyphCount, 0);
  for (std::uint32_t code = 0x8140; code <= 0x81FC; ++code) {
    const int glyph = LookupGlyphIndex(code);
    if (glyph >= kGlyphCodeCount && glyph < kGlyphCount) codes[static_cast<size_t>(glyph)] = code;
  }
  return codes;
}

// The four font pictures of one quality: every glyph drawn white in the dialogs' font, in its
// cell of `cell` pixels: glyphs go in pairs, 51 pairs a row; the even glyph of a pair in
// pictures 0 (columns 0..25) and 2 (26..50), the odd one in 1 and 3.
std::vector<Bytes> FontPictures(int cell) {
  std::vector<Picture> pictures(4, Picture(26 * cell, 28 * cell, 0));
  const int px = cell * 3 / 4;
  const std::vector<std::uint32_t> codes = GlyphCodes();
  for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
    const std::uint32_t code = codes[static_cast<size_t>(glyph)];
    if (code == 0) continue;
    const char sjis[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    const std::string utf8 = platform::SjisToUtf8(std::string_view(sjis, 2));
    const int pair = glyph / 2, row = pair / 51, column = pair % 51;
    const bool right = column >= 26;
    Picture& picture = pictures[size_t((glyph & 1) + (right ? 2 : 0))];
    const int x0 = (right ? column - 26 : column) * cell, y0 = row * cell;
    const platform::TextBitmap t = platform::RasterizeDialogText(utf8, px);
    const int dx = (cell - t.width) / 2, dy = (cell - t.height) / 2;
    for (int ty = 0; ty < t.height; ++ty)
      for (int tx = 0; tx < t.width; ++tx) {
        const int x = dx + tx, y = dy + ty;
        if (x < 0 || y < 0 || x >= cell || y >= cell) continue;
        picture.texels[size_t(y0 + y) * picture.width + size_t(x0 + x)] =
            std::uint32_t(t.At(tx, ty)) << 24 | 0xFFFFFFu;
      }
  }
  std::vector<Bytes> pngs;
  for (const Picture& p : pictures) pngs.push_back(p.Png());
  return pngs;
}

// The movies behind the menus and mode screens (the title's and the openings' aside).
constexpr std::uint32_t kBackdropMovies[] = {103, 104, 106, 107, 108, 110, 111, 112,
                                             113, 114, 115, 116, 117, 118, 119, 120};

MovieFixture Movie(int frames, std::vector<std::uint32_t> top, std::vector<std::uint32_t> bottom) {
  MovieFixture m;
  m.width = 320;
  m.height = 240;
  m.frames = frames;
  m.framesPerSecond = 25;
  m.topColours = std::move(top);
  m.bottomColours = std::move(bottom);
  return m;
}

// The challenge pause menu's rows and, for each course, the labels of its value and record, in
// the UI skin's ASCII font (upper case). Courses 0 and 2 count KOs, 1 the time, 3 points.
constexpr char kPauseMenuRows[] =
    "[pause_menu_rows]\nRESUME\nRETRY\nOFFICERS\nQUIT\n"
    "[pause_value_labels]\nKO COUNT|BEST\nTIME|BEST TIME\nKO COUNT|BEST\nPOINTS|BEST\n";

// The rows of the name tables: officer name ids, armies, weapon types x levels.
constexpr int kOfficerNameRows = 288, kArmyNameRows = 18, kWeaponNameRows = 47 * 4;

// The sample's own names (the game's are in no media file): officers "武将" and their number
// but the enemy commander of the battles, "敵総大将", armies "第 n 軍", weapons "武器" and their
// row, with plain readings.
std::string NameTables() {
  std::string text = "[officer_names]\n";
  for (int id = 0; id < kOfficerNameRows; ++id)
    text += id == synthetic_stage::kCommanderNameId
                ? Utf8(u8"敵総大将") + "|" + Utf8(u8"テキソウダイショウ") + "\n"
                : OfficerName(id) + "|" + Utf8(u8"ブショウ") + "\n";
  text += "[army_names]\n";
  for (int army = 0; army < kArmyNameRows; ++army)
    text += Utf8(u8"第") + WideNumber(army + 1) + Utf8(u8"軍") + "\n";
  text += "[weapon_names]\n";
  for (int row = 0; row < kWeaponNameRows; ++row)
    text += Utf8(u8"武器") + WideNumber(row + 1) + "|" + Utf8(u8"ブキ") + "\n";
  return text;
}

// The battle-end banner's rows: the story and free battles' pictures, and versus's and the
// challenge's by their mode kinds.
std::string BannerRows(std::size_t file) {
  const std::string f = std::to_string(file);
  return f + "|0\n" + f + "|" + std::to_string(kVersusBannerMembers) + "|6\n" + f + "|" +
         std::to_string(kChallengeBannerMembers) + "|7\n";
}

// The battle's part of the sample: the wipe's edge, the battles' stages, scenarios and events,
// their messages and dialogue, and the fighters' looks, entered in the file table.
bool WriteBattleParts(const fs::path& root, std::vector<std::string>& table, std::string* error) {
  // The wipe's edge: a soft ramp from solid to clear, left to right, since the wipe lays the
  // picture's left end against its solid part whichever way it runs.
  Picture edge(64, 64, 0);
  for (int x = 0; x < 64; ++x) edge.Fill(x, 0, x + 1, 64, std::uint32_t((63 - x) * 255 / 63) << 24);
  if (!Write(root / "media" / kScreenFadeTextureName, edge.Png(), error)) return false;

  // The battles: a small stage for every stage the menus may choose, so that the story and
  // free items reach a battle, which lasts kBattleMinutes.
  bool written = true;
  const auto add = [&](std::uint32_t index, const Bytes& bytes) {
    // The battle's messages are the sample's own (below).
    if (!written || index == kSystemMessageFileId) return;
    if (index >= table.size() || !table[index].empty()) {
      *error = "two sample files at media index " + std::to_string(index);
      written = false;
      return;
    }
    table[index] = "data/sample/battle/f" + std::to_string(index) + ".bin";
    written = Write(root / "media" / table[index], bytes, error);
  };
  const bool made = whole_run_media::WriteMediaSet(add, kBattleMinutes);
  if (!written) return false;
  if (!made) {
    *error = "the sample's battle media could not be made";
    return false;
  }
  // The battle's situation lines, in double-byte text: the message band draws nothing else.
  // One for every text number the messages use (0..31), the sample's own words, none with an
  // argument, every character one the game's font holds (it has no 味: 味方 would show with a
  // blank first glyph); each opens with its chime and window kind digits, as every message text
  // does.
  message_testing::SystemMessages messages;
  for (const char* line :
       {"サンプルの戦い", "我が軍の部隊が交戦中", "我が軍の武将が交戦中", "我が軍の総大将が倒れた",
        "サンプルの戦況４", "敵の武将を討ち取った", "サンプルの戦況６", "我が軍の部隊長が倒れた",
        "部隊が倒された", "我が軍の士気が上がった", "我が軍の士気が下がった",
        "我が全軍の士気が上がった", "我が全軍の士気が下がった", "サンプルの戦況１３",
        "我が軍の武将が撃破数を重ねた", "我が軍の武将が討たれた", "サンプルの戦況１６",
        "敵の部隊長が倒れた", "部隊が倒された", "敵の士気が上がった", "敵の士気が下がった",
        "敵全軍の士気が上がった", "敵全軍の士気が下がった", "サンプルの戦況２３",
        "敵の武将が撃破数を重ねた", "一騎討ちに勝った", "一騎討ちに敗れた", "一騎討ちを断った",
        "援軍が到着した", "敵の援軍が現れた", "新たな武器を手に入れた", "サンプルの戦況３１"})
    messages.situations.push_back(std::string("00") + line);
  // The officers' dialogue: every fighter of the sample speaks with voice set 0, so its blocks
  // hold a line for every column a message asks (default wording, row 0), without an argument;
  // the bodyguards' two blocks and the generic line alike.
  const auto lines = [](std::initializer_list<const char*> words) {
    message_testing::Texts texts;
    for (const char* line : words) texts.push_back(std::string("00") + line);
    return texts;
  };
  messages.officer[0] =
      lines({"押されている", "敵が手強い", "押しているぞ", "このまま押せ", "敵と戦っている",
             "敵を迎え撃て", "もう持たない", "援軍を送れ", "今助けに行く", "討ち取ったぞ",
             "見事な働きだ", "まだまだ戦える", "よくやった", "その調子だ", "気をつけよ",
             "深追いするな", "皆の者続け", "負けてはいられない", "我らも続くぞ"});
  messages.guard[0] = messages.guard[1] =
      lines({"敵が多いです", "お守りします", "まだ戦えます", "承知しました", "お任せを"});
  messages.ally[0] =
      lines({"助かった", "助かったぞ", "感謝する", "恩に着る", "さすがだ", "ここは任せろ",
             "ここは引き受けた", "先に行け", "後に続け", "気をつけろ", "囲まれるな",
             "前に出すぎるな", "一度引け", "あとは任せた"});
  messages.enemy[0] =
      lines({"かかってこい", "ここは通さぬ", "逃がさぬぞ", "勝負だ", "待たせたな", "まだ負けぬ",
             "手強いな", "なかなかやる", "討ち取れ", "その首もらった", "ここまでか",
             "名を上げる時だ", "覚悟しろ", "我が名を知れ"});
  messages.generic = lines({"加勢するぞ"});
  table[kSystemMessageFileId] = "data/sample/battle/messages.bin";
  if (!Write(root / "media" / table[kSystemMessageFileId],
             message_testing::SystemMessageFile(messages), error))
    return false;

  // A picture shared by every map leaves out the maps whose index the battle media took (the
  // synthetic fighter files lie among the high-resolution radar pictures).
  for (const SampleFile& file : BattleLooks()) {
    for (std::uint32_t index : file.indices) {
      if (index < table.size() && table[index].empty()) {
        table[index] = file.name;
      } else if (file.indices.size() == 1) {
        *error = "two sample files at media index " + std::to_string(index);
        return false;
      }
    }
    if (!Write(root / "media" / file.name, file.bytes, error)) return false;
  }

  return true;
}

// The media file table, with the battle-end banner's pack added at its end, and game_tables.txt:
// the fighters' rows, the banner's rows, the names and `more` rows.
bool WriteTables(const fs::path& root, std::vector<std::string>& table, const std::string& more,
                 std::string* error) {
  const std::string banner = "data/sample/battle_end_banner.pd2";
  const std::size_t bannerFile = table.size();
  table.push_back(banner);
  if (!Write(root / "media" / banner, BattleEndBannerPack(), error)) return false;
  std::string text;
  for (const std::string& name : table) text += name + "\n";
  if (!Write(root / kMediaFileTablePath, Bytes(text.begin(), text.end()), error)) return false;
  const std::string tables = synthetic_stage::FighterGameTables(
                                 kFighterBodyFile, kCommanderBodyFile, kLastBodiedWeaponType) +
                             "[battle_end_banner_pictures]\n" + BannerRows(bannerFile) +
                             kPauseMenuRows + NameTables() + more;
  return Write(root / "game_tables.txt", Bytes(tables.begin(), tables.end()), error);
}

}  // namespace

bool WriteSampleInstallation(const std::string& folder, std::string* error) {
  if (!platform::DialogFontAvailable()) {
    *error = "no font for the sample's words (fontconfig finds none)";
    return false;
  }
  const fs::path root(folder);
  // An index the sample has no file for names none: its line is empty.
  std::vector<std::string> table(kMediaFileCount);

  const Bytes pack = TitlePack(), online = OnlinePicturePack();
  for (int quality = 0; quality < 2; ++quality) {
    const std::string suffix = std::string(quality ? "high" : "low") + ".pd2";
    table[kTitlePackFile[quality]] = "data/sample/title_" + suffix;
    table[kOnlinePicturePackFile[quality]] = "data/sample/online_" + suffix;
    if (!Write(root / "media" / table[kTitlePackFile[quality]], pack, error) ||
        !Write(root / "media" / table[kOnlinePicturePackFile[quality]], online, error))
      return false;
  }

  // The UI skin and its two extra sets, the portraits and the item icons, in both qualities.
  const struct {
    const std::uint32_t* files;
    const char* name;
    Bytes bytes;
  } uiPacks[] = {{kSkinFile, "skin", UiSkinPack()},
                 {kStation2File, "skin_stage", StationTwoPack()},
                 {kStationxFile, "skin_stagex", StationXPack()},
                 {kStageScreenFile, "stage_screens", StageScreenPack()},
                 {kStageResultPackFile, "result", StageResultPack()},
                 {kFaceFile, "faces", FacePack()},
                 {kIconFile, "icons", IconPack()}};
  for (const auto& pack : uiPacks)
    for (int quality = 0; quality < 2; ++quality) {
      const std::string name =
          std::string("data/sample/") + pack.name + (quality ? "_high" : "_low") + ".pd2";
      table[pack.files[quality]] = name;
      if (!Write(root / "media" / name, pack.bytes, error)) return false;
    }

  // The versus name plates, whose plates the program reads by their fixed size.
  for (int quality = 0; quality < 2; ++quality) {
    const std::string name =
        std::string("data/sample/vsname_") + (quality ? "high" : "low") + ".bin";
    table[kVersusPlateFile[quality]] = name;
    if (!Write(root / "media" / name, VersusNamePlates(int(kVersusPlateSectors[quality])), error))
      return false;
  }

  // The game's font, in both qualities.
  for (int quality = 0; quality < 2; ++quality) {
    const std::vector<Bytes> font = FontPictures(quality ? 32 : 20);
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::string name =
          "data/sample/font" + std::to_string(quality) + std::to_string(k) + ".png";
      table[(quality ? kFontFilesHigh : kFontFilesLow) + k] = name;
      if (!Write(root / "media" / name, font[k], error)) return false;
    }
  }

  // The title's movie, and the two opening movies.
  const std::string titleMovie = "data/sample/title.wmv";
  table[kTitleMovieFile] = titleMovie;
  std::error_code ec;
  fs::create_directories(root / "media/data/sample", ec);
  if (!platform::dshow::testing::WriteMovieFixture(
          (root / "media" / titleMovie).string(),
          Movie(100, {0x102040, 0x183060, 0x204080, 0x183060}, {0x081020, 0x0C1830}), error))
    return false;
  const auto moviePath = [&](int movie, std::uint32_t language) {
    std::string built = platform::Utf16ToUtf8(BuildInstalledMoviePath(movie, language));
    if (built.rfind(".\\", 0) == 0) built.erase(0, 2);
    std::replace(built.begin(), built.end(), '\\', '/');
    const fs::path path = root / Lower(built);
    fs::create_directories(path.parent_path(), ec);
    return path;
  };
  for (int movie = 0; movie < 2; ++movie) {
    const std::uint32_t colour = movie == 0 ? 0x803020 : 0x208040;
    if (!platform::dshow::testing::WriteMovieFixture(moviePath(movie, 0).string(),
                                                     Movie(50, {colour}, {colour / 2}), error))
      return false;
  }
  // The story's and endings' movies, in every voice language's folder: one short clip, linked,
  // so that no story step asks for the game disc.
  const fs::path clip = root / "media/data/sample/story_movie.wmv";
  if (!platform::dshow::testing::WriteMovieFixture(
          clip.string(), Movie(25, {0x304060, 0x405878}, {0x182030}), error))
    return false;
  for (int movie = 2; GetMovieFileName(movie); ++movie)
    for (std::uint32_t language = 0; language < (IsLanguageMovie(movie) ? 8u : 1u); ++language) {
      const fs::path path = moviePath(movie, language);
      fs::remove(path, ec);
      fs::create_hard_link(clip, path, ec);
      if (ec && !fs::copy_file(clip, path, ec)) {
        *error = "cannot write " + path.string();
        return false;
      }
    }

  // One background movie for the menus' and mode screens' backdrops (the settings, editor,
  // encyclopedia, versus and challenge screens, the chapter title cards).
  const std::string backdrop = "data/sample/backdrop.wmv";
  if (!platform::dshow::testing::WriteMovieFixture(
          (root / "media" / backdrop).string(),
          Movie(100, {0x182838, 0x203448, 0x283C58, 0x203448}, {0x0C1420, 0x101C2C}), error))
    return false;
  for (std::uint32_t index : kBackdropMovies) table[index] = backdrop;

  if (!WriteBattleParts(root, table, error)) return false;

  // The weapon pictures, the result screens' backgrounds, the officers' portraits and the stage
  // result's weapon pictures (the challenge result and the versus title show the portraits too),
  // the versus and challenge screens' packs, the game over, the replay map and the story mode's
  // screens (the chapter title cards, the campaign stage select's chapter maps), one file for
  // both qualities; the scene sequence's title card.
  const auto claim = [&](std::initializer_list<std::uint32_t> indices, const std::string& name,
                         const Bytes& bytes) {
    for (std::uint32_t index : indices) {
      if (index >= table.size() || !table[index].empty()) {
        *error = "two sample files at media index " + std::to_string(index);
        return false;
      }
      table[index] = name;
    }
    return Write(root / "media" / name, bytes, error);
  };
  if (!claim({kWeaponPictureFile[0], kWeaponPictureFile[1]}, "data/sample/weapons.pd2",
             WeaponPicturePack()) ||
      !claim({kStageResultBackgroundFile}, "data/sample/result_backgrounds.pd2",
             ResultBackgroundPack()) ||
      !claim({kStageResultPortraitFile[0], kStageResultPortraitFile[1]},
             "data/sample/result_portraits.pd2", StageResultPortraitPack()) ||
      !claim({kStageResultWeaponFile[0], kStageResultWeaponFile[1]},
             "data/sample/result_weapons.pd2", StageResultWeaponPack()) ||
      !claim({kVersusEmblemFile[0], kVersusEmblemFile[1]}, "data/sample/versus_emblems.pd2",
             VersusEmblemPack()) ||
      !claim({kVersusSelectPackFile[0], kVersusSelectPackFile[1]}, "data/sample/versus_select.pd2",
             VersusSelectPack()) ||
      !claim({kCourseSelectPackFile[0], kCourseSelectPackFile[1]},
             "data/sample/challenge_select.pd2", CourseSelectPack()) ||
      !claim({kGameOverPictureFile, kGameOverPictureFileHigh}, "data/sample/game_over.pd2",
             GameOverPack()) ||
      !claim({kReplayPackFile[0], kReplayPackFile[1]}, "data/sample/replay.pd2", ReplayPack()) ||
      !claim({kChapterTitleFile[0], kChapterTitleFile[1]}, "data/sample/chapter_titles.pd2",
             ChapterTitlePack()) ||
      !claim({kSequencePicturesFile}, "data/sample/sequence_card.bin", SequenceCardPictures()) ||
      !claim({kFileSelectPictureFile[0], kFileSelectPictureFile[1]},
             "data/sample/file_select.pd2", FileSelectPack()))
    return false;
  for (const SampleFile& part : EditOfficerParts())
    if (!claim({part.indices[0]}, part.name, part.bytes)) return false;
  const Bytes briefingMap = BriefingMapFile();
  for (std::uint32_t battle = 0; battle < kBriefingMapBattles; ++battle)
    if (!claim({kBriefingMapFirstFile + battle},
               "data/sample/briefing_map" + std::to_string(battle) + ".slnk", briefingMap))
      return false;
  const ChapterMaps maps;
  for (int node = 0; node < kCampaignNodes; ++node) {
    const std::uint32_t n = static_cast<std::uint32_t>(node);
    if (!claim({kChapterMapFirstFile[0] + n, kChapterMapFirstFile[1] + n},
               "data/sample/chapter_map" + std::to_string(node) + ".pd2", maps.Pack(node)))
      return false;
  }

  // The editor's archive, the encyclopedia's packs and the settings menu's pictures, in both
  // qualities; the scene resource file.
  const struct {
    const std::uint32_t* files;
    const char* name;
    Bytes bytes;
  } modePacks[] = {{kEditArchiveFile, "edit", EditArchiveFile()},
                   {kEncyclopediaDataFile, "ency_data", EncyclopediaDataPack()},
                   {kWeaponPicturePackFile, "ency_weapons", EncyclopediaWeaponPictures()},
                   {kArticlePictureFile, "ency_articles", EncyclopediaArticlePictures()},
                   {kSettingsPackFile, "settings", SettingsPicturePack()},
                   {kKingdomEmblemPackFile, "kingdom_emblems", KingdomEmblemPack()},
                   {kKingdomPicturePackFile, "kingdom_backgrounds", KingdomBackgroundPack()},
                   {kSettingsBank0File, "settings_bank0", SettingsPictureBank(0)},
                   {kSettingsBank1File, "settings_bank1", SettingsPictureBank(1)}};
  for (const auto& pack : modePacks) {
    const std::string name = std::string("data/sample/") + pack.name + ".pd2";
    table[pack.files[0]] = table[pack.files[1]] = name;
    if (!Write(root / "media" / name, pack.bytes, error)) return false;
  }
  std::string scene = kSceneResourcePath;
  if (scene.rfind(".\\", 0) == 0) scene.erase(0, 2);
  std::replace(scene.begin(), scene.end(), '\\', '/');
  if (!Write(root / scene, SceneResourceFile(), error)) return false;

  // The free stage select's and the officer select's packs, which they find by their names:
  // named after the game's entries, past index 2372 (the "none" of the game tables, which stays
  // empty) so that no reader by number meets them.
  const Bytes freeSelect = FreeSelectPack(), freeBank = FreeSelectBank(),
              officerSelect = OfficerSelectPack(), officerBank = OfficerPictureBank();
  table.emplace_back();
  for (const auto& [name, bytes] :
       {std::pair{std::string(kFreeSelectPackNames[0]), &freeSelect},
        std::pair{std::string(kFreeSelectPackNames[1]), &freeSelect},
        std::pair{std::string(kFreeSelectBankName), &freeBank},
        std::pair{std::string(kOfficerSelectPackNames[0]), &officerSelect},
        std::pair{std::string(kOfficerSelectPackNames[1]), &officerSelect},
        std::pair{std::string(kOfficerSelectBankName), &officerBank}}) {
    table.push_back(name);
    if (!Write(root / "media" / name, *bytes, error)) return false;
  }

  std::vector<SoundFile> sound;
  if (!SoundFiles(&sound)) {
    *error = "the sample's music could not be encoded";
    return false;
  }
  for (const SoundFile& file : sound)
    if (!Write(root / file.path, file.bytes, error)) return false;

  // The briefing map's marker meshes, by the number its game table row gives.
  const std::string markers = "data/sample/map_markers.bin";
  const std::size_t markerFile = table.size();
  table.push_back(markers);
  if (!Write(root / "media" / markers, MapMarkerMeshes(), error)) return false;

  return WriteTables(root, table,
                     kFreeSelectGameTable + std::string("[map_marker_mesh_file]\n") +
                         std::to_string(markerFile) + "\n",
                     error);
}

bool WriteSampleBattleInstallation(const std::string& folder, std::string* error) {
  const fs::path root(folder);
  std::vector<std::string> table(kMediaFileCount);
  return WriteBattleParts(root, table, error) && WriteTables(root, table, "", error);
}

}  // namespace sample
