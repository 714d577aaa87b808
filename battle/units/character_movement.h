// Per-tick movement of the characters: body kinds and engine shapes, stage currents, the
// slope's hold on the velocity, gravity, and the push-apart between characters.
#pragma once
#include <cstdint>

#include "core/math3d.h"

struct CharacterRecord;

// 1 horse (row 288), 2 elephant (289), 3 engines and objects (290..297), 0 persons.
int GetCharacterBodyKindOfRow(int row);
int GetCharacterBodyKind(int i);
// Reach of engine i (rows 290..297) toward `angle` from its facing; 0 for other rows.
float GetEngineRadius(int i, float angle);
float GetEngineRadius(const CharacterRecord& c, float angle);
float GetEngineVerticalReach(int i);
float GetEngineVerticalReach(const CharacterRecord& c);
// Half-length along the facing of engine i (its collision radius); 0 for other rows.
float GetEngineHalfLength(int i);

// Adds the current of the ground attribute on the current map to v (x, z).
void ApplyStageCurrent(Vec4* v, int groundAttribute, const CharacterRecord& c);
// The ground normal's hold on a velocity (x, z): a slope steeper than 45 degrees slides at 4.
void ShapeVelocityBySlope(Vec4* v, const Vec4& normal);
// One tick of gravity on a vertical speed: −1, or −0.5 when `halved`; never below −100.
float ApplyGravity(float verticalSpeed, bool halved);

// The horizontal part of a person's move this tick: velocity from the move direction and speed,
// the entry's steering, the stage current and the slope, then a step of the walk an event scene
// set (walkSpeed along walkHeading until walkDistance is used up); the previous centre is kept
// and the feet move. An airborne entry also rises by its vertical speed; a grounded one halves the
// move speed. Answers the velocity.
Vec4 MoveCharacterFeet(int i);

// The vertical speed of a tick still in the air: the hover of command rows with flags 0x40 and
// 0x1, action 210's brake, or gravity (halved by entry flag 0x400 or row flag 0x40).
void UpdateAirborneVerticalSpeed(int i);
// Walking off a ledge: the fall keeps this tick's horizontal move (the facing below 1 unit) at
// a speed of 4..12, and action 13 is queued at the current frame.
void StartCharacterFall(int i);

// Pushes overlapping characters apart: each character moves only itself, out of the first
// character it overlaps.
void SeparateCharacters();

// --- the tick's passes
// The movement tick: every character moved, pushed apart (not once the battle is decided) and
// held off the map's walls outside event scenes, put on the ground, then the listener follows.
void UpdateUnitAnimationAndListener();
// From the last used slot to the first; special ticks move persons only.
void MoveCharacters();
// A person's move of this tick and its body placed from it (see PlaceCharacterBody).
void MoveCharacter(int i);
// A horse or elephant: steered along its facing or the stick, then placed.
void MoveMountCharacter(int i);
// The root offset of the motion at the current frame (eased from the model's root while the
// motion blends in), the world matrix from the feet and rotation (a rider's from its mount),
// and the centre the matrix puts the offset at.
void PlaceCharacterBody(int i);
// The matrix of a character's root: pitch, yaw + π and roll, the position as fourth row, its
// second and third rows negated.
Mat4 BuildCharacterWorldMatrix(const float rotation[3], const Vec4& position);

// Holds every character off the map's walls; bounces off them, and reports the players' wall
// contacts.
void CollideCharactersWithMap();
// The ground under every character: landings, falls off ledges, gravity; only while the battle
// stage runs.
void UpdateCharactersGround();
// Five ground impacts round the feet and the player's pad shakes.
void PlayCharacterLandingImpact(int i);

// A mounted person on its mount (or on the saddle while getting on).
void SyncRiderToMount(int rider);
// Riders placed and, outside event scenes, every character offered to the draw lists; nothing
// once the battle is decided.
void SyncRidersToMounts();
