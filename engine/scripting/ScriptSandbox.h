// The sandboxed Lua 5.2 state of the units: its allocator (a limit of its own per state), the count
// hook against an instruction budget that every engine entry starts afresh, and the trimmed libraries.
#pragma once

#include <cstddef>

struct lua_State;

namespace scriptsandbox {

const size_t kMemoryLimit = size_t(256) << 20;
// What the allocator still grants above the limit, a quarter of it (64 MiB): the hook, not the
// allocator, stops a script that grows past the limit, since C++ frames below Lua calls must not be
// skipped by a refused allocation.
const size_t kMemoryReserve = kMemoryLimit / 4;
const int kHookStep = 10000;

// A new state with base (no dofile/loadfile, text-only load), table, string, math, os (setlocale
// only), a trimmed collectgarbage and, on request, coroutine. Null when Lua cannot make one.
lua_State* NewState(bool withCoroutines);
// Closes the state and frees its accounting.
void CloseState(lua_State* L);

// An entry from the engine into Lua code: starts the instruction budget afresh unless Lua code is
// already running (then the running entry's budget goes on).
class Budget {
public:
  Budget(lua_State* L, long instructions);
  ~Budget();
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

private:
  lua_State* m_L;
};

// Bytes the state holds now.
size_t MemoryInUse(lua_State* L);
// Allocations (not frees) the state asked for so far.
long AllocationCount(lua_State* L);
// Lowers (or raises) the state's limit; tests and the fuzz harness keep their runs short with it.
void SetMemoryLimit(lua_State* L, size_t limit);
// Test hook: the n-th allocation from now fails (0: none).
void FailAllocationAt(lua_State* L, long n);
// Test hook: the n-th allocation of the next state made fails (0: none).
void FailAllocationInNextState(long n);

// While one lives, the test hook counts no allocation: luabind's own steps call Lua unprotected.
class Exempt {
public:
  explicit Exempt(lua_State* L);
  ~Exempt();
  Exempt(const Exempt&) = delete;
  Exempt& operator=(const Exempt&) = delete;

private:
  lua_State* m_L;
};

}  // namespace scriptsandbox
