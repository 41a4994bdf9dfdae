// HLSL blobs through SPIRV-Cross, and the generated mains around the converted code.
//
//   reading    the payload (d3dx::ReadPayload): float registers only, samplers, semantics
//   converting SPIRV-Cross to GLSL 4.50: "$Global" renamed per stage and bound to its register
//              file, samplers bound to their units, inputs and outputs renamed by semantic
//   wrapping   the converted inputs and outputs become private globals a generated main fills
//              and reads: interface in, hlsl_main, interface out
#include "platform/d3d9/gl/gl_shaders.h"

#include "platform/d3d9/gl/gl_fixed.h"
#include "platform/d3d9/machine.h"
#include "platform/d3d9/shader_payload.h"

#include <spirv-tools/libspirv.hpp>
#include <spirv_cross/spirv_glsl.hpp>

#include <cstring>
#include <regex>
#include <sstream>
#include <unordered_map>

namespace d3d9::gl {

namespace {

std::string SemanticName(uint32_t usage, uint32_t index) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION: return "POSITION" + std::to_string(index);
    case D3DDECLUSAGE_NORMAL: return "NORMAL" + std::to_string(index);
    case D3DDECLUSAGE_COLOR: return "COLOR" + std::to_string(index);
    case D3DDECLUSAGE_TEXCOORD: return "TEXCOORD" + std::to_string(index);
    case D3DDECLUSAGE_PSIZE: return "PSIZE" + std::to_string(index);
    case D3DDECLUSAGE_FOG: return "FOG" + std::to_string(index);
    case D3DDECLUSAGE_DEPTH: return "DEPTH" + std::to_string(index);
    case D3DDECLUSAGE_BLENDWEIGHT: return "BLENDWEIGHT" + std::to_string(index);
    case D3DDECLUSAGE_BLENDINDICES: return "BLENDINDICES" + std::to_string(index);
    case D3DDECLUSAGE_TANGENT: return "TANGENT" + std::to_string(index);
    case D3DDECLUSAGE_BINORMAL: return "BINORMAL" + std::to_string(index);
    case d3dx::kUsageVpos: return "VPOS";
    case d3dx::kUsageVface: return "VFACE";
    default: return "UNKNOWN" + std::to_string(index);
  }
}

// The shared interface name of a semantic, or "" when it has none.
std::string Varying(uint32_t usage, uint32_t index) {
  if (usage == D3DDECLUSAGE_COLOR && index < 2) return "v_COLOR" + std::to_string(index);
  if (usage == D3DDECLUSAGE_TEXCOORD && index < 8) return "v_TEXCOORD" + std::to_string(index);
  if (usage == D3DDECLUSAGE_FOG) return "v_FOG";
  return "";
}

std::string AttributeName(uint32_t usage, uint32_t index) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return "a_POSITION";
    case D3DDECLUSAGE_NORMAL: return "a_NORMAL";
    case D3DDECLUSAGE_COLOR: return "a_COLOR" + std::to_string(index);
    default: return "a_TEXCOORD" + std::to_string(index);
  }
}

// A vec4 as a value of `components` components (float or int).
std::string Narrow(const std::string& v, int components, bool integer) {
  static const char* const swizzle[] = {"", ".x", ".xy", ".xyz", ""};
  std::string r = v + swizzle[components];
  if (integer) r = (components == 1 ? "int(" : "ivec" + std::to_string(components) + "(") + r + ")";
  return r;
}

// A value of `components` components padded to a vec4 with 0 and w 1.
std::string Widen(const std::string& v, int components, bool integer) {
  const std::string f = integer ? (components == 1 ? "float(" + v + ")" : "vec" + std::to_string(components) + "(" + v + ")") : v;
  switch (components) {
    case 1: return "vec4(" + f + ", 0.0, 0.0, 1.0)";
    case 2: return "vec4(" + f + ", 0.0, 1.0)";
    case 3: return "vec4(" + f + ", 1.0)";
    default: return f;
  }
}

// SPIRV-Cross sizes a struct's member table by the largest member index it meets, and the validator
// lets some member instructions name any index: one damaged word would make millions of entries.
// Every member index must lie inside its struct (modules the validator passed: lengths are sound).
bool MemberIndicesInRange(const std::vector<uint32_t>& spirv) {
  constexpr uint32_t kOpMemberName = 6, kOpTypeStruct = 30, kOpMemberDecorate = 72,
                     kOpMemberDecorateString = 5633;
  std::unordered_map<uint32_t, uint32_t> members;  // struct id -> member count
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 5; i < spirv.size();) {
      const uint32_t words = spirv[i] >> 16, op = spirv[i] & 0xFFFF;
      if (words == 0 || words > spirv.size() - i) return false;
      if (pass == 0 && op == kOpTypeStruct && words >= 2) members[spirv[i + 1]] = words - 2;
      if (pass == 1 && (op == kOpMemberName || op == kOpMemberDecorate || op == kOpMemberDecorateString) &&
          words >= 3) {
        const auto found = members.find(spirv[i + 1]);
        if (found == members.end() || spirv[i + 2] >= found->second) return false;
      }
      i += words;
    }
  return true;
}

}  // namespace

