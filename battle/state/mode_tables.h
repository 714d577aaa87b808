// The mode runners' movie tables: the chapter title movie of a campaign's battle row, and the
// two movies a completed campaign plays (its closing movie, then the ending under the overlay).
#pragma once

inline constexpr int kNoChapterMovie = 40;

// Battle rows 0..55; 40 (no movie) for the others.
int GetChapterTitleMovie(int battleRow);
// Kingdoms 0..7: movies 24..31; -1 outside.
int GetCampaignClosingMovieIndex(int kingdom);
// Kingdoms 0..7: movies 32..39; -1 outside.
int GetEndingMovieIndex(int kingdom);
