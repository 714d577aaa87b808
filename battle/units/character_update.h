// A fighter's tick: its action step, motion clock, vitals and timed statuses, its fall, and the
// item it drops when it is gone.
#pragma once

// The gauges, hold and mash counts, timed statuses, damaging ground and armour of one tick.
void UpdateCharacterVitals(int i);
// Life 0 and the fall (action 37 in the air, else 116); the brain's defeat handling follows.
void KillCharacter(int i);
// The per-tick entry of a fighter: its action step (or the fall of a spent, defeated one), the
// motion clock, and its status: a defeated fighter whose model has faded (or that has none)
// drops its item and its brain is released.
void UpdateCharacter(int i);
void DropCharacterItem(int i);
// A fighter's mount is despawned, the model slot released, and the slot marked free.
void FreeCharacterSlot(int i);
