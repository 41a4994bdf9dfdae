// The HLSL path of D3DXCompileShader for the other D3DX sources (the effect framework):
// preprocessing and compilation through glslang (both in a helper process). Only
// shader_compile.cpp is built with glslang's HLSL front end; both calls share its lock.
// Platform-internal.
#pragma once

#include <d3dx9shader.h>

#include <cstdint>
#include <string>
#include <vector>

namespace d3dx {

// True for a profile the compiler takes (vs_1_1, vs_2_0, vs_3_0, ps_2_0, ps_3_0); *pixel tells
// the stage.
bool IsHlslProfile(const char* profile, bool* pixel);

// Runs the preprocessor over `source` with the macros as a preamble, HLSL rules; #include is an
// error. Line breaks are kept, so line N of *output is line N of the source (directive lines and
// cut blocks come back empty). False with "memory(line,column): error: ..." lines in *messages, also
// when the macros make the text grow past 1 MiB (checked while it grows; it runs in the compiler's
// helper process).
bool PreprocessHlsl(const std::string& source, const D3DXMACRO* defines, std::string* output,
                    std::string* messages);

// Compiles `entry` with `profile` (one IsHlslProfile takes) into our blob (shader_blob.h and
// shader_payload.h); `source` is a text PreprocessHlsl gave (an effect's, read once for all its
// entries). Messages as above, warnings too; E_FAIL when it does not compile.
HRESULT CompileHlsl(const std::string& source, const D3DXMACRO* defines, const char* entry, const char* profile,
                    std::vector<uint32_t>* blob, std::string* messages);

}  // namespace d3dx
