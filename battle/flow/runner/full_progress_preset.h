// The full-progress preset the game starts with: every kingdom, stage, item, track, movie and
// ending open, the officers and bodyguard teams at their top values, and four ready-made edit
// officers. Applied to the working save record at the end of start-up, which then becomes the
// backup too; a save file loaded later replaces it.
#pragma once

struct EditOfficerRecord;

// The preset edit officer of slot 0..3: the officer editor's stat and looks rows (body type 0
// for the first two, 1 for the last two; row = slot), its name, and the rest zero.
EditOfficerRecord MakePresetEditOfficer(int slot);
void ApplyFullProgressPreset();
