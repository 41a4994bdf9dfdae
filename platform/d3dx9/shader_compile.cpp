// D3DXCompileShader: HLSL through glslang (Direct3D 9 compatible rules, Vulkan SPIR-V), in a
// helper process so that its crashes on malformed text stay there; packed as our compiled blob:
// d3d9::ShaderBlobHeader, then the payload of shader_payload.h (SPIR-V, constants, samplers, input
// and output semantics).
//
//   profiles       ParseProfile
//   reflection     Constants, Samplers, IoCollector (semantics from the syntax tree)
//   packing        PackBlob
//   compilation    CompileHere (macros as a preamble, so line numbers stay those of the text)
//   preprocessing  PreprocessHere (the same front end, stopped after the preprocessor), its bound
//   helper         HandleCompileRequest (CompileHere and PreprocessHere in the helper process),
//                  Compile and Preprocess (its callers)
#include "platform/d3dx9/shader_compile.h"

#include "platform/d3dx9/d3dx_common.h"
#include "platform/d3dx9/effect_text.h"
#include "platform/d3dx9/shader_errors.h"
#include "platform/d3dx9/worker_process.h"
#include "platform/d3d9/shader_payload.h"
#include "platform/d3d9/shader_blob.h"

#include <d3dx9shader.h>

#include <glslang/Include/Types.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace d3dx {
namespace {

// ---- profiles ----

struct Profile {
  const char* name;
  EShLanguage stage;
  uint32_t token;
};

constexpr Profile kProfiles[] = {
    {"vs_1_1", EShLangVertex, 0xFFFE0101}, {"vs_2_0", EShLangVertex, 0xFFFE0200},
    {"vs_3_0", EShLangVertex, 0xFFFE0300}, {"ps_2_0", EShLangFragment, 0xFFFF0200},
    {"ps_3_0", EShLangFragment, 0xFFFF0300},
};

const Profile* ParseProfile(const char* name) {
  if (!name) return nullptr;
  for (const Profile& p : kProfiles)
    if (std::strcmp(p.name, name) == 0) return &p;
  return nullptr;
}

// ---- reflection ----

void AppendWords(std::vector<uint32_t>* out, const void* data, size_t bytes) {
  const size_t start = out->size();
  out->resize(start + (bytes + 3) / 4, 0);
  std::memcpy(out->data() + start, data, bytes);
}

uint32_t PaddedNameBytes(const std::string& name) { return uint32_t((name.size() + 1 + 3) & ~size_t(3)); }

void AppendName(std::vector<uint32_t>* out, const std::string& name) {
  std::vector<char> bytes(PaddedNameBytes(name), 0);
  std::memcpy(bytes.data(), name.data(), name.size());
  AppendWords(out, bytes.data(), bytes.size());
}

template <typename Record>
void AppendRecord(std::vector<uint32_t>* out, const Record& record) {
  AppendWords(out, &record, sizeof record);
}

struct IoVariable {
  uint32_t location;
  std::string semantic;
};

// Entry-point inputs and outputs with their semantics, from the syntax tree (glslang's reflection
// lists them only for some stages).
class IoCollector : public glslang::TIntermTraverser {
 public:
  void visitSymbol(glslang::TIntermSymbol* symbol) override {
    const glslang::TQualifier& q = symbol->getType().getQualifier();
    if (q.storage != glslang::EvqVaryingIn && q.storage != glslang::EvqVaryingOut) return;
    const std::string name = symbol->getName().c_str();
    if (!seen_.insert(std::make_pair(int(q.storage), name)).second) return;
    IoVariable v{q.hasLocation() ? uint32_t(q.layoutLocation) : 0u, q.semanticName ? q.semanticName : ""};
    (q.storage == glslang::EvqVaryingIn ? inputs : outputs).push_back(v);
  }
  std::vector<IoVariable> inputs, outputs;

