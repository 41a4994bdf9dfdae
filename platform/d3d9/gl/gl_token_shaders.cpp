// Direct3D 9 token streams (vs_1_1, ps_1_1 to ps_1_3, ps_2_0) through MojoShader's GLSL 1.20
// profile, rewritten into the shape the wrapping mains expect of a converted shader:
//
//   built-ins  gl_Color, gl_TexCoord[n], gl_FrontColor, gl_FragColor, ... become private globals
//              named by semantic (m_COLOR0, m_TEXCOORD1, ...), listed as inputs and outputs
//   attributes private globals filled from a_<semantic> by the wrapper
//   constants  MojoShader's packed array stays a private array; hlsl_main first copies slot i
//              from register uniforms[i].index of the stage's register file
//   samplers   bound to the units of their sN; GLSL 1.20 texture calls renamed for 4.50
#include "platform/d3d9/gl/gl_shaders.h"

#include "platform/d3d9/device_state.h"

#include <mojoshader.h>

#include <map>
#include <regex>
#include <sstream>

namespace d3d9::gl {

namespace {

struct Builtin {
  const char* name;   // as MojoShader writes it ("gl_TexCoord" takes an index)
  uint32_t usage;
  bool input;         // of the stage it appears in
  int components;
};

const Builtin kVertexBuiltins[] = {
    {"gl_Position", D3DDECLUSAGE_POSITION, false, 4},  {"gl_FrontColor", D3DDECLUSAGE_COLOR, false, 4},
    {"gl_FrontSecondaryColor", D3DDECLUSAGE_COLOR, false, 4}, {"gl_TexCoord", D3DDECLUSAGE_TEXCOORD, false, 4},
    {"gl_FogFragCoord", D3DDECLUSAGE_FOG, false, 1},   {"gl_PointSize", D3DDECLUSAGE_PSIZE, false, 1},
};
const Builtin kPixelBuiltins[] = {
    {"gl_Color", D3DDECLUSAGE_COLOR, true, 4},          {"gl_SecondaryColor", D3DDECLUSAGE_COLOR, true, 4},
    {"gl_TexCoord", D3DDECLUSAGE_TEXCOORD, true, 4},    {"gl_FogFragCoord", D3DDECLUSAGE_FOG, true, 1},
    {"gl_FragColor", D3DDECLUSAGE_COLOR, false, 4},     {"gl_FragData", D3DDECLUSAGE_COLOR, false, 4},
    {"gl_FragDepth", D3DDECLUSAGE_DEPTH, false, 1},
};

const char* UsageName(uint32_t usage) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION: return "POSITION";
    case D3DDECLUSAGE_COLOR: return "COLOR";
    case D3DDECLUSAGE_TEXCOORD: return "TEXCOORD";
    case D3DDECLUSAGE_FOG: return "FOG";
    case D3DDECLUSAGE_PSIZE: return "PSIZE";
    default: return "DEPTH";
  }
}

}  // namespace

