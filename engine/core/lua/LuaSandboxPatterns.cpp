// string.find, match, gmatch and gsub with Lua 5.2's patterns (results, errors and corner cases as
// the language's reference describes them), through a backtracking matcher that charges its steps to
// the entry's instruction budget: a pattern that backtracks without end meets the budget or the
// deadline like a loop in Lua code does. A plain find searches in linear time.
#include "engine/core/lua/LuaSandbox.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>

#include <cctype>
#include <cstring>

namespace {
const char kEscape = '%';
const ptrdiff_t kUnfinished = -1;  // capture length while its ")" is not reached
const ptrdiff_t kPosition = -2;    // "()" captures a position
const int kMaxCaptures = 32;
const int kMaxDepth = 200;         // nested matcher calls ("pattern too complex" past it)
const long kChargeEvery = 4096;    // steps between two charges

struct Matcher {
  lua_State* L;
  const char* subject;  // the whole subject
  const char* subjectEnd;
  const char* patternEnd;
  int depth;
  int level;  // captures open or closed so far
  long steps;
  struct {
    const char* start;
    ptrdiff_t length;
  } capture[kMaxCaptures];
};

void Step(Matcher& m, long count = 1) {
  m.steps += count;
  if (m.steps >= kChargeEvery) {
    const long steps = m.steps;
    m.steps = 0;
    LuaSandbox::Charge(m.L, steps);
  }
}

void Settle(Matcher& m) {
  const long steps = m.steps;
  m.steps = 0;
  if (steps) LuaSandbox::Charge(m.L, steps);
}

void Reset(Matcher& m) {
  m.level = 0;
  m.depth = kMaxDepth;
}

Matcher MakeMatcher(lua_State* L, const char* subject, size_t subjectLength, const char* pattern,
                    size_t patternLength) {
  Matcher m;
  m.L = L;
  m.subject = subject;
  m.subjectEnd = subject + subjectLength;
  m.patternEnd = pattern + patternLength;
  m.steps = 0;
  Reset(m);
  return m;
}

// Where the single-character class at p ends.
const char* ClassEnd(Matcher& m, const char* p) {
  const char c = *p++;
  if (c == kEscape) {
    if (p >= m.patternEnd) luaL_error(m.L, "malformed pattern (ends with '%%')");
    return p + 1;
  }
  if (c == '[') {
    if (p < m.patternEnd && *p == '^') ++p;
    // The first character of a set may be "]".
    do {
      if (p >= m.patternEnd) luaL_error(m.L, "malformed pattern (missing ']')");
      const char d = *p++;
      if (d == kEscape && p < m.patternEnd) ++p;
    } while (p >= m.patternEnd || *p != ']');
    return p + 1;
  }
  return p;
}

bool InClass(int c, int cl) {
  bool in;
  switch (std::tolower(cl)) {
    case 'a': in = std::isalpha(c); break;
    case 'c': in = std::iscntrl(c); break;
    case 'd': in = std::isdigit(c); break;
    case 'g': in = std::isgraph(c); break;
    case 'l': in = std::islower(c); break;
    case 'p': in = std::ispunct(c); break;
    case 's': in = std::isspace(c); break;
    case 'u': in = std::isupper(c); break;
    case 'w': in = std::isalnum(c); break;
    case 'x': in = std::isxdigit(c); break;
    case 'z': in = c == 0; break;
    default: return cl == c;
  }
  return std::isupper(cl) ? !in : in;
}

// A set "[...]" from p (at "[") to last (at its "]").
bool InSet(int c, const char* p, const char* last) {
  bool wanted = true;
  if (p[1] == '^') {
    wanted = false;
    ++p;
  }
  while (++p < last) {
    if (*p == kEscape) {
      ++p;
      if (InClass(c, static_cast<unsigned char>(*p))) return wanted;
    } else if (p + 2 < last && p[1] == '-') {
      if (static_cast<unsigned char>(p[0]) <= c && c <= static_cast<unsigned char>(p[2])) return wanted;
      p += 2;
    } else if (static_cast<unsigned char>(*p) == c) {
      return wanted;
    }
  }
  return !wanted;
}

// Whether the character at s (inside the subject) is in the class from p to classEnd.
bool SingleMatch(Matcher& m, const char* s, const char* p, const char* classEnd) {
  if (s >= m.subjectEnd) return false;
  Step(m);
  const int c = static_cast<unsigned char>(*s);
  switch (*p) {
    case '.': return true;
    case kEscape: return InClass(c, static_cast<unsigned char>(p[1]));
    case '[': return InSet(c, p, classEnd - 1);
    default: return static_cast<unsigned char>(*p) == c;
  }
}

const char* Match(Matcher& m, const char* s, const char* p);

const char* Balanced(Matcher& m, const char* s, const char* p) {
  if (p + 1 >= m.patternEnd) luaL_error(m.L, "malformed pattern (missing arguments to '%%b')");
  if (s >= m.subjectEnd || *s != *p) return nullptr;
  const char open = p[0], close = p[1];
  int depth = 1;
  while (++s < m.subjectEnd) {
    Step(m);
    if (*s == close) {
      if (--depth == 0) return s + 1;
    } else if (*s == open) {
      ++depth;
    }
  }
  return nullptr;
}

// The longest run of the class first, giving back one character at a time.
const char* Greedy(Matcher& m, const char* s, const char* p, const char* classEnd) {
  ptrdiff_t count = 0;
  while (SingleMatch(m, s + count, p, classEnd)) ++count;
  for (; count >= 0; --count) {
    if (const char* end = Match(m, s + count, classEnd + 1)) return end;
  }
  return nullptr;
}

// The shortest run first, taking one more character at a time.
const char* Lazy(Matcher& m, const char* s, const char* p, const char* classEnd) {
  for (;;) {
    if (const char* end = Match(m, s, classEnd + 1)) return end;
    if (!SingleMatch(m, s, p, classEnd)) return nullptr;
    ++s;
  }
}

const char* OpenCapture(Matcher& m, const char* s, const char* p, ptrdiff_t what) {
  if (m.level >= kMaxCaptures) luaL_error(m.L, "too many captures");
  m.capture[m.level].start = s;
  m.capture[m.level].length = what;
  ++m.level;
  const char* end = Match(m, s, p);
  if (!end) --m.level;
  return end;
}

const char* CloseCapture(Matcher& m, const char* s, const char* p) {
  int open = m.level - 1;
  while (open >= 0 && m.capture[open].length != kUnfinished) --open;
  if (open < 0) luaL_error(m.L, "invalid pattern capture");
  m.capture[open].length = s - m.capture[open].start;
  const char* end = Match(m, s, p);
  if (!end) m.capture[open].length = kUnfinished;
  return end;
}

// "%1" to "%9": the text of a closed capture again.
const char* BackReference(Matcher& m, const char* s, char digit) {
  const int index = digit - '1';
  if (index < 0 || index >= m.level || m.capture[index].length == kUnfinished)
    luaL_error(m.L, "invalid capture index %%%d", index + 1);
  if (m.capture[index].length == kPosition) return nullptr;  // a position is no text
  const size_t length = size_t(m.capture[index].length);
  Step(m, long(length / 16));
  if (size_t(m.subjectEnd - s) >= length && std::memcmp(m.capture[index].start, s, length) == 0) return s + length;
  return nullptr;
}

// Matches the pattern from p against the subject from s: the end of the match, or null.
const char* Match(Matcher& m, const char* s, const char* p) {
  if (m.depth-- == 0) luaL_error(m.L, "pattern too complex");
  for (;;) {
    Step(m);
    if (p == m.patternEnd) break;
    const char next = p + 1 < m.patternEnd ? p[1] : '\0';
    if (*p == '(') {
      s = next == ')' ? OpenCapture(m, s, p + 2, kPosition) : OpenCapture(m, s, p + 1, kUnfinished);
      break;
    }
    if (*p == ')') {
      s = CloseCapture(m, s, p + 1);
      break;
    }
    if (*p == '$' && p + 1 == m.patternEnd) {
      if (s != m.subjectEnd) s = nullptr;
      break;
    }
    if (*p == kEscape && next == 'b') {
      s = Balanced(m, s, p + 2);
      if (!s) break;
      p += 4;
      continue;
    }
    if (*p == kEscape && next == 'f') {
      p += 2;
      if (p >= m.patternEnd || *p != '[') luaL_error(m.L, "missing '[' after '%%f' in pattern");
      const char* classEnd = ClassEnd(m, p);
      const int before = s == m.subject ? 0 : static_cast<unsigned char>(s[-1]);
      const int at = s < m.subjectEnd ? static_cast<unsigned char>(*s) : 0;
      if (InSet(before, p, classEnd - 1) || !InSet(at, p, classEnd - 1)) {
        s = nullptr;
        break;
      }
      p = classEnd;
      continue;
    }
    if (*p == kEscape && next >= '0' && next <= '9') {
      s = BackReference(m, s, next);
      if (!s) break;
      p += 2;
      continue;
    }
    // A single-character class and what follows it.
    const char* classEnd = ClassEnd(m, p);
    const char suffix = classEnd < m.patternEnd ? *classEnd : '\0';
    if (!SingleMatch(m, s, p, classEnd)) {
      if (suffix == '*' || suffix == '?' || suffix == '-') {
        p = classEnd + 1;  // may match nothing
        continue;
      }
      s = nullptr;
      break;
    }
    if (suffix == '?') {
      if (const char* end = Match(m, s + 1, classEnd + 1)) {
        s = end;
        break;
      }
      p = classEnd + 1;
      continue;
    }
    if (suffix == '+') {
      s = Greedy(m, s + 1, p, classEnd);
      break;
    }
    if (suffix == '*') {
      s = Greedy(m, s, p, classEnd);
      break;
    }
    if (suffix == '-') {
      s = Lazy(m, s, p, classEnd);
      break;
    }
    ++s;
    p = classEnd;
  }
  ++m.depth;
  return s;
}

// Pushes capture i of the match from s to end (with no capture, capture 0 is the whole match).
void PushCapture(Matcher& m, int i, const char* s, const char* end) {
  if (i >= m.level) {
    if (i != 0) luaL_error(m.L, "invalid capture index");
    lua_pushlstring(m.L, s, size_t(end - s));
    return;
  }
  const ptrdiff_t length = m.capture[i].length;
  if (length == kUnfinished) luaL_error(m.L, "unfinished capture");
  if (length == kPosition)
    lua_pushinteger(m.L, m.capture[i].start - m.subject + 1);
  else
    lua_pushlstring(m.L, m.capture[i].start, size_t(length));
}

// Pushes every capture (or the whole match when s is not null and there is none); returns the count.
int PushCaptures(Matcher& m, const char* s, const char* end) {
  const int count = m.level == 0 && s ? 1 : m.level;
  luaL_checkstack(m.L, count, "too many captures");
  for (int i = 0; i < count; ++i) PushCapture(m, i, s, end);
  return count;
}

// A start position as Lua counts it (negative from the end), 0 before the start.
size_t StartPosition(lua_Integer position, size_t length) {
  if (position >= 0) return size_t(position);
  if (size_t(0) - size_t(position) > length) return 0;
  return length - (size_t(0) - size_t(position)) + 1;
}

bool HasSpecials(const char* p, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (p[i] != '\0' && std::strchr("^$*+?.([%-", p[i])) return true;
  }
  return false;
}

