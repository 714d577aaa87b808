// Tables the program kept built in that no media file carries (names, per-stage rows), read
// from the optional UTF-8 file game_tables.txt in the installation folder.
//
// Format: a line "[name]" starts a section; every later non-blank line not starting with '#'
// is one row of it; fields are separated by '|' with blanks around them trimmed. A missing
// file or section is no error: each table then takes the neutral default its reader states.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char kGameTablesFileName[] = "game_tables.txt";

// Loads GetMediaRoot() + "/game_tables.txt". False only when the file exists but cannot be
// read (one line on standard error); the tables are then empty.
bool InitGameTables();
void ShutdownGameTables();
// Replaces every table with the ones in the text (tests).
bool LoadGameTablesFromText(std::string_view utf8);

std::size_t GetGameTableRowCount(std::string_view section);
// A field as UTF-8; "" when the section, row or field is absent.
std::string GetGameTableField(std::string_view section, std::size_t row, std::size_t field = 0);
// The same in Shift-JIS, the form the game's texts take.
std::string GetGameTableText(std::string_view section, std::size_t row, std::size_t field = 0);
// A whole decimal (or 0x hexadecimal) number; fallback when absent or not entirely a number.
long GetGameTableInt(std::string_view section, std::size_t row, std::size_t field, long fallback);
double GetGameTableFloat(std::string_view section, std::size_t row, std::size_t field,
                         double fallback);
