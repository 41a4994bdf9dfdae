// A Lua 5.2 state for code we do not trust (an effect file a user drops into a folder, a units script
// in the package folder): it may cost an error of its own entry, never the process, unbounded time or
// unbounded memory.
//
//   memory        the state's allocator refuses what passes the limit; an owner whose C++ frames
//                 below Lua calls a refused allocation must not skip (luabind) sets memoryByHook:
//                 then the allocator grants a quarter of the limit above it, and the hook collects
//                 fully once the state is past the limit and, still past it, raises
//                 "memory limit exceeded" in Lua code
//   time          each entry from the engine runs under an instruction budget (count hook, every
//                 10,000 instructions; 100 once the state holds a block of 1 MiB; at the next
//                 instruction after every 8 MiB allocated) and, when the limits give one, a
//                 wall-clock deadline (its own, and its run's) checked at the first function call
//                 of an entry and every 16th after it too (so time inside C functions counts);
//                 every 64 bytes allocated count as an instruction (copies by .., string.upper,
//                 table.concat), and so does a whole count step when an allocation re-arms the hook
//   C functions   string.rep checks its size against the memory left before it allocates; find,
//                 match, gmatch and gsub run our own matcher, whose steps count as instructions;
//                 setmetatable refuses __gc (Lua runs finalizers with hooks off)
//   libraries     base without dofile/loadfile, load/loadstring for text chunks only, collectgarbage
//                 with "collect", "count" and "step" only; table, string, math; os with only a
//                 setlocale that never changes the process locale; coroutine when asked for. Never
//                 io, package or debug (debug.sethook would drop the budget)
//   output        a meter the owner charges printed text (and its copies) to; print writes to
//                 standard output through it (an owner may replace print with its own)
//
// Lua 5.2 copies a thread's hook into the coroutines it makes, so they run under the same budget.
// Lua raises errors with longjmp across C frames: a C function Lua calls keeps no C++ object with a
// destructor alive across a Lua call that can raise, and lets no C++ exception out.
#pragma once

#include <chrono>
#include <climits>
#include <cstddef>

struct lua_State;
struct lua_Debug;
typedef int (*lua_CFunction)(lua_State*);

class LuaSandbox {
public:
  struct Limits {
    size_t memory = size_t(256) << 20;  // bytes the state may hold
    bool memoryByHook = false;          // see above
    long instructions = 100000000L;     // per entry, unless the entry names its own
    std::chrono::milliseconds time{3000};      // per entry, wall clock; zero: no deadline
    std::chrono::milliseconds runTime{10000};  // per run (BeginRun), wall clock, all its entries
    size_t output = size_t(64) << 20;          // per run
    bool coroutines = false;                   // the coroutine library
  };
  // What an entry runs under: instructions counted so far, how many it may run, its deadline.
  struct Budget {
    long instructions = 0;
    long limit = LONG_MAX;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  };

  // `name` starts the set-up failure log lines.
  LuaSandbox(const char* name, const Limits& limits);
  ~LuaSandbox();
  LuaSandbox(const LuaSandbox&) = delete;
  LuaSandbox& operator=(const LuaSandbox&) = delete;

  // Closes the current state and makes a fresh one with the trimmed libraries and the hook; null
  // (logged) when it cannot be made. Until the first entry, Lua code runs under the limits'
  // instruction budget counted from here, without deadline.
  lua_State* Open();
  void Close();
  lua_State* GetState() const { return m_pState; }
  const Limits& GetLimits() const { return m_Limits; }

  // Runs f(L) with two light userdata arguments, protected and unlimited (the engine's own set-up);
  // false (logged) when it raised.
  bool RunProtected(lua_CFunction f, void* a, void* b);

  // An entry from the engine into Lua code (a protected call, a resume, a handler): a fresh budget of
  // `instructions` and a deadline `time` from now (each the limits' when negative), unless Lua code of
  // the state is already running, whose entry's budget then goes on.
  class Entry {
  public:
    explicit Entry(lua_State* L, long instructions = -1, std::chrono::milliseconds time = std::chrono::milliseconds(-1));
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