int FindOrMatch(lua_State* L, bool find) {
  size_t subjectLength = 0, patternLength = 0;
  const char* subject = luaL_checklstring(L, 1, &subjectLength);
  const char* pattern = luaL_checklstring(L, 2, &patternLength);
  size_t start = StartPosition(luaL_optinteger(L, 3, 1), subjectLength);
  if (start < 1) start = 1;
  if (start > subjectLength + 1) {
    lua_pushnil(L);
    return 1;
  }
  if (find && (lua_toboolean(L, 4) || !HasSpecials(pattern, patternLength))) {
    LuaSandbox::Charge(L, long((subjectLength - start + 1) / 64));
    const void* at = memmem(subject + start - 1, subjectLength - start + 1, pattern, patternLength);
    if (!at) {
      lua_pushnil(L);
      return 1;
    }
    const char* found = static_cast<const char*>(at);
    lua_pushinteger(L, found - subject + 1);
    lua_pushinteger(L, found - subject + lua_Integer(patternLength));
    return 2;
  }
  const bool anchored = patternLength > 0 && pattern[0] == '^';
  if (anchored) {
    ++pattern;
    --patternLength;
  }
  Matcher m = MakeMatcher(L, subject, subjectLength, pattern, patternLength);
  const char* s = subject + start - 1;
  do {
    Reset(m);
    if (const char* end = Match(m, s, pattern)) {
      Settle(m);
      if (!find) return PushCaptures(m, s, end);
      lua_pushinteger(L, s - subject + 1);
      lua_pushinteger(L, end - subject);
      return PushCaptures(m, nullptr, nullptr) + 2;
    }
  } while (s++ < m.subjectEnd && !anchored);
  Settle(m);
  lua_pushnil(L);
  return 1;
}

