// What an event scene sets on the characters of its cast: a walk (heading, distance and speed),
// which the character movement carries out, and the three body extents.
#pragma once

struct CharacterRecord;

// Nothing for a character outside the active table.
void SetCharacterWalk(int character, float heading, float distance, float speed);
void SetCharacterBodyExtents(CharacterRecord* c, float x, float y, float z);
