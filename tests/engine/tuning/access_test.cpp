// Access by name, link handlers, regex groups and removal of links.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "tuning_test_util.h"

namespace {

using tuningtest::TreeText;

struct RecordingHandler : TuningControl::CChangeHandler {
  void OnTuningChange(const std::string& name, float value) override { calls.push_back({name, value}); }
  std::vector<std::pair<std::string, float>> calls;
};

TEST(TuningAccess, GetCreatesWithTheDefaultOnceAndKeepsTheAddress) {
  TuningControl control;
  float* first = control.Get("Group.Value", 3.0f);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, 3.0f);
  float* second = control.Get("Group.Value", 5.0f);
  EXPECT_EQ(first, second);
  EXPECT_EQ(*second, 3.0f);
  TuningControl::CLeaf& leaf = control.FindOrCreateLeaf("Group.Value");
  EXPECT_EQ(leaf.ValueAt(0).m_reference, 0.0f);
  EXPECT_TRUE(leaf.ValueAt(0).m_used);
  EXPECT_TRUE(control.GetRoot().HasChangedValues());
  // Writing through the address calls nothing and is what later readers see.
  *first = 9.0f;
  EXPECT_EQ(control.FindOrCreateLeaf("Group.Value").ValueAt(0).GetFloat(), 9.0f);
}

TEST(TuningAccess, RequestingMakesAHiddenParameterVisibleAndUsed) {
  TuningControl control;
  ASSERT_TRUE(TuningControl::ParseLine(control.GetLoader(), "#Hidden.p 2 <0, 1>", 2));
  EXPECT_EQ(TreeText(control), "#Hidden.p 2.0000000000 <0.0000000000, 1.0000000000>\n");
  EXPECT_EQ(*control.Get("Hidden.p", 7.0f), 2.0f);  // neither the default nor the range applies
  EXPECT_FALSE(control.FindOrCreateLeaf("Hidden.p").IsHidden());
  EXPECT_EQ(TreeText(control), "Hidden.p 2.0000000000 <0.0000000000, 1.0000000000>\n");
}

TEST(TuningAccess, HasParameterAndFindOrCreateLeaf) {
  TuningControl control;
  EXPECT_FALSE(control.HasParameter("A.b"));
  TuningControl::CLeaf& leaf = control.FindOrCreateLeaf("A.b");
  EXPECT_TRUE(control.HasParameter("A.b"));
  EXPECT_FALSE(control.HasParameter("A"));  // a branch is not a parameter
  EXPECT_FALSE(leaf.m_description.m_vector);
  EXPECT_FALSE(leaf.ValueAt(0).m_used);  // finding does not request
  EXPECT_EQ(&control.FindOrCreateLeaf("A.b", true), &leaf);
  EXPECT_FALSE(leaf.m_description.m_vector);  // an existing leaf comes back unchanged
  // Empty parts are names too.
  control.Get("X..y", 1.0f);
  EXPECT_TRUE(control.HasParameter("X..y"));
  EXPECT_NE(control.GetRoot().FindBranch("X")->FindBranch(""), nullptr);
}

TEST(TuningAccess, ThreeNameLinkCreatesFromTheLastNameAndUpdateCallsItThreeTimes) {
  TuningControl control;
  std::vector<std::array<float, 3>> calls;
  control.AddParameterLink3("Color.r", "Color.g", "Color.b", [&](float r, float g, float b) {
    calls.push_back({{r, g, b}});
  });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::array<float, 3>{{0, 0, 0}}));
  const auto& leaves = control.GetRoot().FindBranch("Color")->m_leaves;
  std::vector<std::string> order;
  for (const auto& leaf : leaves) order.push_back(leaf.first);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "g", "r"}));

  *control.Get("Color.g", 0.0f) = 0.5f;
  calls.clear();
  control.Update();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) EXPECT_EQ(call, (std::array<float, 3>{{0, 0.5f, 0}}));
}

TEST(TuningAccess, UpdateWalksTablesInKeyAndInsertionOrder) {
  TuningControl control;
  std::vector<std::string> calls;
  control.AddParameterLink("b", [&](float) { calls.push_back("b"); });
  control.AddParameterLink("a", [&](float) { calls.push_back("a1"); });
  control.AddParameterLink("a", [&](float) { calls.push_back("a2"); });
  control.AddParameterLink2("c", "a", [&](float, float) { calls.push_back("ca"); });
  control.AddParameterLink4("d", "d", "e", "f", [&](float, float, float, float) { calls.push_back("dd"); });
  calls.clear();
  control.Update();
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "b", "ca", "ca", "dd", "dd", "dd", "dd"}));
}

