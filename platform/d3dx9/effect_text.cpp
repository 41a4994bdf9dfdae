// Reading the effect constructs of a preprocessed effect text and writing the HLSL text of the
// same lines (effect_text.h). The text comes from outside: every read is in bounds, nesting is
// bounded and the walk is linear.
//
//   tokens        Tokenize (identifiers, numbers, one-character marks; directive lines skipped)
//   guard         CompilerCanParse: shapes the HLSL compiler crashes on (effects and D3DXCompileShader)
//   top level     Parser::Run: parameters, textures, samplers, techniques, function names
//   techniques    Parser::Technique, Parser::Pass, state tables
//   rewriting     Edit list applied in order
//   samplers      TypedPlainSamplers (for every HLSL compile)
#include "platform/d3dx9/effect_text.h"

#include "platform/d3dx9/shader_compile.h"
#include "platform/d3dx9/shader_errors.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace d3dx {
namespace {

constexpr int kMaxNesting = 64;

enum class TokenKind { Identifier, Number, Mark };

struct Token {
  TokenKind kind;
  std::string text;
  size_t begin, end;  // byte offsets in the text
  int line, column;   // 1-based
};

bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool SameText(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string Message(int line, int column, const std::string& text) {
  std::ostringstream out;
  out << "memory(" << (line < 1 ? 1 : line) << ',' << (column < 1 ? 1 : column) << "): error: " << text << '\n';
  return out.str();
}

// A message at a token of the text. Given the text before preprocessing, whose columns the
// preprocessor's spacing does not keep, the column is that of the message's quoted token there.
std::string MessageAt(const Token& at, const std::string& text, const std::string* source) {
  return source ? ShaderMessage(*source, at.line, false, text) : Message(at.line, at.column, text);
}

// Tokens of the text; false with a message when nesting passes its bound.
bool Tokenize(const std::string& text, std::vector<Token>* tokens, std::string* errors,
              const std::string* source = nullptr) {
  int line = 1;
  size_t lineStart = 0;
  int depth = 0;
  bool lineHasToken = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      lineStart = ++i;
      lineHasToken = false;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c)) || c == '\0') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      i += 2;
      while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) {
        if (text[i] == '\n') {
          ++line;
          lineStart = i + 1;
        }
        ++i;
      }
      i = std::min(text.size(), i + 2);
      continue;
    }
    if (c == '#' && !lineHasToken) {  // a directive the preprocessor left (#pragma): HLSL's business
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    lineHasToken = true;
    Token t{TokenKind::Mark, {}, i, i + 1, line, int(i - lineStart) + 1};
    if (IdentStart(c)) {
      t.kind = TokenKind::Identifier;
      while (t.end < text.size() && IdentChar(text[t.end])) ++t.end;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      t.kind = TokenKind::Number;
      while (t.end < text.size() && (IdentChar(text[t.end]) || text[t.end] == '.' ||
                                     ((text[t.end] == '+' || text[t.end] == '-') &&
                                      (text[t.end - 1] == 'e' || text[t.end - 1] == 'E'))))
        ++t.end;
    } else if (c == '(' || c == '[' || c == '{') {
      if (++depth > kMaxNesting) {
        *errors += MessageAt(t, "nesting deeper than " + std::to_string(kMaxNesting) + " levels", source);
        return false;
      }
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
    t.text = text.substr(t.begin, t.end - t.begin);
    i = t.end;
    tokens->push_back(std::move(t));
  }
  return true;
}

