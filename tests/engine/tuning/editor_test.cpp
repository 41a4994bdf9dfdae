// The editor's keys, driven through OnKey with the modifiers in the thread's key state.
#include <gtest/gtest.h>

#include "tuning_test_util.h"

namespace {

using tuningtest::PressKeys;

const unsigned kPeriod = VK_OEM_PERIOD, kMinus = VK_OEM_MINUS;

// Lines with A open: 0 root, 1 Tuning, 2 A, 3 A.f, 4 A.i, 5 A.b, 6 A.v (header), 7 A.s, 8 A.p, 9 B.
const char kTree[] =
    "Tuning.EnableDraw 1 (bool)\n"
    "A.f 1 0.1 <0, 10>\n"
    "A.i 3 (int)\n"
    "A.b 0 (bool)\n"
    "A.v[] 1; 2\n"
    "A.s 5\n"
    "A.p 2 {one = 1} {two = 2}\n"
    "B.x 1\n"
    "%A \n";

struct Changes : TuningControl::CChangeHandler {
  void OnTuningChange(const std::string& name, float value) override {
    calls.push_back(name + "=" + std::to_string(value));
  }
  std::vector<std::string> calls;
};

class TuningEditor : public ::testing::Test {
protected:
  void SetUp() override {
    tuningtest::SetModifiers(false, false);
    ASSERT_TRUE(tuningtest::LoadText(control, kTree));
    control.SetChangeHandler(&changes);
  }
  void GoTo(int line) { control.MoveCursor(line - control.GetCursorLine()); }
  TuningControl::CLeaf& Leaf(const std::string& name) { return control.FindOrCreateLeaf(name); }
  int Lines() { return control.GetRoot().VisibleLineCount(); }