int Find(lua_State* L) { return FindOrMatch(L, true); }

int MatchFunction(lua_State* L) { return FindOrMatch(L, false); }

// The iterator gmatch returns; upvalues: subject, pattern, where the next search starts.
int GmatchNext(lua_State* L) {
  size_t subjectLength = 0, patternLength = 0;
  const char* subject = lua_tolstring(L, lua_upvalueindex(1), &subjectLength);
  const char* pattern = lua_tolstring(L, lua_upvalueindex(2), &patternLength);
  Matcher m = MakeMatcher(L, subject, subjectLength, pattern, patternLength);
  for (const char* s = subject + lua_tointeger(L, lua_upvalueindex(3)); s <= m.subjectEnd; ++s) {
    Reset(m);
    if (const char* end = Match(m, s, pattern)) {
      Settle(m);
      // An empty match moves on by one character.
      lua_pushinteger(L, end - subject + (end == s ? 1 : 0));
      lua_replace(L, lua_upvalueindex(3));
      return PushCaptures(m, s, end);
    }
  }
  Settle(m);
  return 0;
}

int Gmatch(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  lua_settop(L, 2);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, GmatchNext, 3);
  return 1;
}

// Adds a replacement string's text: "%0" the whole match, "%1"-"%9" captures, "%%" a "%".
void AddReplacementText(Matcher& m, luaL_Buffer& buffer, const char* s, const char* end) {
  size_t length = 0;
  const char* text = lua_tolstring(m.L, 3, &length);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != kEscape) {
      luaL_addchar(&buffer, text[i]);
      continue;
    }
    ++i;
    const char c = i < length ? text[i] : '\0';
    if (c == '0') {
      luaL_addlstring(&buffer, s, size_t(end - s));
    } else if (c >= '1' && c <= '9') {
      PushCapture(m, c - '1', s, end);
      luaL_addvalue(&buffer);
    } else if (c == kEscape) {
      luaL_addchar(&buffer, c);
    } else {
      luaL_error(m.L, "invalid use of '%c' in replacement string", kEscape);
    }
  }
}