// The HLSL compiler crashes on a postfix step (++, --) of a value that is not a variable, such as
// "1 + f(x)++" or "1 + 2++": each step must follow a variable path (a name, members, indices).
bool PostfixStepsOnVariables(const std::vector<Token>& tokens, std::string* errors, const std::string* source) {
  constexpr size_t kMaxPathTokens = 256;  // a longer path is refused rather than walked
  size_t lastPostfix = 0;  // index of the second mark of the last postfix step, 0 for none
  for (size_t i = 1; i + 1 < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if ((t.text != "+" && t.text != "-") || tokens[i + 1].text != t.text || tokens[i + 1].begin != t.end) continue;
    const Token& before = tokens[i - 1];
    const bool afterStep = lastPostfix != 0 && lastPostfix == i - 1;  // "x++ ++": a step of a value
    const bool postfix = afterStep || before.kind != TokenKind::Mark || before.text == ")" || before.text == "]";
    if (!postfix) continue;
    lastPostfix = i + 1;
    size_t j = i - 1;
    bool variable = false;
    if (afterStep) j = 0;  // no path: refused below
    for (size_t walked = afterStep ? kMaxPathTokens : 0; walked < kMaxPathTokens; ++walked) {
      if (tokens[j].text == "]") {
        int depth = 0;
        while (true) {
          if (tokens[j].text == "]") ++depth;
          if (tokens[j].text == "[" && --depth == 0) break;
          if (j == 0 || ++walked >= kMaxPathTokens) break;
          --j;
        }
        if (tokens[j].text != "[" || j == 0) break;
        --j;
        continue;
      }
      if (tokens[j].kind == TokenKind::Identifier) {
        if (j >= 2 && tokens[j - 1].text == ".") {
          j -= 2;
          continue;
        }
        variable = true;
      }
      break;
    }
    if (!variable) {
      *errors += MessageAt(t, "'" + t.text + t.text + "' needs a variable before it", source);
      return false;
    }
    ++i;
  }
  return true;
}

// The index of the first token from `i` (before `end`) that is none of `words`.
template <size_t N>
size_t SkipWords(const std::vector<Token>& tokens, size_t i, size_t end, const char* const (&words)[N]) {
  while (i < end && std::find_if(words, words + N, [&](const char* w) { return tokens[i].text == w; }) != words + N)
    ++i;
  return i;
}

// The HLSL compiler crashes on an entry point with a parameter that has a type and no name
// ("float4 main(float : TEXCOORD0)"), so no function may have one; and on a member of a name in a
// parameter's array size ("float4 f(float4 a[v.x])"), which no parameter may have either. `open`
// is the list's '('.
bool ParametersNamed(const std::vector<Token>& tokens, size_t open, std::string* errors, const std::string* source) {
  static const char* const kQualifiers[] = {"in", "out", "inout", "uniform", "const", "linear", "centroid",
                                            "nointerpolation", "noperspective", "sample", "precise"};
  size_t segment = open + 1, typeEnd = 0;  // the parameter's first token; the end of its type and name
  int depth = 0, sizes = 0;
  for (size_t k = open + 1; k < tokens.size(); ++k) {
    const std::string& text = tokens[k].text;
    if (depth == 0 && !typeEnd && (text == ":" || text == "=")) typeEnd = k;
    if (depth == 0 && (text == "," || text == ")")) {
      if (!typeEnd) typeEnd = k;
      size_t first = segment;
      first = SkipWords(tokens, first, typeEnd, kQualifiers);
      const bool onlyVoid = segment == open + 1 && text == ")" && tokens[first].text == "void";
      if (typeEnd == first + 1 && tokens[first].kind == TokenKind::Identifier && !onlyVoid) {
        *errors += MessageAt(tokens[first], "a parameter of '" + tokens[open - 1].text + "' has no name", source);
        return false;
      }
      if (text == ")") return true;
      segment = k + 1;
      typeEnd = 0;
      continue;
    }
    if (text == "[") ++sizes;
    if (text == "]" && sizes > 0) --sizes;
    if (sizes > 0 && text == "." && tokens[k - 1].kind == TokenKind::Identifier) {
      *errors += MessageAt(tokens[k], "'.' in the array size of a parameter of '" + tokens[open - 1].text + "'", source);
      return false;
    }
    if (text == "(" || text == "[" || text == "{") ++depth;
    if ((text == ")" || text == "]" || text == "}") && --depth < 0) return true;
  }
  return true;
}

