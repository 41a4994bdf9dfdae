// The units controller's start-up, error listing, walk-surface step, random numbers and tear-down,
// and the unit manager with the Lua side of its units.
#include "scripting_test_util.h"

#include "engine/core/lua/LuaSandbox.h"
#include "engine/scripting/LuaCalls.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitManager.h"
#include "support/log_mark.h"

#include <crtrand.h>

using namespace scripttest;
using testlog::CountOf;
using testlog::LogMark;

namespace {

// Adds nothing to ScriptingTest.
class ControllerTest : public ScriptingTest {};

// A 20-line units script (CR LF) whose line 7 holds a syntax error.
std::string TwentyLines(int badLine) {
  // Every line ends in CR LF; only the line numbered badLine holds the syntax error.
  std::string text;
  for (int i = 1; i <= 20; ++i) text += i == badLine ? "x = = 1\r\n" : "-- line " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(ControllerTest, ErrorListingAroundTheFailingLine) {
  struct Case {
    int line;
    std::vector<std::string> listed;
  } cases[] = {
      {7, {"5: -- line 5\n", "6: -- line 6\n", "7: x = = 1 <<<---", "8: -- line 8\n", "9: -- line 9\n"}},
      {1, {"1: x = = 1 <<<---", "2: -- line 2\n", "3: -- line 3\n"}},
      {20, {"18: -- line 18\n", "20: x = = 1 <<<---", "21: \n", "22: \n"}},
  };
  for (const Case& c : cases) {
    LogMark mark;
    EXPECT_FALSE(Start(TwentyLines(c.line)));
    const std::string log = mark.Since();
    EXPECT_NE(log.find("[Units.lua] [string \""), std::string::npos) << log;
    for (const std::string& line : c.listed) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(CountOf(log, " <<<---"), 1);
    // The window is two lines wide, so the line three before the failing one never appears.
    EXPECT_EQ(log.find(std::to_string(c.line - 3) + ": "), std::string::npos) << log;
  }
  // Without digits in colons, or with a 30-digit run, only the first line.
  for (const char* raise : {"error('no line here', 0)", "error(':123456789012345678901234567890: big', 0)"}) {
    // Level 0 keeps error from adding a position, so only the message's own text can supply a line
    // number.
    LogMark mark;
    EXPECT_FALSE(Start(raise));
    EXPECT_EQ(CountOf(mark.Since(), "[Units.lua] "), 1);
    EXPECT_EQ(mark.Since().find("1: "), std::string::npos) << mark.Since();
  }
}

TEST_F(ControllerTest, StartUpFailures) {
  LogMark mark;
  EXPECT_FALSE(Start("function lua_Proxy:Init() end\r\nfunction UnitManager:Init()\r\n  error('init fails')\r\nend\r\n"));
  EXPECT_NE(mark.Since().find("Error in UnitManager:Init()\n"), std::string::npos);
  EXPECT_NE(mark.Since().find("3:   error('init fails') <<<---"), std::string::npos) << mark.Since();
  // A script with no UnitManager:Init fails Start with a "LUA: " line.
  EXPECT_FALSE(Start("function lua_Proxy:Init() end\r\n"));  // no Manager:Init
  EXPECT_NE(mark.Since().find("LUA: "), std::string::npos);
  // Removing a file the start-up runs makes Start fail at opening it; after that, Update and
  // OnCameraChanged must stay silent.
  std::remove(folder_.Path("UnitUtil.lua").c_str());
  LogMark missing;
  EXPECT_FALSE(Start());
  EXPECT_NE(missing.Since().find("Error at UnitController::RunLuaFiles failed to open file 'UnitUtil.lua'\n"),
            std::string::npos);
  LogMark quiet;
  controller_->Update();
  controller_->OnCameraChanged();
  EXPECT_EQ(quiet.Since(), "");
}

// Each case sets the surface globals after the quiet units script and checks whether a net was
// built and its size.
TEST_F(ControllerTest, WalkSurfaceStep) {
  struct Case {
    const char* globals;
    int columns, rows;
    bool generated;
  } cases[] = {
      {"UnitSurface = 'Walk_surface_01' WidthCells = 0 HeightCells = 5 CellSize = 2", 100, 100, true},
      {"UnitSurface = 'Walk_surface_01' WidthCells = 0 HeightCells = 5 CellSize = -1", 0, 5, true},
      {"UnitSurface = 'Walk_surface_01' WidthCells = 3 HeightCells = 4", 3, 4, true},
      {"UnitSurface = 'Lamp'", 0, 0, false},
      {"", 0, 0, false},
  };
  for (const Case& c : cases) {
    LogMark mark;
    // Shown again before every start, because building the net hides the surface object.
    surface_->m_bVisible = true;
    EXPECT_TRUE(Start(std::string(kQuietUnits) + c.globals)) << c.globals;
    const WalkSurface* surface = controller_->GetWalkSurface();
    EXPECT_EQ(surface->IsInitialized(), c.generated) << c.globals;
    if (c.generated) {
      EXPECT_EQ(surface->m_Net.GetCols(), c.columns) << c.globals;
      EXPECT_EQ(surface->m_Net.GetRows(), c.rows) << c.globals;
      EXPECT_FALSE(surface_->IsVisible());
      EXPECT_NE(mark.Since().find("Generating surface UnitSurface.bin at UnitController::InitRegularNet.\n"),
                std::string::npos);
    } else {
      // A name that gives no net, or none at all, logs the error with a hint for setting
      // UnitSurface.
      EXPECT_NE(mark.Since().find("Error while initializing units. \"UnitSurface\" was not set.\n"), std::string::npos);
      EXPECT_NE(mark.Since().find("\tSet value like UnitSurface = \"Plane01\";.\n"), std::string::npos);
    }
  }
}

// _ToLog writes its text as it is, percent sign included, and writes "(nil)" or "(table)" for
// other values; a missing file is logged without stopping the script.
TEST_F(ControllerTest, NativesLogAsTheyAre) {
  Write("Extra.lua", "extra = 5\r\n");
  LogMark mark;
  ASSERT_TRUE(Start(std::string(kQuietUnits) +
                    "_ToLog('100% sure') _ToLog() _ToLog({}) _DebugBreak() dofileFromStorage('Extra.lua')\r\n"
                    "dofileFromStorage('Missing.lua')\r\n"));
  const std::string log = mark.Since();
  EXPECT_NE(log.find("100% sure\n"), std::string::npos);
  EXPECT_NE(log.find("(nil)\n"), std::string::npos);
  EXPECT_NE(log.find("(table)\n"), std::string::npos);
  EXPECT_NE(log.find("Error at UnitController::RunLuaFiles failed to open file 'Missing.lua'\n"), std::string::npos);
  EXPECT_EQ(Number("extra"), 5);
}

// dofileFromStorage: files run from files nest eight deep at most, and each level's text is held in
// the state, so a large file calling itself meets the memory limit instead of growing outside it.
TEST_F(ControllerTest, NestedFilesAreBounded) {
  // Each run adds one to depth and runs the same file again; rawget reads depth directly from _G,
  // which is nil before the first run.
  const char* const kSelf =
      "depth = (rawget(_G, 'depth') or 0) + 1 if depth < 100 then dofileFromStorage('Self.lua') end\r\n";
  Write("Self.lua", kSelf);
  LogMark mark;
  ASSERT_TRUE(Start(std::string(kQuietUnits) + "dofileFromStorage('Self.lua')\r\n"));
  // Nesting stops at eight levels, with one log line about it.
  EXPECT_EQ(Number("depth"), 8);
  EXPECT_EQ(CountOf(mark.Since(), "files nested deeper than 8"), 1) << mark.Since();

  // Lowers the limit to 16 MiB and pads the file with a 5 MiB comment, so a few held copies reach
  // the limit.
  const size_t saved = luacalls::g_nMemoryLimit;
  luacalls::g_nMemoryLimit = size_t(16) << 20;
  Write("Self.lua", std::string(kSelf) + "--" + std::string(size_t(5) << 20, 'x') + "\r\n");
  LogMark big;
  const bool started = Start(std::string(kQuietUnits) + "dofileFromStorage('Self.lua')\r\n");
  // Restored before the assertion, since a failed ASSERT returns at once and would leave the limit
  // lowered.
  luacalls::g_nMemoryLimit = saved;
  ASSERT_TRUE(started);
  // Depth stays at or under 5, and refusing the file is logged once.
  EXPECT_LE(Number("depth"), 5);
  EXPECT_EQ(CountOf(big.Since(), "cannot hold file 'Self.lua'"), 1) << big.Since().substr(0, 2000);
}

TEST_F(ControllerTest, RandomNumbersOfTheirOwn) {
  // Seeds the C generator so the value after Start shows how many numbers the start-up drew.
  srand(1);
  ASSERT_TRUE(Start());
  EXPECT_EQ(rand(), 18467);  // start-up drew one number: the seed
  // math.random has a generator of its own: reseeding with 42 repeats the sequence, and bad ranges
  // or too many arguments raise.
  EXPECT_EQ(Run("math.randomseed(42) a = {} for i = 1, 5 do a[i] = math.random(1, 1000) end\n"
                "math.randomseed(42) for i = 1, 5 do assert(a[i] == math.random(1, 1000)) end\n"
                "local sum = 0 for i = 1, 10000 do sum = sum + math.random() end mean = sum / 10000\n"
                "assert(not pcall(math.random, 0) and not pcall(math.random, 3, 1) and not pcall(math.random, 1, 2, 3))"),
            "");
  // The mean of 10000 draws in [0, 1) must lie within 0.02 of 0.5.
  EXPECT_NEAR(Number("mean"), 0.5, 0.02);
}

// Tear-down calls UnitManager:Destroy, then logs the deletion of the manager, the proxy and the
// controller, with no stack error.
TEST_F(ControllerTest, TearDownRunsDestroyAndLogs) {
  ASSERT_TRUE(Start(std::string(kQuietUnits) + "function UnitManager:Destroy() _ToLog('destroyed') end\r\n"));
  LogMark mark;
  controller_.reset();
  const std::string log = mark.Since();
  EXPECT_NE(log.find("destroyed\n"), std::string::npos);
  EXPECT_NE(log.find("Unit manager deleted. \n"), std::string::npos);
  EXPECT_NE(log.find("Lua proxy deleted.\n"), std::string::npos);
  EXPECT_NE(log.find("Unit controller deleted.\n"), std::string::npos);
  EXPECT_EQ(log.find("Stack size"), std::string::npos) << log;
}

// ---- the manager ----

class ManagerTest : public ScriptingTest {
protected:
  UnitManager* Manager() { return controller_->GetManager(); }
};

// A repeated unit name is replaced by numbered globals _Man_01 and _Man_02, and the dummy and
// figure nodes are copied under numbered names.
TEST_F(ManagerTest, AddUnitCopiesNodesForRepeatedNames) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(Run("function Unit:Walk() while true do coroutine.yield() end end\n"
                "a = Manager:AddUnit('Dummy_Man', 'Man', 'ManA', 'Walk')\n"
                "b = Manager:AddUnit('Dummy_Man', 'Man', 'ManA', 'Walk')\n"
                "c = Manager:AddUnit('Dummy_Man', 'Man', 'ManA', 'Walk')\n"
                "assert(a == ManA and b == _Man_01 and c == _Man_02 and b:GetName() == '_Man_01')\n"
                "assert(type(ManA_coroutine) == 'thread')"),
            "");
  ASSERT_EQ(Manager()->GetUnitsCount(), 3);
  // Priorities follow the order of adding: 1, 2, 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Manager()->GetUnitByIndex(i)->m_nPriority, i + 1);
  EXPECT_NE(scene_->GetObject("Dummy_Man_02", OBJECT_PLAIN), nullptr);
  EXPECT_EQ(scene_->GetGeomObject("Man_01")->GetParent(), scene_->GetObject("Dummy_Man_01", OBJECT_PLAIN));
  const CUnit* unit = Manager()->GetUnitByIndex(0);
  EXPECT_FLOAT_EQ(unit->m_vPosition.x, 10.0f);
  EXPECT_NEAR(D3DXVec3Length(&unit->m_vDirection), 1.0f, 1e-5f);
  EXPECT_GE(unit->m_vDirection.x, 0.0f);
  EXPECT_GE(unit->m_vDirection.y, 0.0f);
  EXPECT_FLOAT_EQ(unit->m_fRadius, 2.0f);

  LogMark mark;
  // An unknown dummy or a missing function name makes AddUnit return nil and log.
  EXPECT_EQ(Run("assert(Manager:AddUnit('Nope', 'Man', 'ManB', 'Walk') == nil)\n"
                "assert(Manager:AddUnit('Dummy_Man', 'Man', 'ManA') == nil)"),
            "");
  EXPECT_NE(mark.Since().find("Error while adding unit. Unit dummy name \"Nope\" is incorrect\n"), std::string::npos);
  EXPECT_NE(mark.Since().find("Units Error: bad parameters at function UnitManager::AddUnit\n"), std::string::npos);
  // After the failed add, the count for the name ManB is 1.
  EXPECT_EQ(UnitManager::CountOfName("ManB"), 1);
}

// AddCoroutine numbers extra coroutines from 2; Clone appends the postfix, so "B" makes ManCB, and
// a second Clone with it fails.
TEST_F(ManagerTest, CloneGetDeleteAndDeletedUnits) {
  ASSERT_TRUE(Start());
  LogMark mark;
  // GetUnit returns whatever global has that name, 7 here; a reference held across DeleteUnit then
  // gets nil from GetName, with one log line.
  EXPECT_EQ(Run("function Unit:Walk() while true do coroutine.yield() end end\n"
                "Manager:AddUnit('Dummy_Man', 'Man', 'ManC', 'Walk')\n"
                "ManC:AddCoroutine('Walk') ManC:AddCoroutine('Walk')\n"
                "assert(type(ManC_coroutine2) == 'thread' and type(ManC_coroutine3) == 'thread')\n"
                "assert(Manager:Clone('ManC', 'B', 'Walk') == true and Manager:Clone('ManC', 'B', 'Walk') == false)\n"
                "assert(Manager:Clone('ManC', 'D', '') == false)\n"
                "ManCB = 7 assert(Manager:GetUnit('ManCB') == 7 and Manager:GetUnit('none') == nil)\n"
                "held = Manager:GetUnit('ManC') Manager:DeleteUnit('ManC', 'ManCB')\n"
                "assert(held:GetName() == nil)"),
            "");
  const std::string log = mark.Since();
  EXPECT_NE(log.find("Error at function UnitManager::Clone bad clone name postfix (unit with name ManCB already "
                     "exist).\n"),
            std::string::npos);
  EXPECT_NE(log.find("Error at function UnitManager::Clone bad AI function name"), std::string::npos);
  EXPECT_EQ(CountOf(log, "Error: method GetName of Unit called on a deleted object.\n"), 1);
  // Only the clone remains; its dummy copy is Dummy_ManB.
  ASSERT_EQ(Manager()->GetUnitsCount(), 1);
  EXPECT_EQ(Manager()->GetUnitByIndex(0)->m_sName, "ManCB");
  EXPECT_NE(scene_->GetObject("Dummy_ManB", OBJECT_PLAIN), nullptr);
  EXPECT_FALSE(scene_->GetGeomObject("Man")->IsVisible());  // the deleted unit's figure is hidden
}

// In one update pass, a unit deleting itself does not stop the units after it.
TEST_F(ManagerTest, UnitsAddedAndDeletedDuringTheUpdate) {
  ASSERT_TRUE(Start());
  // U1 deletes itself, U2 adds a unit, U3 and U4 count their frames.
  EXPECT_EQ(Run("runs = {}\n"
                "function Unit:Count() while true do runs[self:GetName()] = (runs[self:GetName()] or 0) + 1 coroutine.yield() end end\n"
                "function Unit:Leave() Manager:DeleteUnit(self:GetName()) coroutine.yield() end\n"
                "function Unit:Grow() Manager:AddUnit('Dummy_Man', 'Man', 'Late', 'Count') self:Count() end\n"
                "Manager:AddUnit('Dummy_Man', 'Man', 'U1', 'Leave')\n"
                "Manager:AddUnit('Dummy_Man', 'Man', 'U2', 'Grow')\n"
                "Manager:AddUnit('Dummy_Man', 'Man', 'U3', 'Count')\n"
                "Manager:AddUnit('Dummy_Man', 'Man', 'U4', 'Count')"),
            "");
  LogMark mark;
  controller_->Update();
  EXPECT_EQ(Eval("runs.U2"), "1") << mark.Since();
  EXPECT_EQ(Eval("runs.U3"), "1");
  EXPECT_EQ(Eval("runs.U4"), "1");
  // A unit added during the pass waits until the next frame.
  EXPECT_EQ(Eval("runs.Late"), "nil");  // added during the pass: runs next frame
  // Four units: U1 deleted and Late added.
  EXPECT_EQ(Manager()->GetUnitsCount(), 4);
  controller_->Update();
  EXPECT_EQ(Eval("runs.Late"), "1");
  EXPECT_EQ(Eval("runs.U3"), "2");
}

// A finished coroutine and one whose function is missing each log once, not on every update.
TEST_F(ManagerTest, FinishedAndFailedCoroutinesLogOnce) {
  ASSERT_TRUE(Start());
  LogMark mark;
  EXPECT_EQ(Run("function Unit:Done() end\n"
                "Manager:AddUnit('Dummy_Man', 'Man', 'Quick', 'Done')\n"
                "Manager:AddUnit('Dummy_Man', 'Man', 'Missing', 'NoSuchFunction')\n"
                "coroutine.resume = nil"),
            "");
  for (int i = 0; i < 3; ++i) controller_->Update();
  const std::string log = mark.Since();
  EXPECT_EQ(CountOf(log, "Error while updating units (coroutine Quick_coroutine).\n"), 1) << log;
  EXPECT_NE(log.find("cannot resume dead coroutine"), std::string::npos);
  EXPECT_EQ(CountOf(log, "Error in CUnit::CreateCoroutine (unit: Missing, coroutine: NoSuchFunction).\n"), 1) << log;
  EXPECT_EQ(CountOf(log, "Error while updating units (coroutine Missing_coroutine).\n"), 1) << log;
}

}  // namespace

