// The two event motion sets (set 0 from part A of the event file, set 1 from part B) that the
// event models (model types 66 and 67) take their motion tables from, and the players' event
// motion files (DM00.MOT .. DM46.MOT) that stand in for motions part B does not hold.
//
// A motion-table record's +4 word holds an entry number of the part's motion data block; at
// load it becomes the 32-bit game address of that entry + 4 (the motion code reads it so).
// Entry numbers at or past the block's count, and entries outside the file, count as empty.
#pragma once
#include <cstddef>
#include <cstdint>

struct ModelTypeRecord;

inline constexpr std::uint32_t kEventMotionFileFirstId = 2169;
inline constexpr int kEventModelTypeFirst = 66;

// Fills set `set` from its part and points each motion record at its entry; for set 1 also
// loads the motion file of every player whose event motion part B lacks.
void BuildEventMotionSet(int set);
// Loads player p's motion file and points records i0, i0 + 1, i1, i1 + 1 of set 1 at its four
// entries. False, with a line, when the file is missing or malformed.
bool LoadPlayerEventMotion(int p);
// The same on a file image from AllocGameMemory (the fuzz target); the image is the module's
// from then on, freed when refused.
bool AdoptPlayerEventMotion(int p, std::uint8_t* image, std::size_t bytes);
// Whether player p's motion file is loaded.
bool HasPlayerEventMotion(int p);
// Frees the players' motion files and the event file; both sets become empty.
void ReleaseEventMotionFiles();