// The index of the token after the bracket group that opens at `open`, or tokens.size().
size_t AfterGroup(const std::vector<Token>& tokens, size_t open) {
  int depth = 0;
  for (size_t k = open; k < tokens.size(); ++k) {
    const std::string& text = tokens[k].text;
    if (text == "(" || text == "[" || text == "{") ++depth;
    if ((text == ")" || text == "]" || text == "}") && --depth <= 0) return k + 1;
  }
  return tokens.size();
}

// After a function's parameters (`open` is the list's '(') and its semantic or register, the
// HLSL compiler goes on with whatever follows as a new declaration when it is neither a body nor
// ';' ("float4 f() : COLOR int k;"), and crashes when that declares a global again. Such a
// function is refused.
bool FunctionDeclaratorEnds(const std::vector<Token>& tokens, size_t open, std::string* errors,
                            const std::string* source) {
  size_t k = AfterGroup(tokens, open);
  while (k < tokens.size() && tokens[k].text == ":") {
    if (k + 1 < tokens.size() && tokens[k + 1].kind == TokenKind::Identifier) ++k;
    ++k;
    if (k < tokens.size() && tokens[k].text == "(") k = AfterGroup(tokens, k);
  }
  if (k >= tokens.size() || tokens[k].text == "{" || tokens[k].text == ";") return true;
  *errors += MessageAt(tokens[k], "'" + tokens[k].text + "' after the parameters of '" + tokens[open - 1].text +
                                      "' (a body or ';' expected)", source);
  return false;
}

// The HLSL compiler crashes on a global declared again with another type: every global name
// (parameters, textures, samplers, other variables) is declared once. Statements start at the top
// level after ';' or '}'. Functions' parameters are checked on the way.
bool GlobalNamesOnce(const std::vector<Token>& tokens, std::string* errors, const std::string* source) {
  static const char* const kQualifiers[] = {"static", "const", "uniform", "extern", "shared", "volatile",
                                            "row_major", "column_major", "inline"};
  const auto is = [&](size_t i, const char* text) { return i < tokens.size() && tokens[i].text == text; };
  const auto identifier = [&](size_t i) { return i < tokens.size() && tokens[i].kind == TokenKind::Identifier; };
  std::map<std::string, int> globals;  // name -> line of its declaration
  bool statementStart = true;
  int depth = 0;
  for (size_t start = 0; start < tokens.size(); ++start) {
    const Token& t = tokens[start];
    if (depth == 0 && statementStart && t.kind == TokenKind::Identifier) {
      size_t i = start;
      i = SkipWords(tokens, i, tokens.size(), kQualifiers);
      // Every name of a run after the type counts ("float4 A B;" declares B for the compiler too),
      // and so does each run after a comma of the statement; a function, whose name may come again
      // with other parameters, does not.
      size_t end = i + 1;
      while (identifier(end)) ++end;
      const bool declaration = identifier(i) && end > i + 1 && tokens[i].text != "struct" &&
                               tokens[i].text != "technique" && tokens[i].text != "typedef" && !is(end, "(");
      if (identifier(i) && end == i + 2 && is(end, "(") &&
          (!ParametersNamed(tokens, end, errors, source) || !FunctionDeclaratorEnds(tokens, end, errors, source)))
        return false;
      std::vector<size_t> names;
      for (size_t n = i + 1; declaration && n < end; ++n) names.push_back(n);
      bool initializer = false;  // after the statement's '=' at its top level
      for (size_t k = end, nested = 0, sizes = 0; declaration && k < tokens.size(); ++k) {
        const std::string& text = tokens[k].text;
        if (nested == 0 && (text == ";" || text == "}")) break;
        if (nested == 0 && text == ",") initializer = false;
        if (nested == 0 && text == "=") initializer = true;
        // A name right after a value of an initializer ("static const int k = 4 T[1, 2];") is read
        // as one more declarator of the statement, and the compiler crashes on some of those.
        if (initializer && nested == 0 && identifier(k) && tokens[k - 1].kind != TokenKind::Mark) {
          *errors += MessageAt(tokens[k], "'" + text + "' after an initializer (',' or ';' expected)", source);
          return false;
        }
        // An assignment in an array size ("int a[s = 4];") crashes the compiler too.
        if (text == "[") ++sizes;
        if (text == "]" && sizes > 0) --sizes;
        if (sizes > 0 && text == "=") {
          *errors += MessageAt(tokens[k], "'=' in an array size", source);
          return false;
        }
        if (text == "(" || text == "[" || text == "{") ++nested;
        if ((text == ")" || text == "]" || text == "}") && nested > 0) --nested;
        for (size_t n = k + 1; nested == 0 && text == "," && identifier(n); ++n) names.push_back(n);
        // So does a name after a semantic or a register's first word ("float2 T : COLOR k;",
        // "float2 T : register(c0 k);"): the compiler reads it as one more declared name.
        if (identifier(k) && identifier(k - 1) &&
            (tokens[k - 2].text == ":" || (tokens[k - 2].text == "(" && k >= 4 && tokens[k - 4].text == ":")))
          names.push_back(k);
      }
      for (size_t n : names) {
        const Token& name = tokens[n];
        const auto [at, added] = globals.insert({name.text, name.line});
        if (!added) {
          *errors += MessageAt(
              name, "'" + name.text + "' is declared again (first on line " + std::to_string(at->second) + ")", source);
          return false;
        }
      }
    }
    if (t.text == "{" || t.text == "(" || t.text == "[") ++depth;
    if ((t.text == "}" || t.text == ")" || t.text == "]") && depth > 0) --depth;
    statementStart = depth == 0 && (t.text == ";" || t.text == "}");
  }
  return true;
}

