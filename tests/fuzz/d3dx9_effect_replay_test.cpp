// The D3DX effect harness's findings, through the harness's calls (defines chosen by the input's
// size). Two mutants of the shipped water effect crashed the HLSL compiler with a postfix step of
// a value that is no variable ("floa-- --", "ProjectionS++ ++"), one with a global declared again
// with another type: the reader now refuses both on their line. A fourth timed out only on a machine loaded far beyond its cores (about 0.3 s alone
// with AddressSanitizer, most of it the compiler's first use); it fails as it should.
#include "tests/fuzz/fuzz_case.h"
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const char* const kDefines[] = {"USE_SPECULAR_PLANAR_TEXTURE", "USE_SPECULAR_LIGHTSOURCE", "USE_REFRACTION_TEXTURE",
                                "USE_REFLECTION_DEPTH_TEXTURE"};

class D3dx9EffectReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LUMIVALE_D3D_BACKEND", "null", 1);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d_);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    ASSERT_EQ(D3D_OK, d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device_));
  }
  void TearDown() override {
    if (device_) {
      EXPECT_EQ(0u, device_->Release());
    }
    if (d3d_) d3d_->Release();
  }

  // The harness's steps on the case; returns the creation's result and its messages.
  HRESULT Replay(const char* name, std::string* messages) {
    const std::string data = fuzzcase::Read(name);
    EXPECT_FALSE(data.empty()) << name;
    D3DXMACRO macros[5] = {};
    int n = 0;
    for (int i = 0; i < 4; ++i)
      if (data.size() & (1u << i)) macros[n++] = {kDefines[i], ""};
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(device_, data.data(), UINT(data.size()), macros, nullptr, 0, nullptr, &effect, &errors);
    *messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    if (effect) {
      UINT passes = 0;
      if (SUCCEEDED(effect->Begin(&passes, 0))) {
        for (UINT i = 0; i < passes; ++i)
          if (SUCCEEDED(effect->BeginPass(i))) effect->EndPass();
        effect->End();
      }
      EXPECT_EQ(0u, effect->Release());
    }
    return hr;
  }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

TEST_F(D3dx9EffectReplay, PostfixStepsOfValuesAreRefusedOnTheirLine) {
  struct Case {
    const char* name;
    const char* start;
  } cases[] = {
      {"d3dx9_effect_chained_postfix_steps.fx", "memory(136,"},
      {"d3dx9_effect_postfix_step_of_a_value.fx", "memory(104,"},
  };
  for (const Case& c : cases) {
    std::string messages;
    EXPECT_EQ(E_FAIL, Replay(c.name, &messages)) << c.name;
    EXPECT_EQ(0u, messages.rfind(c.start, 0)) << c.name << "\n" << messages;
    EXPECT_NE(std::string::npos, messages.find("needs a variable before it")) << messages;
  }
}

TEST_F(D3dx9EffectReplay, AGlobalDeclaredAgainIsRefusedOnItsLine) {
  std::string messages;
  EXPECT_EQ(E_FAIL, Replay("d3dx9_effect_global_declared_again.fx", &messages));
  EXPECT_EQ(0u, messages.rfind("memory(49,8): error: 'RefractShadeColor' is declared again", 0)) << messages;
  EXPECT_NE(std::string::npos, messages.find("is declared again")) << messages;
}

TEST_F(D3dx9EffectReplay, AWaterMutantFailsWithLocatedMessages) {
  std::string messages;
  EXPECT_EQ(E_FAIL, Replay("d3dx9_effect_water_mutant.fx", &messages));
  EXPECT_EQ(0u, messages.rfind("memory(", 0)) << messages;
}

// Nested macro calls whose arguments double at each level (a mutant of a macro-chain seed) timed
// out under AddressSanitizer on a loaded machine: the preprocessor passed its time bound, and the
// refused text then waited for the helper to free its memory and end. The helper is now reaped at a
// later call; the text fails with located messages (a bound's where the machine is slow).
TEST_F(D3dx9EffectReplay, NestedMacroArgumentsFailWithLocatedMessages) {
  std::string messages;
  EXPECT_EQ(E_FAIL, Replay("d3dx9_effect_nested_macro_arguments.fx", &messages));
  EXPECT_EQ(0u, messages.rfind("memory(", 0)) << messages;
}

}  // namespace