bool TranslateTokens(const Shader& shader, TranslatedShader* out, std::string* error) {
  const MOJOSHADER_parseData* p =
      MOJOSHADER_parse(MOJOSHADER_PROFILE_GLSL120, "hlsl_main", reinterpret_cast<const unsigned char*>(shader.code.data()),
                       (unsigned)(shader.code.size() * 4), nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
  struct Free {
    const MOJOSHADER_parseData* p;
    ~Free() { MOJOSHADER_freeParseData(p); }
  } freeLater{p};
  if (!p || p->error_count > 0) {
    *error = p && p->errors && p->errors[0].error ? p->errors[0].error : "MojoShader cannot read the token stream";
    return false;
  }
  const bool pixel = shader.pixel;
  const std::string stage = pixel ? "ps" : "vs";
  out->pixel = pixel;
  out->version = shader.version;

  // Slot i of the packed float array holds register uniforms[i].index (arrays take consecutive slots).
  std::ostringstream fill;
  int slot = 0;
  for (int i = 0; i < p->uniform_count; ++i) {
    const MOJOSHADER_uniform& u = p->uniforms[i];
    if (u.type != MOJOSHADER_UNIFORM_FLOAT) {
      *error = "the shader reads integer or boolean constants, which the gl back end does not pass to assembly";
      return false;
    }
    const int count = u.array_count > 0 ? u.array_count : 1;
    const int registers = (int)(pixel ? kPixelConstantsF : kVertexConstantsF);
    for (int k = 0; k < count; ++k, ++slot) {
      fill << "  " << stage << "_uniforms_vec4[" << slot << "] = ";
      if (u.index + k < registers) fill << stage << "_reg[" << u.index + k << "];\n";
      else fill << "vec4(0.0);\n";  // past the register file: reads 0
    }
  }
  std::map<std::string, uint32_t> attributes;  // name -> usage << 8 | index
  for (int i = 0; i < p->attribute_count; ++i)
    attributes[p->attributes[i].name] = (uint32_t)p->attributes[i].usage << 8 | (uint32_t)p->attributes[i].index;
  std::map<std::string, int> samplers;
  for (int i = 0; i < p->sampler_count; ++i) {
    samplers[p->samplers[i].name] = p->samplers[i].index;
    out->samplers.push_back({(uint32_t)p->samplers[i].index, (uint32_t)p->samplers[i].type});
  }

  // Built-ins become private globals named by semantic, each declared and listed once.
  const Builtin* first = pixel ? std::begin(kPixelBuiltins) : std::begin(kVertexBuiltins);
  const Builtin* last = pixel ? std::end(kPixelBuiltins) : std::end(kVertexBuiltins);
  std::map<std::string, std::pair<ShaderIo, bool>> privates;  // name -> (io, input)
  // MojoShader writes some built-ins with a stray number after them (oPts as "gl_PointSize2").
  static const std::regex builtin(R"(\b(gl_[A-Za-z]+)\d*(\[(\d+)\])?)");
  auto rewrite = [&](const std::string& line) {
    std::string result;
    size_t at = 0;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), builtin); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      const Builtin* b = nullptr;
      for (const Builtin* c = first; c != last; ++c)
        if (m[1].str() == c->name) b = c;
      if (!b) continue;  // gl_FragCoord, gl_FrontFacing: valid as they are
      uint32_t index = m[3].matched ? (uint32_t)std::stoul(m[3].str()) : 0;
      if (m[1].str() == "gl_FrontSecondaryColor" || m[1].str() == "gl_SecondaryColor") index = 1;
      const std::string name = std::string("m_") + UsageName(b->usage) + std::to_string(index);
      privates.emplace(name, std::make_pair(ShaderIo{name, b->components, false, b->usage, index}, b->input));
      result.append(line, at, (size_t)m.position(0) - at);
      result += name;
      at = (size_t)(m.position(0) + m.length(0));
    }
    result.append(line, at, std::string::npos);
    return result;
  };

  static const std::regex uniformArray(R"(^uniform vec4 (\w+_uniforms_vec4\[\d+\]);$)");
  static const std::regex attribute(R"(^attribute vec4 (\w+);$)");
  static const std::regex sampler(R"(^uniform (sampler\w+) (\w+);$)");
  // Registers without a built-in (oFog) cross as varyings named by usage and index.
  static const std::regex varying(R"(^varying (float|vec4) io_(\d+)_(\d+);$)");
  static const std::regex initialised(R"(^(vec4|float) (\w+) = (.*);$)");
  static const std::regex textureCall(R"(\btexture(2D|Cube|3D)(Proj|Lod|ProjLod)?\()");
  std::istringstream lines(p->output);
  std::ostringstream body, extensions, starts;
  std::string line;
  std::smatch m;
  bool seenMain = false, fillPending = false;
  while (std::getline(lines, line)) {
    if (line.rfind("#version", 0) == 0) continue;
    if (line.rfind("#extension", 0) == 0) {
      extensions << line << "\n";
      continue;
    }
    if (std::regex_match(line, m, uniformArray)) {
      body << "vec4 " << m[1].str() << ";\n";
      continue;
    }
    if (std::regex_match(line, m, attribute)) {
      auto a = attributes.find(m[1].str());
      const uint32_t key = a == attributes.end() ? 0 : a->second;
      out->inputs.push_back(ShaderIo{m[1].str(), 4, false, key >> 8, key & 0xFF});
      body << "vec4 " << m[1].str() << ";\n";
      continue;
    }
    if (std::regex_match(line, m, varying)) {
      const std::string name = "io_" + m[2].str() + "_" + m[3].str();
      const uint32_t usage = (uint32_t)std::stoul(m[2].str()), index = (uint32_t)std::stoul(m[3].str());
      (pixel ? out->inputs : out->outputs).push_back(ShaderIo{name, m[1].str() == "float" ? 1 : 4, false, usage, index});
      body << m[1].str() << " " << name << ";\n";
      continue;
    }
    if (std::regex_match(line, m, sampler)) {
      auto sm = samplers.find(m[2].str());
      const uint32_t index = sm == samplers.end() ? 0 : (uint32_t)sm->second;
      body << "layout(binding = " << SamplerUnit(pixel, index) << ") uniform " << m[1].str() << " " << m[2].str() << ";\n";
      continue;
    }
    line = std::regex_replace(rewrite(line), textureCall, "texture$2(");
    // GLSL 4.50 wants constant initialisers for globals: the others move to the start of main.
    if (!seenMain && line.find("const ") != 0 && std::regex_match(line, m, initialised)) {
      body << m[1].str() << " " << m[2].str() << ";\n";
      starts << "  " << m[2].str() << " = " << m[3].str() << ";\n";
      continue;
    }
    if (line == "void main()") {
      body << "void hlsl_main()\n";
      seenMain = fillPending = true;
      continue;
    }
    body << line << "\n";
    if (fillPending && line == "{") {
      body << fill.str() << starts.str();
      fillPending = false;
    }
  }
  std::ostringstream head;
  head << "layout(std140, binding = " << (pixel ? 2 : 1) << ") uniform " << (pixel ? "PixelRegisters" : "VertexRegisters")
       << " { vec4 " << stage << "_reg[" << (pixel ? kPixelConstantsF : kVertexConstantsF) << "]; };\n";
  for (const auto& v : privates) {
    head << (v.second.first.components == 1 ? "float " : "vec4 ") << v.first << ";\n";
    (v.second.second ? out->inputs : out->outputs).push_back(v.second.first);
  }
  out->body = head.str() + body.str();
  out->extensions = extensions.str();
  return true;
}

}  // namespace d3d9::gl
