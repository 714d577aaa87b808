// Finding a prop part of section 7 by its part type (bits 10-15 of its type word): an event
// scene takes the part of a fixed type as the object a character holds.
#pragma once

struct StagePropPart;

// The first part of that type in section order; null without props or such a part.
StagePropPart* FindStagePropPartOfType(int type);
