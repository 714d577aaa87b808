/*
 * Maps battle rows and kingdoms to movie indices, the rows by a table built at compile time and
 * the kingdoms by a fixed offset.
 */
#include "battle/state/mode_tables.h"

#include <cstdint>

namespace {

constexpr int kBattleRows = 56;

struct ChapterMovies {
  std::uint8_t rows[kBattleRows];
  constexpr ChapterMovies() : rows{} {
    // Rows missing from the list below, such as 6, must give 40; left at zero they would name
    // movie 0.
    for (auto& r : rows) r = kNoChapterMovie;
    const struct {
      int row, movie;
    } shown[] = {{0, 4},   {1, 3},   {2, 5},   {3, 6},   {4, 7},   {5, 8},  {12, 9},  {13, 3},
                 {14, 10}, {15, 11}, {16, 12}, {17, 13}, {24, 14}, {25, 3}, {26, 15}, {27, 16},
                 {28, 17}, {29, 18}, {36, 19}, {40, 20}, {44, 21}, {45, 3}, {48, 22}, {52, 23}};
    for (const auto& s : shown) rows[s.row] = static_cast<std::uint8_t>(s.movie);
  }
};
constexpr ChapterMovies kChapterMovies;

}  // namespace

int GetChapterTitleMovie(int battleRow) {
  return battleRow >= 0 && battleRow < kBattleRows ? kChapterMovies.rows[battleRow]
                                                   : kNoChapterMovie;
}

// Kingdom 3 gives 27 here and 35 from GetEndingMovieIndex.
int GetCampaignClosingMovieIndex(int kingdom) {
  return kingdom >= 0 && kingdom <= 7 ? 24 + kingdom : -1;
}

int GetEndingMovieIndex(int kingdom) { return kingdom >= 0 && kingdom <= 7 ? 32 + kingdom : -1; }