// The compiler also crashes on some texts that end inside a statement ("static const in"), so a
// text ends with ';' or '}' as every whole one does.
bool EndsWithAStatement(const std::vector<Token>& tokens, std::string* errors, const std::string* source) {
  if (tokens.empty() || tokens.back().text == ";" || tokens.back().text == "}") return true;
  *errors += MessageAt(tokens.back(), "the text ends inside a statement, after '" + tokens.back().text + "'", source);
  return false;
}

// The checks above, on tokens of a preprocessed text.
bool CompilerCanParse(const std::vector<Token>& tokens, std::string* errors, const std::string* source = nullptr) {
  return PostfixStepsOnVariables(tokens, errors, source) && GlobalNamesOnce(tokens, errors, source) &&
         EndsWithAStatement(tokens, errors, source);
}

struct NamedValue {
  const char* name;
  DWORD value;
};

constexpr NamedValue kBooleans[] = {{"true", TRUE}, {"false", FALSE}};
constexpr NamedValue kBlends[] = {
    {"One", D3DBLEND_ONE}, {"Zero", D3DBLEND_ZERO}, {"SrcAlpha", D3DBLEND_SRCALPHA}, {"InvSrcAlpha", D3DBLEND_INVSRCALPHA}};
constexpr NamedValue kAddresses[] = {{"Wrap", D3DTADDRESS_WRAP}, {"Clamp", D3DTADDRESS_CLAMP}};
constexpr NamedValue kFilters[] = {{"None", D3DTEXF_NONE}, {"Point", D3DTEXF_POINT}, {"Linear", D3DTEXF_LINEAR}};

struct StateName {
  const char* name;
  DWORD state;
  const NamedValue* values;
  size_t valueCount;
};

template <size_t N>
constexpr StateName State(const char* name, DWORD state, const NamedValue (&values)[N]) {
  return StateName{name, state, values, N};
}

constexpr StateName kPassStates[] = {
    State("AlphaBlendEnable", D3DRS_ALPHABLENDENABLE, kBooleans), State("AlphaTestEnable", D3DRS_ALPHATESTENABLE, kBooleans),
    State("FogEnable", D3DRS_FOGENABLE, kBooleans), State("SrcBlend", D3DRS_SRCBLEND, kBlends),
    State("DestBlend", D3DRS_DESTBLEND, kBlends)};
constexpr StateName kSamplerStates[] = {
    State("AddressU", D3DSAMP_ADDRESSU, kAddresses), State("AddressV", D3DSAMP_ADDRESSV, kAddresses),
    State("MinFilter", D3DSAMP_MINFILTER, kFilters), State("MagFilter", D3DSAMP_MAGFILTER, kFilters),
    State("MipFilter", D3DSAMP_MIPFILTER, kFilters)};