TEST(TuningAccess, ValueChangedGivesOneNameLinksTheArgumentAndOthersTheStoredValue) {
  TuningControl control;
  RecordingHandler changes;
  control.SetChangeHandler(&changes);
  *control.Get("P.v", 7.0f) = 7.0f;
  *control.Get("P.w", 1.0f) = 1.0f;
  std::vector<float> one;
  std::vector<std::pair<float, float>> two;
  control.AddParameterLink("P.v", [&](float v) { one.push_back(v); });
  control.AddParameterLink2("P.w", "P.v", [&](float w, float v) { two.push_back({w, v}); });
  one.clear();
  two.clear();

  control.ValueChanged("P.v", 2.0f);
  EXPECT_EQ(one, std::vector<float>{2.0f});
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0], std::make_pair(1.0f, 7.0f));
  ASSERT_EQ(changes.calls.size(), 1u);
  EXPECT_EQ(changes.calls[0], std::make_pair(std::string("P.v"), 2.0f));

  // CallLinks gives every link the stored value.
  one.clear();
  control.CallLinks("P.v");
  EXPECT_EQ(one, std::vector<float>{7.0f});
  EXPECT_EQ(changes.calls.size(), 1u);

  // A name without links reaches only the change handler.
  one.clear();
  two.clear();
  control.ValueChanged("P.unlinked", 4.0f);
  EXPECT_TRUE(one.empty());
  EXPECT_TRUE(two.empty());
  EXPECT_EQ(changes.calls.size(), 2u);
}

