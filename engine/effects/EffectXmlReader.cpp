#include "engine/effects/EffectXmlReader.h"

#include "engine/core/Log.h"
#include "engine/core/XmlTextCheck.h"
#include "engine/effects/EffectNameTables.h"
#include "engine/render/DeviceStateManager.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

bool effectxml::Is(const TiXmlElement* e, const char* name) { return strcasecmp(e->Value(), name) == 0; }

std::string effectxml::Attr(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? std::string(v) : std::string();
}

using effectxml::Attr;
using effectxml::Is;

namespace {

// "Variable:" (case ignored) followed by the name, which may be empty.
bool VariableReference(const std::string& text, std::string& name) {
  if (text.size() < 9 || strncasecmp(text.c_str(), "Variable:", 9) != 0) return false;
  name = text.substr(9);
  return true;
}

bool ReadInteger(const std::string& text, DWORD& value) {
  int i = 0;
  unsigned x = 0;
  if (std::sscanf(text.c_str(), "%i", &i) == 1) {
    value = DWORD(i);
    return true;
  }
  if (std::sscanf(text.c_str(), "0x%x", &x) == 1) {
    value = x;
    return true;
  }
  return false;
}

bool ReadFloatBits(const std::string& text, DWORD& value) {
  float f = 0.0f;
  if (std::sscanf(text.c_str(), "%f", &f) != 1) return false;
  std::memcpy(&value, &f, sizeof(value));
  return true;
}

// Converts a state value by its kind; on failure `expected` describes what was wanted.
bool Convert(const StateKind& kind, const std::string& text, DWORD& value, std::string& expected) {
  switch (kind.kind) {
    case VK_Bool:
      if (strcasecmp(text.c_str(), "FALSE") == 0) return value = 0, true;
      if (strcasecmp(text.c_str(), "TRUE") == 0) return value = 1, true;
      expected = "TRUE or FALSE";
      return false;
    case VK_Integer:
      if (ReadInteger(text, value)) return true;
      expected = "dec or hex number";
      return false;
    case VK_Float:
      if (ReadFloatBits(text, value)) return true;
      expected = "float number";
      return false;
    case VK_TexCoordIndex:
      if (ReadInteger(text, value) || TexCoordIndexNames().Find(text, value)) return true;
      expected = "Dec or Hex number or " + TexCoordIndexNames().Expected();
      return false;
    case VK_Names:
      if (kind.names->Find(text, value)) return true;
      expected = kind.names->Expected();
      return false;
  }
  return false;
}
}  // namespace

EffectXmlReader::EffectXmlReader() = default;

EffectXmlReader::~EffectXmlReader() {
  for (auto& e : m_NamedVertexShaders) {
    e.second.shader->Release();
    e.second.declaration->Release();
  }
  for (auto& e : m_NamedPixelShaders) e.second->Release();
}

std::string EffectXmlReader::GetElementText(const TiXmlNode* node) {
  const TiXmlNode* child = node ? node->FirstChild() : nullptr;
  const TiXmlText* text = child ? child->ToText() : nullptr;  // CDATA is a text node too
  return text ? std::string(text->Value()) : std::string();
}

bool EffectXmlReader::Read(const char* text, size_t length, Effect* effect) {
  m_pEffect = effect;
  m_Messages.clear();
  m_ParseError.clear();
  if (!CheckXmlText(text, length, m_ParseError)) return false;
  const std::string copy(text, length);
  TiXmlDocument document;
  document.Parse(copy.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error())
    m_ParseError = FormatString("%s (line %d, column %d)", document.ErrorDesc(), document.ErrorRow(),
                                document.ErrorCol());
  return ReadDocument(document);
}

bool EffectXmlReader::ReadDocument(const TiXmlDocument& document) {
  m_Messages.clear();
  bool found = false;
  for (const TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (!Is(e, "Effect")) continue;
    found = true;
    ReadEffect(e);
  }
  return found;
}

void EffectXmlReader::ReadEffect(const TiXmlElement* element) {
  for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (Is(e, "Name"))
      m_pEffect->m_Name = GetElementText(e);
    else if (Is(e, "Condition"))
      ReadCondition(e);
    else if (Is(e, "Technique"))
      ReadTechnique(e);
  }
}

void EffectXmlReader::ReadCondition(const TiXmlElement* element) {
  for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (!Is(e, "Texture")) continue;
    const TiXmlNode* child = e->FirstChild();
    if (child && child->ToText()) m_pEffect->AddCondition(child->Value(), Attr(e, "Type").c_str());
  }
}

