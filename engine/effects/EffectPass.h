// One pass of a technique: ordered state, texture, transform and shader-constant entries read from
// shared variables, and alternative shaders chosen by selector variables. Apply sets everything
// through the state cache (textures, shaders and constants on the device) without allocating.
#pragma once

#include "engine/effects/EffectVariable.h"

#include <d3d9.h>

#include <string>
#include <unordered_map>
#include <vector>

enum ShaderConstantType : uint32_t {
  Float4 = 0,
  Matrix = 1,
  MatrixArray = 2,
  MatrixArray4x3 = 3,
  Float4Array = 4,
};

struct VariableEntry;
typedef std::unordered_map<std::string, VariableEntry> VariableTable;

class EffectPass {
public:
  // Stream-usage flag numbers.
  enum StreamUsage { SU_Position = 0, SU_Normal = 1, SU_TexCoord = 2, SU_Tangent = 3, SU_Binormal = 4, SU_Count = 5 };

  struct StageState {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE state;
    EffectVariablePtr variable;
  };
  struct SamplerState {
    DWORD sampler;
    D3DSAMPLERSTATETYPE state;
    EffectVariablePtr variable;
  };
  struct RenderState {
    D3DRENDERSTATETYPE state;
    EffectVariablePtr variable;
  };
  struct TextureEntry {
    DWORD stage;
    EffectVariablePtr variable;
  };
  struct TransformEntry {
    D3DTRANSFORMSTATETYPE transform;
    EffectVariablePtr variable;
  };
  struct PixelShaderVariant {
    DWORD selectorValue;
    EffectVariablePtr selector;  // may be empty: always matches
    IDirect3DPixelShader9* shader;
  };
  struct VertexShaderVariant {
    DWORD selectorValue;
    EffectVariablePtr selector;
    IDirect3DVertexShader9* shader;
    IDirect3DVertexDeclaration9* declaration;
  };
  struct ShaderConstant {
    UINT reg;
    ShaderConstantType type;
    EffectVariablePtr variable;
  };

  EffectPass();
  EffectPass(const EffectPass& other);
  EffectPass& operator=(const EffectPass& other);
  ~EffectPass();

  void Clear();

  void AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value,
                            const EffectVariablePtr& variable = EffectVariablePtr());
  void AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value,
                       const EffectVariablePtr& variable = EffectVariablePtr());
  void AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& variable = EffectVariablePtr());
  void AddTexture(DWORD stage, const EffectVariablePtr& variable = EffectVariablePtr());
  void AddTransform(D3DTRANSFORMSTATETYPE transform, const EffectVariablePtr& variable = EffectVariablePtr());
  void AddPixelShader(IDirect3DPixelShader9* shader, const EffectVariablePtr& selector, DWORD selectorValue);
  void AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                       const EffectVariablePtr& selector, DWORD selectorValue);
  // Shares the variable.
  void AddPixelShaderConstant(UINT reg, ShaderConstantType type, const EffectVariablePtr& variable);
  void AddVertexShaderConstant(UINT reg, ShaderConstantType type, const EffectVariablePtr& variable);
  // Copies the literal into a hidden variable of the entry's own.
  void AddPixelShaderConstant(UINT reg, ShaderConstantType type, const EffectVariable& literal);
  void AddVertexShaderConstant(UINT reg, ShaderConstantType type, const EffectVariable& literal);
  void AddStreamUsage(const std::vector<std::string>& semantics);

  void RebindVariables(const VariableTable& table);
  void Apply() const;

  bool GetStreamUsage(int flag) const { return flag >= 0 && flag < SU_Count && m_bStreamUsage[flag]; }
  // The stream-usage flags as bits (bit 3, value 8: the pass reads the tangent stream).
  DWORD GetFlags() const;

  const std::vector<StageState>& GetTextureStageStates() const { return m_TextureStageStates; }
  const std::vector<SamplerState>& GetSamplerStates() const { return m_SamplerStates; }
  const std::vector<RenderState>& GetRenderStates() const { return m_RenderStates; }
  const std::vector<TextureEntry>& GetTextures() const { return m_Textures; }
  const std::vector<TransformEntry>& GetTransforms() const { return m_Transforms; }
  const std::vector<PixelShaderVariant>& GetPixelShaders() const { return m_PixelShaders; }
  const std::vector<VertexShaderVariant>& GetVertexShaders() const { return m_VertexShaders; }
  const std::vector<ShaderConstant>& GetPixelShaderConstants() const { return m_PixelShaderConstants; }
  const std::vector<ShaderConstant>& GetVertexShaderConstants() const { return m_VertexShaderConstants; }

private:
  void ReleaseShaders();
  void AddShaderReferences();

  std::vector<StageState> m_TextureStageStates;
  std::vector<SamplerState> m_SamplerStates;
  std::vector<RenderState> m_RenderStates;
  std::vector<TextureEntry> m_Textures;
  std::vector<TransformEntry> m_Transforms;
  std::vector<PixelShaderVariant> m_PixelShaders;
  std::vector<VertexShaderVariant> m_VertexShaders;
  std::vector<ShaderConstant> m_PixelShaderConstants;
  std::vector<ShaderConstant> m_VertexShaderConstants;
  bool m_bStreamUsage[SU_Count] = {false, false, false, false, false};
  int m_nTopStage = -1;  // highest stage or sampler of the first three lists, kept by the add operations
};