TEST(TuningAccess, RegexGroupMovesOneNameLinksToTheGroupParameter) {
  TuningControl control;
  RecordingHandler changes;
  control.SetChangeHandler(&changes);
  const std::string rock1 = "Scene.Materials.Bump_Rock_01.Shininess";
  const std::string rock2 = "Scene.Materials.bump_Rock_02.Shininess";
  const std::string group = "BumpMaterials.Rock.Shininess";
  control.Get(rock1, 5.0f);
  std::vector<std::string> calls;
  control.AddParameterLink(rock1, [&](float v) { calls.push_back("h1:" + std::to_string(int(v))); });
  control.AddParameterLink(rock1, [&](float v) { calls.push_back("h2:" + std::to_string(int(v))); });
  control.AddParameterLink(rock2, [&](float v) { calls.push_back("h3:" + std::to_string(int(v))); });
  control.AddParameterLink2(rock1, "Other", [&](float, float) { calls.push_back("two"); });
  control.AddParameterLink("Plain.Value", [&](float) { calls.push_back("plain"); });
  calls.clear();

  control.AddRegexGroup(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
  EXPECT_EQ(calls, (std::vector<std::string>{"h1:0", "h2:0", "h3:0"}));
  EXPECT_TRUE(control.FindOrCreateLeaf(rock1).IsHidden());
  EXPECT_TRUE(control.FindOrCreateLeaf(rock2).IsHidden());
  EXPECT_FALSE(control.FindOrCreateLeaf(group).IsHidden());
  EXPECT_EQ(control.FindOrCreateLeaf(rock1).ValueAt(0).GetFloat(), 5.0f);
  EXPECT_EQ(control.GroupNameOf(rock1), group);
  EXPECT_EQ(control.GroupNameOf("Plain.Value"), "");

  calls.clear();
  control.ValueChanged(rock1, 3.0f);
  EXPECT_EQ(calls, (std::vector<std::string>{"two"}));  // multi-name links stay where they were
  calls.clear();
  control.ValueChanged(group, 4.0f);
  EXPECT_EQ(calls, (std::vector<std::string>{"h1:4", "h2:4", "h3:4"}));
  calls.clear();
  control.ValueChanged("Plain.Value", 1.0f);
  EXPECT_EQ(calls, (std::vector<std::string>{"plain"}));
  EXPECT_EQ(changes.calls.size(), 3u);
}

TEST(TuningAccess, GroupNameReplacementForms) {
  TuningControl control;
  control.AddRegexGroup("amp(.)", "[&]");
  control.AddRegexGroup("one(.)(.)", "\\2\\1\\0");
  control.AddRegexGroup("miss(.)", "<\\5>");
  control.AddRegexGroup("opt(a)?(b)", "[\\1]");
  control.AddRegexGroup("esc", "\\x\\&\\\\y");
  control.AddRegexGroup("tail", "t\\");
  control.AddRegexGroup("(bad", "never");  // refused with a log line, nothing registered
  EXPECT_EQ(control.GroupNameOf("amp1"), "[amp1]");
  EXPECT_EQ(control.GroupNameOf("one12"), "21one12");
  EXPECT_EQ(control.GroupNameOf("missZ"), "<>");
  EXPECT_EQ(control.GroupNameOf("optb"), "[]");
  EXPECT_EQ(control.GroupNameOf("esc"), "x&\\y");
  EXPECT_EQ(control.GroupNameOf("tail"), "t");
  EXPECT_EQ(control.GroupNameOf("xamp1"), "");  // the whole name has to match
}

TEST(TuningAccess, RemoveParameterLinksSilencesMatchingLinksOnly) {
  TuningControl control;
  RecordingHandler changes;
  control.SetChangeHandler(&changes);
  std::vector<std::string> calls;
  control.AddParameterLink("Scene.Light_01.Color", [&](float) { calls.push_back("one"); });
  control.AddParameterLink2("Other.B", "Scene.Light_01.Range", [&](float, float) { calls.push_back("multi"); });
  control.AddParameterLink("Other.C", [&](float) { calls.push_back("keep1"); });
  control.AddParameterLink2("Other.D", "Other.E", [&](float, float) { calls.push_back("keep2"); });
  control.AddParameterLink("Other.C", [&](float) { calls.push_back("keep1"); });
  *control.Get("Scene.Light_01.Color", 0.0f) = 0.25f;
  calls.clear();
  typedef std::map<std::string, size_t> Counts;
  EXPECT_EQ(control.CountParameterLinks(), (Counts{{"Other.B", 1}, {"Other.C", 2}, {"Other.D", 1}, {"Other.E", 1},
                                                   {"Scene.Light_01.Color", 1}, {"Scene.Light_01.Range", 1}}));

  control.RemoveParameterLinks("Scene\\.Light_01\\..*");
  EXPECT_EQ(control.CountParameterLinks(), (Counts{{"Other.C", 2}, {"Other.D", 1}, {"Other.E", 1}}));
  EXPECT_TRUE(calls.empty());
  control.Update();
  EXPECT_EQ(calls, (std::vector<std::string>{"keep1", "keep1", "keep2", "keep2"}));
  calls.clear();
  control.ValueChanged("Other.B", 1.0f);
  control.ValueChanged("Scene.Light_01.Color", 1.0f);
  control.ValueChanged("Scene.Light_01.Range", 1.0f);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(changes.calls.size(), 3u);
  EXPECT_TRUE(control.HasParameter("Scene.Light_01.Color"));
  EXPECT_TRUE(control.HasParameter("Scene.Light_01.Range"));
  EXPECT_EQ(*control.Get("Scene.Light_01.Color", 0.0f), 0.25f);

  // Only whole names match.
  control.RemoveParameterLinks("Other");
  control.Update();
  EXPECT_EQ(calls.size(), 4u);
}

TEST(TuningAccess, HeldAddressSurvivesSiblingsAndElementChanges) {
  TuningControl control;
  ASSERT_TRUE(TuningControl::ParseLine(control.GetLoader(), "Big.list[] 1; 2", 2));
  float* address = control.Get("Big.list", 0.0f);
  for (int i = 0; i < 2000; ++i) {
    control.Get("Big.s" + std::to_string(i), float(i));
    control.Get("Big.b" + std::to_string(i) + ".x", float(i));
    control.Get("Top" + std::to_string(i), float(i));
  }
  TuningControl::CLeaf& leaf = control.FindOrCreateLeaf("Big.list");
  for (int i = 0; i < 50; ++i) {
    leaf.InsertValueAfter(0);
    leaf.InsertValueAfter(leaf.ValueCount() - 1);
    leaf.RemoveValue(1);
  }
  leaf.ValueAt(0).SetValue(42.0f);
  EXPECT_EQ(&leaf.ValueAt(0).m_value, address);
  EXPECT_EQ(*address, 42.0f);
  EXPECT_EQ(leaf.ValueCount(), 52);
}

TEST(TuningAccess, ExceptionsFromHandlersLeaveTheTablesIntact) {
  TuningControl control;
  RecordingHandler changes;
  control.SetChangeHandler(&changes);
  int failing = 0, other = 0;
  bool fail = true;
  EXPECT_THROW(control.AddParameterLink("a", [&](float) {
    ++failing;
    if (fail) throw std::runtime_error("handler failed");
  }), std::runtime_error);
  control.AddParameterLink("b", [&](float) { ++other; });
  control.AddParameterLink2("a", "b", [&](float, float) { ++other; });
  EXPECT_EQ(failing, 1);

  // The stored copy stays linked; a throw in a walk leaves everything for the next walk.
  EXPECT_THROW(control.Update(), std::runtime_error);
  EXPECT_THROW(control.ValueChanged("a", 1.0f), std::runtime_error);
  EXPECT_THROW(control.CallLinks("a"), std::runtime_error);
  fail = false;
  failing = other = 0;
  control.Update();
  EXPECT_EQ(failing, 1);
  EXPECT_EQ(other, 3);
  control.ValueChanged("a", 1.0f);
  EXPECT_EQ(failing, 2);
  EXPECT_EQ(other, 4);
}

TEST(TuningAccess, HandlersMayAddParametersAndLinksDuringAWalk) {
  TuningControl control;
  RecordingHandler changes;
  control.SetChangeHandler(&changes);
  int grown = 0;
  std::function<void(float)> grow = [&](float) {
    std::string name = "Grown.p" + std::to_string(grown++);
    control.Get(name, 1.0f);
    control.AddParameterLink(name, [](float) {});
    control.AddParameterLink("Grow", [](float) {});  // same key as the link being walked
  };
  control.AddParameterLink("Grow", grow);
  EXPECT_EQ(grown, 1);
  control.Update();  // ends although every call adds links
  control.ValueChanged("Grow", 0.0f);
  control.CallLinks("Grow");
  EXPECT_GT(grown, 1);
  EXPECT_TRUE(control.HasParameter("Grown.p1"));
}

}  // namespace