 private:
  std::set<std::pair<int, std::string>> seen_;
};

void SemanticUsage(const std::string& semantic, uint32_t* usage, uint32_t* index) {
  struct Name {
    const char* text;
    uint32_t usage;
  };
  static const Name kNames[] = {
      {"POSITIONT", D3DDECLUSAGE_POSITIONT}, {"POSITION", D3DDECLUSAGE_POSITION},
      {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT}, {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES},
      {"NORMAL", D3DDECLUSAGE_NORMAL}, {"PSIZE", D3DDECLUSAGE_PSIZE}, {"TEXCOORD", D3DDECLUSAGE_TEXCOORD},
      {"TANGENT", D3DDECLUSAGE_TANGENT}, {"BINORMAL", D3DDECLUSAGE_BINORMAL},
      {"TESSFACTOR", D3DDECLUSAGE_TESSFACTOR}, {"COLOR", D3DDECLUSAGE_COLOR}, {"FOG", D3DDECLUSAGE_FOG},
      {"DEPTH", D3DDECLUSAGE_DEPTH}, {"SAMPLE", D3DDECLUSAGE_SAMPLE}, {"VPOS", kUsageVpos}, {"VFACE", kUsageVface},
  };
  std::string upper;
  for (char c : semantic) upper += char(std::toupper(static_cast<unsigned char>(c)));
  size_t digits = upper.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(upper[digits - 1]))) --digits;
  const std::string stem = upper.substr(0, digits);
  *index = digits < upper.size() ? uint32_t(std::atoi(upper.c_str() + digits)) : 0;
  *usage = kUsageUnknown;
  for (const Name& n : kNames)
    if (stem == n.text) *usage = n.usage;
}

void AppendIo(std::vector<uint32_t>* out, const std::vector<IoVariable>& list) {
  for (const IoVariable& v : list) {
    IoRecord r{v.location, 0, 0, PaddedNameBytes(v.semantic)};
    SemanticUsage(v.semantic, &r.usage, &r.usageIndex);
    AppendRecord(out, r);
    AppendName(out, v.semantic);
  }
}

uint32_t RegisterSetOf(glslang::TBasicType type) {
  switch (type) {
    case glslang::EbtInt:
    case glslang::EbtUint: return kRegisterInt4;
    case glslang::EbtBool: return kRegisterBool;
    default: return kRegisterFloat4;
  }
}

// The payload: header, SPIR-V, constants, samplers, inputs, outputs.
std::vector<uint32_t> BuildPayload(glslang::TProgram& program, EShLanguage stage,
                                   const std::vector<unsigned>& spirv) {
  std::vector<uint32_t> constants, samplers, io;
  uint32_t constantCount = 0, samplerCount = 0, globalBinding = ~0u;
  for (int i = 0; i < program.getNumUniformBlocks(); ++i) {
    const glslang::TObjectReflection& block = program.getUniformBlock(i);
    if (block.name == "$Global") globalBinding = uint32_t(block.getBinding());
  }
  for (int i = 0; i < program.getNumUniformVariables(); ++i) {
    const glslang::TObjectReflection& u = program.getUniform(i);
    const glslang::TType* type = u.getType();
    if (!type) continue;
    if (type->getBasicType() == glslang::EbtSampler) {
      const glslang::TSampler& s = type->getSampler();
      uint32_t kind = kSamplerGeneric;
      if (s.dim == glslang::Esd2D) kind = kSampler2D;
      else if (s.dim == glslang::EsdCube) kind = kSamplerCube;
      else if (s.dim == glslang::Esd3D) kind = kSampler3D;
      SamplerRecord r{uint32_t(u.getBinding() < 0 ? 0 : u.getBinding()), kind, PaddedNameBytes(u.name)};
      AppendRecord(&samplers, r);
      AppendName(&samplers, u.name);
      ++samplerCount;
      continue;
    }
    if (u.offset < 0) continue;
    // glslang keeps HLSL matrices transposed: its columns are the HLSL rows.
    uint32_t rows = 1, columns = 1, perElement = 1;
    if (type->isMatrix()) {
      rows = uint32_t(type->getMatrixCols());
      columns = uint32_t(type->getMatrixRows());
      // Direct3D 9 packs a column_major matrix one HLSL column per register, row_major one row.
      perElement = type->getQualifier().layoutMatrix == glslang::ElmColumnMajor ? rows : columns;
    } else if (type->isVector()) {
      columns = uint32_t(type->getVectorSize());
    }
    const uint32_t elements = uint32_t(u.size > 0 ? u.size : 1);
    ConstantRecord r{RegisterSetOf(type->getBasicType()), uint32_t(u.offset) / 16, perElement * elements, rows,
                     columns, elements, uint32_t(u.offset), PaddedNameBytes(u.name)};
    AppendRecord(&constants, r);
    AppendName(&constants, u.name);
    ++constantCount;
  }
  IoCollector collector;
  program.getIntermediate(stage)->getTreeRoot()->traverse(&collector);
  AppendIo(&io, collector.inputs);
  AppendIo(&io, collector.outputs);

  PayloadHeader header{kPayloadVersion, uint32_t(spirv.size()), constantCount, samplerCount,
                       uint32_t(collector.inputs.size()), uint32_t(collector.outputs.size()), globalBinding, 0};
  std::vector<uint32_t> payload;
  AppendRecord(&payload, header);
  payload.insert(payload.end(), spirv.begin(), spirv.end());
  payload.insert(payload.end(), constants.begin(), constants.end());
  payload.insert(payload.end(), samplers.begin(), samplers.end());
  payload.insert(payload.end(), io.begin(), io.end());
  return payload;
}

