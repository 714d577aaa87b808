// The area route table of a battlefield layout: the grid's cells grouped into areas, each area's
// exits to its neighbours, and a next-hop matrix between areas that guides long walks from cell
// to cell. The table sits in the layout's block (in the game address space); preparing it turns
// its offsets into game addresses once. A table whose ranges leave its block is refused (that
// layout then routes nothing); an area the table does not have reads as none where it is named.
#pragma once
#include <cstdint>

// Validates the table and turns its offsets into game addresses (once per table: a table
// prepared again is left as it is). Refused tables are remembered as such.
void RelocateAreaRoutes(std::uint8_t* table, std::uint32_t bytes);
// Makes the table the one NextRouteCell reads (relocating it first if that was not done); a
// refused or null table leaves no table.
void UseAreaRoutes(std::uint8_t* table, std::uint32_t bytes);
// Forgets every prepared table (their blocks are being freed) and the one in use.
void ResetAreaRoutes();
bool HasAreaRoutes();
// Area of a cell in the table in use; -1 for none or off the grid.
int GetCellArea(const std::uint8_t cell[2]);

// The next cell on the way from `from` to `goal`; `from` itself when there is no way.
void NextRouteCell(const std::uint8_t from[2], const std::uint8_t goal[2], std::uint8_t out[2]);
// Direction code from `from` toward `goal`; a diagonal whose layout edge is closed turns to the
// next direction clockwise when that one is open, else to the previous one.
int StepDirection(const std::uint8_t goal[2], const std::uint8_t from[2]);
