// Shader assembly text prepared for MojoShader's assembler, and its token stream finished.
//
//   lines        splitting, comments, the opcode of a line, the version
//   brackets     register indices: constant expressions and relative operands
//   preparation  refusals, the vs_2_0 route, the temporaries' initialisations
//   tokens       comment blocks, vs_2_0 back to vs_1_x, initialisations out
#include "platform/d3dx9/shader_asm_text.h"

#include <d3d9.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace d3dx {
namespace {

// ---- lines ----

struct Line {
  std::string code;     // before any comment
  std::string comment;  // the comment and the line end, kept as they were
  std::string opcode;   // lower case; empty for blank, comment-only and preprocessor lines
  size_t opcodeAt = 0, opcodeEnd = 0;
};

std::string Lower(std::string s) {
  for (char& c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

bool IsWordChar(char c) { return std::isalnum((unsigned char)c) || c == '_' || c == '.'; }

Line SplitLine(const std::string& raw) {
  Line l;
  size_t cut = raw.size();
  for (size_t i = 0; i < raw.size(); ++i)
    if (raw[i] == ';' || (raw[i] == '/' && i + 1 < raw.size() && raw[i + 1] == '/')) {
      cut = i;
      break;
    }
  l.code = raw.substr(0, cut);
  l.comment = raw.substr(cut);
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < l.code.size() && std::isspace((unsigned char)l.code[i])) ++i;
  };
  skipSpace();
  if (i < l.code.size() && l.code[i] == '#') return l;  // the preprocessor's
  if (i < l.code.size() && l.code[i] == '+') ++i, skipSpace();  // co-issue
  if (i < l.code.size() && l.code[i] == '(') {                  // predicate
    while (i < l.code.size() && l.code[i] != ')') ++i;
    if (i < l.code.size()) ++i;
    skipSpace();
  }
  l.opcodeAt = i;
  while (i < l.code.size() && IsWordChar(l.code[i])) ++i;
  l.opcodeEnd = i;
  l.opcode = Lower(l.code.substr(l.opcodeAt, i - l.opcodeAt));
  return l;
}

// "vs.1.1", "vs_2_0", "ps_2_x", "ps.1.4" ...
// Whether a version token names a shader model the assembler knows ("vs_2_x", "ps.1.4" ...). On other
// versions MojoShader's error report reads source positions it never recorded.
bool IsKnownVersion(const std::string& opcode) {
  std::string v = opcode;  // already lower case
  for (char& c : v)
    if (c == '.') c = '_';
  static const char* const kVersions[] = {"vs_1_0", "vs_1_1", "vs_2_0", "vs_2_x", "vs_2_sw", "vs_3_0", "vs_3_sw",
                                          "ps_1_0", "ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4", "ps_2_0", "ps_2_x",
                                          "ps_2_sw", "ps_3_0", "ps_3_sw"};
  for (const char* known : kVersions)
    if (v == known) return true;
  return false;
}

AsmVersion ReadVersion(const std::string& opcode) {
  AsmVersion v;
  if (opcode.size() < 6 || (opcode[0] != 'v' && opcode[0] != 'p') || opcode[1] != 's') return v;
  if ((opcode[2] != '.' && opcode[2] != '_') || !std::isdigit((unsigned char)opcode[3])) return v;
  if (opcode[4] != '.' && opcode[4] != '_') return v;
  v.known = true;
  v.pixel = opcode[0] == 'p';
  v.major = opcode[3] - '0';
  v.minor = std::isdigit((unsigned char)opcode[5]) ? opcode[5] - '0' : 0;
  return v;
}

std::string Message(int line, const std::string& text) {
  return "memory(" + std::to_string(line) + ",1): error: " + text + "\n";
}

// ---- brackets ----

struct BracketScan {
  bool relative = false;   // an address register inside some bracket
  bool unreadable = false; // a bracket whose index is not understood
  bool noRegister = false; // a bracket after something that is not a register
  bool negative = false;   // an index below 0
  bool onlyA0x = true;     // every address register is a0.x
};

// Rewrites the register indices of one line's code; says what it saw.
std::string RewriteBrackets(const std::string& code, BracketScan* scan) {
  std::string out;
  size_t done = 0;
  for (size_t open = code.find('['); open != std::string::npos; open = code.find('[', open + 1)) {
    const size_t close = code.find(']', open);
    size_t start = open;
    while (start > 0 && std::isalnum((unsigned char)code[start - 1])) --start;
    size_t digits = open;
    while (digits > start && std::isdigit((unsigned char)code[digits - 1])) --digits;
    if (digits == start) {  // no register name before the bracket
      scan->noRegister = true;
      continue;
    }
    if (close == std::string::npos) {
      scan->unreadable = true;
      continue;
    }
    long offset = digits < open ? std::strtol(code.c_str() + digits, nullptr, 10) : 0;
    std::string address;
    bool readable = true;
    const std::string inside = code.substr(open + 1, close - open - 1);
    size_t i = 0;
    int sign = 1;
    bool expectTerm = true;
    while (i < inside.size() && readable) {
      const char c = inside[i];
      if (std::isspace((unsigned char)c)) {
        ++i;
      } else if ((c == '+' || c == '-') && !expectTerm) {
        sign = c == '-' ? -1 : 1;
        expectTerm = true;
        ++i;
      } else if (expectTerm && std::isdigit((unsigned char)c)) {
        size_t end = i;
        while (end < inside.size() && std::isdigit((unsigned char)inside[end])) ++end;
        if (end - i > 6) readable = false;  // no register file is that large
        else offset += sign * std::strtol(inside.c_str() + i, nullptr, 10);
        i = end;
        expectTerm = false;
      } else if (expectTerm && sign > 0 && (c == 'a' || c == 'A') && address.empty()) {
        size_t end = i + 1;
        while (end < inside.size() && (std::isalnum((unsigned char)inside[end]) || inside[end] == '.')) ++end;
        address = inside.substr(i, end - i);
        const std::string a = Lower(address);
        if (a != "a0" && a != "al" && !(a.size() == 4 && a.compare(0, 3, "a0.") == 0 &&
                                         std::string("xyzwrgba").find(a[3]) != std::string::npos))
          readable = false;
        if (a != "a0" && a != "a0.x") scan->onlyA0x = false;
        i = end;
        expectTerm = false;
      } else {
        readable = false;
      }
    }
    if (expectTerm) readable = false;  // empty, or ends in a sign
    if (!readable) {
      scan->unreadable = true;
      continue;
    }
    if (offset < 0 || offset > 65535) {
      scan->negative = true;
      continue;
    }
    out += code.substr(done, start - done);
    out += code.substr(start, digits - start) + std::to_string(offset);
    if (!address.empty()) {
      out += "[" + address + "]";
      scan->relative = true;
    }
    done = close + 1;
  }
  return out + code.substr(done);
}

// ---- operands ----

// Whether one operand has the shape of a Direct3D 9 assembly register operand: an optional "-",
// "1-" or "!", a register name (letters, then digits), an optional index in brackets, source
// modifiers, an optional swizzle or mask.
bool IsOperand(const std::string& raw) {
  std::string s;
  for (char c : raw)
    if (!std::isspace((unsigned char)c)) s += (char)std::tolower((unsigned char)c);
  size_t i = 0;
  if (s.compare(0, 2, "1-") == 0) i = 2;
  else if (!s.empty() && (s[0] == '-' || s[0] == '!')) i = 1;
  const size_t name = i;
  while (i < s.size() && std::isalpha((unsigned char)s[i])) ++i;
  if (i == name || i - name > 6) return false;
  while (i < s.size() && std::isdigit((unsigned char)s[i])) ++i;
  if (i < s.size() && s[i] == '[') {
    const size_t close = s.find(']', i);
    if (close == std::string::npos) return false;
    i = close + 1;
  }
  while (i < s.size() && s[i] == '_') {
    size_t end = i + 1;
    while (end < s.size() && std::isalnum((unsigned char)s[end])) ++end;
    const std::string mod = s.substr(i + 1, end - i - 1);
    static const char* const kModifiers[] = {"bias", "bx2", "x2", "dz", "db", "dw", "da", "abs"};
    bool known = false;
    for (const char* m : kModifiers) known |= mod == m;
    if (!known) return false;
    i = end;
  }
  if (i < s.size() && s[i] == '.') {
    const size_t end = s.size();
    if (end - i < 2 || end - i > 5) return false;
    for (size_t k = i + 1; k < end; ++k)
      if (std::string("xyzwrgba").find(s[k]) == std::string::npos) return false;
    i = end;
  }
  return i == s.size();
}

// The first operand that is not one, for lines whose operands are all registers (a definition's
// values are numbers: only its register is looked at). Empty when all are.
std::string BadOperand(const Line& l) {
  const std::string rest = l.code.substr(l.opcodeEnd);
  const bool definition = l.opcode == "def" || l.opcode == "defi" || l.opcode == "defb";
  size_t start = 0;
  for (int n = 0; start <= rest.size(); ++n) {
    size_t comma = rest.find(',', start);
    if (comma == std::string::npos) comma = rest.size();
    const std::string operand = rest.substr(start, comma - start);
    const bool blank = operand.find_first_not_of(" \t\r") == std::string::npos;
    if (!(blank && n == 0 && comma == rest.size()) && (!definition || n == 0) && !IsOperand(operand))
      return blank ? std::string("(nothing)") : operand;
    start = comma + 1;
  }
  return std::string();
}

// ---- preparation ----

// The vs_1_1 instruction set, for text that is assembled as vs_2_0.
bool IsVs11Instruction(const std::string& op) {
  static const char* const kNames[] = {"add", "def", "dp3", "dp4", "dst", "exp", "expp", "frc", "lit",
                                       "log", "logp", "m3x2", "m3x3", "m3x4", "m4x3", "m4x4", "mad", "max",
                                       "min", "mov", "mul", "nop", "rcp", "rsq", "sge", "slt", "sub"};
  for (const char* n : kNames)
    if (op == n) return true;
  return op.compare(0, 4, "dcl_") == 0;
}

// Temporaries named in the operands: r0, -r1.x, r2_bias ...
void CollectTemporaries(const Line& l, std::set<int>* registers) {
  const std::string& s = l.code;
  for (size_t i = l.opcodeEnd; i < s.size(); ++i) {
    if ((s[i] != 'r' && s[i] != 'R') || (i > 0 && std::isalnum((unsigned char)s[i - 1]))) continue;
    size_t end = i + 1;
    while (end < s.size() && std::isdigit((unsigned char)s[end])) ++end;
    if (end == i + 1 || end - i > 3 || (end < s.size() && std::isalnum((unsigned char)s[end]))) continue;
    registers->insert(std::atoi(s.c_str() + i + 1));
  }
}

// Before the first instruction that may touch a temporary: not a declaration, a definition and,
// below 2.0 in pixel shaders, not a texture instruction (those come first there).
bool TakesInitialisationsBefore(const Line& l, const AsmVersion& v) {
  const std::string& op = l.opcode;
  if (op.compare(0, 3, "dcl") == 0 || op == "def" || op == "defi" || op == "defb") return false;
  if (v.pixel && v.major < 2 && (op.compare(0, 3, "tex") == 0 || op == "phase")) return false;
  return true;
}

}  // namespace