namespace {

// Failing allocation n = 1, 2, ... of a start-up (luabind's own steps exempt): each run ends in a log
// line or success, and the tear-down frees everything.
TEST_F(ManagerTest, AllocationSweepOfAStartUp) {
  // Init reaches the scene and adds a unit, so the failing allocations cover those steps too.
  const std::string units = std::string(kQuietUnits) +
                            "function Unit:Walk() while true do coroutine.yield() end end\r\n"
                            "function UnitManager:Init() Proxy:GetScene() MainScene:GetObject('Lamp')\r\n"
                            "  self:AddUnit('Dummy_Man', 'Man', 'Sweep', 'Walk') end\r\n";
  // Reset before every run, so the unit gets the same name each time.
  UnitManager::ForgetNameCounts();
  ASSERT_TRUE(Start(units));
  // The allocation count of a full start-up sets how many runs the sweep makes.
  const long total = LuaSandbox::Of(L())->AllocationCount();
  controller_.reset();
  bool started = false;
  for (long n = 1; n <= total; ++n) {
    UnitManager::ForgetNameCounts();
    LuaSandbox::FailAllocationInNextState(n);
    LogMark mark;
    started = Start(units);
    // Only a run that got a Lua state must log something.
    if (!started && controller_->GetLuaState()) {
      EXPECT_NE(mark.Since(), "") << n;
    }
    // No further allocation fails after the start-up.
    if (controller_->GetLuaState()) LuaSandbox::Of(controller_->GetLuaState())->FailAllocationAt(0);  // the sweep covers the start-up
    // Update and tear-down run after every outcome, including a start that failed halfway.
    controller_->Update();
    controller_.reset();
  }
  // Holds the result of the last run, n equal to total, which must start.
  EXPECT_TRUE(started);
  EXPECT_GT(total, 500);
}

}  // namespace