std::vector<uint32_t> PackBlob(const Profile& profile, const std::vector<uint32_t>& payload) {
  d3d9::ShaderBlobHeader header{d3d9::kShaderBlobMagic, sizeof(d3d9::ShaderBlobHeader),
                                profile.stage == EShLangVertex ? uint32_t(d3d9::kShaderBlobVertex)
                                                               : uint32_t(d3d9::kShaderBlobPixel),
                                profile.token, uint32_t(payload.size() * 4), 0};
  std::vector<uint32_t> blob;
  AppendRecord(&blob, header);
  blob.insert(blob.end(), payload.begin(), payload.end());
  return blob;
}

// ---- compilation ----

void InitGlslangOnce() {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

std::string MacroPreamble(const D3DXMACRO* defines) {
  std::string preamble;
  for (const D3DXMACRO* m = defines; m && m->Name; ++m) {
    preamble += "#define ";
    preamble += m->Name;
    preamble += ' ';
    preamble += m->Definition ? m->Definition : "1";
    preamble += '\n';
  }
  return preamble;
}

// Serialises glslang in this process (its process-wide tables are not meant for concurrent
// parses here) and the calls to the compiler's helper process.
std::mutex gCompileMutex;

// The compile itself; `typed` is the source with its plain samplers typed, `preamble` its macros.
HRESULT CompileHere(const std::string& source, const std::string& typed, const std::string& preamble,
                    const char* entry, const Profile& profile, std::vector<uint32_t>* blob, std::string* messages) {
  const EShMessages rules =
      EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslDX9Compatible);
  glslang::TShader shader(profile.stage);
  const char* strings[] = {typed.c_str()};
  const int lengths[] = {int(typed.size())};
  const char* names[] = {"memory"};
  shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
  if (!preamble.empty()) shader.setPreamble(preamble.c_str());
  shader.setEntryPoint(entry);
  shader.setEnvInput(glslang::EShSourceHlsl, profile.stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();  // semantics stay in the SPIR-V too
  shader.setHlslIoMapping(true);            // register(sN) -> binding N
  shader.setAutoMapLocations(true);
  shader.setAutoMapBindings(true);

  const bool parsed = shader.parse(GetDefaultResources(), 100, false, rules);
  *messages = ConvertGlslangLog(source, shader.getInfoLog());
  if (!parsed) {
    if (messages->find(": error: ") == std::string::npos) *messages += ShaderMessage(source, 1, false, "compilation failed");
    return E_FAIL;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(rules) || !program.mapIO()) {
    std::string linkMessages = ConvertGlslangLog(source, program.getInfoLog());
    // A failed link fails the compile: its warnings (a missing entry point) are the errors.
    for (size_t at; (at = linkMessages.find(": warning: ")) != std::string::npos;)
      linkMessages.replace(at, 11, ": error: ");
    if (linkMessages.empty()) linkMessages = ShaderMessage(source, 1, false, "link failed");
    *messages += linkMessages;
    return E_FAIL;
  }
  program.buildReflection(EShReflectionDefault | EShReflectionSeparateBuffers);
  std::vector<unsigned> spirv;
  glslang::SpvOptions options;
  options.disableOptimizer = true;
  glslang::GlslangToSpv(*program.getIntermediate(profile.stage), spirv, &options);
  if (spirv.empty()) {
    *messages += ShaderMessage(source, 1, false, "no SPIR-V was produced");
    return E_FAIL;
  }
  *blob = PackBlob(profile, BuildPayload(program, profile.stage, spirv));
  return S_OK;
}

// ---- the preprocessor ----

// Macros may multiply a text without end (each of a chain doubling the one before): a preprocessed
// text larger than a source may be (1 MiB) is refused. It is checked while it grows, in the helper
// (below): past the time or the memory there the text is refused as well. The preprocessor makes
// about 15 MB a second (a real effect takes milliseconds), so a text refused is refused within a
// fraction of a second.
constexpr size_t kMaxPreprocessedText = 1u << 20;
constexpr size_t kPreprocessMemory = 64u << 20;
constexpr int kPreprocessMilliseconds = 250;

const char kPastTheBound[] = "the text grows past 1 MiB when its macros are applied";
const char kPastTheTime[] = "the macros take more than 0.25 s to apply";

// The preprocessing of the effect framework and of D3DXCompileShader's guard: #include is
// refused, not resolved.
bool PreprocessHere(const std::string& source, const std::string& preamble, std::string* output,
                    std::string* messages) {
  InitGlslangOnce();
  const EShMessages rules = EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgOnlyPreprocessor);
  glslang::TShader shader(EShLangFragment);
  const char* strings[] = {source.c_str()};
  const int lengths[] = {int(source.size())};
  const char* names[] = {"memory"};
  shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
  if (!preamble.empty()) shader.setPreamble(preamble.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, EShLangFragment, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  glslang::TShader::ForbidIncluder includer;
  const bool ok = shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, rules, output, includer);
  *messages = ConvertGlslangLog(source, shader.getInfoLog());
  if (!ok && messages->find(": error: ") == std::string::npos)
    *messages += ShaderMessage(source, 1, false, "preprocessing failed");
  return ok;
}

