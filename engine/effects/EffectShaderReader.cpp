// The shader elements of a pass: match conditions, vertex declarations, code compiled or
// assembled with D3DX, named shaders and links, and the HLSL declarations put before the code.
#include "engine/effects/EffectXmlReader.h"

#include "engine/core/Log.h"
#include "engine/effects/EffectNameTables.h"
#include "engine/render/DeviceStateManager.h"

#include <d3dx9shader.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

using effectxml::Attr;
using effectxml::Is;

namespace {

// The whole line matches .*\((\d+),(\d+)\):.* ; like the greedy pattern, the rightmost place wins.
bool FindLineColumn(const std::string& line, unsigned long& l, unsigned long& c) {
  for (size_t p = line.size(); p-- > 0;) {
    if (line[p] != '(') continue;
    size_t q = p + 1;
    const size_t a = q;
    while (q < line.size() && isdigit(static_cast<unsigned char>(line[q]))) ++q;
    if (q == a || q >= line.size() || line[q] != ',') continue;
    const size_t b = ++q;
    while (q < line.size() && isdigit(static_cast<unsigned char>(line[q]))) ++q;
    if (q == b || q + 1 >= line.size() || line[q] != ')' || line[q + 1] != ':') continue;
    l = std::strtoul(line.substr(a, b - 1 - a).c_str(), nullptr, 10);
    c = std::strtoul(line.substr(b, q - b).c_str(), nullptr, 10);
    return true;
  }
  return false;
}

const UINT kDeclTypeSize[8] = {4, 8, 12, 16, 4, 4, 4, 8};

// Releases a COM-style object on every path out of a scope.
template <class T>
struct Releaser {
  T* p = nullptr;
  ~Releaser() {
    if (p) p->Release();
  }
};
}  // namespace

EffectVariablePtr EffectXmlReader::Selector() {
  if (m_MatchVariable.empty()) return EffectVariablePtr();
  m_Technique.RegisterVariable(m_MatchVariable);
  EffectVariablePtr v = m_Technique.GetVariable(m_MatchVariable);
  if (m_nMatchDefault >= 0 && (v->m_Type == TVUndefined || v->m_Type == TVDWORD)) {
    v->m_Type = TVDWORD;
    v->m_dwValue = DWORD(m_nMatchDefault);
  }
  return v;
}

void EffectXmlReader::ReadMatch(const TiXmlElement* element) {
  const std::string value = Attr(element, "Value");
  if (value.size() < 9 || strncasecmp(value.c_str(), "Variable:", 9) != 0) {
    m_Messages.push_back(FormatString("Expected variable in 'Value' attribute\n"));
    return;
  }
  m_MatchVariable = value.substr(9);
  unsigned equal = 0;
  const char* equalText = element->Attribute("Equal");
  if (equalText && std::sscanf(equalText, "%u", &equal) == 1)
    m_nMatchValue = equal;
  else
    m_Messages.push_back(FormatString("Expected integer in 'Equal' attribute\n"));
  int def = -1;
  const char* defaultText = element->Attribute("Default");
  if (!defaultText || std::sscanf(defaultText, "%i", &def) != 1) def = -1;
  m_nMatchDefault = def;
}

void EffectXmlReader::ReadDeclaration(const TiXmlElement* element) {
  m_nStreamNumber = 0;
  m_VertexElements.clear();
  m_Semantics.clear();
  m_UsageCounters.clear();
  for (const TiXmlElement* stream = element->FirstChildElement(); stream; stream = stream->NextSiblingElement()) {
    if (!Is(stream, "Stream")) continue;
    m_nStreamOffset = 0;
    for (const TiXmlElement* r = stream->FirstChildElement(); r; r = r->NextSiblingElement())
      if (Is(r, "Register")) ReadRegister(r);
    ++m_nStreamNumber;
  }
  m_VertexElements.push_back(D3DVERTEXELEMENT9{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0});
}

