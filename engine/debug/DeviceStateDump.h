// The state behind one draw call as text and BMP files: render states, the stage states of all
// eight stages, transforms, material, shaders and the bound textures. Each step works on its own.
//
//   DumpDeviceState            the whole dump into a folder (declared in DebugInfo.h)
//   Write* / SaveBoundTextures the steps
//   Get*Name / Get*ValueText   the word tables
#pragma once

#include "engine/debug/DebugInfo.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>

// Each returns false (after one log line) when its file could not be written.
bool WriteRenderStates(const std::string& path);
bool WriteTextureStageStates(const std::string& path);
bool WriteMatrices(const std::string& path);
// Appends the four rows, "%f " per value.
void WriteMatrix(std::string& file, const D3DXMATRIX& matrix);
void SaveBoundTextures(const std::string& folder);

std::string GetRenderStateName(uint32_t state);
std::string GetRenderStateValueText(uint32_t state, uint32_t value);
std::string GetTextureStageStateName(uint32_t state);
std::string GetTextureStageStateValueText(uint32_t state, uint32_t value);