void EffectXmlReader::ReadTechnique(const TiXmlElement* element) {
  m_Technique.Clear();
  m_Technique.SetEffectName(m_pEffect->GetName());
  try {
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
      if (Is(e, "Name")) {
        m_Technique.SetName(GetElementText(e));
      } else if (Is(e, "Pass")) {
        if (ReadPass(e)) m_Technique.AddPass(m_Pass);
      } else if (Is(e, "Disabled")) {
        return;
      }
    }
  } catch (const ErrorShaderLoading&) {
    return;
  }
  m_pEffect->AddTechnique(m_Technique);
}

bool EffectXmlReader::ReadPass(const TiXmlElement* element) {
  m_Pass.Clear();
  m_VertexConstants.clear();
  m_PixelConstants.clear();
  m_Samplers.clear();
  m_nNextVertexRegister = 0;
  m_nNextPixelRegister = 0;
  DWORD stage = 0;
  for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (Is(e, "Stage")) {
      // The state cache has eight stages; a ninth would write past its arrays.
      if (stage >= CDeviceStateManager::kStages)
        m_Messages.push_back(FormatString("Error: Stage %u; expected: at most 8 stages.", unsigned(stage)));
      else
        ReadStage(e, stage);
      ++stage;
    } else if (Is(e, "RenderState")) {
      ReadState(e, 2, 0);
    } else if (Is(e, "Transform")) {
      ReadTransform(e);
    } else if (Is(e, "VertexShaderConstant")) {
      ReadShaderConstant(e, true);
    } else if (Is(e, "PixelShaderConstant")) {
      ReadShaderConstant(e, false);
    } else if (Is(e, "VertexShader")) {
      ReadVertexShader(e);
    } else if (Is(e, "PixelShader")) {
      ReadPixelShader(e);
    } else if (Is(e, "Disabled")) {
      return false;
    }
  }
  return true;
}

void EffectXmlReader::ReadStage(const TiXmlElement* element, DWORD stage) {
  for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (Is(e, "TextureStageState"))
      ReadState(e, 0, stage);
    else if (Is(e, "SamplerState"))
      ReadState(e, 1, stage);
    else if (Is(e, "Texture"))
      ReadStageTexture(e, stage);
    else if (Is(e, "Disabled"))
      return;
  }
}

EffectVariablePtr EffectXmlReader::RegisterReference(const std::string& name) {
  m_Technique.RegisterVariable(name);
  return m_Technique.GetVariable(name);
}

// which: 0 texture-stage state, 1 sampler state, 2 render state.
void EffectXmlReader::ReadState(const TiXmlElement* element, int which, DWORD stage) {
  const std::string stateText = Attr(element, "State");
  const std::string valueText = Attr(element, "Value");
  const NameTable& states = which == 0 ? TextureStageStateNames() : which == 1 ? SamplerStateNames() : RenderStateNames();
  DWORD state = 0;
  if (!states.Find(stateText, state)) {
    m_Messages.push_back(FormatString("Error: Find: %s; expected: %s.", stateText.c_str(), states.Expected().c_str()));
    return;
  }
  std::string name;
  EffectVariablePtr variable;
  DWORD value = 0;
  if (VariableReference(valueText, name)) {
    variable = RegisterReference(name);
  } else {
    const StateKind kind =
        which == 0 ? TextureStageStateKind(state) : which == 1 ? SamplerStateKind(state) : RenderStateKind(state);
    std::string expected;
    if (!Convert(kind, valueText, value, expected)) {
      m_Messages.push_back(FormatString("Error: Find: %s; expected: %s.", valueText.c_str(), expected.c_str()));
      return;
    }
  }
  if (which == 0)
    m_Pass.AddTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), value, variable);
  else if (which == 1)
    m_Pass.AddSamplerState(stage, D3DSAMPLERSTATETYPE(state), value, variable);
  else
    m_Pass.AddRenderState(D3DRENDERSTATETYPE(state), value, variable);
}

void EffectXmlReader::ReadStageTexture(const TiXmlElement* element, DWORD stage) {
  const std::string valueText = Attr(element, "Value");
  std::string name;
  if (!VariableReference(valueText, name)) {
    m_Messages.push_back(FormatString("Warning: Texture value is not a variable(\"%s\").", valueText.c_str()));
    return;
  }
  m_Pass.AddTexture(stage, RegisterReference(name));
  m_Samplers.push_back({UINT(stage), name});
}