bool TranslateBlob(const Shader& shader, TranslatedShader* out, std::string* error, bool* refused) {
  *refused = false;
  const std::vector<DWORD>& code = shader.code;
  d3dx::Payload payload;
  if (!d3dx::ReadPayload(reinterpret_cast<const uint32_t*>(code.data()), code.size(), &payload, error)) return false;
  const d3dx::PayloadHeader& ph = payload.header;
  for (const d3dx::PayloadConstant& c : payload.constants) {
    if (c.record.registerSet != d3dx::kRegisterFloat4) {
      *error = "shader global \"" + c.name + "\" is an int or bool: only float registers are supported";
      *refused = true;
      return false;
    }
    // Without register(cN) glslang may pack a small constant into a register another one uses;
    // a register write then overwrites both.
    if (c.record.blockOffset % 16)
      ReportProblem("shader constant \"" + c.name + "\" shares register c" + std::to_string(c.record.blockOffset / 16) +
                    " with another: declare it with register(cN)");
  }
  for (const d3dx::PayloadSampler& s : payload.samplers) out->samplers.push_back({s.record.samplerIndex, s.record.type});
  const std::vector<d3dx::PayloadIo>& ios = payload.io;
  std::vector<uint32_t> spirv = std::move(payload.spirv);
  // SPIRV-Cross trusts its module; a damaged one is stopped here (the compiler targets Vulkan 1.0).
  const spvtools::SpirvTools validator(SPV_ENV_VULKAN_1_0);
  // SPIRV-Cross also makes one entry per id below the header's bound, which the validator lets reach
  // millions; a compiled module defines its ids in its own words, so its bound stays far below that.
  const bool boundFits = spirv.size() > 3 && spirv[3] / 8 <= spirv.size();
  if (!boundFits || !validator.Validate(spirv) || !MemberIndicesInRange(spirv)) {
    *error = "a shader blob with invalid SPIR-V";
    return false;
  }
  out->pixel = shader.pixel;
  out->version = payload.profile;
  try {
    spirv_cross::CompilerGLSL glsl(std::move(spirv));
    spirv_cross::CompilerGLSL::Options options = glsl.get_common_options();
    options.version = 450;
    options.es = false;
    options.vulkan_semantics = false;
    options.enable_420pack_extension = true;
    glsl.set_common_options(options);
    const spv::ExecutionModel model = shader.pixel ? spv::ExecutionModelFragment : spv::ExecutionModelVertex;
    spirv_cross::ShaderResources res = glsl.get_shader_resources();
    auto record = [&](uint32_t location, bool input) -> const d3dx::PayloadIo* {
      for (size_t i = 0; i < ios.size(); ++i)
        if ((i < ph.inputCount) == input && ios[i].record.location == location) return &ios[i];
      return nullptr;
    };
    auto rename = [&](const spirv_cross::Resource& r, bool input) {
      const uint32_t location = glsl.get_decoration(r.id, spv::DecorationLocation);
      const d3dx::PayloadIo* io = record(location, input);
      const uint32_t usage = io ? io->record.usage : d3dx::kUsageUnknown;
      const uint32_t index = io ? io->record.usageIndex : location;
      ShaderIo s;
      s.name = std::string(input ? "i_" : "o_") + SemanticName(usage, index);
      const spirv_cross::SPIRType& type = glsl.get_type(r.type_id);
      s.components = (int)type.vecsize;
      s.integer = type.basetype == spirv_cross::SPIRType::Int || type.basetype == spirv_cross::SPIRType::UInt;
      s.usage = usage;
      s.index = index;
      glsl.set_name(r.id, s.name);
      (input ? out->inputs : out->outputs).push_back(s);
    };
    for (const spirv_cross::Resource& r : res.stage_inputs) rename(r, true);
    for (const spirv_cross::Resource& r : res.stage_outputs) rename(r, false);
    for (const spirv_cross::BuiltInResource& b : res.builtin_outputs)
      if (b.builtin == spv::BuiltInPosition) out->writesPosition = true;
    for (const spirv_cross::Resource& r : res.uniform_buffers) {
      // Each stage's "$Global" reads its own register file (same-named blocks would not link).
      glsl.set_name(r.base_type_id, shader.pixel ? "PixelRegisters" : "VertexRegisters");
      glsl.set_name(r.id, shader.pixel ? "ps_c" : "vs_c");
      glsl.unset_decoration(r.id, spv::DecorationDescriptorSet);
      glsl.set_decoration(r.id, spv::DecorationBinding, shader.pixel ? 2 : 1);
    }
    if (!res.separate_images.empty()) glsl.build_combined_image_samplers();
    for (const spirv_cross::Resource& r : res.sampled_images) {
      // A text compiled for both stages declares its samplers in both; same names with each stage's
      // own units would not link, so the vertex stage's get names of their own.
      if (!shader.pixel) glsl.set_name(r.id, "vs_" + r.name);
      const uint32_t binding = glsl.get_decoration(r.id, spv::DecorationBinding);
      glsl.unset_decoration(r.id, spv::DecorationDescriptorSet);
      glsl.set_decoration(r.id, spv::DecorationBinding, SamplerUnit(shader.pixel, binding));
    }
    for (const spirv_cross::CombinedImageSampler& c : glsl.get_combined_image_samplers()) {
      if (!shader.pixel) glsl.set_name(c.combined_id, "vs_" + glsl.get_name(c.image_id));
      const uint32_t binding = glsl.get_decoration(c.image_id, spv::DecorationBinding);
      glsl.set_decoration(c.combined_id, spv::DecorationBinding, SamplerUnit(shader.pixel, binding));
    }
    (void)model;
    std::string source = glsl.compile();
    // The shader's inputs and outputs become private globals; its main becomes hlsl_main.
    std::istringstream lines(source);
    std::ostringstream body, extensions;
    static const std::regex io(R"(^\s*(layout\([^)]*\)\s*)?((flat|noperspective|centroid|smooth)\s+)*(in|out)\s+(\w+)\s+([io]_\w+);\s*$)");
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
      if (line.rfind("#version", 0) == 0) continue;
      if (line.rfind("#extension", 0) == 0) {
        extensions << line << "\n";
        continue;
      }
      if (std::regex_match(line, m, io)) {
        body << m[5].str() << " " << m[6].str() << ";\n";
        continue;
      }
      if (line == "void main()") line = "void hlsl_main()";
      body << line << "\n";
    }
    out->body = body.str();
    out->extensions = extensions.str();
  } catch (const std::exception& e) {
    *error = std::string("SPIRV-Cross refused the shader: ") + e.what();
    return false;
  }
  return true;
}