namespace {

// The line (from 1) of a quote MojoShader's preprocessor would read as an unclosed string, or 0.
// It never returns from such text. Quotes inside comments are fine, and so are closed pairs on a
// preprocessor line ("#include"); anywhere else a quote is no assembly anyway.
int UnclosedQuoteLine(const char* text, size_t length) {
  int line = 1, quotes = 0;
  bool directive = false, atLineStart = true, lineComment = false, blockComment = false;
  for (size_t i = 0; i <= length; ++i) {
    const char c = i < length ? text[i] : '\n';
    const char next = i + 1 < length ? text[i + 1] : '\0';
    // The preprocessor ends a line at a bare carriage return too, so a comment stops there.
    if (c == '\n' || c == '\r') {
      if (quotes && (!directive || quotes % 2)) return line;
      if (c == '\n') ++line;
      quotes = 0, directive = false, atLineStart = true, lineComment = false;
      continue;
    }
    if (lineComment) continue;
    if (blockComment) {
      if (c == '*' && next == '/') blockComment = false, ++i;
      continue;
    }
    if (c == '/' && next == '*') {
      blockComment = true, ++i;
      continue;
    }
    if (c == ';' || (c == '/' && next == '/')) {
      lineComment = true;
      continue;
    }
    if (atLineStart && !std::isspace((unsigned char)c)) directive = c == '#', atLineStart = false;
    if (c == '"' || c == '\'') ++quotes;
  }
  return 0;
}

}  // namespace