void AddReplacement(Matcher& m, luaL_Buffer& buffer, const char* s, const char* end, int type) {
  lua_State* L = m.L;
  if (type == LUA_TFUNCTION) {
    lua_pushvalue(L, 3);
    const int count = PushCaptures(m, s, end);
    lua_call(L, count, 1);
  } else if (type == LUA_TTABLE) {
    PushCapture(m, 0, s, end);
    lua_gettable(L, 3);
  } else {
    AddReplacementText(m, buffer, s, end);
    return;
  }
  if (!lua_toboolean(L, -1)) {  // nil or false keeps the matched text
    lua_pop(L, 1);
    lua_pushlstring(L, s, size_t(end - s));
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  luaL_addvalue(&buffer);
}

int Gsub(lua_State* L) {
  size_t subjectLength = 0, patternLength = 0;
  const char* subject = luaL_checklstring(L, 1, &subjectLength);
  const char* pattern = luaL_checklstring(L, 2, &patternLength);
  const int type = lua_type(L, 3);
  const size_t most = size_t(luaL_optinteger(L, 4, lua_Integer(subjectLength + 1)));
  luaL_argcheck(L, type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE, 3,
                "string/function/table expected");
  const bool anchored = patternLength > 0 && pattern[0] == '^';
  if (anchored) {
    ++pattern;
    --patternLength;
  }
  luaL_Buffer buffer;
  luaL_buffinit(L, &buffer);
  Matcher m = MakeMatcher(L, subject, subjectLength, pattern, patternLength);
  const char* s = subject;
  size_t replaced = 0;
  while (replaced < most) {
    Reset(m);
    const char* end = Match(m, s, pattern);
    if (end) {
      ++replaced;
      // A replacement function runs Lua code, which charges for itself.
      Settle(m);
      AddReplacement(m, buffer, s, end, type);
    }
    if (end && end > s)
      s = end;
    else if (s < m.subjectEnd)
      luaL_addchar(&buffer, *s++);
    else
      break;
    if (anchored) break;
  }
  Settle(m);
  luaL_addlstring(&buffer, s, size_t(m.subjectEnd - s));
  luaL_pushresult(&buffer);
  lua_pushinteger(L, lua_Integer(replaced));
  return 2;
}
}  // namespace

void SetSandboxPatternFunctions(lua_State* L) {
  const luaL_Reg functions[] = {
      {"find", Find}, {"match", MatchFunction}, {"gmatch", Gmatch}, {"gsub", Gsub}, {nullptr, nullptr}};
  luaL_setfuncs(L, functions, 0);
}