void EffectXmlReader::ReadTransform(const TiXmlElement* element) {
  const std::string stateText = Attr(element, "State");
  DWORD transform = 0;
  if (!TransformNames().Find(stateText, transform)) {
    m_Messages.push_back(
        FormatString("Error: Find %s; Expected: %s\n", stateText.c_str(), TransformNames().Expected().c_str()));
    return;
  }
  std::string name;
  if (!VariableReference(Attr(element, "Value"), name)) {
    m_Messages.push_back(FormatString("Transformation value must be variable\n"));
    return;
  }
  m_Pass.AddTransform(D3DTRANSFORMSTATETYPE(transform), RegisterReference(name));
}

void EffectXmlReader::ReadShaderConstant(const TiXmlElement* element, bool vertex) {
  const char* kindName = vertex ? "VertexShaderConstant" : "PixelShaderConstant";
  int32_t& next = vertex ? m_nNextVertexRegister : m_nNextPixelRegister;
  const std::string typeText = Attr(element, "Type");
  static const char* const typeNames[] = {"Float4", "Matrix", "MatrixArray", "MatrixArray4x3", "Float4Array"};
  int type = -1;
  for (int i = 0; i < 5; ++i)
    if (strcasecmp(typeText.c_str(), typeNames[i]) == 0) type = i;
  if (type < 0) {
    m_Messages.push_back(FormatString(
        "Error in %s->Type: Find %s; Expected %s\n", kindName, typeText.c_str(),
        "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\""));
    return;
  }
  int32_t reg = next;
  const char* registerText = element->Attribute("Register");
  if (registerText) {
    int r = -1;
    if (std::sscanf(registerText, "%i", &r) != 1) r = -1;
    reg = r;
  }
  int32_t count = 1;
  if (const char* arraySize = element->Attribute("ArraySize")) {
    int n = 0;
    if (std::sscanf(arraySize, "%d", &n) != 1) n = 0;
    count = n;
  }
  const int64_t perElement = (type == Matrix || type == MatrixArray) ? 4 : 1;
  if (type == MatrixArray4x3) count = int32_t(int64_t(count) * 3);
  next = int32_t(int64_t(reg) + perElement * int64_t(count));
  if (reg == -1) {
    m_Messages.push_back(FormatString("Error in %s->Register: Find %s; Expected Integer\n", kindName,
                                      registerText ? registerText : ""));
    return;
  }
  const std::string valueText = Attr(element, "Value");
  std::string name;
  if (VariableReference(valueText, name)) {
    std::string tuning[4];
    if (const char* params = element->Attribute("Params"))
      for (std::string& t : tuning) t = params;
    static const char* const paramNames[4] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
    for (int c = 0; c < 4; ++c)
      if (const char* p = element->Attribute(paramNames[c])) tuning[c] = p;
    m_Technique.RegisterVariable(name, tuning[0], tuning[1], tuning[2], tuning[3]);
    EffectVariablePtr variable = m_Technique.GetVariable(name);
    variable->m_nCapacity = count > 0 ? uint64_t(count) : 0;
    if (type == MatrixArray)
      variable->SetMatrixArray(nullptr, 0);
    else if (type == MatrixArray4x3 || type == Float4Array)
      variable->SetVectorArray(nullptr, 0);
    if (vertex) {
      m_Pass.AddVertexShaderConstant(UINT(reg), ShaderConstantType(type), variable);
      m_VertexConstants.push_back({UINT(reg), typeText, name, count});
    } else {
      m_Pass.AddPixelShaderConstant(UINT(reg), ShaderConstantType(type), variable);
      m_PixelConstants.push_back({UINT(reg), typeText, name, count});
    }
    return;
  }
  D3DXVECTOR4 v;
  if (std::sscanf(valueText.c_str(), "(%f, %f, %f, %f)", &v.x, &v.y, &v.z, &v.w) == 4) {
    EffectVariable literal((std::string()), std::string());
    literal.SetVector(v);
    if (vertex)
      m_Pass.AddVertexShaderConstant(UINT(reg), ShaderConstantType(type), literal);
    else
      m_Pass.AddPixelShaderConstant(UINT(reg), ShaderConstantType(type), literal);
    return;
  }
  m_Messages.push_back(
      FormatString("Error in %s->Value: Find %s; Expected variable or vector\n", kindName, valueText.c_str()));
}

void LogInvalidEffect(const std::string& name, bool read, const EffectXmlReader& reader) {
  if (read && reader.GetParseError().empty()) return;
  LogMessage("Effect %s: not a valid effect file: %s\n", name.c_str(),
             reader.GetParseError().empty() ? "no Effect element" : reader.GetParseError().c_str());
}