template <size_t N>
const StateName* FindState(const StateName (&table)[N], const std::string& name) {
  for (const StateName& s : table)
    if (SameText(name, s.name)) return &s;
  return nullptr;
}

struct Edit {
  size_t begin, end;
  std::string replacement;
};

// The span as spaces, its line breaks kept.
// With a replacement, the replacement and then the span's line breaks alone.
std::string Blank(const std::string& text, size_t begin, size_t end, const std::string& replacement = {}) {
  std::string out = replacement;
  for (size_t i = begin; i < end; ++i)
    if (text[i] == '\n') out += '\n';
    else if (replacement.empty()) out += ' ';
  return out;
}

struct ParameterType {
  const char* name;
  EffectParameterKind kind;
  int components;
};
constexpr ParameterType kParameterTypes[] = {
    {"float", EffectParameterKind::Float, 1},   {"float2", EffectParameterKind::Vector, 2},
    {"float3", EffectParameterKind::Vector, 3}, {"float4", EffectParameterKind::Vector, 4},
    {"float4x4", EffectParameterKind::Matrix, 16}};

class Parser {
 public:
  Parser(const std::string& text, const std::vector<Token>& tokens, EffectText* out)
      : text_(text), tokens_(tokens), out_(out) {}

  bool Run() {
    bool statementStart = true;
    int depth = 0;
    for (size_t i = 0; i < tokens_.size() && errors_.empty();) {
      const Token& t = tokens_[i];
      if (depth == 0 && statementStart && t.kind == TokenKind::Identifier) {
        size_t next = i;
        if (t.text == "technique") {
          if (!Technique(i, &next)) break;
        } else if (t.text == "texture" || t.text == "texture2D" || t.text == "textureCUBE") {
          if (!Texture(i, &next)) break;
        } else if (t.text == "sampler" || t.text == "sampler2D" || t.text == "samplerCUBE") {
          if (!Sampler(i, &next)) break;
        } else if (const ParameterType* type = FindType(t.text)) {
          if (!Parameter(i, *type, &next)) break;
        }
        if (next != i) {
          i = next;
          statementStart = true;
          continue;
        }
      }
      if (depth == 0 && t.text == "(" && i >= 2 && tokens_[i - 1].kind == TokenKind::Identifier &&
          tokens_[i - 2].kind == TokenKind::Identifier)
        functions_.insert(tokens_[i - 1].text);
      if (t.text == "{" || t.text == "(" || t.text == "[") ++depth;
      if ((t.text == "}" || t.text == ")" || t.text == "]") && depth > 0) --depth;
      statementStart = depth == 0 && (t.text == ";" || t.text == "}");
      ++i;
    }
    if (!errors_.empty()) return false;
    if (out_->techniques.empty()) return Fail(1, 1, "the effect has no technique");
    for (const EffectTechnique& technique : out_->techniques)
      for (const EffectPass& pass : technique.passes)
        for (const EffectShaderEntry* e : {&pass.vertex, &pass.pixel})
          if (!e->profile.empty() && !functions_.count(e->entry))
            return Fail(e->line, e->column, "unknown entry '" + e->entry + "'");
    Rewrite();
    return true;
  }

  const std::string& Errors() const { return errors_; }

 private:
  static const ParameterType* FindType(const std::string& name) {
    for (const ParameterType& p : kParameterTypes)
      if (name == p.name) return &p;
    return nullptr;
  }

  bool Fail(int line, int column, const std::string& message) {
    if (errors_.empty()) errors_ = Message(line, column, message);
    return false;
  }
  bool Fail(const Token& at, const std::string& message) { return Fail(at.line, at.column, message); }
  bool FailAt(size_t i, const std::string& message) {
    if (i < tokens_.size()) return Fail(tokens_[i], message);
    const Token& last = tokens_.back();
    return Fail(last.line, last.column + int(last.text.size()), message + " at the end of the text");
  }

