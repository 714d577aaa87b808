// Shader byte code of this platform: the game keeps its create-from-byte-code calls, and the
// byte code names a program of the registry instead of holding instructions.
//
// Layout (DWORDs): magic 'VL3S', version token (D3DVS_VERSION / D3DPS_VERSION), name length
// in bytes, the name padded with zeros to whole DWORDs, end token 0x0000FFFF.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace platform::d3d9 {

inline constexpr DWORD kShaderMagic = 0x53334C56;  // "VL3S"
inline constexpr DWORD kShaderEndToken = 0x0000FFFF;
inline constexpr std::size_t kMaxShaderNameLength = 256;

enum class ShaderKind { Vertex, Pixel };

struct ShaderProgram {
  std::string name;
  ShaderKind kind;
  DWORD version;       // the version token the byte code must carry
  std::string source;  // for devices that compile programs (GLSL); the state device ignores it
};

// Registers or replaces a program. Thread-safe.
void RegisterShaderProgram(ShaderProgram program);
// Null when no program has that name. The pointer stays valid until the program is replaced.
const ShaderProgram* FindShaderProgram(std::string_view name);
void ClearShaderPrograms();

std::vector<DWORD> MakeShaderByteCode(DWORD version, std::string_view name);

// Parses byte code; false for anything that is not well-formed byte code of this platform.
// `available` bounds the DWORDs read (callers that only have the pointer pass a large value).
bool ParseShaderByteCode(const DWORD* code, std::size_t available, DWORD* version,
                         std::string* name);

}  // namespace platform::d3d9
