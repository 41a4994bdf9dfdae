// The parameter tree: types, clamping, presets, value text, visibility, filter and line numbering.
#include <gtest/gtest.h>

#include <climits>

#include "tuning_test_util.h"

namespace {

using tuningtest::LoadText;
typedef TuningControl::CLeaf CLeaf;
typedef TuningControl::CValue CValue;

CLeaf& Leaf(TuningControl& control, const char* name) {
  CLeaf* leaf = TuningControl::FindLeafByPath(control.GetRoot(), tuningtest::SplitLines(name, "."));
  EXPECT_NE(leaf, nullptr) << name;
  return *leaf;
}

TEST(TuningTree, TypeRuleFixesExponentsOfIntegersAndBooleans) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "I 2 10 (int) {one = 1} {three = 3}\nB 1 0.01 (bool)\nF 1 0.01 (-3)"));
  CLeaf& integer = Leaf(control, "I");
  EXPECT_EQ(integer.m_description.m_stepExponent, 1);
  EXPECT_EQ(integer.m_description.m_precision, 0);
  // Precision 0: a preset matches within 0.5.
  integer.ValueAt(0).SetValue(1.4f);
  EXPECT_EQ(integer.ValueAt(0).PresetIndex(), 0);
  integer.ValueAt(0).SetValue(1.5f);
  EXPECT_EQ(integer.ValueAt(0).PresetIndex(), -1);
  CLeaf& boolean = Leaf(control, "B");
  EXPECT_EQ(boolean.m_description.m_stepExponent, 0);
  EXPECT_EQ(boolean.m_description.m_precision, 0);
  CLeaf& real = Leaf(control, "F");
  EXPECT_EQ(real.m_description.m_stepExponent, -2);
  EXPECT_EQ(real.m_description.m_precision, -3);

  // The same rule on step changes: never below 0 for integers, always 0 for booleans.
  integer.AdjustStepExponent(-5);
  EXPECT_EQ(integer.m_description.m_stepExponent, 0);
  boolean.AdjustStepExponent(3);
  EXPECT_EQ(boolean.m_description.m_stepExponent, 0);
  real.AdjustStepExponent(-1);
  EXPECT_EQ(real.m_description.m_stepExponent, -3);
}

TEST(TuningTree, SetValueClampsMinimumThenMaximumThenSnapsBooleans) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "R 0 <0, 1>\nW 0 <2, 1>\nB 0 (bool)\nI 0 (int)\nN 0 <0, >"));
  struct Case {
    const char* name;
    float input;
    float expected;
  } cases[] = {
      {"R", 5.0f, 1.0f},   {"R", -1.0f, 0.0f},   {"W", 5.0f, 1.0f},  {"W", 0.0f, 1.0f},
      {"B", 0.3f, 1.0f},   {"B", 1e-11f, 0.0f},  {"B", -2.0f, 1.0f}, {"I", 2.75f, 2.75f},
      {"N", -3.0f, 0.0f},  {"N", 1e9f, 1e9f},
  };
  for (const Case& c : cases) {
    CValue& value = Leaf(control, c.name).ValueAt(0);
    value.SetValue(c.input);
    EXPECT_EQ(value.GetFloat(), c.expected) << c.name << " " << c.input;
  }
  EXPECT_EQ(Leaf(control, "I").ValueAt(0).GetInt(), 2);
}

TEST(TuningTree, HasChangedAboveTwoToMinus23) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "A 0"));
  CValue& value = Leaf(control, "A").ValueAt(0);
  value.m_value = 1.1920929e-7f;
  EXPECT_FALSE(value.HasChanged());
  value.m_value = 2.5e-7f;
  EXPECT_TRUE(value.HasChanged());
}

TEST(TuningTree, PresetStepsWrapAndUnmatchedValuesShowUndefined) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "P 1 {a = 1} {b = 2} {c = 3}"));
  CLeaf& leaf = Leaf(control, "P");
  CValue& value = leaf.ValueAt(0);
  ASSERT_TRUE(value.m_presetMode);  // created matching a preset
  EXPECT_EQ(value.GetText(), "a");
  leaf.StepValue(0, -1);
  EXPECT_EQ(value.GetFloat(), 3.0f);
  leaf.StepValue(0, 1);
  EXPECT_EQ(value.GetFloat(), 1.0f);
  leaf.StepValue(0, 5);
  EXPECT_EQ(value.GetText(), "c");

  value.m_value = 2.5f;
  EXPECT_EQ(value.GetText(), "--Undefined--");
  leaf.StepValue(0, 1);  // from no preset (-1) one step gives the first
  EXPECT_EQ(value.GetFloat(), 1.0f);

  value.SetPresetMode(false);
  EXPECT_EQ(value.GetText(), "1.0000000000");
  // Preset mode needs presets.
  ASSERT_TRUE(LoadText(control, "Q 1"));
  Leaf(control, "Q").ValueAt(0).SetPresetMode(true);
  EXPECT_FALSE(Leaf(control, "Q").ValueAt(0).m_presetMode);
}