PreparedAssembly PrepareAssembly(const char* text, size_t length, bool skipValidation, bool macros) {
  PreparedAssembly p;
  if (const int quoteLine = UnclosedQuoteLine(text, length)) {
    p.errors = Message(quoteLine, "unexpected quote");
    return p;
  }
  std::vector<Line> lines;
  for (size_t at = 0; at <= length;) {
    size_t end = at;
    while (end < length && text[end] != '\n') ++end;
    Line l = SplitLine(std::string(text + at, end - at));
    if (end < length) l.comment += '\n';
    lines.push_back(std::move(l));
    at = end + 1;
  }
  int versionLine = 0;
  int relativeLine = 0, unreadableLine = 0, negativeLine = 0, otherAddressLine = 0, noRegisterLine = 0;
  for (size_t n = 0; n < lines.size(); ++n) {
    Line& l = lines[n];
    if (!versionLine && !l.opcode.empty()) {
      versionLine = (int)n + 1;
      p.version = ReadVersion(l.opcode);
      if (p.version.known && !IsKnownVersion(l.opcode)) {
        p.errors = Message(versionLine, "unknown shader version '" + l.opcode + "'");
        return p;
      }
    }
    BracketScan scan;
    const std::string rewritten = RewriteBrackets(l.code, &scan);
    if (rewritten != l.code) {
      const std::string comment = l.comment;
      l = SplitLine(rewritten);
      l.comment = comment;
    }
    const int line = (int)n + 1;
    if (scan.relative && !relativeLine) relativeLine = line;
    if (scan.unreadable && !unreadableLine) unreadableLine = line;
    if (scan.negative && !negativeLine) negativeLine = line;
    if (scan.noRegister && !noRegisterLine) noRegisterLine = line;
    if (scan.relative && !scan.onlyA0x && !otherAddressLine) otherAddressLine = line;
  }
  if (negativeLine) {
    p.errors = Message(negativeLine, "register index out of range");
    return p;
  }
  // MojoShader reads memory it never wrote on operands of other shapes, so it never sees them.
  // Macros may stand for anything, so text that may use them is left to it.
  if (unreadableLine && !macros) {
    p.errors = Message(unreadableLine, "register index not understood");
    return p;
  }
  for (size_t n = (size_t)versionLine; n < lines.size() && versionLine && !macros; ++n) {
    if (lines[n].opcode.empty()) continue;
    const std::string bad = BadOperand(lines[n]);
    if (!bad.empty()) {
      p.errors = Message((int)n + 1, "operand '" + bad + "' is not a register");
      return p;
    }
  }
  // MojoShader reads memory it never wrote on such text, so it never sees it.
  if (noRegisterLine) {
    p.errors = Message(noRegisterLine, "a register is expected before '['");
    return p;
  }
  const AsmVersion& v = p.version;
  const int suspect = relativeLine ? relativeLine : unreadableLine;
  if (suspect && !v.known) {
    p.errors = Message(suspect, "relative addressing without a readable version line");
    return p;
  }
  if (suspect && v.pixel && v.major < 3) {
    p.errors = Message(suspect, "relative addressing is not available in pixel shader versions below 3.0");
    return p;
  }
  if (suspect && !v.pixel && v.major == 1) {
    if (unreadableLine) {
      p.errors = Message(unreadableLine, "relative address not understood; vs_1_x takes c[a0.x + n]");
      return p;
    }
    if (otherAddressLine) {
      p.errors = Message(otherAddressLine, "vs_1_x addresses relative to a0.x only");
      return p;
    }
    for (size_t n = (size_t)versionLine; n < lines.size(); ++n)
      if (!lines[n].opcode.empty() && !IsVs11Instruction(lines[n].opcode)) {
        p.errors = Message((int)n + 1, "instruction '" + lines[n].opcode + "' is not available in vs_1_x");
        return p;
      }
    Line& vl = lines[versionLine - 1];
    vl.code = vl.code.substr(0, vl.opcodeAt) + "vs_2_0" + vl.code.substr(vl.opcodeEnd);
    p.viaVs20 = true;
  }

  if (skipValidation && versionLine) {
    std::set<int> temporaries;
    for (size_t n = (size_t)versionLine; n < lines.size(); ++n)
      if (!lines[n].opcode.empty()) CollectTemporaries(lines[n], &temporaries);
    for (size_t n = (size_t)versionLine; n < lines.size() && !temporaries.empty(); ++n) {
      if (lines[n].opcode.empty() || !TakesInitialisationsBefore(lines[n], v)) continue;
      p.insertLine = (int)n + 1;
      p.initRegisters.assign(temporaries.begin(), temporaries.end());
      break;
    }
  }
  for (size_t n = 0; n < lines.size(); ++n) {
    if ((int)n + 1 == p.insertLine)
      for (int r : p.initRegisters) p.text += "mov r" + std::to_string(r) + ", c0\n";
    p.text += lines[n].code + lines[n].comment;
  }
  // The preprocessor can loop forever on a directive line that ends the text without a line end.
  if (!p.text.empty() && p.text.back() != '\n') p.text += '\n';
  return p;
}

