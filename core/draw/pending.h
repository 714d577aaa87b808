// Stand-ins for the parts of the application core that are not built yet, and the record
// every subsystem's stand-in writes, so tests can check what was called and in which order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

// --- the record of stand-in calls (kept only while a test has it on)
void RecordStandInCalls(bool on);
void NoteStandInCall(const std::string& name);
std::vector<std::string>& StandInCalls();
// The value a stand-in answers (0 unless a test set another); cleared by ClearStandIns.
int StandInResult(const std::string& name);
void SetStandInResult(const std::string& name, int value);
void ClearStandIns();

// --- display-packet execution
void ExecutePacketChain(std::uint32_t* context, std::uint32_t firstTag);
// Display-packet path context 1, its first word ORed with 0x40 by the application.
std::uint32_t* GetPacketPathContext(int index);

// --- shaders, texture registry and banks, render targets, billboards
HRESULT CreateModelShaderSet();
void ReleaseModelShaderSet();
HRESULT CreateShaderLibrary();
void ReleaseShaderLibrary();
void ClearVertexShader();
void InitTextureRegistry();
void ShutdownTextureRegistry();
void ReleaseTextureBanks();
bool AreRenderTargetsCreated();
void ReleaseRenderTargets();
void CreateRenderTargets(std::uint32_t shadowDetail, std::uint32_t splitScreen);
bool HasBillboardBuffer();
void ReleaseBillboardBuffer();
void CreateBillboardBuffer();