  TuningControl control;
  Changes changes;
};

TEST_F(TuningEditor, DisabledEditorTakesOnlyX) {
  *control.Get("Tuning.EnableDraw", 0.0f) = 0.0f;
  PressKeys(control, {'A', 'A', VK_F5, 'I', VK_TAB});
  PressKeys(control, {'T'}, true);
  EXPECT_EQ(control.GetCursorLine(), 0);
  EXPECT_TRUE(control.GetDetails());
  EXPECT_EQ(control.GetFilterText(), "");
  EXPECT_TRUE(changes.calls.empty());

  PressKeys(control, {'X'});
  EXPECT_EQ(*control.Get("Tuning.EnableDraw", 0.0f), 1.0f);
  PressKeys(control, {'X'});
  EXPECT_EQ(*control.Get("Tuning.EnableDraw", 0.0f), 0.0f);
  EXPECT_EQ(changes.calls, (std::vector<std::string>{"Tuning.EnableDraw=1.000000", "Tuning.EnableDraw=0.000000"}));
}

TEST_F(TuningEditor, CursorStopsAtBothEnds) {
  ASSERT_EQ(Lines(), 10);
  PressKeys(control, {'Q'});
  EXPECT_EQ(control.GetCursorLine(), 0);
  EXPECT_EQ(control.GetCurrentItem().m_node, &control.GetRoot());
  PressKeys(control, std::vector<unsigned>(12, 'A'));
  EXPECT_EQ(control.GetCursorLine(), 9);
  EXPECT_EQ(control.GetCurrentItem().m_path, "B");
  EXPECT_TRUE(control.GetCurrentItem().m_node->IsCurrent());
  PressKeys(control, {'Q', 'Q'});
  EXPECT_EQ(control.GetCurrentItem().m_path, "A.s");
  EXPECT_FALSE(control.GetRoot().FindBranch("B")->IsCurrent());
}

TEST_F(TuningEditor, F6ClosesAndF5OpensEverything) {
  GoTo(5);
  PressKeys(control, {VK_F6});
  EXPECT_EQ(control.GetCursorLine(), 0);
  EXPECT_EQ(Lines(), 4);  // root, Tuning, A, B
  EXPECT_TRUE(control.GetRoot().m_expanded);
  PressKeys(control, {VK_F5});
  EXPECT_EQ(Lines(), 14);  // every branch and the vector open
  EXPECT_EQ(control.GetCursorLine(), 0);
}

TEST_F(TuningEditor, FilterTextFromCtrlKeys) {
  PressKeys(control, {'T', 'U'}, true);
  EXPECT_EQ(control.GetFilterText(), "TU");
  EXPECT_EQ(Lines(), 2);  // root and Tuning (its leaves selected, itself not opened)
  PressKeys(control, {VK_BACK});
  EXPECT_EQ(control.GetFilterText(), "T");
  PressKeys(control, {VK_DELETE});
  EXPECT_EQ(control.GetFilterText(), "");
  EXPECT_EQ(Lines(), 10);

  // Delete puts the cursor back on the item it was on.
  GoTo(7);
  PressKeys(control, {'S'}, true);
  EXPECT_EQ(Lines(), 3);  // root, A (opened by the filter), A.s
  EXPECT_EQ(control.GetCurrentItem().m_path, "A.s");
  PressKeys(control, {VK_DELETE});
  EXPECT_EQ(control.GetCursorLine(), 7);
  EXPECT_EQ(control.GetCurrentItem().m_path, "A.s");

  PressKeys(control, {kPeriod}, true);
  EXPECT_EQ(control.GetFilterText(), "");
  PressKeys(control, {'A', kPeriod, kPeriod}, true);
  EXPECT_EQ(control.GetFilterText(), "A.");
  PressKeys(control, {VK_DELETE});
  PressKeys(control, {'A', kMinus, '1'}, true);
  EXPECT_EQ(control.GetFilterText(), "A_1");
  PressKeys(control, {VK_DELETE});

  // Keypad 1 has the code of a lower-case a, which matches no upper-cased name.
  PressKeys(control, {VK_NUMPAD1}, true);
  EXPECT_EQ(control.GetFilterText(), "a");
  EXPECT_EQ(Lines(), 1);
  PressKeys(control, {VK_DELETE});

  // Ctrl with Delete, Tab or a code above 127 does nothing.
  PressKeys(control, {VK_DELETE, VK_TAB, 0xC0, 0xE9}, true);
  EXPECT_EQ(control.GetFilterText(), "");
  EXPECT_EQ(Lines(), 10);
}

TEST_F(TuningEditor, TypedNumberIsCommittedWithEnterAndClamped) {
  GoTo(3);
  PressKeys(control, {'1', '2', kPeriod, '5'});
  EXPECT_EQ(Leaf("A.f").ValueAt(0).GetText(), "12.5");
  EXPECT_EQ(Leaf("A.f").ValueAt(0).GetFloat(), 1.0f);
  EXPECT_TRUE(changes.calls.empty());
  PressKeys(control, {VK_RETURN});
  EXPECT_EQ(Leaf("A.f").ValueAt(0).GetFloat(), 10.0f);
  EXPECT_EQ(changes.calls, std::vector<std::string>{"A.f=10.000000"});

  PressKeys(control, {VK_SUBTRACT, '3', VK_RETURN});
  EXPECT_EQ(Leaf("A.f").ValueAt(0).GetFloat(), 0.0f);

  // The header line of a vector is not a value.
  GoTo(6);
  changes.calls.clear();
  PressKeys(control, {'1', '2', kPeriod, '5', VK_RETURN, 'W', 'N'});
  EXPECT_TRUE(Leaf("A.v").ValueAt(0).m_editText.empty());
  EXPECT_EQ(Leaf("A.v").ValueAt(0).GetFloat(), 1.0f);
  EXPECT_TRUE(changes.calls.empty());
}

TEST_F(TuningEditor, StepExponentKeysFollowTheTypeRule) {
  GoTo(4);
  PressKeys(control, {'E'});
  EXPECT_EQ(Leaf("A.i").m_description.m_stepExponent, 1);
  PressKeys(control, {'W'});
  EXPECT_EQ(Leaf("A.i").ValueAt(0).GetFloat(), 13.0f);
  PressKeys(control, {'D', 'D'});
  EXPECT_EQ(Leaf("A.i").m_description.m_stepExponent, 0);
  GoTo(5);
  PressKeys(control, {'E'});
  EXPECT_EQ(Leaf("A.b").m_description.m_stepExponent, 0);
  PressKeys(control, {'D'});
  EXPECT_EQ(Leaf("A.b").m_description.m_stepExponent, 0);
  GoTo(3);
  PressKeys(control, {'D', 'S'});
  EXPECT_NEAR(Leaf("A.f").ValueAt(0).GetFloat(), 0.99f, 1e-6f);
}

TEST_F(TuningEditor, VectorElementsAndHiding) {
  GoTo(6);
  PressKeys(control, {VK_ADD});  // collapsed: nothing
  EXPECT_EQ(Leaf("A.v").ValueCount(), 2);
  PressKeys(control, {VK_TAB, VK_ADD});
  ASSERT_EQ(Leaf("A.v").ValueCount(), 3);
  EXPECT_EQ(Leaf("A.v").ValueAt(0).GetFloat(), 0.0f);
  EXPECT_EQ(Leaf("A.v").ValueAt(1).GetFloat(), 1.0f);
  EXPECT_EQ(control.GetCursorLine(), 7);
  EXPECT_EQ(control.GetCurrentItem().m_index, 0);

  PressKeys(control, {VK_DELETE}, false, true);
  EXPECT_EQ(Leaf("A.v").ValueCount(), 2);
  EXPECT_EQ(Leaf("A.v").ValueAt(0).GetFloat(), 1.0f);
  PressKeys(control, {VK_DELETE, VK_DELETE}, false, true);
  EXPECT_EQ(Leaf("A.v").ValueCount(), 1);
  EXPECT_EQ(changes.calls.size(), 4u);  // insert and three removals (the last one removed nothing)

  // Shift with another key does nothing; Shift+Delete on a scalar hides it.
  const int lines = Lines();
  PressKeys(control, {'A', 'Q', VK_F6, 'W'}, false, true);
  EXPECT_EQ(Lines(), lines);
  GoTo(control.GetRoot().LineOfPath({"A", "s"}, 0));
  ASSERT_EQ(control.GetCurrentItem().m_path, "A.s");
  PressKeys(control, {VK_DELETE}, false, true);
  EXPECT_TRUE(Leaf("A.s").IsHidden());
  EXPECT_EQ(Lines(), lines - 1);

  // Shift+Delete on a branch hides all its leaves.
  GoTo(9);
  ASSERT_EQ(control.GetCurrentItem().m_path, "B");
  PressKeys(control, {VK_DELETE}, false, true);
  EXPECT_EQ(Lines(), lines - 2);
}

TEST_F(TuningEditor, TabDetailsBackgroundAndPresets) {
  GoTo(2);
  PressKeys(control, {VK_TAB});
  EXPECT_EQ(Lines(), 4);
  PressKeys(control, {VK_TAB});
  EXPECT_EQ(Lines(), 10);
  PressKeys(control, {'I'});
  EXPECT_FALSE(control.GetDetails());
  PressKeys(control, {'Z'});
  EXPECT_EQ(*control.Get("Tuning.EnableBackground", 0.0f), 1.0f);
  PressKeys(control, {'Z'});
  EXPECT_EQ(*control.Get("Tuning.EnableBackground", 0.0f), 0.0f);
  EXPECT_TRUE(changes.calls.empty());

  GoTo(control.GetRoot().LineOfPath({"A", "p"}, 0));
  TuningControl::CValue& preset = Leaf("A.p").ValueAt(0);
  ASSERT_TRUE(preset.m_presetMode);
  PressKeys(control, {'W'});
  EXPECT_EQ(preset.GetText(), "one");  // wraps past the last preset
  PressKeys(control, {'N'});
  EXPECT_FALSE(preset.m_presetMode);
  PressKeys(control, {'N'});
  EXPECT_TRUE(preset.m_presetMode);
  EXPECT_EQ(changes.calls, (std::vector<std::string>{"A.p=1.000000", "A.p=1.000000", "A.p=1.000000"}));
}

TEST_F(TuningEditor, HandlersReceiveExactlyTheAnnouncedChanges) {
  std::vector<std::string> linked;
  control.AddParameterLink("A.f", [&](float v) { linked.push_back("f=" + std::to_string(v)); });
  control.AddParameterLink2("A.i", "A.f", [&](float i, float f) {
    linked.push_back("if=" + std::to_string(int(i)) + "," + std::to_string(f));
  });
  linked.clear();
  GoTo(3);
  PressKeys(control, {'W', '4', 'D', 'E', 'I', 'Z', VK_TAB});
  PressKeys(control, {VK_RETURN, 'S'});
  GoTo(4);
  PressKeys(control, {'W'});
  EXPECT_EQ(changes.calls, (std::vector<std::string>{"A.f=1.100000", "A.f=4.000000", "A.f=3.900000", "A.i=4.000000"}));
  EXPECT_EQ(linked, (std::vector<std::string>{"f=1.100000", "if=3,1.100000", "f=4.000000", "if=3,4.000000",
                                              "f=3.900000", "if=3,3.900000", "if=4,3.900000"}));
}

}  // namespace