int OriginalLine(const PreparedAssembly& p, int line) {
  const int added = (int)p.initRegisters.size();
  if (!p.insertLine || line < p.insertLine) return line;
  return line >= p.insertLine + added ? line - added : p.insertLine;
}

// ---- tokens ----

namespace {

constexpr DWORD kEnd = 0x0000FFFF;
constexpr DWORD kComment = 0xFFFE;
constexpr DWORD kRelative = 1u << 13;  // source parameter addressed relatively
constexpr DWORD kLengthBits = 0x0F000000;

bool IsDefinition(DWORD opcode) { return opcode == 0x51 || opcode == 0x30 || opcode == 0x2F; }  // def, defi, defb

// The vs_2_0 stream as vs_1_x: no instruction lengths, no relative tokens (a0.x is implied).
bool BackToVs1(const std::vector<DWORD>& in, int minor, std::vector<DWORD>* out) {
  out->assign(1, 0xFFFE0100u | (DWORD)minor);
  for (size_t i = 1; i < in.size();) {
    const DWORD t = in[i];
    if (t == kEnd) {
      out->push_back(t);
      return true;
    }
    const DWORD opcode = t & 0xFFFF;
    if (opcode == kComment) {
      i += 1 + ((t >> 16) & 0x7FFF);
      continue;
    }
    const size_t params = (t & kLengthBits) >> 24;
    if (i + 1 + params > in.size()) return false;
    out->push_back(t & ~kLengthBits);
    for (size_t k = 0; k < params; ++k) {
      const DWORD param = in[i + 1 + k];
      out->push_back(param);
      if (!IsDefinition(opcode) && (param & kRelative)) ++k;  // its relative token
    }
    i += 1 + params;
  }
  return false;
}

}  // namespace

