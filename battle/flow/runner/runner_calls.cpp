/*
 * Binds the runners' outgoing calls to the functions that do the work. A macro list is expanded
 * into a constant table of function pointers, and g_BattleRunnerCalls is a writable copy of it.
 * Runner code such as the joint Valdo and the result poses calls through that copy, so a test can
 * replace entries and record what was asked for. ResetRunnerCalls puts the real functions back.
 */
#include "battle/flow/runner/runner_calls.h"

#include "audio/bgm_requests.h"
#include "audio/sound_banks.h"
#include "audio/sound_emitters.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/mount_motion.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/area_environment.h"
#include "battle/combat/objects/gimmick_animations.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/flow/events/battle_message_posters.h"
#include "battle/flow/events/camera_shots.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/hud/battle_end_banner.h"
#include "battle/flow/hud/battle_hud.h"
#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/hud/event_overlays.h"
#include "battle/flow/hud/loading_screen_thread.h"
#include "battle/flow/hud/radar.h"
#include "battle/flow/hud/voice_messages.h"
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_pause.h"
#include "battle/flow/runner/battle_render.h"
#include "battle/flow/runner/battle_view_state.h"
#include "battle/flow/runner/result_poses.h"
#include "battle/flow/runner/session_start.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/collision_tables.h"
#include "battle/stage/stage_files.h"
#include "battle/stage/stage_models.h"
#include "battle/stage/stage_objects.h"
#include "battle/stage/stage_surfaces.h"
#include "battle/stage/stage_sway.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_end_image.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/deferred_callbacks.h"
#include "battle/state/player_guards.h"
#include "battle/state/unit_placement.h"
#include "battle/units/action_visuals.h"
#include "battle/units/battle_clock.h"
#include "battle/units/battle_din.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_movement.h"
#include "battle/units/duel.h"
#include "battle/units/duel_hud.h"
#include "battle/units/encounters.h"
#include "battle/units/player_control.h"
#include "battle/units/unit_ai.h"
#include "core/app_view.h"
#include "core/draw/render_targets.h"
#include "core/draw/stage_mesh_build.h"
#include "core/draw/texture_registry.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "effects/catalogue/colour_blasts.h"
#include "effects/catalogue/ground_dust.h"
#include "effects/core/effect_atlas.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "effects/core/lens_flare.h"
#include "effects/core/screen_fade.h"
#include "effects/core/view_overlays.h"
#include "render/camera_controllers.h"
#include "render/cameras.h"
#include "render/character_models.h"
#include "render/lights.h"
#include "render/model_roster.h"
#include "render/screen_copy.h"
#include "render/stage_draw_passes.h"
#include "render/stage_passes.h"
#include "render/unit_model_pool.h"
#include "render/views.h"
#include "render/weapon_set.h"
#include "render/weapon_trails.h"
#include "save/save_options.h"
#include "screens/pause_screen.h"
#include "screens/pre_battle_screen.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

// The stage's own textures leave the registry by id range.
void FreeTextureIds(std::uint32_t first, std::uint32_t last) {
  // FreeIdRange is called on an object, so this plain function stands in front of it to give a
  // pointer that needs no object.
  g_TextureRegistry.FreeIdRange(first, last);
}

}  // namespace

// The type is a function type: void(int) becomes the pointer void (*)(int). The cast picks the
// matching overload and refuses to compile when a function's signature differs from the listed
// one. A pointer carries no default arguments, so calls through the table must pass them all.
#define VL3_REAL_CALL(field, function, type) \
  .field = static_cast<std::add_pointer_t<type>>(&function),
// Designated initialisers have to follow the order in which the struct declares its fields.
constexpr BattleRunnerCalls kRealBattleRunnerCalls = {VL3_BATTLE_RUNNER_CALLS(VL3_REAL_CALL)};
#undef VL3_REAL_CALL

// Copied from a constant, so it is filled before any dynamic initialiser runs and no start-up call
// is needed.
BattleRunnerCalls g_BattleRunnerCalls = kRealBattleRunnerCalls;

// Both tables are assigned whole, which undoes every replaced entry without the caller knowing
// which ones were changed.
void ResetRunnerCalls() {
  g_BattleRunnerCalls = kRealBattleRunnerCalls;
  g_ModeRunnerCalls = kRealModeRunnerCalls;
}