void EffectXmlReader::ReadRegister(const TiXmlElement* element) {
  const char* number = element->Attribute("Number");
  const char* semantics = element->Attribute("Semantics");
  const std::string typeText = Attr(element, "Type");
  if (!semantics) {
    m_Messages.push_back(FormatString("Error in Declaration->Stream->Register->Semantics: empty value\n"));
    return;
  }
  int n = -1;
  if (!number || std::sscanf(number, "%i", &n) != 1 || n == -1) {
    m_Messages.push_back(FormatString("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                                      number ? number : ""));
    return;
  }
  DWORD type = 0, usage = 0;
  const bool typeFound = DeclTypeNames().Find(typeText, type);
  const bool usageFound = DeclUsageNames().Find(semantics, usage);
  const DWORD usageIndex = m_UsageCounters[usage]++;
  if (!typeFound)
    m_Messages.push_back(FormatString("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                                      typeText.c_str(), DeclTypeNames().Expected().c_str()));
  if (!usageFound)
    m_Messages.push_back(FormatString("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                                      semantics, DeclUsageNames().Expected().c_str()));
  if (typeFound && usageFound) {
    m_VertexElements.push_back(D3DVERTEXELEMENT9{WORD(m_nStreamNumber), WORD(m_nStreamOffset), BYTE(type),
                                                 D3DDECLMETHOD_DEFAULT, BYTE(usage), BYTE(usageIndex)});
    m_nStreamOffset = uint16_t(m_nStreamOffset + kDeclTypeSize[type]);
  }
  m_Semantics.push_back(semantics);
}

void EffectXmlReader::ReadCode(const TiXmlElement* element, bool vertex) {
  const TiXmlNode* child = element->FirstChild();
  if (!child || !child->ToText()) return;
  const std::string source = child->Value();
  const bool hlsl = strcasecmp(Attr(element, "Type").c_str(), "hlsl") == 0;
  std::string compiled = source;
  Releaser<ID3DXBuffer> code, errors;
  HRESULT hr;
  if (hlsl) {
    compiled = vertex ? BuildVertexShaderHeader(source) : BuildPixelShaderHeader(source);
    const char* entry = element->Attribute("Entry");
    const char* profile = element->Attribute("Profile");
    hr = D3DXCompileShader(compiled.c_str(), UINT(compiled.size()), nullptr, nullptr, entry ? entry : "main",
                           profile ? profile : (vertex ? "vs_2_0" : "ps_2_0"), 0, &code.p, &errors.p, nullptr);
  } else {
    hr = D3DXAssembleShader(source.c_str(), UINT(source.size()), nullptr, nullptr, 0, &code.p, &errors.p);
  }
  if (FAILED(hr) || !code.p) {
    std::string errorText;
    if (errors.p && errors.p->GetBufferPointer())
      errorText.assign(static_cast<const char*>(errors.p->GetBufferPointer()),
                       strnlen(static_cast<const char*>(errors.p->GetBufferPointer()), errors.p->GetBufferSize()));
    const std::string formatted = FormatShaderErrors(compiled, errorText);
    m_Messages.push_back(vertex ? FormatString("Error in vertex shader: %s\n", formatted.c_str())
                                : FormatString("Error in pixel shader: \n%s\n", formatted.c_str()));
    return;
  }
  IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice();
  const DWORD* tokens = static_cast<const DWORD*>(code.p->GetBufferPointer());
  const std::string effectName = m_pEffect->GetName();
  if (vertex) {
    Releaser<IDirect3DVertexDeclaration9> declaration;
    // An empty element list reaches the device as null; a success without an object has failed.
    hr = device ? device->CreateVertexDeclaration(m_VertexElements.empty() ? nullptr : m_VertexElements.data(),
                                                  &declaration.p)
                : D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr) && !declaration.p) hr = E_FAIL;
    if (FAILED(hr)) {
      m_Messages.push_back(FormatString("Effect %s: Failed to create vertex declaration: %s\n", effectName.c_str(),
                                        GetErrorName(hr)));
      throw ErrorVertexShaderLoading();
    }
    Releaser<IDirect3DVertexShader9> shader;
    hr = device->CreateVertexShader(tokens, &shader.p);
    if (SUCCEEDED(hr) && !shader.p) hr = E_FAIL;
    if (FAILED(hr)) {
      m_Messages.push_back(
          FormatString("Effect %s: Failed to create vertex shader: %s\n", effectName.c_str(), GetErrorName(hr)));
      throw ErrorVertexShaderLoading();
    }
    m_Pass.AddVertexShader(shader.p, declaration.p, Selector(), m_nMatchValue);
    m_Pass.AddStreamUsage(m_Semantics);
    if (!m_ShaderName.empty()) {
      auto it = m_NamedVertexShaders.find(m_ShaderName);
      if (it != m_NamedVertexShaders.end()) {
        it->second.shader->Release();
        it->second.declaration->Release();
        m_NamedVertexShaders.erase(it);
      }
      m_NamedVertexShaders[m_ShaderName] = {shader.p, m_Semantics, declaration.p};
      shader.p = nullptr;  // the table keeps these references
      declaration.p = nullptr;
    }
  } else {
    Releaser<IDirect3DPixelShader9> shader;
    hr = device ? device->CreatePixelShader(tokens, &shader.p) : D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr) && !shader.p) hr = E_FAIL;
    if (FAILED(hr)) {
      m_Messages.push_back(
          FormatString("Effect %s: Failed to create pixel shader: %s\n", effectName.c_str(), GetErrorName(hr)));
      throw ErrorPixelShaderLoading();
    }
    m_Pass.AddPixelShader(shader.p, Selector(), m_nMatchValue);
    if (!m_ShaderName.empty()) {
      auto it = m_NamedPixelShaders.find(m_ShaderName);
      if (it != m_NamedPixelShaders.end()) {
        it->second->Release();
        m_NamedPixelShaders.erase(it);
      }
      m_NamedPixelShaders[m_ShaderName] = shader.p;
      shader.p = nullptr;
    }
  }
}

void EffectXmlReader::ReadVertexShader(const TiXmlElement* element) {
  m_MatchVariable.clear();
  m_nMatchValue = 0;
  m_nMatchDefault = -1;
  m_ShaderName = Attr(element, "Name");
  for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (Is(e, "Declaration"))
      ReadDeclaration(e);
    else if (Is(e, "Code"))
      ReadCode(e, true);
    else if (Is(e, "Match"))
      ReadMatch(e);
  }
  if (const char* link = element->Attribute("Link")) {
    auto it = m_NamedVertexShaders.find(link);
    if (it == m_NamedVertexShaders.end()) {
      m_Messages.push_back(FormatString("Can't find link to vertex shader %s\n", link));
      return;
    }
    m_Pass.AddVertexShader(it->second.shader, it->second.declaration, Selector(), m_nMatchValue);
    m_Pass.AddStreamUsage(it->second.semantics);
  }
}

void EffectXmlReader::ReadPixelShader(const TiXmlElement* element) {
  m_MatchVariable.clear();
  m_nMatchValue = 0;
  m_nMatchDefault = -1;
  m_ShaderName = Attr(element, "Name");
  for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (Is(e, "Code"))
      ReadCode(e, false);
    else if (Is(e, "Match"))
      ReadMatch(e);
  }
  if (const char* link = element->Attribute("Link")) {
    auto it = m_NamedPixelShaders.find(link);
    if (it == m_NamedPixelShaders.end()) {
      m_Messages.push_back(FormatString("Can't find link to pixel shader %s\n", link));
      return;
    }
    m_Pass.AddPixelShader(it->second, Selector(), m_nMatchValue);
  }
}