  bool Is(size_t i, const char* text) const { return i < tokens_.size() && tokens_[i].text == text; }
  bool IsIdentifier(size_t i) const { return i < tokens_.size() && tokens_[i].kind == TokenKind::Identifier; }
  bool Expect(size_t i, const char* text) {
    if (Is(i, text)) return true;
    return FailAt(i, std::string("expected '") + text + "'" +
                         (i < tokens_.size() ? " before '" + tokens_[i].text + "'" : std::string()));
  }
  bool ExpectIdentifier(size_t i, const char* what) {
    if (IsIdentifier(i)) return true;
    return FailAt(i, std::string("expected ") + what + (i < tokens_.size() ? " before '" + tokens_[i].text + "'" : ""));
  }

  int FindParameter(const std::string& name) const {
    for (size_t p = 0; p < out_->parameters.size(); ++p)
      if (out_->parameters[p].name == name) return int(p);
    return -1;
  }

  // type name [: Semantic] ;
  bool Parameter(size_t i, const ParameterType& type, size_t* next) {
    if (!IsIdentifier(i + 1) || Is(i + 2, "(")) return true;  // a function or other HLSL: not ours
    EffectParameter p;
    p.name = tokens_[i + 1].text;
    p.kind = type.kind;
    p.components = type.components;
    size_t at = i + 2;
    if (Is(at, ":") && IsIdentifier(at + 1)) {
      p.semantic = tokens_[at + 1].text;
      at += 2;
    }
    if (!Is(at, ";"))
      return FailAt(at, "parameter '" + p.name + "': only a semantic may follow the name (no initialiser, "
                        "annotation, array or register)");
    p.registerCount = type.kind == EffectParameterKind::Matrix ? 4 : 1;
    p.firstRegister = nextRegister_;
    if (nextRegister_ + p.registerCount > kEffectFloatRegisters)
      return Fail(tokens_[i + 1], "parameter '" + p.name + "' needs registers past c" +
                                      std::to_string(kEffectFloatRegisters - 1));
    nextRegister_ += p.registerCount;
    edits_.push_back({tokens_[at].begin, tokens_[at].begin, " : register(c" + std::to_string(p.firstRegister) + ")"});
    out_->parameters.push_back(std::move(p));
    *next = at + 1;
    return true;
  }

  // texture name [: Semantic] ;
  bool Texture(size_t i, size_t* next) {
    if (!ExpectIdentifier(i + 1, "a texture name")) return false;
    EffectParameter p;
    p.name = tokens_[i + 1].text;
    p.kind = EffectParameterKind::Texture;
    p.components = 0;
    size_t at = i + 2;
    if (Is(at, ":") && IsIdentifier(at + 1)) {
      p.semantic = tokens_[at + 1].text;
      at += 2;
    }
    if (!Expect(at, ";")) return false;
    edits_.push_back({tokens_[i].begin, tokens_[at].end, Blank(text_, tokens_[i].begin, tokens_[at].end)});
    out_->parameters.push_back(std::move(p));
    *next = at + 1;
    return true;
  }

