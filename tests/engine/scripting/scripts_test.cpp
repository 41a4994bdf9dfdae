// The shipped unit scripts, embedded as the player embeds them, over recording stand-ins for the
// unit and manager methods that the units themselves bring.
#include "scripting_test_util.h"

#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/scene/Mesh.h"
#include "engine/scripting/Path.h"
#include "engine/scripting/UnitManager.h"
#include "support/log_mark.h"

#include <crtrand.h>

using namespace scripttest;
using testlog::CountOf;
using testlog::LogMark;

namespace {

// Records every call of a method the units bring later as "name arg arg ...". The manager's path
// methods are recorded too unless kRealManagerPaths is loaded after this.
const char* const kStandIns = R"(
calls = {}
local function record(name, ...)
  local parts = {name}
  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  calls[#calls + 1] = table.concat(parts, ' ')
end
local function recorder(class, name, result)
  class[name] = function(self, ...) record(name, ...) return result end
end
for _, name in ipairs({'AddCustomPathPoint', 'BuildCustomPath', 'ReversePathPoints'}) do
  recorder(UnitManager, name)
end
for _, name in ipairs({'SetCustomPath', 'AddSkeletalAnimation', 'SetRadius', 'SetZPosChangeSpeed',
                       'SetCollisionExternalAnimation', 'StartUnblockedAnimation',
                       'StartUnblockedAnimationBlending', 'SetAnimationSpeed', 'Move'}) do
  recorder(Unit, name)
end
recorder(Unit, 'SetPositionOnPath', true)
recorder(Unit, 'GetPathLength', 100)
recorder(Unit, 'GetPositionOnPath', 0)
recorder(Unit, 'OnPosition', false)
recorder(Unit, 'IsAnimationStarted', true)
function Unit:SetVariable(k, v) self.vars = self.vars or {} self.vars[k] = v end
function Unit:GetVariable(k) return self.vars and self.vars[k] end
function Unit:SetSpeed(v) self.speed = v end
function Unit:GetSpeed() return self.speed or 0 end
function Unit:SetScale(v) self.scale = v end
function Unit:GetScale() return self.scale or 1 end
function Unit:SetRotationSpeed(v) self.rotation = v end
function Unit:GetRotationSpeed() return self.rotation or 0 end
function Unit:GetGeomObjectName() return self.MeshName end
)";

// Puts the manager's own path methods back over the recorders.
const char* const kRealManagerPaths = R"(
for _, name in ipairs({'AddCustomPathPoint', 'BuildCustomPath', 'ReversePathPoints'}) do
  UnitManager[name] = RealManager[name]
end
)";

// Runs the shipped scripts over the base fixture's scene plus a Daughter and a Son.
class ScriptsTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    // Removing the empty UnitUtil.lua the base fixture wrote lets the embedded one be found
    // instead.
    std::remove(folder_.Path("UnitUtil.lua").c_str());
    Write("StandIns.lua", std::string("RealManager = {}\nfor k, v in pairs(UnitManager) do RealManager[k] = v end\n") +
                              kStandIns);
    Write("TestUnits.lua", "dofileFromStorage('StandIns.lua') dofileFromStorage('Units.lua')\r\n");
    for (const char* person : {"Daughter", "Son"}) {
      Object* dummy = AddNode(std::string(person) + "_dummy", nullptr);
      // Each person is a geom under its own dummy; its second box has an empty material name.
      AddGeom(person, dummy, {sf::Box(1.0f, "Skin"), sf::Box(1.0f, "")});
    }
    for (const char* name : {"Instance1#Dummy_Daughter_path", "Instance2#Dummy_Daughter_path"}) AddNode(name, nullptr);
    // Moves one of the Son's path dummies to x 7, so his path is 7 long.
    scene_->GetObject("Instance2#Dummy_Son_path", OBJECT_PLAIN)->GetLocalMatrix()._41 = 7.0f;
    UpdateWorld();
  }
  bool StartShipped() {
    // Any previous controller is destroyed and the manager's name counts cleared before the new
    // start, so a second start in one test begins as the first did.
    controller_.reset();
    UnitManager::ForgetNameCounts();
    controller_.reset(new UnitController());
    return controller_->Init(scene_.get(), &tuning_, "TestUnits.lua", "UnitSurface.bin");
  }
  // The Lua escape joins the recorded calls with newlines.
  std::string Calls() { return Eval("table.concat(calls, '\\n')"); }
};