// False with the message when the preprocessed text is past the bound: at the line where it passes
// it (the output keeps the source's lines).
bool WithinBound(const std::string& source, const std::string& output, std::string* messages) {
  if (output.size() <= kMaxPreprocessedText) return true;
  const int line = 1 + int(std::count(output.begin(), output.begin() + kMaxPreprocessedText, '\n'));
  *messages = ShaderMessage(source, line, false, kPastTheBound);
  return false;
}

// ---- the compiler's helper process ----

// The compile runs in a helper process (worker_process.h): glslang still crashes on some malformed
// texts that the guard of effect_text.h lets through, and a crash there fails that compile only. The
// preprocessing runs there too, under the bounds above.
constexpr char kCompilerRole[] = "hlsl-compiler";
constexpr char kPreprocessOperation[] = "preprocess";
constexpr char kCompileOperation[] = "compile";

void AppendField(std::string* out, const std::string& field) {
  const uint32_t size = uint32_t(field.size());
  out->append(reinterpret_cast<const char*>(&size), sizeof size);
  *out += field;
}

bool TakeField(const std::string& in, size_t* at, std::string* field) {
  uint32_t size = 0;
  if (in.size() - *at < sizeof size) return false;
  std::memcpy(&size, in.data() + *at, sizeof size);
  *at += sizeof size;
  if (in.size() - *at < size) return false;
  field->assign(in, *at, size);
  *at += size;
  return true;
}

// The reply: the result, the messages, the output (the code's bytes, or the preprocessed text).
std::string PackReply(HRESULT hr, const std::string& messages, const std::string& output) {
  std::string reply;
  AppendField(&reply, std::string(reinterpret_cast<const char*>(&hr), sizeof hr));
  AppendField(&reply, messages);
  AppendField(&reply, output);
  return reply;
}

bool UnpackReply(const std::string& reply, HRESULT* hr, std::string* messages, std::string* output) {
  std::string result;
  size_t at = 0;
  if (!TakeField(reply, &at, &result) || !TakeField(reply, &at, messages) || !TakeField(reply, &at, output) ||
      result.size() != sizeof *hr || at != reply.size())
    return false;
  std::memcpy(hr, result.data(), sizeof *hr);
  return true;
}