  // sampler name [= sampler_state { state = value; ... }] ;
  bool Sampler(size_t i, size_t* next) {
    if (!IsIdentifier(i + 1) || Is(i + 2, "(")) return true;
    EffectSampler s;
    s.name = tokens_[i + 1].text;
    s.index = int(out_->samplers.size());
    if (s.index >= kEffectSamplers)
      return Fail(tokens_[i + 1], "sampler '" + s.name + "' is past the " + std::to_string(kEffectSamplers) +
                                      " samplers (s0-s" + std::to_string(kEffectSamplers - 1) + ")");
    const std::string reg = " : register(s" + std::to_string(s.index) + ")";
    size_t at = i + 2;
    if (Is(at, "=")) {
      const size_t assign = at;
      if (!Expect(at + 1, "sampler_state") || !Expect(at + 2, "{")) return false;
      at += 3;
      while (!Is(at, "}")) {
        if (!ExpectIdentifier(at, "a sampler state") || !Expect(at + 1, "=")) return false;
        const Token& name = tokens_[at];
        at += 2;
        if (SameText(name.text, "Texture")) {
          const bool angled = Is(at, "<"), paren = Is(at, "(");
          if (angled || paren) ++at;
          if (!ExpectIdentifier(at, "a texture name")) return false;
          const int texture = FindParameter(tokens_[at].text);
          if (texture < 0 || out_->parameters[size_t(texture)].kind != EffectParameterKind::Texture)
            return Fail(tokens_[at], "unknown texture '" + tokens_[at].text + "'");
          s.texture = texture;
          ++at;
          if ((angled && !Expect(at++, ">")) || (paren && !Expect(at++, ")"))) return false;
        } else {
          const StateName* state = FindState(kSamplerStates, name.text);
          if (!state) return Fail(name, "unknown sampler state '" + name.text + "'");
          DWORD value;
          if (!Value(at, *state, &value)) return false;
          s.states.push_back({state->state, value});
          ++at;
        }
        if (!Expect(at, ";")) return false;
        ++at;
      }
      const size_t close = at;
      if (!Expect(at + 1, ";")) return false;
      edits_.push_back({tokens_[assign].begin, tokens_[close].end,
                        Blank(text_, tokens_[assign].begin, tokens_[close].end, reg)});
      at += 1;
    } else {
      if (!Expect(at, ";")) return false;
      edits_.push_back({tokens_[at].begin, tokens_[at].begin, reg});
    }
    out_->samplers.push_back(std::move(s));
    *next = at + 1;
    return true;
  }

  bool Value(size_t at, const StateName& state, DWORD* value) {
    if (!ExpectIdentifier(at, "a value")) return false;
    for (size_t v = 0; v < state.valueCount; ++v)
      if (SameText(tokens_[at].text, state.values[v].name)) {
        *value = state.values[v].value;
        return true;
      }
    return Fail(tokens_[at], "unknown value '" + tokens_[at].text + "' of state '" + state.name + "'");
  }

  // technique [name] { pass [name] { ... } ... }
  bool Technique(size_t i, size_t* next) {
    EffectTechnique technique;
    size_t at = i + 1;
    if (IsIdentifier(at)) technique.name = tokens_[at++].text;
    if (!Expect(at, "{")) return false;
    ++at;
    while (!Is(at, "}")) {
      if (!Expect(at, "pass")) return false;
      EffectPass pass;
      pass.line = tokens_[at].line;
      ++at;
      if (IsIdentifier(at)) pass.name = tokens_[at++].text;
      if (!Expect(at, "{")) return false;
      ++at;
      while (!Is(at, "}")) {
        if (!Assignment(&at, &pass)) return false;
      }
      ++at;
      if (pass.name.empty()) pass.name = "P" + std::to_string(technique.passes.size());
      technique.passes.push_back(std::move(pass));
    }
    if (technique.passes.empty())
      return Fail(tokens_[i], "technique '" + technique.name + "' has no pass");
    edits_.push_back({tokens_[i].begin, tokens_[at].end, Blank(text_, tokens_[i].begin, tokens_[at].end)});
    out_->techniques.push_back(std::move(technique));
    *next = at + 1;
    return true;
  }

