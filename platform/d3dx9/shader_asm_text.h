// Shader assembly text prepared for MojoShader's assembler, and its token stream finished.
// Platform-internal.
//
// MojoShader's assembler mishandles some valid forms and, on code its own validation then refuses,
// can read past its buffers. So the text is rewritten first: register indices that are constant
// expressions become plain registers (c0[1+2] -> c3), relative operands take the one form it
// encodes right (c1[a0.x + 2] -> c3[a0.x]); relative addressing where the version has none
// (pixel shaders below 3.0) is refused here; vs_1_x text with relative addressing is assembled as
// vs_2_0 and its tokens turned back into vs_1_x (vs_1_x has no relative token). For
// D3DXSHADER_SKIPVALIDATION the temporaries are initialised first and those instructions removed
// from the tokens afterwards, which is how MojoShader's register-use check is passed over.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace d3dx {

struct AsmVersion {
  bool known = false;  // read from the first instruction line
  bool pixel = false;
  int major = 0, minor = 0;
};

struct PreparedAssembly {
  std::string text;               // what MojoShader assembles
  AsmVersion version;
  bool viaVs20 = false;           // vs_1_x with relative addressing, assembled as vs_2_0
  int insertLine = 0;             // 1-based line before which the initialisations went; 0: none
  std::vector<int> initRegisters; // the temporaries initialised there, in order
  std::string errors;             // refusal as "memory(line,1): error: ..." lines; empty when prepared
};

// `macros`: the caller gave macros or the text defines some (operand shapes are then not checked).
PreparedAssembly PrepareAssembly(const char* text, size_t length, bool skipValidation, bool macros);

// MojoShader's output made the shader's own token stream: the assembler's comment blocks dropped,
// the vs_2_0 form turned back into vs_1_x, the initialisations removed. False when the stream is
// not the one expected.
bool FinishTokens(const PreparedAssembly& prepared, std::vector<DWORD>* tokens);

// The line of the caller's text for a line of the prepared text.
int OriginalLine(const PreparedAssembly& prepared, int line);

}  // namespace d3dx
