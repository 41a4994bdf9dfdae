// Hostile script bodies cost a log line and stop only the unit or call they came from.
#include "scripting_test_util.h"

#include "engine/core/lua/LuaSandbox.h"
#include "engine/scripting/LuaCalls.h"
#include "engine/scripting/UnitManager.h"
#include "support/log_mark.h"

using namespace scripttest;
using testlog::CountOf;
using testlog::LogMark;

namespace {

// The state's limit in these tests: a table grown without end reaches it in milliseconds.
const size_t kLimit = size_t(16) << 20;

const char* const kHostile[] = {
    "while true do end",
    "local s = string.rep('x', 2^30)",
    "local t = {} local i = 0 while true do i = i + 1 t[i] = string.rep('y', 65536) .. i end",
    "local function f() return 1 + f() end f()",
    "error(string.rep('1:', 500000))",
    "coroutine.resume = nil",
    "setmetatable(_G, {__index = function(t, k) while true do end end}) local x = undefined_name",
};

class HostileTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    saved_ = luacalls::g_nStartupBudget;
    luacalls::g_nStartupBudget = 10000000L;
  }
  void TearDown() override {
    luacalls::g_nStartupBudget = saved_;
    ScriptingTest::TearDown();
  }
  long saved_ = 0;
};

TEST_F(HostileTest, AsAUnitItStopsThatUnitOnly) {
  int round = 0;
  for (const char* body : kHostile) {
    ASSERT_TRUE(Start(std::string(kQuietUnits) + "frames = 0\r\n"
                      "function Unit:Good() while true do frames = frames + 1 coroutine.yield() end end\r\n"
                      "function Unit:Bad() " + body + " end\r\n"))
        << body;
    LuaSandbox::Of(L())->SetMemoryLimit(kLimit);
    // Unit names are counted process-wide: each round has names of its own.
    const std::string n = std::to_string(++round);
    EXPECT_EQ(Run("Manager:AddUnit('Dummy_Man', 'Man', 'Good" + n + "', 'Good') Manager:AddUnit('Dummy_Man', 'Man', 'Bad" +
                  n + "', 'Bad')"),
              "");
    LogMark mark;
    for (int i = 0; i < 3; ++i) controller_->Update();
    const std::string log = mark.Since();
    EXPECT_EQ(CountOf(log, "Error while updating units (coroutine "), 1) << body << "\n" << log.substr(0, 2000);
    // Without coroutine.resume the proxy's Render call fails too, once.
    EXPECT_EQ(CountOf(log, "LUA: "), std::string(body) == "coroutine.resume = nil" ? 2 : 1) << body;
    EXPECT_EQ(Number("rawget(_G, 'frames')"), 3) << body;
    EXPECT_LE(LuaSandbox::Of(L())->MemoryInUse(), kLimit + kLimit / 4);
    // The failed coroutine lets go of what it held: the state is not left past its limit.
    EXPECT_EQ(Run("collectgarbage()"), "");
    EXPECT_LT(LuaSandbox::Of(L())->MemoryInUse(), kLimit / 2) << body;
  }
}

// Making a unit costs the script nothing like its C++ work: charged by the object, a unit adding
// units in a loop stops within its frame's budget instead of making them by the hundred thousand.
TEST_F(HostileTest, AUnitAddingUnitsWithoutEndStopsAtItsBudget) {
  ASSERT_TRUE(Start(std::string(kQuietUnits) +
                    "function Unit:Good() while true do coroutine.yield() end end\r\n"
                    "function Unit:Spawn() while true do Manager:AddUnit('Dummy_Man', 'Man', 'Spawned', 'Good') end "
                    "end\r\n"));
  EXPECT_EQ(Run("Manager:AddUnit('Dummy_Man', 'Man', 'Spawner', 'Spawn')"), "");
  LogMark mark;
  for (int i = 0; i < 3; ++i) controller_->Update();
  const std::string log = mark.Since();
  EXPECT_EQ(CountOf(log, "Error while updating units (coroutine "), 1) << log.substr(0, 2000);
  EXPECT_EQ(CountOf(log, "instruction limit exceeded"), 1) << log.substr(0, 2000);
  // Each clone makes the dummy, the mesh and the unit: a million instructions pay for 1,333 of them,
  // less what the loop and the new units' coroutines run.
  int clones = 0;
  for (const auto& named : scene_->GetObjects()) clones += named.first.rfind("Dummy_Man_", 0) == 0;
  EXPECT_GE(clones, 1200);
  EXPECT_LE(clones, 1334);
}

