// Reads a machine description from JSON (the file LUMIVALE_MACHINE names, or a test's text).
// The only source of the layer that sees nlohmann json. Every adapter starts as the default adapter
// of its monitor; the keys given replace parts of it. An unknown key is an error, so typing
// mistakes do not pass silently. The first error ends the reading with a message naming the key.
#include "platform/d3d9/machine.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace d3d9 {

namespace {

using json = nlohmann::json;

struct KeyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& key, const std::string& what) { throw KeyError(key + ": " + what); }

const json* Find(const json& obj, const char* name) {
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

void CheckKeys(const json& obj, const std::string& path, std::initializer_list<const char*> known) {
  if (!obj.is_object()) Fail(path, "expected an object");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool ok = false;
    for (const char* k : known) ok |= it.key() == k;
    if (!ok) Fail(path + "." + it.key(), "unknown key");
  }
}

// Integers may be written as numbers or as text ("0x10DE").
unsigned long long Unsigned(const json& v, const std::string& key) {
  if (v.is_number_unsigned()) return v.get<unsigned long long>();
  if (v.is_number_integer() && v.get<long long>() >= 0) return (unsigned long long)v.get<long long>();
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    char* end = nullptr;
    const unsigned long long n = std::strtoull(s.c_str(), &end, 0);
    if (!s.empty() && end && *end == 0) return n;
  }
  Fail(key, "expected a non-negative integer");
}

LONG Signed(const json& v, const std::string& key) {
  if (v.is_number_integer()) {
    const long long n = v.get<long long>();
    if (n >= -2147483647ll - 1 && n <= 2147483647ll) return (LONG)n;
  }
  Fail(key, "expected a 32-bit integer");
}

bool Bool(const json& v, const std::string& key) {
  if (!v.is_boolean()) Fail(key, "expected true or false");
  return v.get<bool>();
}

std::string Text(const json& v, const std::string& key) {
  if (!v.is_string()) Fail(key, "expected a string");
  return v.get<std::string>();
}

struct FormatName {
  const char* name;
  D3DFORMAT format;
};
#define F(x) {#x, D3DFMT_##x}
const FormatName kFormatNames[] = {
    F(R8G8B8), F(A8R8G8B8), F(X8R8G8B8), F(R5G6B5), F(X1R5G5B5), F(A1R5G5B5), F(A4R4G4B4), F(R3G3B2), F(A8),
    F(A8R3G3B2), F(X4R4G4B4), F(A2B10G10R10), F(A8B8G8R8), F(X8B8G8R8), F(G16R16), F(A2R10G10B10),
    F(A16B16G16R16), F(A8P8), F(P8), F(L8), F(A8L8), F(A4L4), F(V8U8), F(L6V5U5), F(X8L8V8U8), F(Q8W8V8U8),
    F(V16U16), F(A2W10V10U10), F(UYVY), F(R8G8_B8G8), F(YUY2), F(G8R8_G8B8), F(DXT1), F(DXT2), F(DXT3), F(DXT4),
    F(DXT5), F(D16_LOCKABLE), F(D32), F(D15S1), F(D24S8), F(D24X8), F(D24X4S4), F(D16), F(L16), F(D32F_LOCKABLE),
    F(D24FS8), F(Q16W16V16U16), F(R16F), F(G16R16F), F(A16B16G16R16F), F(R32F), F(G32R32F), F(A32B32G32R32F),
    F(CxV8U8),
};
#undef F

D3DFORMAT Format(const json& v, const std::string& key) {
  if (v.is_number()) return (D3DFORMAT)Unsigned(v, key);
  std::string s = Text(v, key);
  if (s.rfind("D3DFMT_", 0) == 0) s = s.substr(7);
  for (const FormatName& f : kFormatNames)
    if (s == f.name) return f.format;
  Fail(key, "unknown format \"" + s + "\"");
}

std::vector<D3DFORMAT> Formats(const json& v, const std::string& key) {
  if (!v.is_array()) Fail(key, "expected an array of formats");
  std::vector<D3DFORMAT> out;
  for (size_t i = 0; i < v.size(); ++i) out.push_back(Format(v[i], key + "[" + std::to_string(i) + "]"));
  return out;
}