TEST(TuningTree, ValueStepsByTenToTheExponentWithClamping) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "S 0.5 0.1 <0, 1>"));
  CLeaf& leaf = Leaf(control, "S");
  leaf.StepValue(0, 3);
  EXPECT_NEAR(leaf.ValueAt(0).GetFloat(), 0.8f, 1e-6f);
  leaf.StepValue(0, 5);
  EXPECT_EQ(leaf.ValueAt(0).GetFloat(), 1.0f);
}

TEST(TuningTree, GetTextUsesEditTextThenPresetThenType) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "F -2.5\nI -2.75 (int)\nB 0 (bool)\nT 1 (bool)"));
  EXPECT_EQ(Leaf(control, "F").ValueAt(0).GetText(), "-2.5000000000");
  EXPECT_EQ(Leaf(control, "I").ValueAt(0).GetText(), "-2");
  EXPECT_EQ(Leaf(control, "B").ValueAt(0).GetText(), "false");
  EXPECT_EQ(Leaf(control, "T").ValueAt(0).GetText(), "true");
  Leaf(control, "F").ValueAt(0).AppendChar('7');
  EXPECT_EQ(Leaf(control, "F").ValueAt(0).GetText(), "7");
}

TEST(TuningTree, CommitEditTextNeedsTheWholeTextToBeANumber) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "A 3 {three = 3}\nR 0 <0, 10>"));
  CValue& value = Leaf(control, "A").ValueAt(0);
  struct Case {
    const char* text;
    bool result;
    float value;
  } cases[] = {
      {"12.5", true, 12.5f}, {"1x", false, 1.0f},  {"inf", false, 1.0f}, {"nan", false, 1.0f},
      {" -2e1", true, -20.0f}, {".5", true, 0.5f}, {"-", false, 0.5f},
  };
  for (const Case& c : cases) {
    value.m_editText = c.text;
    value.m_presetMode = true;
    EXPECT_EQ(value.CommitEditText(), c.result) << c.text;
    EXPECT_EQ(value.GetFloat(), c.value) << c.text;
    EXPECT_TRUE(value.m_editText.empty());
    EXPECT_FALSE(value.m_presetMode);
  }
  EXPECT_FALSE(value.CommitEditText());  // nothing typed

  CValue& ranged = Leaf(control, "R").ValueAt(0);
  ranged.m_editText = "12.5";
  EXPECT_TRUE(ranged.CommitEditText());
  EXPECT_EQ(ranged.GetFloat(), 10.0f);
}

TEST(TuningTree, HiddenBranchesTakeNoLineAndTheRootAlwaysShows) {
  TuningControl control;
  EXPECT_TRUE(control.GetRoot().IsVisible());
  EXPECT_EQ(control.GetRoot().VisibleLineCount(), 1);  // collapsed and empty

  ASSERT_TRUE(LoadText(control, "#H.a 1\n#H.b 2\nV.c 3"));
  TuningControl::CBranch& root = control.GetRoot();
  EXPECT_TRUE(root.FindBranch("H")->IsHidden());
  EXPECT_FALSE(root.FindBranch("H")->IsVisible());
  EXPECT_EQ(root.VisibleLineCount(), 2);  // root, V (collapsed)
  root.FindBranch("V")->SetExpanded(true);
  EXPECT_EQ(root.VisibleLineCount(), 3);
  EXPECT_EQ(root.LineOfPath({"V", "c"}, 0), 2);
  EXPECT_EQ(root.LineOfPath({"H", "a"}, 0), INT_MIN);
  EXPECT_EQ(root.LineOfPath({"nothing"}, 0), 0);
  EXPECT_EQ(root.LineOfPath({"nothing", "deeper"}, 0), INT_MIN);
}

TEST(TuningTree, ItemAtAndLineOfPathNumberTheVisibleLines) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "A.x 1\nA.v[] 1; 2\nB 5\n%A \n%A.v[] "));
  TuningControl::CBranch& root = control.GetRoot();
  // 0 root, 1 A, 2 A.x, 3 A.v header, 4 v[0], 5 v[1], 6 B
  ASSERT_EQ(root.VisibleLineCount(), 7);
  struct Case {
    int line;
    const char* path;
    int index;
  } cases[] = {{0, "", -1}, {1, "A", -1}, {2, "A.x", 0}, {3, "A.v", -1}, {4, "A.v", 0}, {5, "A.v", 1}, {6, "B", 0}};
  for (const Case& c : cases) {
    TuningControl::CItem item = root.ItemAt(c.line, "");
    ASSERT_NE(item.m_node, nullptr) << c.line;
    EXPECT_EQ(item.m_path, c.path);
    EXPECT_EQ(item.m_index, c.index);
    if (c.line > 0) {
      EXPECT_EQ(root.LineOfPath(tuningtest::SplitLines(c.path, "."), c.index), c.line) << c.path;
    }
  }
  EXPECT_EQ(root.ItemAt(0, "").m_node, &root);
  EXPECT_EQ(root.ItemAt(7, "").m_node, nullptr);
  EXPECT_EQ(root.ItemAt(7, "").m_path, "");
}