// A method whose call into Lua lets the script delete or collect its object: the object lives until
// the method is done (the sanitizer twin sees any use of the freed record).
TEST_F(HostileTest, AnObjectDeletedOrCollectedUnderItsOwnMethodLivesUntilItReturns) {
  ASSERT_TRUE(Start(std::string(kQuietUnits) + "function Unit:Good() while true do coroutine.yield() end end\r\n"));
  const int before = controller_->GetManager()->GetUnitsCount();
  EXPECT_EQ(Run("Manager:AddUnit('Dummy_Man', 'Man', 'Victim', 'Good') Manager:AddUnit('Dummy_Man', 'Man', 'Source', "
                "'Good')"),
            "");
  const struct {
    const char* what;
    const char* code;
  } kCases[] = {
      {"AddCoroutine on a unit its create deletes",
       "coroutine.create = function(f) Manager:DeleteUnit('Victim') collectgarbage('collect') return create(f) end "
       "Victim:AddCoroutine('Good')"},
      {"Clone of a unit the clone's create deletes",
       "coroutine.create = function(f) Manager:DeleteUnit('Source') return create(f) end "
       "Manager:Clone('Source', '_c', 'Good')"},
      {"a script's own unit collected by its create",
       "_G[''] = {Good = function() end} coroutine.create = function(f) collectgarbage('collect') return create(f) end "
       "Unit():AddCoroutine('Good') Unit():AddCoroutine('Good')"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Run(std::string("local create = coroutine.create ") + c.code + " coroutine.create = create"), "")
        << c.what;
    EXPECT_EQ(Run("collectgarbage('collect')"), "") << c.what;
  }
  // The two deleted ones are gone, the clone is in; their script objects only log.
  EXPECT_EQ(controller_->GetManager()->GetUnitsCount(), before + 1);
  LogMark mark;
  EXPECT_EQ(Run("Victim:GetName() Source:GetName()"), "");
  EXPECT_EQ(CountOf(mark.Since(), "called on a deleted object"), 2);
  for (int i = 0; i < 3; ++i) controller_->Update();
}

// A finalizer on the script's Vector never reaches a vector the engine makes: Lua would run it with
// the hooks off, out of reach of every budget.
TEST_F(HostileTest, VectorsNeverTakeAFinalizer) {
  ASSERT_TRUE(Start(std::string(kQuietUnits) + "function Unit:Good() while true do coroutine.yield() end end\r\n"
                    "Vector = {}\r\n"));
  EXPECT_EQ(Run("Manager:AddUnit('Dummy_Man', 'Man', 'Holder', 'Good') S = Proxy:GetScene()"), "");
  EXPECT_EQ(Eval("getmetatable(Holder:GetPosition()) == Vector"), "true");
  LogMark mark;
  EXPECT_EQ(Run("Vector.__gc = function() while true do end end "
                "found = getmetatable(Holder:GetPosition()) or getmetatable(Holder:GetDirection()) or "
                "getmetatable(S:GetObject('Lamp'):GetPosition()) "
                "Vector.__gc = nil"),
            "");
  EXPECT_EQ(Eval("found"), "nil");
  EXPECT_EQ(CountOf(mark.Since(), "finalizers are not allowed"), 1) << mark.Since();
  EXPECT_EQ(Run("collectgarbage('collect')"), "");
}

// The units' print and _ToLog go through the state's output meter: a frame writes a few MiB at most,
// then its call fails with one line.
TEST_F(HostileTest, PrintedOutputIsMetered) {
  ASSERT_TRUE(Start("function lua_Proxy:Init() end\r\nfunction UnitManager:Init() end\r\n"
                    "function lua_Proxy:Render() local s = string.rep('x', 2^20) for i = 1, 30 do print(s) end end\r\n"));
  LogMark mark;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) controller_->Update();
  const size_t printed = testing::internal::GetCapturedStdout().size();
  EXPECT_LE(printed, size_t(12) << 20);
  EXPECT_GE(printed, size_t(3) << 20);
  // Render's failures are logged once until it succeeds again.
  EXPECT_EQ(CountOf(mark.Since(), "printed output exceeds 4 MiB"), 1) << mark.Since().substr(0, 2000);
  LogMark log;
  EXPECT_NE(Run("local s = string.rep('y', 2^20) for i = 1, 30 do _ToLog(s) end"), "");
  EXPECT_LE(log.Since().size(), size_t(5) << 20);
}

TEST_F(HostileTest, AsRenderOneLineInThreeFrames) {
  for (const char* body : kHostile) {
    ASSERT_TRUE(Start(std::string("function lua_Proxy:Init() end\r\nfunction UnitManager:Init() end\r\n"
                                  "function lua_Proxy:Render() ") +
                      body + " end\r\n"))
        << body;
    LuaSandbox::Of(L())->SetMemoryLimit(kLimit);
    LogMark mark;
    for (int i = 0; i < 3; ++i) controller_->Update();
    const std::string log = mark.Since();
    const int lines = CountOf(log, "Proxy:Render() failed : ") + CountOf(log, "LUA: ");
    // coroutine.resume = nil ends Render normally; the next frame's resume fails, once.
    EXPECT_EQ(lines, 1) << body << "\n" << log.substr(0, 2000);
  }
}

TEST_F(HostileTest, AsTheWholeUnitsScript) {
  for (const char* body : kHostile) {
    if (std::string(body) == "coroutine.resume = nil") continue;  // the start-up resumes through the library
    LogMark mark;
    EXPECT_FALSE(Start(body)) << body;
    EXPECT_NE(mark.Since().find("[Units.lua] "), std::string::npos) << body;
    LogMark quiet;
    controller_->OnCameraChanged();
    controller_->Update();
    EXPECT_EQ(quiet.Since(), "") << body;
  }
}

}  // namespace
