// Debris that stage props, falling objects, events and ground impacts share (a dust puff in
// the ground's colour, thrown chips and splinters), and the ambient emissions of stage props:
// rising plumes from the emitter parts of props of kinds 100 to 106, thinned with the
// distance to each view's camera, and faint glows above props of kinds 105, 107 and 109.
//
// Main thread only: the plumes are spawned from the render pass of each view.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "effects/core/effect_records.h"

struct StageProp;
struct StagePropPart;

// --- debris
EffectObject* SpawnDustPuff(const Vec4& p, float size, int r, int g, int b, int alpha);
EffectObject* SpawnFlyingChip(const Vec4& p);
EffectObject* SpawnFlyingSplinter(const Vec4& p);
// Puffs in the ground colour under p; r, g, b are where the colour query starts.
void SpawnGroundTintedDust(const Vec4& p, float size, int r, int g, int b, int alpha);
void SpawnGroundTintedDustWithChips(const Vec4& p, float size, int r, int g, int b, int alpha,
                                    int withChips);
void SpawnBreakDustWithSplinters(const Vec4& p);
void SpawnBreakDustWithChips(const Vec4& p);

void UpdateDustPuff(EffectObject* sprite);
void UpdateFlyingChip(EffectObject* sprite);

// --- stage-prop emissions
inline constexpr std::uint32_t kPropKindPlumeFirst = 100;
inline constexpr std::uint32_t kPropKindPlumeLast = 106;
inline constexpr std::uint32_t kPartTypeEmitter = 26;

// Battle start: keeps the traversal's visible-emitter list (refilled in place every frame).
void CacheStageEffectEmitters();
void ClearStageEffectEmitters();
// Once per rendered view: plumes and glows of the visible emitter props.
void EmitVisiblePropEffects(int view);
// One tick of a prop's own plumes (kind-104 props, from their motion step); no distance rule.
void EmitPropPlumes(const StageProp* prop);
EffectObject* SpawnPropPlumeInView(int view, const StagePropPart* part);
EffectObject* SpawnPropPlume(const StagePropPart* part);
EffectObject* SpawnPropGlow(const StagePropPart* part, float size, float lift, int alpha);

void UpdatePropPlume(EffectObject* sprite);
void UpdatePropGlow(EffectObject* sprite);

// Fields of the props and parts the emissions read.
std::uint32_t GetStagePropKind(const StageProp& prop);
std::uint64_t GetStagePropFlags(const StageProp& prop);
// The part's plume size class 0..15.
int GetPartPlumeClass(const StagePropPart& part);