namespace {

TEST(TuningEditorStyle, FillingCreatesMissingParametersAndPassesColoursUnclamped) {
  TuningControl control;
  *control.Get("Tuning.Colors.Leaves.r", 3.0f) = 3.0f;
  TuningControl::CEditorStyle style;
  control.FillEditorStyle(style, 1.5f);
  EXPECT_EQ(style.Colors.Leaves.r, 3.0f);
  EXPECT_EQ(style.Colors.Leaves.a, 1.0f);
  EXPECT_EQ(style.Colors.Path.g, 0.0f);
  EXPECT_FALSE(style.EnableBackground);
  EXPECT_EQ(style.FontScale, 1.5f);
  EXPECT_EQ(*control.Get("Tuning.FontScale", 0.0f), 1.0f);
  EXPECT_TRUE(control.HasParameter("Tuning.ShowedParametersDispl"));
  EXPECT_EQ(*control.Get("Tuning.TabShift", 5.0f), 0.0f);
  *control.Get("Tuning.TabShift", 0.0f) = -7.9f;
  *control.Get("Tuning.EnableBackground", 0.0f) = 0.6f;
  control.FillEditorStyle(style, 1.0f);
  EXPECT_EQ(style.TabShift, -7);
  EXPECT_TRUE(style.EnableBackground);
}

}  // namespace