std::string ShaderVertexSource(const TranslatedShader& vs, const WrapOptions& opt) {
  std::ostringstream o;
  o << "#version 450\n" << vs.extensions << kFixedBlockGlsl << kRowNudgeGlsl;
  for (const ShaderIo& in : vs.inputs) {
    const int loc = SemanticLocation(in.usage, in.index);
    if (loc >= 0) o << "layout(location = " << loc << ") in vec4 " << AttributeName(in.usage, in.index) << ";\n";
  }
  o << "out vec4 v_COLOR0;\nout vec4 v_COLOR1;\nout vec4 v_FOG;\n";
  for (int i = 0; i < 8; ++i) o << "out vec4 v_TEXCOORD" << i << ";\n";
  if (opt.clipPlanes) o << "out float gl_ClipDistance[6];\n";
  o << vs.body;
  o << "void main() {\n";
  for (const ShaderIo& in : vs.inputs) {
    const int loc = SemanticLocation(in.usage, in.index);
    // Missing diffuse reads opaque white, other missing inputs 0 with w 1 (the GL defaults).
    const std::string value = loc >= 0 ? AttributeName(in.usage, in.index) : "vec4(0.0, 0.0, 0.0, 1.0)";
    o << "  " << in.name << " = " << Narrow(value, in.components, in.integer) << ";\n";
  }
  o << "  hlsl_main();\n";
  bool color[2] = {}, tex[8] = {}, fog = false;
  const bool saturate = (vs.version & 0xFFFF) < 0x0300;
  for (const ShaderIo& out : vs.outputs) {
    const std::string v = Widen(out.name, out.components, out.integer);
    if (out.usage == D3DDECLUSAGE_POSITION || out.usage == D3DDECLUSAGE_POSITIONT) {
      o << "  gl_Position = " << v << ";\n";
      continue;
    }
    const std::string name = Varying(out.usage, out.index);
    if (name.empty()) continue;
    if (out.usage == D3DDECLUSAGE_COLOR) color[out.index] = true;
    if (out.usage == D3DDECLUSAGE_TEXCOORD) tex[out.index] = true;
    if (out.usage == D3DDECLUSAGE_FOG) fog = true;
    const bool clampIt = saturate && out.usage == D3DDECLUSAGE_COLOR;
    o << "  " << name << " = " << (clampIt ? "clamp(" + v + ", 0.0, 1.0)" : v) << ";\n";
  }
  for (int i = 0; i < 2; ++i)
    if (!color[i]) o << "  v_COLOR" << i << " = vec4(0.0);\n";
  for (int i = 0; i < 8; ++i)
    if (!tex[i]) o << "  v_TEXCOORD" << i << " = vec4(0.0);\n";
  if (!fog) o << "  v_FOG = vec4(1.0);\n";
  // Clip planes in clip space, the constant depth bias, then the half-pixel rule and the top-edge nudge.
  for (int i = 0; i < 6; ++i)
    if (opt.clipPlanes & (1 << i)) o << "  gl_ClipDistance[" << i << "] = dot(gl_Position, clipPlane[" << i << "]);\n";
  o << "  gl_Position.z += depthParams.z * gl_Position.w;\n";
  if (opt.tableFog) o << "  v_FOG.y = gl_Position.w;\n";  // eye depth for table fog
  o << "  gl_Position.xy += vec2(1.0 / viewport.z, -(1.0 - 2.0 * kRowNudge) / viewport.w) * gl_Position.w;\n";
  o << "}\n";
  return o.str();
}

