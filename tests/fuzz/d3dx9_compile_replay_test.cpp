// Texts that crash the HLSL compiler's parser, through the compile harness's calls (profile and
// define chosen by the input's size): a postfix step of a value that is no variable, a global
// declared again with another type, an entry point's parameter without a name, an assignment in
// an array size, a declaration that follows a function's parameters with no body or ';' between
// (the compiler takes it as a new declaration and crashes when it declares a global again), a
// global's name again after a register's first word. The effect harness's findings are the same
// shapes in shader text and are refused the same way here. Texts that still crash the compiler
// fail in the helper process it runs in.
#include "tests/fuzz/fuzz_case.h"
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The harness's steps on the case; returns the compile's result and its messages.
HRESULT Replay(const char* name, std::string* messages) {
  const std::string data = fuzzcase::Read(name);
  EXPECT_FALSE(data.empty()) << name;
  static const char* const kProfiles[] = {"vs_2_0", "ps_2_0", "vs_3_0", "ps_3_0"};
  const D3DXMACRO macros[] = {{data.size() & 4 ? "USE_LIGHT" : nullptr, "1"}, {nullptr, nullptr}};
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXCompileShader(data.data(), UINT(data.size()), macros, nullptr, "main",
                                       kProfiles[data.size() & 3], 0, &code, &errors, nullptr);
  *messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
  EXPECT_EQ(nullptr, code) << name;
  if (code) code->Release();
  if (errors) errors->Release();
  return hr;
}

TEST(D3dx9CompileReplay, ParserCrashingShapesAreRefusedOnTheirLine) {
  struct Case {
    const char* name;
    const char* start;  // of the messages
    const char* text;
  } cases[] = {
      {"d3dx9_compile_postfix_step_of_a_call.psh", "memory(5,32): error: ", "'++' needs a variable before it"},
      {"d3dx9_compile_chained_postfix_steps.psh", "memory(5,6): error: ", "'++' needs a variable before it"},
      {"d3dx9_compile_global_declared_again.psh", "memory(3,8): error: ", "'Tint' is declared again (first on line 1)"},
      // The harness's finding: a mutant of a seed declares a sampler's name again after another name.
      {"d3dx9_compile_seed_mutant.psh", "memory(2,18): error: ", "'Diffuse' is declared again (first on line 1)"},
      {"d3dx9_compile_nameless_entry_parameter.vsh", "memory(4,11): error: ", "a parameter of 'main' has no name"},
      {"d3dx9_compile_list_declares_again.vsh", "memory(2,30): error: ",
       "'WorldViewProjection' is declared again (first on line 1)"},
      {"d3dx9_compile_assignment_in_array_size.psh", "memory(3,24): error: ", "'=' in an array size"},
      {"d3dx9_compile_declaration_after_function_parameters.psh", "memory(2,20): error: ",
       "'int' after the parameters of 'f' (a body or ';' expected)"},
      {"d3dx9_compile_name_after_a_register.psh", "memory(2,24): error: ", "'k' is declared again (first on line 1)"},
      {"d3dx9_compile_member_in_a_parameter_array_size.psh", "memory(1,37): error: ",
       "'.' in the array size of a parameter of 'Shade'"},
      {"d3dx9_compile_name_after_an_initializer.psh", "memory(2,29): error: ",
       "'Taps' after an initializer (',' or ';' expected)"},
      {"d3dx9_compile_text_ending_in_a_qualifier.psh", "memory(2,14): error: ",
       "the text ends inside a statement, after 'in'"},
      // A text the preprocessor refuses fails with its messages: the compiler went on and crashed.
      {"d3dx9_compile_broken_directives_mutant.vsh", "memory(", "error: "},
      {"d3dx9_effect_chained_postfix_steps.fx", "memory(136,", "needs a variable before it"},
      {"d3dx9_effect_postfix_step_of_a_value.fx", "memory(104,", "needs a variable before it"},
      // Without the effect's defines its braces no longer pair up: a name at the top level comes twice.
      {"d3dx9_effect_global_declared_again.fx", "memory(", "is declared again"},
  };
  for (const Case& c : cases) {
    std::string messages;
    EXPECT_EQ(E_FAIL, Replay(c.name, &messages)) << c.name;
    EXPECT_EQ(0u, messages.rfind(c.start, 0)) << c.name << "\n" << messages;
    EXPECT_NE(std::string::npos, messages.find(c.text)) << c.name << "\n" << messages;
  }
}

// Texts the guard lets through and the compiler still crashes on: the crash ends the helper process
// the compile runs in, the compile fails with one message, and the next compile works.
TEST(D3dx9CompileReplay, CompilerCrashesFailThatCompileOnly) {
  // A name in an array size that never closes; a mul of a float1 and a matrix (the harness timed
  // out on it while the helper, built with AddressSanitizer, started again on a busy machine).
  for (const char* name : {"d3dx9_compile_crash_in_an_array_size.vsh", "d3dx9_compile_mul_of_a_float1.vsh"}) {
    std::string messages;
    EXPECT_EQ(E_FAIL, Replay(name, &messages)) << name;
    EXPECT_EQ("memory(1,1): error: the compiler crashed on this text\n", messages) << name;
  }
  const char text[] = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
  ID3DXBuffer* code = nullptr;
  EXPECT_EQ(D3D_OK, D3DXCompileShader(text, sizeof text - 1, nullptr, nullptr, "main", "vs_2_0", 0, &code, nullptr,
                                      nullptr));
  ASSERT_NE(nullptr, code);
  code->Release();
}

}  // namespace