  private:
    LuaSandbox* m_pSandbox;
  };

  // A run of entries (an effect's evaluation): the output meter starts at zero and the run's
  // deadline, which no entry of the run passes, is set.
  void BeginRun();
  // The engine running more Lua for Lua code (a library for require): a fresh instruction budget
  // under the caller's deadline. Returns the caller's budget for EndNested.
  Budget BeginNested();
  void EndNested(const Budget& caller);

  // Counts printed bytes; false, counting nothing, when they would pass the output limit.
  bool AddOutput(size_t bytes);

  // The sandbox of a state Open made (null for a state made otherwise).
  static LuaSandbox* Of(lua_State* L);
  // For C functions: counts `steps` of their work as instructions, then raises the entry's error when
  // the budget, the deadline or the memory limit is passed.
  static void Charge(lua_State* L, long steps);
  // The engine giving a value of its own a metatable the script made (popped from the top): refused
  // when it holds __gc, with one log line a state, as the scripts' setmetatable refuses it. True when set.
  static bool SetScriptMetatable(lua_State* L, int index);
  // A full collection for a C function that needs room, charged as copying the heap would be.
  static void Collect(lua_State* L);
  // Bytes the state may still allocate below the limit.
  size_t MemoryRoom() const { return m_Memory < m_Limits.memory ? m_Limits.memory - m_Memory : 0; }
  size_t MemoryInUse() const { return m_Memory; }
  // Lowers (or raises) the limit of the open state; tests and fuzz harnesses keep their runs short.
  void SetMemoryLimit(size_t limit) { m_Limits.memory = limit; }

  // Allocations (not frees) the state asked for so far.
  long AllocationCount() const { return m_Allocations; }
  // Test hook: the n-th allocation from now fails, and so does Lua's retry after its emergency
  // collection (0: none).
  void FailAllocationAt(long n);
  // Test hook: the n-th allocation of the next state Open makes fails (0: none).
  static void FailAllocationInNextState(long n);
  // While one lives, the test hook counts no allocation (code that calls Lua unprotected, such as
  // luabind's own steps).
  class Exempt {
  public:
    explicit Exempt(lua_State* L);
    ~Exempt();
    Exempt(const Exempt&) = delete;
    Exempt& operator=(const Exempt&) = delete;

  private:
    LuaSandbox* m_pSandbox;
  };

private:
  static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
  static void Hook(lua_State* L, lua_Debug* event);
  void Check(lua_State* L);      // budget, deadline and memory
  void CheckTime(lua_State* L);  // budget and deadline
  size_t Ceiling() const { return m_Limits.memory + (m_Limits.memoryByHook ? m_Limits.memory / 4 : 0); }

  const char* m_Name;
  Limits m_Limits;
  lua_State* m_pState = nullptr;
  size_t m_Memory = 0;
  size_t m_GrownSinceCheck = 0;
  int m_HookMask = 0;
  int m_HookStep = 0;  // instructions between two count hooks
  Budget m_Budget;
  int m_Depth = 0;  // engine entries running
  std::chrono::steady_clock::time_point m_RunDeadline = std::chrono::steady_clock::time_point::max();
  size_t m_Output = 0;
  long m_Allocations = 0;
  long m_FailAt = 0;  // test hook: allocations until the failing one
  int m_Failing = 0;  // test hook: refusals still to come
  int m_Exempt = 0;
  bool m_bFinalizerLogged = false;
  unsigned m_CallsSinceCheck = 0;
};

// The sandbox's string.find, match, gmatch and gsub (LuaSandboxPatterns.cpp): Lua 5.2's patterns
// through a matcher that charges its steps. Sets them in the string table on the stack top.
void SetSandboxPatternFunctions(lua_State* L);