// Reads a whole file from the main storage; a missing file and an empty one both give an empty
// string.
std::string ReadResource(const std::string& name) {
  Storage::IStorage* storage = Storage::GetMainStorage();
  Storage::IStorageFile* file = storage->Open(name);
  if (!file) return std::string();
  std::string text(file->Size(), '\0');
  file->Read(&text[0], file->Size());
  storage->Close(file);
  return text;
}

TEST_F(ScriptsTest, EmbeddedWithCrLfOnly) {
  for (const char* name : {"UnitUtil.lua", "Units.lua"}) {
    const std::string text = ReadResource(name);
    ASSERT_FALSE(text.empty()) << name;
    // Each script needs more than 50 CRLF pairs and no LF without a CR before it.
    EXPECT_GT(CountOf(text, "\r\n"), 50) << name;
    for (size_t i = 0; i < text.size(); ++i)
      ASSERT_FALSE(text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) << name << " at " << i;
  }
}

TEST_F(ScriptsTest, ManagerInitBuildsPathsAndPeople) {
  // With SpeedFactor 0.5 the Son's walk speed of 2 becomes 1, checked after the frames below.
  tuning_.Get("Units.People.Speeds.SpeedFactor", 0.5f);
  tuning_.Get("Units.People.Speeds.Son_Walk", 2.0f);
  LogMark mark;
  ASSERT_TRUE(StartShipped()) << mark.Since();
  EXPECT_EQ(mark.Since().find("Stack size"), std::string::npos) << mark.Since();
  const std::string calls = Calls();
  // The Son's dummies in byte order (Instance1, Instance10, Instance2), then reversed as Son_PathR.
  const std::string son = "AddCustomPathPoint 0 0 0\nAddCustomPathPoint 0 0 0\nAddCustomPathPoint 7 0 0\n";
  // The Son's block must open the recording: his points, the forward path, the same points again,
  // the reversal, then the reversed path.
  EXPECT_EQ(calls.find(son + "BuildCustomPath Son_Path Points\n" + son +
                       "ReversePathPoints\nBuildCustomPath Son_PathR Points\n"),
            0u)
      << calls;
  EXPECT_NE(calls.find("BuildCustomPath Daughter_Path Points"), std::string::npos);
  EXPECT_NE(calls.find("BuildCustomPath Daughter_PathR Points"), std::string::npos);
  // Animation name, bone root, geom name and the two numbers are recorded as the script passes
  // them.
  EXPECT_NE(calls.find("AddSkeletalAnimation Jump Daughter_armature#RL_BoneRoot Daughter 398 723"), std::string::npos);
  EXPECT_NE(calls.find("AddSkeletalAnimation KickStones Son_armature#RL_BoneRoot Son 398 705"), std::string::npos);
  // The count and both original names, concatenated in order.
  EXPECT_EQ(Eval("#People .. People[1].OrigName .. People[2].OrigName"), "2DaughterSon");
  GeomObject* son0 = scene_->GetGeomObject("Son");
  // Starting the scripts turns on hardware skinning for the Son's first mesh and gives its
  // material a skinned effect template.
  EXPECT_TRUE(son0->GetMesh(0)->m_bHardwareSkinning);
  EXPECT_EQ(son0->GetMesh(0)->GetMaterial()->GetEffectState().effectNameTemplate, "DiffuseSkin.*");

  // Frames: both people run their behaviour; the proxy refreshes the tuning values.
  for (int i = 0; i < 5; ++i) {
    // Five frames on the global timer let both behaviours run and the proxy refresh the tuning
    // values.
    GetGlobalTimer()->Update();
    controller_->Update();
  }
  EXPECT_EQ(mark.Since().find("Error while updating units"), std::string::npos) << mark.Since();
  EXPECT_EQ(Eval("People[2].vars.SpeedWalk"), "1");
}