D3DDISPLAYMODE Mode(const json& v, const std::string& key) {
  CheckKeys(v, key, {"width", "height", "refresh", "format"});
  D3DDISPLAYMODE m{0, 0, 60, D3DFMT_X8R8G8B8};
  if (!Find(v, "width") || !Find(v, "height")) Fail(key, "a mode needs width and height");
  m.Width = (UINT)Unsigned(v["width"], key + ".width");
  m.Height = (UINT)Unsigned(v["height"], key + ".height");
  if (m.Width == 0 || m.Height == 0 || m.Width > 16384 || m.Height > 16384) Fail(key, "mode size out of range");
  if (auto* r = Find(v, "refresh")) m.RefreshRate = (UINT)Unsigned(*r, key + ".refresh");
  if (auto* f = Find(v, "format")) m.Format = Format(*f, key + ".format");
  return m;
}

// D3DCAPS9 fields by name for "capsOverrides".
enum class FieldType { U32, I32, F32 };
struct CapsField {
  const char* name;
  size_t offset;
  FieldType type;
};
#define U(x) {#x, offsetof(D3DCAPS9, x), FieldType::U32}
#define R(x) {#x, offsetof(D3DCAPS9, x), FieldType::F32}
const CapsField kCapsFields[] = {
    U(Caps), U(Caps2), U(Caps3), U(PresentationIntervals), U(CursorCaps), U(DevCaps), U(PrimitiveMiscCaps),
    U(RasterCaps), U(ZCmpCaps), U(SrcBlendCaps), U(DestBlendCaps), U(AlphaCmpCaps), U(ShadeCaps), U(TextureCaps),
    U(TextureFilterCaps), U(CubeTextureFilterCaps), U(VolumeTextureFilterCaps), U(TextureAddressCaps),
    U(VolumeTextureAddressCaps), U(LineCaps), U(MaxTextureWidth), U(MaxTextureHeight), U(MaxVolumeExtent),
    U(MaxTextureRepeat), U(MaxTextureAspectRatio), U(MaxAnisotropy), R(MaxVertexW), R(GuardBandLeft),
    R(GuardBandTop), R(GuardBandRight), R(GuardBandBottom), R(ExtentsAdjust), U(StencilCaps), U(FVFCaps),
    U(TextureOpCaps), U(MaxTextureBlendStages), U(MaxSimultaneousTextures), U(VertexProcessingCaps),
    U(MaxActiveLights), U(MaxUserClipPlanes), U(MaxVertexBlendMatrices), U(MaxVertexBlendMatrixIndex),
    R(MaxPointSize), U(MaxPrimitiveCount), U(MaxVertexIndex), U(MaxStreams), U(MaxStreamStride),
    U(VertexShaderVersion), U(MaxVertexShaderConst), U(PixelShaderVersion), R(PixelShader1xMaxValue), U(DevCaps2),
    R(MaxNpatchTessellationLevel), U(MasterAdapterOrdinal), U(AdapterOrdinalInGroup), U(NumberOfAdaptersInGroup),
    U(DeclTypes), U(NumSimultaneousRTs), U(StretchRectFilterCaps), U(VertexTextureFilterCaps),
    U(MaxVShaderInstructionsExecuted), U(MaxPShaderInstructionsExecuted), U(MaxVertexShader30InstructionSlots),
    U(MaxPixelShader30InstructionSlots),
    {"VS20Caps.Caps", offsetof(D3DCAPS9, VS20Caps) + offsetof(D3DVSHADERCAPS2_0, Caps), FieldType::U32},
    {"VS20Caps.DynamicFlowControlDepth", offsetof(D3DCAPS9, VS20Caps) + offsetof(D3DVSHADERCAPS2_0, DynamicFlowControlDepth), FieldType::I32},
    {"VS20Caps.NumTemps", offsetof(D3DCAPS9, VS20Caps) + offsetof(D3DVSHADERCAPS2_0, NumTemps), FieldType::I32},
    {"VS20Caps.StaticFlowControlDepth", offsetof(D3DCAPS9, VS20Caps) + offsetof(D3DVSHADERCAPS2_0, StaticFlowControlDepth), FieldType::I32},
    {"PS20Caps.Caps", offsetof(D3DCAPS9, PS20Caps) + offsetof(D3DPSHADERCAPS2_0, Caps), FieldType::U32},
    {"PS20Caps.DynamicFlowControlDepth", offsetof(D3DCAPS9, PS20Caps) + offsetof(D3DPSHADERCAPS2_0, DynamicFlowControlDepth), FieldType::I32},
    {"PS20Caps.NumTemps", offsetof(D3DCAPS9, PS20Caps) + offsetof(D3DPSHADERCAPS2_0, NumTemps), FieldType::I32},
    {"PS20Caps.StaticFlowControlDepth", offsetof(D3DCAPS9, PS20Caps) + offsetof(D3DPSHADERCAPS2_0, StaticFlowControlDepth), FieldType::I32},
    {"PS20Caps.NumInstructionSlots", offsetof(D3DCAPS9, PS20Caps) + offsetof(D3DPSHADERCAPS2_0, NumInstructionSlots), FieldType::I32},
};
#undef U
#undef R