std::string EffectXmlReader::DeclareConstants(const std::vector<ConstantDeclaration>& constants) {
  std::string text;
  for (const ConstantDeclaration& d : constants) {
    const char* hlslType = "float4";
    unsigned n = 1;
    if (strcasecmp(d.type.c_str(), "Matrix") == 0) {
      hlslType = "float4x4";
    } else if (strcasecmp(d.type.c_str(), "MatrixArray") == 0) {
      hlslType = "float4x4";
      n = unsigned(d.count);
    } else if (strcasecmp(d.type.c_str(), "MatrixArray4x3") == 0) {
      hlslType = "float4x3";
      n = unsigned(d.count / 3);
    } else if (strcasecmp(d.type.c_str(), "Float4Array") == 0) {
      n = unsigned(d.count);
    }
    text += n > 1 ? FormatString("%s %s[%u] : register(c%u);\n", hlslType, d.name.c_str(), n, d.reg)
                  : FormatString("%s %s : register(c%u);\n", hlslType, d.name.c_str(), d.reg);
  }
  return text;
}

std::string EffectXmlReader::BuildVertexShaderHeader(const std::string& code) const {
  return DeclareConstants(m_VertexConstants) + code;
}

std::string EffectXmlReader::BuildPixelShaderHeader(const std::string& code) const {
  std::string text;
  for (const SamplerDeclaration& d : m_Samplers)
    text += FormatString("sampler %s : register(s%u);\n", d.name.c_str(), d.stage);
  text += "\n";
  text += DeclareConstants(m_PixelConstants);
  text += "\n";
  return text + code;
}

std::string FormatShaderErrors(const std::string& compiled, const std::string& errors) {
  std::vector<std::string> source;
  size_t start = 0;
  for (;;) {
    const size_t lf = compiled.find('\n', start);
    source.push_back(compiled.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  std::string out;
  size_t i = 0;
  while (i <= errors.size()) {
    size_t end = errors.find_first_of("\r\n", i);
    if (end == std::string::npos) end = errors.size();
    const std::string line = errors.substr(i, end - i);
    unsigned long l = 0, c = 0;
    if (FindLineColumn(line, l, c)) {
      out += line + "\n";
      // A line number outside the compiled text gets no source or caret line.
      if (l >= 1 && l <= source.size()) {
        std::string text = source[l - 1];
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        out += text + "\n";
        out += std::string(c < 4096 ? c : 4096, ' ') + "^\n";
      }
    }
    if (end >= errors.size()) break;
    i = end + 1;
  }
  return out;
}