std::string ShaderPixelSource(const TranslatedShader& ps, const WrapOptions& opt) {
  std::ostringstream o;
  o << "#version 450\n" << ps.extensions << kFixedPixelBlockGlsl << kInputGlsl;
  bool declared[16] = {};
  auto declare = [&](const std::string& name, int slot) {
    if (declared[slot]) return;
    declared[slot] = true;
    const bool flat = opt.flat && name.rfind("v_COLOR", 0) == 0;
    o << (flat ? "flat " : "") << "in vec4 " << name << ";\n";
  };
  for (const ShaderIo& in : ps.inputs) {
    const std::string v = Varying(in.usage, in.index);
    if (v.empty()) continue;
    declare(v, in.usage == D3DDECLUSAGE_COLOR ? 8 + (int)in.index : in.usage == D3DDECLUSAGE_FOG ? 10 : (int)in.index);
  }
  if (opt.fog) declare("v_FOG", 10);
  int maxTarget = 0;
  for (const ShaderIo& out : ps.outputs)
    if (out.usage == D3DDECLUSAGE_COLOR) maxTarget = std::max(maxTarget, (int)out.index + 1);
  for (int i = 0; i < std::max(maxTarget, 1); ++i) o << "layout(location = " << i << ") out vec4 out_COLOR" << i << ";\n";
  o << ps.body;
  o << "void main() {\n";
  for (const ShaderIo& in : ps.inputs) {
    std::string value;
    if (in.usage == d3dx::kUsageVpos) value = "vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0)";
    else if (in.usage == d3dx::kUsageVface) value = "vec4(gl_FrontFacing ? 1.0 : -1.0)";
    else {
      const std::string v = Varying(in.usage, in.index);
      value = v.empty() ? "vec4(0.0)" : ((opt.flat && v.rfind("v_COLOR", 0) == 0) ? v : "INPUT(" + v + ")");
    }
    o << "  " << in.name << " = " << Narrow(value, in.components, in.integer) << ";\n";
  }
  o << "  hlsl_main();\n";
  bool wrote0 = false;
  for (const ShaderIo& out : ps.outputs) {
    if (out.usage == D3DDECLUSAGE_COLOR) {
      o << "  out_COLOR" << out.index << " = " << Widen(out.name, out.components, out.integer) << ";\n";
      wrote0 |= out.index == 0;
    } else if (out.usage == D3DDECLUSAGE_DEPTH) {
      o << "  gl_FragDepth = " << out.name << (out.components > 1 ? ".x" : "") << ";\n";
    }
  }
  if (!wrote0) o << "  out_COLOR0 = vec4(0.0);\n";
  if (opt.fog && opt.tableFog)
    o << FogFactorGlsl(opt.tableFog, TableFogDepthGlsl(opt.wFog))
      << "  out_COLOR0.rgb = mix(fogColor.rgb, out_COLOR0.rgb, clamp(fogF, 0.0, 1.0));\n";
  else if (opt.fog)
    o << "  out_COLOR0.rgb = mix(fogColor.rgb, out_COLOR0.rgb, clamp(INPUT(v_FOG).x, 0.0, 1.0));\n";
  o << AlphaTestGlsl(opt.alphaFunc, "out_COLOR0");
  o << "}\n";
  return o.str();
}

}  // namespace d3d9::gl