void CapsOverrides(const json& v, const std::string& key, D3DCAPS9* caps) {
  if (!v.is_object()) Fail(key, "expected an object of caps fields");
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string k = key + "." + it.key();
    const CapsField* field = nullptr;
    for (const CapsField& f : kCapsFields)
      if (it.key() == f.name) field = &f;
    if (!field) Fail(k, "not a D3DCAPS9 field");
    BYTE* p = reinterpret_cast<BYTE*>(caps) + field->offset;
    if (field->type == FieldType::F32) {
      if (!it->is_number()) Fail(k, "expected a number");
      const float f = it->get<float>();
      std::memcpy(p, &f, 4);
    } else if (field->type == FieldType::I32) {
      const int32_t n = (int32_t)Signed(*it, k);
      std::memcpy(p, &n, 4);
    } else {
      const unsigned long long n = Unsigned(*it, k);
      if (n > 0xffffffffull) Fail(k, "does not fit 32 bits");
      const uint32_t u = (uint32_t)n;
      std::memcpy(p, &u, 4);
    }
  }
}

void CopyText(char* dst, size_t size, const std::string& s, const std::string& key) {
  if (s.size() >= size) Fail(key, "text too long");
  std::memcpy(dst, s.c_str(), s.size() + 1);
}

AdapterDesc Adapter(const json& v, const std::string& key, UINT ordinal, LONG left) {
  CheckKeys(v, key, {"caps", "capsOverrides", "description", "driver", "deviceName", "vendorId", "deviceId",
                     "subSysId", "revision", "driverVersion", "whqlLevel", "monitor", "desktop", "modes",
                     "displayFormats", "textureFormats", "renderTargetFormats", "depthFormats",
                     "unfilterableFormats", "multisample", "videoMemoryMiB", "reference", "rowAlignment", "group"});
  MonitorDesc monitor;
  monitor.deviceName = "\\\\.\\DISPLAY" + std::to_string(ordinal + 1);
  monitor.primary = ordinal == 0;
  monitor.handle = ordinal + 1;
  bool haveDesktop = false;
  D3DDISPLAYMODE desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
  if (auto* d = Find(v, "desktop")) {
    desktop = Mode(*d, key + ".desktop");
    haveDesktop = true;
  }
  monitor.rect = RECT{left, 0, left + (LONG)desktop.Width, (LONG)desktop.Height};
  monitor.refresh = desktop.RefreshRate;
  monitor.format = desktop.Format;
  if (auto* n = Find(v, "deviceName")) monitor.deviceName = Text(*n, key + ".deviceName");
  if (auto* m = Find(v, "monitor")) {
    const std::string mk = key + ".monitor";
    CheckKeys(*m, mk, {"rect", "primary", "handle"});
    if (auto* r = Find(*m, "rect")) {
      if (!r->is_array() || r->size() != 4) Fail(mk + ".rect", "expected [left, top, right, bottom]");
      RECT rc{Signed((*r)[0], mk + ".rect"), Signed((*r)[1], mk + ".rect"), Signed((*r)[2], mk + ".rect"),
              Signed((*r)[3], mk + ".rect")};
      if (rc.right <= rc.left || rc.bottom <= rc.top) Fail(mk + ".rect", "empty rectangle");
      monitor.rect = rc;
      if (!haveDesktop) desktop.Width = (UINT)(rc.right - rc.left), desktop.Height = (UINT)(rc.bottom - rc.top);
    }
    if (auto* p = Find(*m, "primary")) monitor.primary = Bool(*p, mk + ".primary");
    if (auto* h = Find(*m, "handle")) {
      monitor.handle = (UINT)Unsigned(*h, mk + ".handle");
      if (!monitor.handle) Fail(mk + ".handle", "a monitor handle is never 0");
    }
  }
  AdapterDesc a = DefaultAdapter(monitor, ordinal);
  a.desktop = desktop;
  if (auto* c = Find(v, "caps")) {
    const std::string preset = Text(*c, key + ".caps");
    if (!CapsPreset(preset, &a.caps)) Fail(key + ".caps", "unknown preset \"" + preset + "\" (sm3, sm2, ps14, ps13)");
    a.caps.AdapterOrdinal = a.caps.MasterAdapterOrdinal = ordinal;
  }
  if (auto* g = Find(v, "group")) {
    const std::string gk = key + ".group";
    CheckKeys(*g, gk, {"master", "index", "count"});
    if (auto* x = Find(*g, "master")) a.caps.MasterAdapterOrdinal = (UINT)Unsigned(*x, gk + ".master");
    if (auto* x = Find(*g, "index")) a.caps.AdapterOrdinalInGroup = (UINT)Unsigned(*x, gk + ".index");
    if (auto* x = Find(*g, "count")) a.caps.NumberOfAdaptersInGroup = (UINT)Unsigned(*x, gk + ".count");
  }
  if (auto* o = Find(v, "capsOverrides")) CapsOverrides(*o, key + ".capsOverrides", &a.caps);
  a.caps.AdapterOrdinal = ordinal;
  D3DADAPTER_IDENTIFIER9& id = a.identifier;
  if (auto* x = Find(v, "description")) CopyText(id.Description, sizeof(id.Description), Text(*x, key + ".description"), key + ".description");
  if (auto* x = Find(v, "driver")) CopyText(id.Driver, sizeof(id.Driver), Text(*x, key + ".driver"), key + ".driver");
  CopyText(id.DeviceName, sizeof(id.DeviceName), monitor.deviceName, key + ".deviceName");
  if (auto* x = Find(v, "vendorId")) id.VendorId = (DWORD)Unsigned(*x, key + ".vendorId");
  if (auto* x = Find(v, "deviceId")) id.DeviceId = (DWORD)Unsigned(*x, key + ".deviceId");
  if (auto* x = Find(v, "subSysId")) id.SubSysId = (DWORD)Unsigned(*x, key + ".subSysId");
  if (auto* x = Find(v, "revision")) id.Revision = (DWORD)Unsigned(*x, key + ".revision");
  if (auto* x = Find(v, "driverVersion")) id.DriverVersion.QuadPart = (LONGLONG)Unsigned(*x, key + ".driverVersion");
  if (auto* x = Find(v, "whqlLevel")) id.WHQLLevel = (DWORD)Unsigned(*x, key + ".whqlLevel");
  if (auto* x = Find(v, "modes")) {
    if (!x->is_array()) Fail(key + ".modes", "expected an array of modes");
    a.modes.clear();
    for (size_t i = 0; i < x->size(); ++i) a.modes.push_back(Mode((*x)[i], key + ".modes[" + std::to_string(i) + "]"));
  }
  if (auto* x = Find(v, "displayFormats")) a.displayFormats = Formats(*x, key + ".displayFormats");
  if (auto* x = Find(v, "textureFormats")) a.textureFormats = Formats(*x, key + ".textureFormats");
  if (auto* x = Find(v, "renderTargetFormats")) a.renderTargetFormats = Formats(*x, key + ".renderTargetFormats");
  if (auto* x = Find(v, "depthFormats")) a.depthFormats = Formats(*x, key + ".depthFormats");
  if (auto* x = Find(v, "unfilterableFormats")) a.unfilterableFormats = Formats(*x, key + ".unfilterableFormats");
  if (auto* x = Find(v, "multisample")) {
    const std::string mk = key + ".multisample";
    if (!x->is_array()) Fail(mk, "expected an array of {type, quality}");
    a.multisample.clear();
    for (size_t i = 0; i < x->size(); ++i) {
      const std::string ik = mk + "[" + std::to_string(i) + "]";
      CheckKeys((*x)[i], ik, {"type", "quality"});
      if (!Find((*x)[i], "type") || !Find((*x)[i], "quality")) Fail(ik, "needs type and quality");
      const unsigned long long t = Unsigned((*x)[i]["type"], ik + ".type");
      if (t < 1 || t > 16) Fail(ik + ".type", "a multisample type is 1 to 16");
      a.multisample.push_back({(D3DMULTISAMPLE_TYPE)t, (DWORD)Unsigned((*x)[i]["quality"], ik + ".quality")});
    }
  }
  if (auto* x = Find(v, "videoMemoryMiB")) a.videoMemory = Unsigned(*x, key + ".videoMemoryMiB") << 20;
  if (auto* x = Find(v, "reference")) a.reference = Bool(*x, key + ".reference");
  if (auto* x = Find(v, "rowAlignment")) {
    a.rowAlignment = (UINT)Unsigned(*x, key + ".rowAlignment");
    if (a.rowAlignment < 4 || a.rowAlignment > 4096 || (a.rowAlignment & (a.rowAlignment - 1)))
      Fail(key + ".rowAlignment", "a power of two from 4 to 4096");
  }
  return a;
}

