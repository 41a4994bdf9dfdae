// A Lua 5.2 state for code we do not trust (an effect file a user drops into a folder): it may cost
// an error of its own entry, never the process, unbounded time or unbounded memory.
//
//   memory        the state's allocator refuses what passes the limit
//   time          each entry from the engine runs under an instruction budget (count hook) and a
//                 wall-clock deadline (its own, and its run's), checked every 10,000 instructions (100 once the state holds
//                 a block of 1 MiB), at every function call (so time inside C functions counts)
//                 and after every 8 MiB allocated
//   C functions   string.rep checks its size against the memory left before it allocates; find,
//                 match, gmatch and gsub run our own matcher, whose steps count as instructions;
//                 setmetatable refuses __gc (Lua runs finalizers with hooks off)
//   libraries     base without dofile/loadfile, load/loadstring for text chunks only; table,
//                 string, math; os with only a setlocale that never changes the process locale
//   output        a meter the owner charges printed text (and its copies) to
//
// Lua raises errors with longjmp across C frames: a C function Lua calls keeps no C++ object with a
// destructor alive across a Lua call that can raise, and lets no C++ exception out.
#pragma once

#include <chrono>
#include <cstddef>

struct lua_State;
struct lua_Debug;
typedef int (*lua_CFunction)(lua_State*);

class LuaSandbox {
public:
  struct Limits {
    size_t memory = size_t(256) << 20;     // bytes the state may hold
    long instructions = 100000000L;        // per entry
    std::chrono::milliseconds time{3000};      // per entry, wall clock
    std::chrono::milliseconds runTime{10000};  // per run (BeginRun), wall clock, all its entries
    size_t output = size_t(64) << 20;          // per run
  };
  // What an entry runs under: instructions counted so far and its deadline.
  struct Budget {
    long instructions = 0;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  };

  // `name` starts the set-up failure log lines.
  LuaSandbox(const char* name, const Limits& limits);
  ~LuaSandbox();
  LuaSandbox(const LuaSandbox&) = delete;
  LuaSandbox& operator=(const LuaSandbox&) = delete;

  // Closes the current state and makes a fresh one with the trimmed libraries and the hook; null
  // (logged) when it cannot be made. Until the first entry nothing is limited but memory.
  lua_State* Open();
  void Close();
  lua_State* GetState() const { return m_pState; }
  const Limits& GetLimits() const { return m_Limits; }

  // Runs f(L) with two light userdata arguments, protected; false (logged) when it raised.
  bool RunProtected(lua_CFunction f, void* a, void* b);

  // A run of entries (an effect's evaluation): the output meter starts at zero and the run's
  // deadline, which no entry of the run passes, is set.
  void BeginRun();
  // An entry from the engine: a fresh instruction budget and deadline.
  void BeginEntry();
  // The engine running more Lua for Lua code (a library for require): a fresh instruction budget
  // under the caller's deadline. Returns the caller's budget for EndNested.
  Budget BeginNested();
  void EndNested(const Budget& caller);

  // Counts printed bytes; false, counting nothing, when they would pass the output limit.
  bool AddOutput(size_t bytes);

  // The sandbox of a state Open made.
  static LuaSandbox* Of(lua_State* L);
  // For C functions: counts `steps` of their work as instructions, then raises the entry's error when
  // the budget or the deadline is passed.
  static void Charge(lua_State* L, long steps);
  // Bytes the state may still allocate.
  size_t MemoryRoom() const { return m_Memory < m_Limits.memory ? m_Limits.memory - m_Memory : 0; }

private:
  static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
  static void Hook(lua_State* L, lua_Debug* event);
  void Check(lua_State* L);

  const char* m_Name;
  Limits m_Limits;
  lua_State* m_pState = nullptr;
  size_t m_Memory = 0;
  size_t m_GrownSinceCheck = 0;
  int m_HookStep = 0;  // instructions between two count hooks
  Budget m_Budget;
  std::chrono::steady_clock::time_point m_RunDeadline = std::chrono::steady_clock::time_point::max();
  size_t m_Output = 0;
};

// The sandbox's string.find, match, gmatch and gsub (LuaSandboxPatterns.cpp): Lua 5.2's patterns
// through a matcher that charges its steps. Sets them in the string table on the stack top.
void SetSandboxPatternFunctions(lua_State* L);
