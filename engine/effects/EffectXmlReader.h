// Reads one effect text (XML with fixed-function states and shaders) into an Effect and collects
// its complaints, in order, as message texts the caller logs. TinyXML's own parse error (or why the
// text was refused before parsing) is kept beside them.
//
//   EffectXmlReader.cpp    document walk, techniques, passes, stages, states, constants
//   EffectShaderReader.cpp shader elements, declarations, HLSL headers, compiler error formatting
#pragma once

#include "engine/effects/Effect.h"

#include <d3d9.h>

#include <map>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

// The reader's two files share these: an element's name compared without case, and an attribute's
// text ("" when absent, which then fails its look-up or conversion with a message).
namespace effectxml {
bool Is(const TiXmlElement* e, const char* name);
std::string Attr(const TiXmlElement* e, const char* name);
}  // namespace effectxml

// Thrown by the shader elements when a Direct3D object cannot be made; the technique is dropped.
struct ErrorShaderLoading {};
struct ErrorVertexShaderLoading : ErrorShaderLoading {};
struct ErrorPixelShaderLoading : ErrorShaderLoading {};

class EffectXmlReader {
public:
  EffectXmlReader();
  ~EffectXmlReader();
  EffectXmlReader(const EffectXmlReader&) = delete;
  EffectXmlReader& operator=(const EffectXmlReader&) = delete;

  // True when the text has a top-level "Effect" element.
  bool Read(const char* text, size_t length, Effect* effect);
  bool ReadDocument(const TiXmlDocument& document);
  void SetEffect(Effect* effect) { m_pEffect = effect; }
  void ReadCondition(const TiXmlElement* element);
  static std::string GetElementText(const TiXmlNode* node);
  const std::vector<std::string>& GetMessages() const { return m_Messages; }
  // The parser's error of the last Read ("" when it parsed), or why the text was refused.
  const std::string& GetParseError() const { return m_ParseError; }

  std::string BuildVertexShaderHeader(const std::string& code) const;
  std::string BuildPixelShaderHeader(const std::string& code) const;

private:
  struct ConstantDeclaration {
    UINT reg;
    std::string type;
    std::string name;
    int32_t count;
  };
  struct SamplerDeclaration {
    UINT stage;
    std::string name;
  };
  struct NamedVertexShader {
    IDirect3DVertexShader9* shader;
    std::vector<std::string> semantics;
    IDirect3DVertexDeclaration9* declaration;
  };

  void ReadEffect(const TiXmlElement* element);
  void ReadTechnique(const TiXmlElement* element);
  bool ReadPass(const TiXmlElement* element);
  void ReadStage(const TiXmlElement* element, DWORD stage);
  void ReadState(const TiXmlElement* element, int which, DWORD stage);
  void ReadStageTexture(const TiXmlElement* element, DWORD stage);
  void ReadTransform(const TiXmlElement* element);
  void ReadShaderConstant(const TiXmlElement* element, bool vertex);
  EffectVariablePtr RegisterReference(const std::string& name);

  void ReadVertexShader(const TiXmlElement* element);
  void ReadPixelShader(const TiXmlElement* element);
  void ReadMatch(const TiXmlElement* element);
  void ReadDeclaration(const TiXmlElement* element);
  void ReadRegister(const TiXmlElement* element);
  void ReadCode(const TiXmlElement* element, bool vertex);
  EffectVariablePtr Selector();
  static std::string DeclareConstants(const std::vector<ConstantDeclaration>& constants);

  std::vector<std::string> m_Messages;
  Effect* m_pEffect = nullptr;
  Technique m_Technique;
  EffectPass m_Pass;
  uint16_t m_nStreamNumber = 0;
  std::vector<D3DVERTEXELEMENT9> m_VertexElements;
  std::vector<std::string> m_Semantics;
  std::map<DWORD, DWORD> m_UsageCounters;
  uint16_t m_nStreamOffset = 0;
  std::string m_ShaderName;
  int32_t m_nNextVertexRegister = 0;
  int32_t m_nNextPixelRegister = 0;
  std::map<std::string, NamedVertexShader> m_NamedVertexShaders;
  std::map<std::string, IDirect3DPixelShader9*> m_NamedPixelShaders;
  std::string m_MatchVariable;
  uint32_t m_nMatchValue = 0;
  int32_t m_nMatchDefault = -1;
  std::vector<ConstantDeclaration> m_VertexConstants;
  std::vector<ConstantDeclaration> m_PixelConstants;
  std::vector<SamplerDeclaration> m_Samplers;
  std::string m_ParseError;
};

// The compiler's error lines that name a line of the compiled text, each followed by that line and
// a caret under the column.
std::string FormatShaderErrors(const std::string& compiled, const std::string& errors);

// One log line naming a text that was not a valid effect file (nothing when it was).
void LogInvalidEffect(const std::string& name, bool read, const EffectXmlReader& reader);