TEST(TuningTree, FilterSelectsUpperCasedNamesAndOpensBranchesAllTheWayUp) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "Main.Tuning.Colors.Leaves.r 1\nMain.Tuning.Other.r 2\nTop.r 3"));
  TuningControl::CBranch& root = control.GetRoot();
  TuningControl::CBranch& main = *root.FindBranch("Main");
  TuningControl::CBranch& tuning = *main.FindBranch("Tuning");
  TuningControl::CBranch& colors = *tuning.FindBranch("Colors");

  root.ClearFilterOpen();
  root.ApplyFilter({"COLORS"});
  EXPECT_TRUE(Leaf(control, "Main.Tuning.Colors.Leaves.r").IsVisible());
  EXPECT_FALSE(Leaf(control, "Main.Tuning.Other.r").IsVisible());
  EXPECT_FALSE(Leaf(control, "Top.r").IsVisible());
  EXPECT_TRUE(tuning.m_filterOpen);
  EXPECT_FALSE(tuning.m_expanded);
  EXPECT_TRUE(tuning.IsExpanded());
  // The mark shows all the way up, without setting anybody's expanded flag.
  EXPECT_FALSE(main.m_filterOpen);
  EXPECT_FALSE(main.m_expanded);
  EXPECT_TRUE(main.IsExpanded());
  EXPECT_FALSE(colors.IsExpanded());

  // Parts are compared as they are: lower case matches nothing.
  root.ClearFilterOpen();
  root.ApplyFilter({"colors"});
  EXPECT_FALSE(Leaf(control, "Main.Tuning.Colors.Leaves.r").IsVisible());
  EXPECT_FALSE(main.IsExpanded());

  // A part may match deeper down, then the next part continues from there.
  root.ClearFilterOpen();
  root.ApplyFilter({"LEAV", "R"});
  EXPECT_TRUE(Leaf(control, "Main.Tuning.Colors.Leaves.r").IsVisible());
  EXPECT_FALSE(Leaf(control, "Main.Tuning.Other.r").IsVisible());
  EXPECT_FALSE(Leaf(control, "Top.r").IsVisible());
  EXPECT_TRUE(colors.IsExpanded());

  // An explicit SetExpanded clears the marks below it.
  tuning.SetExpanded(false);
  EXPECT_FALSE(colors.IsExpanded());
  EXPECT_FALSE(tuning.IsExpanded());

  root.ClearFilterOpen();
  root.ApplyFilter({});
  EXPECT_TRUE(Leaf(control, "Top.r").IsVisible());
}

TEST(TuningTree, HasChangedValuesIgnoresFilteredLeaves) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "A.a 1\nB.b 2"));
  EXPECT_FALSE(control.GetRoot().HasChangedValues());
  Leaf(control, "A.a").ValueAt(0).SetValue(5.0f);
  EXPECT_TRUE(control.GetRoot().HasChangedValues());
  control.GetRoot().ApplyFilter({"B"});
  EXPECT_FALSE(control.GetRoot().HasChangedValues());
}

TEST(TuningTree, VectorElementsInsertAndRemoveButNeverTheLast) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "V[] 1; 2"));
  CLeaf& leaf = Leaf(control, "V");
  leaf.InsertValueAfter(-1);
  leaf.InsertValueAfter(2);
  ASSERT_EQ(leaf.ValueCount(), 4);
  EXPECT_EQ(leaf.ValueAt(0).GetFloat(), 0.0f);
  EXPECT_EQ(leaf.ValueAt(1).GetFloat(), 1.0f);
  EXPECT_EQ(leaf.ValueAt(3).GetFloat(), 0.0f);
  EXPECT_EQ(leaf.ValueAt(3).m_reference, 0.0f);
  leaf.RemoveValue(0);
  leaf.RemoveValue(0);
  leaf.RemoveValue(0);
  leaf.RemoveValue(0);
  ASSERT_EQ(leaf.ValueCount(), 1);
  EXPECT_EQ(leaf.ValueAt(0).GetFloat(), 0.0f);
}

TEST(TuningTree, SetExpandedAllLeavesTheRootAndTheFilterMarks) {
  TuningControl control;
  ASSERT_TRUE(LoadText(control, "A.B.c 1\nV[] 1"));
  TuningControl::CBranch& root = control.GetRoot();
  root.SetExpandedAll(true);
  EXPECT_TRUE(root.m_expanded);  // loading expanded it
  EXPECT_TRUE(root.FindBranch("A")->FindBranch("B")->m_expanded);
  EXPECT_TRUE(Leaf(control, "V").m_expanded);
  root.ApplyFilter({"C"});
  root.SetExpandedAll(false);
  EXPECT_TRUE(root.m_expanded);
  EXPECT_FALSE(root.FindBranch("A")->m_expanded);
  EXPECT_TRUE(root.FindBranch("A")->IsExpanded());  // still opened by the filter
}

}  // namespace
