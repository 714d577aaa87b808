// Stand-ins for the battle models, weapons, view environments and lens flare.
#pragma once
void InitBattleModelSystem();
void ShutdownBattleModelSystem();
void MarkModelTextureBase();
void InitWeaponSet();
void ShutdownWeaponSet();
void InitViewEnvironments();
void InitStageLensFlare();
bool HasFlareOcclusionQueries();
void ReleaseFlareOcclusionQueries();