// {"call": "CreateDevice", "action": "fail" | "null" | "resize", "result": 0x8876086A, "count": 1,
//  "matchWidth", "matchHeight", "width", "height"}
platform::d3d9test::CallScript Script(const json& v, const std::string& key) {
  using platform::d3d9test::ScriptAction;
  CheckKeys(v, key, {"call", "action", "result", "count", "matchWidth", "matchHeight", "width", "height"});
  platform::d3d9test::CallScript script;
  const json* call = Find(v, "call");
  if (!call) Fail(key, "needs the call's name");
  script.call = Text(*call, key + ".call");
  if (auto* x = Find(v, "action")) {
    const std::string action = Text(*x, key + ".action");
    if (action == "fail") script.action = ScriptAction::Fail;
    else if (action == "null") script.action = ScriptAction::NullObject;
    else if (action == "resize") script.action = ScriptAction::Resize;
    else Fail(key + ".action", "expected \"fail\", \"null\" or \"resize\"");
  }
  if (auto* x = Find(v, "result")) {
    const unsigned long long r = Unsigned(*x, key + ".result");
    if (r > 0xFFFFFFFFull) Fail(key + ".result", "expected a 32-bit result code");
    script.result = (HRESULT)(DWORD)r;
  }
  if (auto* x = Find(v, "count")) script.count = (unsigned)Unsigned(*x, key + ".count");
  if (auto* x = Find(v, "matchWidth")) script.matchWidth = (UINT)Unsigned(*x, key + ".matchWidth");
  if (auto* x = Find(v, "matchHeight")) script.matchHeight = (UINT)Unsigned(*x, key + ".matchHeight");
  if (auto* x = Find(v, "width")) script.width = (UINT)Unsigned(*x, key + ".width");
  if (auto* x = Find(v, "height")) script.height = (UINT)Unsigned(*x, key + ".height");
  return script;
}

}  // namespace