TEST_F(ScriptsTest, ManagerInitBuildsTheCustomPathsItAsksFor) {
  Write("RealPaths.lua", kRealManagerPaths);
  Write("TestUnits.lua",
        "dofileFromStorage('StandIns.lua') dofileFromStorage('RealPaths.lua') dofileFromStorage('Units.lua')\r\n");
  LogMark mark;
  ASSERT_TRUE(StartShipped()) << mark.Since();
  EXPECT_EQ(mark.Since().find("Error"), std::string::npos) << mark.Since();
  UnitManager* manager = controller_->GetManager();
  ASSERT_NE(manager, nullptr);
  // The Son's dummies lie at x = 0, 0 and 7: both directions are 7 long; the Daughter's coincide.
  for (const char* name : {"Son_Path", "Son_PathR", "Daughter_Path", "Daughter_PathR"})
    ASSERT_NE(manager->GetCustomPath(name), nullptr) << name;
  EXPECT_FLOAT_EQ(manager->GetCustomPath("Son_Path")->GetLength(), 7.0f);
  EXPECT_FLOAT_EQ(manager->GetCustomPath("Son_PathR")->GetLength(), 7.0f);
  // Coinciding dummies give a zero-length path, and after building no pending points remain.
  EXPECT_FLOAT_EQ(manager->GetCustomPath("Daughter_Path")->GetLength(), 0.0f);
  EXPECT_TRUE(manager->GetCustomPathPoints().empty());
}

TEST_F(ScriptsTest, MissingPersonIsLoggedWhileTheOtherWalks) {
  // Without her dummy the Daughter fails to be added while the Son is kept.
  scene_->RemoveObject(scene_->GetObject("Daughter_dummy", OBJECT_PLAIN));
  LogMark mark;
  ASSERT_TRUE(StartShipped());
  EXPECT_NE(mark.Since().find("Failed to add unit Daughter\n"), std::string::npos);
  EXPECT_EQ(Eval("#People"), "1");
  for (int i = 0; i < 3; ++i) controller_->Update();
  // The Son still runs his behaviour and calls SetRadius with −10000.
  EXPECT_NE(Calls().find("SetRadius -10000"), std::string::npos);
}

TEST_F(ScriptsTest, UtilitiesAndWeightedChoices) {
  ASSERT_TRUE(StartShipped());
  LogMark mark;
  // (1,2,3) + 2 × (1,1,1) is (3,4,5), which ToLog writes; a 3-4-0 vector has length 5; Wait
  // without a time logs an error yet the coroutine resumes without failing.
  EXPECT_EQ(Run("local v = new_vector({1, 2, 3}) + new_vector({1, 1, 1}) * 2\n"
                "assert(v[1] == 3 and v[3] == 5 and getmetatable(v) == Vector)\n"
                "v:ToLog() assert(new_vector({3, 4, 0}):length() == 5)\n"
                "assert(CompleteWithLeft('7', 3, '0') == '007' and CompleteWithRight('ab', 4, '.') == 'ab..')\n"
                "local co = coroutine.create(function() _Son:Wait() end) assert(coroutine.resume(co))"),
            "");
  EXPECT_NE(mark.Since().find("(3, 4, 5)\n"), std::string::npos);
  EXPECT_NE(mark.Since().find("Script error: In function Unit:Wait time to wait is not specified. \n"),
            std::string::npos);
  // Weights 10, 0 and 30 of 40 give A a quarter and C three quarters over 10000 draws, and B
  // never.
  EXPECT_EQ(Run("local t = {{'A', 10, {1, 1}}, {'B', 0, {1, 1}}, {'C', 30, {2, 3}}}\n"
                "counts = {A = 0, B = 0, C = 0}\n"
                "for i = 1, 10000 do local c = SelectItemWithProbality(t) counts[c[1]] = counts[c[1]] + 1 end\n"
                "assert(SelectItemWithProbality(t)[1] ~= nil)"),
            "");
  EXPECT_EQ(Number("counts.B"), 0);
  EXPECT_NEAR(Number("counts.A") / 10000.0, 0.25, 0.02);
  EXPECT_NEAR(Number("counts.C") / 10000.0, 0.75, 0.02);
}

// The behaviour loop on the test clock, its choices scripted: the Daughter draws Run, Stand, Walk,
// Stand and a jump of three loops; the Son walks, and his path changes are recorded with their times.
const char* const kScriptedBehaviour = R"(
local queue = {{'Run', -1, -1}, {'Stand', 1, 1}, {'Walk', -1, -1}, {'Stand', 1, 1}, {'Jump', 3, 3}}
function SelectItemWithProbality(choices)
  if choices == DaughterProbabilities then return table.remove(queue, 1) or {'Walk', -1, -1} end
  return {'Walk', -1, -1}