// The request: the operation, then for a compile profile, source, typed source, preamble, entry; for
// a preprocessing source and preamble.
std::string HandleCompileRequest(const std::string& request) {
  std::string fields[6];
  size_t at = 0;
  if (!TakeField(request, &at, &fields[0])) return PackReply(E_FAIL, "memory(1,1): error: broken compile request\n", {});
  const bool preprocess = fields[0] == kPreprocessOperation;
  for (size_t i = 1; i < (preprocess ? 3u : 6u); ++i)
    if (!TakeField(request, &at, &fields[i])) return PackReply(E_FAIL, "memory(1,1): error: broken compile request\n", {});
  if (preprocess) {
    InitGlslangOnce();  // outside the time: the first use takes a while
    // So does a helper's first preprocessing (glslang builds its built-in tables then): done once on
    // an empty text, outside the time, so a valid text is never refused for it on a slow machine.
    static std::once_flag warm;
    std::call_once(warm, [] {
      std::string output, messages;
      PreprocessHere("", "", &output, &messages);
    });
    const std::string& source = fields[1];
    auto run = [&] {
      std::string output, messages;
      const bool ok = PreprocessHere(source, fields[2], &output, &messages);
      if (!WithinBound(source, output, &messages)) return PackReply(E_FAIL, messages, {});
      return PackReply(ok ? S_OK : E_FAIL, messages, output);
    };
    return AnswerWithin(kPreprocessMemory, kPreprocessMilliseconds,
                        PackReply(E_FAIL, ShaderMessage(source, 1, false, kPastTheBound), {}),
                        PackReply(E_FAIL, ShaderMessage(source, 1, false, kPastTheTime), {}),
                        run);
  }
  const Profile* profile = ParseProfile(fields[1].c_str());
  if (!profile) return PackReply(D3DERR_INVALIDCALL, "", {});
  InitGlslangOnce();
  std::vector<uint32_t> blob;
  std::string messages;
  const HRESULT hr = CompileHere(fields[2], fields[3], fields[4], fields[5].c_str(), *profile, &blob, &messages);
  return PackReply(hr, messages, std::string(reinterpret_cast<const char*>(blob.data()), blob.size() * 4));
}

// In the helper, before the program's own start-up: it only compiles.
__attribute__((constructor(101))) void ServeCompilesWhenAsked() {
  ServeIfWorker(kCompilerRole, HandleCompileRequest);
}

// Sends the request to the compiler's helper: kNotStarted when none could be started; on kDied, *how
// names how it ended.
WorkerCallResult CallHelper(const std::string& request, std::string* reply, std::string* how) {
  static WorkerProcess* const compiler = new WorkerProcess(kCompilerRole);  // lives as long as the process
  int signal = 0;
  const WorkerCallResult call = compiler->Call(request, reply, &signal);
  // A sanitizer build's helper exits after its report instead of dying of the signal.
  *how = signal ? "signal " + std::to_string(signal) : "it exited";
  return call;
}

// `preprocessed`: the source with the macros applied (empty when it did not preprocess).
HRESULT Compile(const std::string& source, const std::string& preprocessed, const D3DXMACRO* defines,
                const char* entry, const Profile& profile, std::vector<uint32_t>* blob, std::string* messages) {
  std::string request;
  for (const std::string& field : {std::string(kCompileOperation), std::string(profile.name), source,
                                   TypedPlainSamplers(source, preprocessed), MacroPreamble(defines),
                                   std::string(entry)})
    AppendField(&request, field);
  std::lock_guard<std::mutex> lock(gCompileMutex);
  std::string reply, how, code;
  WorkerCallResult call = CallHelper(request, &reply, &how);
  if (call == WorkerCallResult::kNotStarted) {
    LogBadInput("no helper process for the HLSL compiler; compiling '%s' in this one", entry);
    reply = HandleCompileRequest(request);
    call = WorkerCallResult::kReturned;
  }
  HRESULT hr = E_FAIL;
  if (call == WorkerCallResult::kReturned && UnpackReply(reply, &hr, messages, &code) && code.size() % 4 == 0) {
    blob->resize(code.size() / 4);
    if (!code.empty()) std::memcpy(blob->data(), code.data(), code.size());
    return hr;
  }
  LogBadInput("the HLSL compiler crashed on the text of '%s' (%s); the shader is not compiled", entry, how.c_str());
  blob->clear();
  *messages = ShaderMessage(source, 1, false, "the compiler crashed on this text");
  return E_FAIL;
}

