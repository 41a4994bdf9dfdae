// Every state a device keeps, in one plain structure the back ends read at a draw, and the dense
// numbering of its scalar states that the change list uses. Platform-internal.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace d3d9 {

class Surface;
class BaseTexture;
class VertexBuffer;
class IndexBuffer;
class VertexDeclaration;
class Shader;

constexpr UINT kStages = 8;
constexpr UINT kSamplerSlots = 21;  // 16 pixel samplers, the displacement map, 4 vertex samplers
constexpr UINT kStreams = 16;
constexpr UINT kRenderTargets = 4;
constexpr UINT kClipPlanes = 6;
constexpr UINT kTransforms = 512;   // D3DTRANSFORMSTATETYPE values: 0..23 and world 256..511
constexpr UINT kVertexConstantsF = 256;
constexpr UINT kPixelConstantsF = 224;
constexpr UINT kConstantsI = 16;
constexpr UINT kConstantsB = 16;

// Sampler number as Direct3D numbers it (0..15, D3DDMAPSAMPLER, D3DVERTEXTEXTURESAMPLER0..3) to a
// slot, or -1.
inline int SamplerSlot(DWORD sampler) {
  if (sampler < 16) return (int)sampler;
  if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3) return (int)(16 + sampler - D3DDMAPSAMPLER);
  return -1;
}
inline DWORD SamplerOfSlot(UINT slot) { return slot < 16 ? slot : D3DDMAPSAMPLER + (slot - 16); }

struct LightSlot {
  D3DLIGHT9 light;
  bool enabled;
};

struct StreamSource {
  VertexBuffer* buffer = nullptr;
  UINT offset = 0;
  UINT stride = 0;
};

struct DeviceState {
  DWORD renderStates[D3D_MAX_RENDERSTATE];
  DWORD stageStates[kStages][D3D_MAX_TEXTURESTAGESTATE];
  DWORD samplerStates[kSamplerSlots][D3D_MAX_SAMPLERSTATE];
  D3DMATRIX transforms[kTransforms];
  D3DVIEWPORT9 viewport;
  D3DMATERIAL9 material;
  std::vector<LightSlot> lights;     // index -> light; `set` tells which were ever set
  std::vector<bool> lightSet;
  float clipPlanes[kClipPlanes][4];
  RECT scissor;
  BaseTexture* textures[kSamplerSlots];
  StreamSource streams[kStreams];
  IndexBuffer* indices;
  DWORD fvf;
  VertexDeclaration* declaration;
  Shader* vertexShader;
  Shader* pixelShader;
  float vsF[kVertexConstantsF][4];
  int vsI[kConstantsI][4];
  BOOL vsB[kConstantsB];
  float psF[kPixelConstantsF][4];
  int psI[kConstantsI][4];
  BOOL psB[kConstantsB];
  Surface* renderTargets[kRenderTargets];
  Surface* depthStencil;
};

// The initial values of a new or reset device (no objects bound, viewport 0 x 0): the documented
// defaults, with the caps' largest point size and ZENABLE on when there is an automatic depth surface.
void InitialDeviceState(DeviceState* state, float maxPointSize, bool autoDepthStencil);

// Dense numbering of the scalar states, for the list of changes since the last draw.
namespace key {
constexpr uint32_t kRender = 0;
constexpr uint32_t kStage = kRender + D3D_MAX_RENDERSTATE;
constexpr uint32_t kSampler = kStage + kStages * D3D_MAX_TEXTURESTAGESTATE;
constexpr uint32_t kTransform = kSampler + kSamplerSlots * D3D_MAX_SAMPLERSTATE;
constexpr uint32_t kVsF = kTransform + kTransforms;
constexpr uint32_t kVsI = kVsF + kVertexConstantsF;
constexpr uint32_t kVsB = kVsI + kConstantsI;
constexpr uint32_t kPsF = kVsB + kConstantsB;
constexpr uint32_t kPsI = kPsF + kPixelConstantsF;
constexpr uint32_t kPsB = kPsI + kConstantsI;
constexpr uint32_t kCount = kPsB + kConstantsB;
}  // namespace key

// States set since the previous draw handed to the back end, each once.
class ChangeList {
 public:
  ChangeList() : marked_(key::kCount, 0) {}
  void Mark(uint32_t k) {
    if (!marked_[k]) {
      marked_[k] = 1;
      keys_.push_back(k);
    }
  }
  void Clear() {
    for (uint32_t k : keys_) marked_[k] = 0;
    keys_.clear();
  }
  const std::vector<uint32_t>& Keys() const { return keys_; }

 private:
  std::vector<uint8_t> marked_;
  std::vector<uint32_t> keys_;
};

}  // namespace d3d9
