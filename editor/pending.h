// Stand-in for the battle's drawing of the edit-officer model.
#pragma once

#include "editor/edit_officer_model.h"

// The edit officer's four part models drawn over a battle character, until the clone drawing
// they need is built: noted "DrawEditOfficerModel <character> <colour>".
void DrawEditOfficerModel(int character, int colour);