end
started, events = {}, {}
local function start(self, kind, name, loops)
  if self.MeshName == 'Daughter' then started[#started + 1] = kind .. ' ' .. name .. ' ' .. loops end
end
function Unit:StartUnblockedAnimationBlending(name, loops) start(self, 'blended', name, loops) end
function Unit:StartUnblockedAnimation(name, loops) start(self, 'plain', name, loops) end
function Unit:IsAnimationStarted() return false end
local function event(self, text)
  if self.MeshName == 'Son' then events[#events + 1] = {Proxy:GetTime(), text} end
end
function Unit:SetCustomPath(name) event(self, 'path ' .. name) end
function Unit:SetPositionOnPath(at) event(self, 'at ' .. at) return true end
function Unit:SetSpeed(v) self.speed = v event(self, 'speed ' .. v) end
function Unit:GetPositionOnPath() return 30 end
)";

TEST_F(ScriptsTest, BehaviourStandJumpAndTurningBack) {
  // Turning back comes every 50 to 60 s and stops for 0.6 s each time.
  tuning_.Get("Units.People.ChangeDirection.TimeMin", 50.0f);
  tuning_.Get("Units.People.ChangeDirection.TimeMax", 60.0f);
  tuning_.Get("Units.People.ChangeDirection.StopTime", 0.6f);
  tuning_.Get("Units.People.Speeds.Son_Walk", 2.0f);
  tuning_.Get("Units.People.Speeds.SpeedFactor", 1.0f);
  // Loaded after Units.lua, Behaviour.lua overrides the choice and the recorders; with the path
  // 100 long and the position 30, the mirrored spot on the reversed path is 70.
  Write("Behaviour.lua", kScriptedBehaviour);
  Write("TestUnits.lua", "dofileFromStorage('StandIns.lua') dofileFromStorage('Units.lua') "
                         "dofileFromStorage('Behaviour.lua')\r\n");
  LogMark mark;
  ASSERT_TRUE(StartShipped()) << mark.Since();
  const double start = Number("Proxy:GetTime()");
  // Frames run until 200 s of script time have passed since the start.
  while (Number("Proxy:GetTime()") < start + 200.0) {
    GetGlobalTimer()->Update();
    controller_->Update();
  }
  // Only the first 2000 characters of the log are printed on failure.
  EXPECT_EQ(mark.Since().find("Error"), std::string::npos) << mark.Since().substr(0, 2000);
  // Stand drawn while running starts nothing; after walking it does. A jump of three loops is three
  // blended starts of one loop.
  EXPECT_EQ(Eval("table.concat(started, ', ')"),
            "blended Walk -1, blended Stand 1, blended Jump 1, blended Jump 1, blended Jump 1");
  // Turning back: the first within 60 s (and the start's wait) of the start, then every 50 to 60 s;
  // each stops for the stop time and goes on along the reversed path from the mirrored spot.
  EXPECT_EQ(Run("local turns, last = 0, nil\n"
                "for i, e in ipairs(events) do\n"
                "  local t, text = e[1], e[2]\n"
                "  if i > 1 and text:match('^path ') then\n"
                "    turns = turns + 1\n"
                "    local gap = t - (last or " + std::to_string(start) + ")\n"
                "    if last then assert(gap >= 50 and gap <= 60.02, 'gap ' .. gap)\n"
                "    else assert(gap <= 60.82, 'first ' .. gap) end\n"
                "    assert(events[i + 1][2] == 'at 70', events[i + 1][2])\n"
                "    assert(events[i + 2][2] == 'speed 0', events[i + 2][2])\n"
                "    local resumed = events[i + 3] or {t + 0.6, 'speed 1'}  -- a turn at the very end\n"
                "    assert(resumed[2]:match('^speed [1-9]') and math.abs(resumed[1] - t - 0.6) < 0.015,\n"
                "           resumed[2] .. ' at ' .. (resumed[1] - t))\n"
                "    last = t\n"
                "  end\n"
                "end\n"
                "assert(turns >= 3, 'turns ' .. turns)"),
            "");
}

TEST_F(ScriptsTest, EqualSeedsRecordEqualCalls) {
  std::string first;
  for (int run = 0; run < 2; ++run) {
    // Seeding the C generator with 7 before each start makes both runs draw alike, so their
    // recordings must match call for call.
    srand(7);
    ASSERT_TRUE(StartShipped());
    for (int i = 0; i < 60; ++i) {
      GetGlobalTimer()->Update();
      controller_->Update();
    }
    const std::string calls = Calls();
    // A plain animation start must appear, so two empty recordings cannot pass as equal.
    EXPECT_NE(calls.find("StartUnblockedAnimation"), std::string::npos) << calls;
    if (run == 0) {
      first = calls;
    } else {
      EXPECT_EQ(calls, first);
    }
  }
}

}  // namespace
