/*
 * Stores a scene's walk or body extents in a character's record exactly as given, and does nothing
 * when there is no record to write to.
 */
#include "battle/units/character_scene_setters.h"

#include "battle/state/character_table.h"

void SetCharacterWalk(int character, float heading, float distance, float speed) {
  CharacterRecord* c = GetCharacterRecord(character);
  if (!c) return;
  c->walkHeading = heading;
  c->walkDistance = distance;
  c->walkSpeed = speed;
}

void SetCharacterBodyExtents(CharacterRecord* c, float x, float y, float z) {
  if (!c) return;
  c->bodyExtents[0] = x;
  c->bodyExtents[1] = y;
  c->bodyExtents[2] = z;
}