bool ParseMachineJson(const std::string& text, Machine* machine, std::string* error) {
  try {
    const json root = json::parse(text);
    CheckKeys(root, "machine", {"adapters", "displayDevices", "scripts"});
    Machine m;
    const json* adapters = Find(root, "adapters");
    if (!adapters || !adapters->is_array() || adapters->empty())
      Fail("adapters", "expected a non-empty array of adapters");
    LONG left = 0;
    for (size_t i = 0; i < adapters->size(); ++i) {
      m.adapters.push_back(Adapter((*adapters)[i], "adapters[" + std::to_string(i) + "]", (UINT)i, left));
      left = m.adapters.back().monitor.rect.right;
    }
    if (auto* d = Find(root, "displayDevices")) {
      if (!d->is_array()) Fail("displayDevices", "expected an array");
      for (size_t i = 0; i < d->size(); ++i) {
        const std::string k = "displayDevices[" + std::to_string(i) + "]";
        CheckKeys((*d)[i], k, {"deviceName", "deviceString", "stateFlags"});
        DisplayDeviceDesc dd;
        if (auto* x = Find((*d)[i], "deviceName")) dd.deviceName = Text(*x, k + ".deviceName");
        if (auto* x = Find((*d)[i], "deviceString")) dd.deviceString = Text(*x, k + ".deviceString");
        if (auto* x = Find((*d)[i], "stateFlags")) dd.stateFlags = (DWORD)Unsigned(*x, k + ".stateFlags");
        m.otherDisplays.push_back(dd);
      }
    }
    if (auto* x = Find(root, "scripts")) {
      if (!x->is_array()) Fail("scripts", "expected an array");
      for (size_t i = 0; i < x->size(); ++i) m.scripts.push_back(Script((*x)[i], "scripts[" + std::to_string(i) + "]"));
    }
    *machine = std::move(m);
    return true;
  } catch (const json::exception& e) {
    if (error) *error = std::string("not valid JSON: ") + e.what();
  } catch (const KeyError& e) {
    if (error) *error = e.what();
  }
  return false;
}

}  // namespace d3d9
