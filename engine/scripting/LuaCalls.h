// Engine entries into Lua code: each runs in protected mode under an instruction budget, so no script
// value (a replaced coroutine library, a raising _G metamethod) reaches lua_atpanic.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

struct lua_State;

namespace luacalls {

// 10^8 instructions for a start-up call, 10^6 for a per-frame call.
extern long g_nStartupBudget;
extern long g_nFrameBudget;
// The wall-clock bound of an entry given the start-up budget (a frame's entries have the state's, a
// few seconds): a start-up may make a hundred thousand units.
extern std::chrono::milliseconds g_StartupTime;
// The deadline of an entry with that budget: g_StartupTime for the start-up budget, else the state's.
std::chrono::milliseconds TimeFor(long budget);
// The memory limit of states made from now on (the fuzz harness lowers it with the budgets).
extern size_t g_nMemoryLimit;

enum StepCode { kDone = 0, kCreateFailed = 1, kResumeFailed = 2, kRaised = 3, kAbsent = 4 };

struct StepResult {
  int code = kDone;
  std::string text;  // the error text of codes 1-3
};

// What a coroutine is resumed with.
struct StepArgument {
  const char* global = nullptr;  // the value of this global (null: the owner object)
  bool isNumber = false;
  double number = 0.0;
};

// Absent when the function is: 0 never (a missing function fails create), 1 nil, 2 not a function.
// coroutine.create(owner[function] or the global function), stored in the global coroutineGlobal,
// then coroutine.resume(it, argument). A yield counts as done.
StepResult RunCoroutineStep(lua_State* L, const char* owner, const char* function, const char* coroutineGlobal,
                            const StepArgument& argument, int absentRule, long budget);

// Runs body(L) in protected mode; false (its error logged as "LUA: %s") when it raised. The body
// keeps no C++ object alive across a Lua call that can raise.
bool RunProtected(lua_State* L, void (*body)(lua_State*, void*), void* context);
template <class F>
bool RunProtected(lua_State* L, F& body) {
  return RunProtected(L, [](lua_State* state, void* f) { (*static_cast<F*>(f))(state); }, &body);
}

// Lets a coroutine that died of an error go: releases its registry reference and clears its global
// when that still holds it (its stack would keep what its frames held).
void ReleaseCoroutine(lua_State* L, int ref, const char* global);

// Sets the global to a number, protected; false when it raised.
bool SetGlobalNumber(lua_State* L, const char* name, double value);

}  // namespace luacalls