  // State = value ;   or   VertexShader | PixelShader = compile profile entry() ;
  bool Assignment(size_t* at, EffectPass* pass) {
    size_t i = *at;
    if (!ExpectIdentifier(i, "a pass state") || !Expect(i + 1, "=")) return false;
    const Token& name = tokens_[i];
    const bool vertex = SameText(name.text, "VertexShader"), pixel = SameText(name.text, "PixelShader");
    if (vertex || pixel) {
      if (!Expect(i + 2, "compile") || !ExpectIdentifier(i + 3, "a profile") || !ExpectIdentifier(i + 4, "an entry") ||
          !Expect(i + 5, "(") || !Expect(i + 6, ")") || !Expect(i + 7, ";"))
        return false;
      const Token& profile = tokens_[i + 3];
      bool pixelProfile = false;
      if (!IsHlslProfile(profile.text.c_str(), &pixelProfile)) return Fail(profile, "unknown profile '" + profile.text + "'");
      if (pixelProfile != pixel)
        return Fail(profile, "profile '" + profile.text + "' is not a " + (pixel ? "pixel" : "vertex") + " profile");
      EffectShaderEntry& e = vertex ? pass->vertex : pass->pixel;
      e.profile = profile.text;
      e.entry = tokens_[i + 4].text;
      e.line = name.line;
      e.column = name.column;
      *at = i + 8;
      return true;
    }
    const StateName* state = FindState(kPassStates, name.text);
    if (!state) return Fail(name, "unknown state '" + name.text + "'");
    DWORD value;
    if (!Value(i + 2, *state, &value) || !Expect(i + 3, ";")) return false;
    pass->states.erase(std::remove_if(pass->states.begin(), pass->states.end(),
                                      [&](const EffectStateValue& s) { return s.state == state->state; }),
                       pass->states.end());
    pass->states.push_back({state->state, value});
    *at = i + 4;
    return true;
  }

  void Rewrite() {
    std::sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string hlsl;
    hlsl.reserve(text_.size() + edits_.size() * 16);
    size_t at = 0;
    for (const Edit& e : edits_) {
      hlsl.append(text_, at, e.begin - at);
      hlsl += e.replacement;
      at = e.end;
    }
    hlsl.append(text_, at, std::string::npos);
    out_->hlsl = std::move(hlsl);
  }

  const std::string& text_;
  const std::vector<Token>& tokens_;
  EffectText* out_;
  std::vector<Edit> edits_;
  std::set<std::string> functions_;
  int nextRegister_ = 0;
  std::string errors_;
};

}  // namespace

std::string TypedPlainSamplers(const std::string& source, const std::string& preprocessed) {
  // Each lookup's name without its suffix (bias, grad, lod, proj) and the type it asks for.
  static const std::pair<const char*, const char*> kLookups[] = {{"texCUBE", "samplerCUBE"}, {"tex3D", "sampler3D"}};
  static const std::set<std::string> kSuffixes = {"", "bias", "grad", "lod", "proj"};
  std::string unused;
  std::map<std::string, const char*> types;
  std::vector<Token> used;
  if (!Tokenize(preprocessed, &used, &unused)) return source;
  for (size_t i = 0; i + 2 < used.size(); ++i) {
    if (used[i + 1].text != "(") continue;
    const std::string& call = used[i].text;
    for (const auto& [lookup, type] : kLookups)
      if (call.compare(0, std::strlen(lookup), lookup) == 0 && kSuffixes.count(call.substr(std::strlen(lookup))))
        types[used[i + 2].text] = type;
  }
  std::vector<Token> declared;
  if (types.empty() || !Tokenize(source, &declared, &unused)) return source;
  std::string typed = source;
  int depth = 0;  // braces and parentheses: only globals are retyped
  for (size_t i = declared.size(); i-- > 0;) {  // back to front: earlier positions stay valid
    const std::string& text = declared[i].text;
    if (text == "}" || text == ")") ++depth;
    if (text == "{" || text == "(") --depth;
    if (depth != 0 || i + 1 >= declared.size() || text != "sampler") continue;
    auto found = types.find(declared[i + 1].text);
    if (found != types.end()) typed.replace(declared[i].begin, declared[i].end - declared[i].begin, found->second);
  }
  return typed;
}

bool HlslTextCompilerCanParse(const std::string& text, const std::string& source, std::string* errors) {
  std::vector<Token> tokens;
  return Tokenize(text, &tokens, errors, &source) && CompilerCanParse(tokens, errors, &source);
}

bool ParseEffectText(const std::string& text, EffectText* out, std::string* errors) {
  *out = EffectText();
  std::vector<Token> tokens;
  if (!Tokenize(text, &tokens, errors) || !CompilerCanParse(tokens, errors)) return false;
  Parser parser(text, tokens, out);
  if (parser.Run()) return true;
  *errors += parser.Errors();
  return false;
}

}  // namespace d3dx
