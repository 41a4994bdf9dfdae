// The shader assembler on sources that once ended the process (relative addressing in vs_1_x,
// invalid ps.1.1 text) and on every small mutation of them: each is assembled to a token stream
// or refused with D3DXERR_INVALIDDATA and an error text, never anything else. Built as it is and
// with AddressSanitizer.
#include <d3dx9shader.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The AddressSanitizer build's cases carry their own suite name.
#ifdef ASSEMBLER_UNDER_ASAN
#define ASSEMBLER_SUITE AssemblerSourcesAsan
#else
#define ASSEMBLER_SUITE AssemblerSources
#endif

namespace {

// Sources that crashed the assembler, and their neighbours.
const char* const kSeeds[] = {
    "vs.1.1\nmov r0, c[a0.x]\nmov oPos, r0\n",
    "vs.1.1\ndcl_position v0\nmov a0.x, v0.x\nmov r0, c[a0.x + 4]\nmad r1, c1[a0.x + 2], r0, c[a0.x]\nmov oPos, r1\n",
    "vs_1_1\nmov a0.x, c0.x\nm4x4 oPos, v0, c[a0.x + 10]\nmov oD0, c0[1+2+3+4]\n",
    "ps.1.1\ntex t0\nmov r0, c[a0.x + 4]\n",
    "ps.1.1\ndcl_position v0\nmov r0, v0\nadd r0.x, c[a0.x], c[a0.x]\nmov oPos, r0\n",
    "ps.1.1\ntex t0\nmad r0, t0, c[2], -c1[3+a0.x]\n+mov r1.a, t0\n",
    "vs_2_0\nmova a0.x, c0.x\nmov oPos, c1[a0.x + 2]\n",
    "ps_3_0\ndcl_texcoord0 v0\ndefi i0, 2, 0, 1, 0\nloop aL, i0\nadd r0, r0, c[aL + 1]\nendloop\nmov oC0, r0\n",
};

// Characters that change what an operand means.
const char kInserted[] = "[]+-.,;x0a\n_";

void ExpectAssembledOrRefused(const std::string& text, DWORD flags) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, flags, &code, &errors);
  if (hr == D3D_OK) {
    ASSERT_NE(nullptr, code) << text;
    const DWORD* t = static_cast<const DWORD*>(code->GetBufferPointer());
    const size_t n = code->GetBufferSize() / 4;
    ASSERT_GE(n, 2u) << text;
    const DWORD kind = t[0] >> 16;
    EXPECT_TRUE(kind == 0xFFFE || kind == 0xFFFF) << text;  // a vertex or a pixel shader's version
    EXPECT_EQ(0x0000FFFFu, t[n - 1]) << text;
  } else {
    EXPECT_EQ(D3DXERR_INVALIDDATA, hr) << text;
    EXPECT_EQ(nullptr, code) << text;
    ASSERT_NE(nullptr, errors) << text;
    const char* e = static_cast<const char*>(errors->GetBufferPointer());
    EXPECT_EQ(0, std::strncmp(e, "memory(", 7)) << text << "\n" << e;
  }
  if (code) code->Release();
  if (errors) errors->Release();
}

TEST(ASSEMBLER_SUITE, SeedsAndTheirMutationsAssembleOrAreRefused) {
  for (const char* seed : kSeeds) {
    const std::string s = seed;
    std::vector<std::string> sources{s};
    for (size_t i = 0; i < s.size(); ++i) {
      sources.push_back(s.substr(0, i));                 // cut short
      sources.push_back(s.substr(0, i) + s.substr(i + 1));  // one character left out
      for (const char* c = kInserted; *c; ++c) sources.push_back(s.substr(0, i) + *c + s.substr(i));
    }
    for (const std::string& text : sources) {
      for (DWORD flags : {DWORD(0), DWORD(D3DXSHADER_SKIPVALIDATION)}) {
        ExpectAssembledOrRefused(text, flags);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Sources on which the assembler once never returned, found by its fuzzers: an unmatched quote
// (the preprocessor also ends a line, and a line comment, at a bare carriage return), and a quoted
// directive line that ends the text without a line end.
TEST(ASSEMBLER_SUITE, UnmatchedQuotesAreRefused) {
  for (const char* text : {"'", "\"", "\r'", "vs_\"v", "ps_2_0\n'", "vs_2_0\nmov r0, c0 // it's\n",
                           "\n;l\r0um2 4h\"", "// a\r\"", "#x \"a\r\"", "vs_2_0\r\nmov r0, c0 ; it's\r\n",
                           "#\x05\"a\"", "#\"\"\xd7\"/\"\"\"", "pspsd_0\n#.,\"\"0s0\xde\xdd]\xd7\"/\"\"\" r\x05\x05\x05"}) {
    ExpectAssembledOrRefused(text, 0);
  }
}

}  // namespace