// *bounded: the text was refused for growing past the bound or taking past the time.
bool Preprocess(const std::string& source, const D3DXMACRO* defines, std::string* output, std::string* messages,
                bool* bounded = nullptr) {
  if (bounded) *bounded = false;
  std::string request;
  for (const std::string& field : {std::string(kPreprocessOperation), source, MacroPreamble(defines)})
    AppendField(&request, field);
  std::lock_guard<std::mutex> lock(gCompileMutex);
  std::string reply, how;
  const WorkerCallResult call = CallHelper(request, &reply, &how);
  HRESULT hr = E_FAIL;
  if (call == WorkerCallResult::kNotStarted) {
    LogBadInput("no helper process for the HLSL preprocessor; preprocessing in this one");
    const bool ok = PreprocessHere(source, MacroPreamble(defines), output, messages);
    if (WithinBound(source, *output, messages)) return ok;
    output->clear();
    if (bounded) *bounded = true;
    return false;
  }
  if (call == WorkerCallResult::kReturned && UnpackReply(reply, &hr, messages, output)) {
    if (bounded)
      *bounded = FAILED(hr) && (messages->find(kPastTheBound) != std::string::npos ||
                                messages->find(kPastTheTime) != std::string::npos);
    return SUCCEEDED(hr);
  }
  LogBadInput("the HLSL preprocessor crashed on a text (%s)", how.c_str());
  output->clear();
  *messages = ShaderMessage(source, 1, false, "the preprocessor crashed on this text");
  return false;
}

}  // namespace

bool IsHlslProfile(const char* profile, bool* pixel) {
  const Profile* p = ParseProfile(profile);
  if (p && pixel) *pixel = p->stage == EShLangFragment;
  return p != nullptr;
}

bool PreprocessHlsl(const std::string& source, const D3DXMACRO* defines, std::string* output,
                    std::string* messages) {
  return Preprocess(source, defines, output, messages);
}

HRESULT CompileHlsl(const std::string& source, const D3DXMACRO* defines, const char* entry, const char* profile,
                    std::vector<uint32_t>* blob, std::string* messages) {
  const Profile* p = ParseProfile(profile);
  if (!p) return D3DERR_INVALIDCALL;
  return Compile(source, source, defines, entry ? entry : "main", *p, blob, messages);
}

}  // namespace d3dx

HRESULT WINAPI D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                 LPD3DXINCLUDE /*pInclude*/, LPCSTR pFunctionName, LPCSTR pProfile, DWORD /*Flags*/,
                                 LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                                 LPD3DXCONSTANTTABLE* ppConstantTable) {
  using namespace d3dx;
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (ppConstantTable) *ppConstantTable = nullptr;
  if (!pSrcData) return D3DERR_INVALIDCALL;
  const std::string source(pSrcData, strnlen(pSrcData, SrcDataLen));
  const Profile* profile = ParseProfile(pProfile);
  if (!profile) {
    const std::string message = std::string("invalid or unsupported profile '") + (pProfile ? pProfile : "") + "'";
    LogBadInput("%s", message.c_str());
    if (ppErrorMsgs) *ppErrorMsgs = MakeTextBuffer(ShaderMessage(source, 1, false, message));
    return D3DERR_INVALIDCALL;
  }
  std::vector<uint32_t> blob;
  std::string messages;
  // The text comes from outside (a scene folder's shaders): shapes that crash the compiler's
  // parser are refused on the preprocessed text first; a text that does not preprocess fails with
  // the preprocessor's messages (the compiler would go on parsing it).
  std::string preprocessed;
  bool bounded = false;
  const bool refused = !Preprocess(source, pDefines, &preprocessed, &messages, &bounded) ||
                       !HlslTextCompilerCanParse(preprocessed, source, &messages);
  if (bounded) LogBadInput("D3DXCompileShader refused: %s", messages.substr(0, messages.find('\n')).c_str());
  const HRESULT hr =
      refused ? E_FAIL
              : Compile(source, preprocessed, pDefines, pFunctionName ? pFunctionName : "main", *profile, &blob,
                        &messages);
  if (ppErrorMsgs && !messages.empty()) *ppErrorMsgs = MakeTextBuffer(messages);
  if (FAILED(hr)) return hr;
  if (ppShader) {
    *ppShader = MakeBuffer(blob.data(), blob.size() * 4);
    if (!*ppShader) return E_OUTOFMEMORY;
  }
  return S_OK;
}
