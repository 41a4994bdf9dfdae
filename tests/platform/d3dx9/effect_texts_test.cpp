// The effect reader on good and broken texts: the constructs it reads and the HLSL text it makes,
// the errors with their lines and columns, the refusals before any parser runs, and the shipped
// water effect cut after each of its lines. Built twice: as it is and with AddressSanitizer.
#include "d3dx9_test_device.h"
#include "effect_fixture.h"

#include "platform/d3dx9/effect_text.h"

#include <lumivale/d3dx9_test.h>

#include <algorithm>

namespace {

using d3dxtest::DeviceTest;
namespace fx = platform::d3dx9test;

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(EffectText, ParametersAndSamplersGetRegistersInDeclarationOrderOnTheSameLines) {
  d3dx::EffectText out;
  std::string errors;
  const std::string text = fxtest::EffectText();
  ASSERT_TRUE(d3dx::ParseEffectText(text, &out, &errors)) << errors;
  struct Expected {
    const char* name;
    const char* semantic;
    d3dx::EffectParameterKind kind;
    int components, reg, count;
  } expected[] = {
      {"World", "MatrixWorld", d3dx::EffectParameterKind::Matrix, 16, 0, 4},
      {"Alpha", "FirstFloat", d3dx::EffectParameterKind::Float, 1, 4, 1},
      {"Beta", "SecondFloat", d3dx::EffectParameterKind::Float, 1, 5, 1},
      {"Tint", "TintColor", d3dx::EffectParameterKind::Vector, 3, 6, 1},
      {"Diffuse", "TextureDiffuse", d3dx::EffectParameterKind::Texture, 0, -1, 0},
  };
  ASSERT_EQ(std::size(expected), out.parameters.size());
  for (size_t i = 0; i < out.parameters.size(); ++i) {
    const d3dx::EffectParameter& p = out.parameters[i];
    EXPECT_EQ(expected[i].name, p.name);
    EXPECT_EQ(expected[i].semantic, p.semantic);
    EXPECT_EQ(expected[i].kind, p.kind) << p.name;
    EXPECT_EQ(expected[i].components, p.components) << p.name;
    EXPECT_EQ(expected[i].reg, p.firstRegister) << p.name;
    EXPECT_EQ(expected[i].count, p.registerCount) << p.name;
  }
  ASSERT_EQ(1u, out.samplers.size());
  EXPECT_EQ(4, out.samplers[0].texture);
  EXPECT_EQ(0, out.samplers[0].index);
  const std::vector<d3dx::EffectStateValue> states = {{D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
                                                      {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
                                                      {D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
                                                      {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
                                                      {D3DSAMP_MIPFILTER, D3DTEXF_NONE}};
  ASSERT_EQ(states.size(), out.samplers[0].states.size());
  for (size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(states[i].state, out.samplers[0].states[i].state);
    EXPECT_EQ(states[i].value, out.samplers[0].states[i].value);
  }
  // The rewritten text: same line count, each construct's line as the compiler must see it.
  const std::vector<std::string> lines = Lines(out.hlsl);
  ASSERT_EQ(fxtest::kEffectLines.size(), lines.size());
  EXPECT_EQ("float4x4 World : MatrixWorld : register(c0);", lines[1]);
  EXPECT_EQ("float Beta : SecondFloat : register(c5);", lines[3]);
  EXPECT_EQ("float3 Tint : TintColor : register(c6);", lines[4]);
  EXPECT_EQ(std::string::npos, lines[5].find_first_not_of(' ')) << "texture declarations become blanks";
  EXPECT_EQ("sampler2D DiffuseSampler  : register(s0)", lines[6]);
  for (int i : {7, 8}) EXPECT_EQ("", lines[size_t(i)]);
  EXPECT_EQ(";", lines[9].substr(lines[9].find_first_not_of(' ')));
  EXPECT_EQ(fxtest::kEffectLines[13], lines[13]) << "functions pass unchanged";
  for (int i = 21; i < 38; ++i) EXPECT_EQ(std::string::npos, lines[size_t(i)].find_first_not_of(' ')) << i + 1;
}

TEST(EffectText, RegisterAndSamplerLimits) {
  struct Case {
    std::string text;
    bool ok;
    const char* error;
  };
  auto floats = [](int n, const char* type) {
    std::string t;
    for (int i = 0; i < n; ++i) t += std::string(type) + " p" + std::to_string(i) + ";\n";
    return t;
  };
  auto samplers = [](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += "sampler s" + std::to_string(i) + ";\n";
    return t;
  };
  const std::string technique = "float4 F() : COLOR0 { return 0; }\ntechnique t { pass { PixelShader = compile ps_2_0 F(); } }\n";
  const Case cases[] = {
      {floats(224, "float") + technique, true, ""},
      {floats(225, "float") + technique, false, "memory(225,7): error: parameter 'p224' needs registers past c223"},
      {floats(56, "float4x4") + technique, true, ""},
      {floats(55, "float4x4") + "float2 a;\nfloat4x4 m;\n" + technique, false, "memory(57,10): error: parameter 'm'"},
      {samplers(16) + technique, true, ""},
      {samplers(17) + technique, false, "memory(17,9): error: sampler 's16' is past the 16 samplers"},
  };
  for (const Case& c : cases) {
    d3dx::EffectText out;
    std::string errors;
    EXPECT_EQ(c.ok, d3dx::ParseEffectText(c.text, &out, &errors)) << errors;
    EXPECT_EQ(0u, errors.rfind(c.error, 0)) << errors;
  }
}

// ---- errors through D3DXCreateEffect ----

class EffectErrors : public DeviceTest {
 protected:
  // The result and the messages of creating the effect from `text`.
  HRESULT Make(const std::string& text, std::string* messages, const D3DXMACRO* macros = nullptr) {
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr =
        D3DXCreateEffect(device, text.data(), UINT(text.size()), macros, nullptr, 0, nullptr, &effect, &errors);
    *messages = fxtest::Text(errors);
    if (errors) errors->Release();
    if (effect) effect->Release();
    EXPECT_EQ(SUCCEEDED(hr), effect != nullptr);
    return hr;
  }
};

TEST_F(EffectErrors, EachErrorNamesItsLineAndColumn) {
  Create();
  const D3DXMACRO second[] = {{"SECOND_PASS", ""}, {nullptr, nullptr}};
  struct Case {
    int line;
    std::string text;
    bool secondPass;
    const char* start;     // the first message starts so
    const char* contains;  // and holds this
  } cases[] = {
      {14, "  o.position = mul(float4(p, 1), Missing);", false, "memory(14,", "Missing"},
      {26, "    Blending = false;", false, "memory(26,5): error: ", "unknown state 'Blending'"},
      {26, "    AlphaBlendEnable = maybe;", false, "memory(26,24): error: ", "unknown value 'maybe'"},
      {8, "  Texture = <Other>;", false, "memory(8,15): error: ", "unknown texture 'Other'"},
      {8, "  Texture = <Alpha>;", false, "memory(8,15): error: ", "unknown texture 'Alpha'"},
      {8, "  BorderColor = Wrap;", false, "memory(8,3): error: ", "unknown sampler state 'BorderColor'"},
      {24, "    VertexShader = compile vs_4_0 Vs();", false, "memory(24,28): error: ", "unknown profile 'vs_4_0'"},
      {24, "    VertexShader = compile ps_2_0 Vs();", false, "memory(24,28): error: ", "not a vertex profile"},
      {25, "    PixelShader = compile ps_2_0 Nothing();", false, "memory(25,5): error: ", "unknown entry 'Nothing'"},
      {3, "float Alpha : FirstFloat = 1;", false, "memory(3,26): error: ", "parameter 'Alpha'"},
      {33, "    alphablendenable = TRUE",  true, "memory(34,5): error: ", "expected ';'"},
      {33, "    ZEnable = true;", true, "memory(33,5): error: ", "unknown state 'ZEnable'"},
      {33, "    ZEnable = true;", false, "", ""},  // the define cuts the pass: no error
      {1, "#include \"other.fxh\"", false, "memory(1,", "include"},
      // A global declared again (another type crashed the compiler).
      {5, "float2 Beta : TintColor;", false, "memory(5,8): error: ", "'Beta' is declared again (first on line 4)"},
      {11, "static int Diffuse;", false, "memory(11,12): error: ", "'Diffuse' is declared again (first on line 6)"},
      // A postfix step of a value that is no variable (it crashed the compiler), and of one that is.
      {19, "  return 1 + sin(Tint).x++;", false, "memory(19,", "'++' needs a variable before it"},
      {19, "  return 1 + float4(Tint, 1)[0]--;", false, "memory(19,", "'--' needs a variable before it"},
      {19, "  float4 c = float4(Tint, Alpha); return c++ ++ + 1;", false, "memory(19,", "'++' needs a variable"},
      {19, "  float4 c = float4(Tint, Alpha); c.x++; c[1]--; return c + tex2D(DiffuseSampler, uv);", false, "", ""},
      {38, "", false, "memory(", "expected"},  // the technique never closes
  };
  for (const Case& c : cases) {
    std::string messages;
    const HRESULT hr = Make(fxtest::EffectText(c.line, c.text), &messages, c.secondPass ? second : nullptr);
    if (!*c.start) {
      EXPECT_EQ(D3D_OK, hr) << messages;
      continue;
    }
    EXPECT_EQ(E_FAIL, hr) << c.text;
    EXPECT_EQ(0u, messages.rfind(c.start, 0)) << c.text << "\n" << messages;
    EXPECT_NE(std::string::npos, messages.find(c.contains)) << c.text << "\n" << messages;
    EXPECT_TRUE(fxtest::LocatedLines(messages)) << messages;
  }
}

TEST_F(EffectErrors, TechniquesAndPassesMustExist) {
  Create();
  const std::string body = "float4 F() : COLOR0 { return 0; }\n";
  struct Case {
    std::string text;
    const char* start;
  } cases[] = {
      {body, "memory(1,1): error: the effect has no technique"},
      {body + "technique main { }\n", "memory(2,1): error: technique 'main' has no pass"},
      {body + "technique main { pass P0 { } }\n", ""},  // a pass may set no shader
  };
  for (const Case& c : cases) {
    std::string messages;
    const HRESULT hr = Make(c.text, &messages);
    EXPECT_EQ(*c.start ? E_FAIL : D3D_OK, hr) << messages;
    EXPECT_EQ(0u, messages.rfind(c.start, 0)) << messages;
  }
}

TEST_F(EffectErrors, OutsizedAndRunawayTextsAreRefusedBeforeTheParsers) {
  Create();
  std::string messages;
  const std::string big = fxtest::EffectText() + std::string((1u << 20), ' ');
  EXPECT_EQ(E_FAIL, Make(big, &messages));
  EXPECT_EQ("memory(1,1): error: the effect text is larger than 1 MiB\n", messages);
  EXPECT_EQ(E_FAIL, Make("float f() { return " + std::string(100000, '(') + "\n", &messages));
  EXPECT_EQ("memory(1,1): error: nesting deeper than 64 levels\n", messages);
  // Nesting made by a macro is caught after the preprocessor.
  std::string nested = "#define O(x) ((((((((x))))))))\nfloat f() { return O(O(O(O(O(O(O(O(O(1)))))))));}\n";
  EXPECT_EQ(E_FAIL, Make(nested, &messages));
  EXPECT_EQ(0u, messages.rfind("memory(2,", 0)) << messages;
  EXPECT_NE(std::string::npos, messages.find("nesting deeper than 64 levels")) << messages;
  // Zero bytes end the text.
  std::string withZero = fxtest::EffectText();
  withZero += '\0';
  withZero += "garbage {{{";
  EXPECT_EQ(D3D_OK, Make(withZero, &messages)) << messages;
}

// A chain of macros, each `copies` times the one before: name0 is `body`, line n + 1 defines name n.
std::string MacroChain(const std::string& name, const std::string& body, int levels, int copies = 2) {
  std::string text = "#define " + name + "0 " + body + "\n";
  for (int i = 1; i <= levels; ++i) {
    text += "#define " + name + std::to_string(i);
    for (int c = 0; c < copies; ++c) text += " " + name + std::to_string(i - 1);
    text += "\n";
  }
  return text;
}

// Macros that multiply a small text fail its compile with a located message and one log line while
// the text grows, wherever the growth is (the output, macro arguments expanded, macros expanding to
// nothing without end); the next valid text compiles.
TEST_F(EffectErrors, MacrosThatMultiplyTheTextAreRefusedWhileItGrows) {
  Create();
  const std::string longName(200, 'y');
  std::string tenNames;  // few long tokens: the bound is passed long before the time
  for (char c = 'a'; c < 'a' + 10; ++c) tenNames += " " + std::string(1000, c);
  std::string nestedCalls = longName;
  for (int i = 0; i < 40; ++i) nestedCalls = "D(" + nestedCalls + ")";
  const std::string bound = "error: the text grows past 1 MiB when its macros are applied\n";
  const std::string time = "error: the macros take more than 0.25 s to apply\n";
  struct Case {
    std::string text;
    std::vector<std::string> messages;  // one of them
  } cases[] = {
      // 2^7 copies of ten long names: 1.25 MiB, passing the bound on the line that uses the macro (a
      // sanitizer build on a loaded machine may reach the time first).
      {MacroChain("A", tenNames, 7) + "float f() { return A7; }\n" + fxtest::EffectText(),
       {"memory(9,1): " + bound, "memory(1,1): " + time}},
      // Past the bound within the line: refused on the memory or the time it takes.
      {MacroChain("A", longName, 40) + "float f() { return A40; }\n" + fxtest::EffectText(),
       {"memory(1,1): " + bound, "memory(1,1): " + time}},
      {"#define D(x) x x\nfloat f() { return " + nestedCalls + "; }\n" + fxtest::EffectText(),
       {"memory(1,1): " + bound, "memory(1,1): " + time}},
      {MacroChain("E", "", 60) + "float f() { E60 return 1; }\n" + fxtest::EffectText(), {"memory(1,1): " + time}},
  };
  for (const Case& c : cases) {
    std::string messages;
    testing::internal::CaptureStderr();
    EXPECT_EQ(E_FAIL, Make(c.text, &messages)) << c.messages[0];
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(c.messages.end(), std::find(c.messages.begin(), c.messages.end(), messages)) << messages;
    EXPECT_EQ("d3dx: D3DXCreateEffect failed: " + messages, logged);
    EXPECT_EQ(D3D_OK, Make(fxtest::EffectText(), &messages)) << messages;
  }
  // Growth within the bound is fine.
  std::string messages;
  EXPECT_EQ(D3D_OK, Make(MacroChain("A", "1 +", 12) + "static const float f = A12 1;\n" + fxtest::EffectText(),
                         &messages))
      << messages.substr(0, 300);
}

#ifdef LUMIVALE_EFFECTS_DIR
// Every prefix of the shipped effect either compiles or fails with located messages, never
// anything else (and, in the AddressSanitizer build, reads nothing out of bounds).
TEST_F(EffectErrors, TheShippedEffectCutAfterEachLine) {
  Create();
  const std::string text = fxtest::ShippedEffect("JapaneseWater.fx");
  ASSERT_FALSE(text.empty());
  const std::vector<D3DXMACRO> macros = fxtest::WaterMacros(15);
  int compiled = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', end + 1)) {
    std::string messages;
    const HRESULT hr = Make(text.substr(0, end + 1), &messages, macros.data());
    if (SUCCEEDED(hr)) {
      ++compiled;
      continue;
    }
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_TRUE(fxtest::LocatedLines(messages)) << "cut after byte " << end << ":\n" << messages;
  }
  EXPECT_EQ(1, compiled) << "only the whole text holds a closed technique";
}
#endif

}  // namespace