bool FinishTokens(const PreparedAssembly& p, std::vector<DWORD>* tokens) {
  std::vector<DWORD>& t = *tokens;
  if (t.size() < 2) return false;
  if (p.viaVs20) {
    std::vector<DWORD> converted;
    if (!BackToVs1(t, p.version.minor, &converted)) return false;
    t.swap(converted);
  } else {
    // The assembler's own comment blocks follow the version token.
    size_t i = 1;
    while (i < t.size() && (t[i] & 0xFFFF) == kComment) i += 1 + ((t[i] >> 16) & 0x7FFF);
    if (i >= t.size()) return false;
    t.erase(t.begin() + 1, t.begin() + (std::ptrdiff_t)i);
  }
  if (!p.initRegisters.empty()) {
    const bool lengths = D3DSHADER_VERSION_MAJOR(t[0]) >= 2;
    std::vector<DWORD> run;
    for (int r : p.initRegisters) {
      run.push_back(lengths ? 0x02000001u : 0x00000001u);  // mov
      run.push_back(0x800F0000u | (DWORD)r);                // rN
      run.push_back(0xA0E40000u);                           // c0
    }
    const auto at = std::search(t.begin() + 1, t.end(), run.begin(), run.end());
    if (at == t.end()) return false;
    t.erase(at, at + (std::ptrdiff_t)run.size());
  }
  return t.back() == kEnd;
}

}  // namespace d3dx
