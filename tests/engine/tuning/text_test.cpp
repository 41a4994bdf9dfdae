// The tuning text: every line kind, the actions of partial matches, the messages and the writers.
#include <gtest/gtest.h>

#include <functional>

#include "tuning_test_util.h"

namespace {

using tuningtest::CountOf;
using tuningtest::LogMark;
using tuningtest::TreeText;
typedef TuningControl::CLeaf CLeaf;

const char kScalarMessage[] = "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n";

std::string EndCheck(unsigned column) {
  return "Get : Error: Expected command or object tag [Line: 1; Column: " + std::to_string(column) + "]\n";
}

CLeaf* Find(TuningControl& control, const std::string& name) {
  return TuningControl::FindLeafByPath(control.GetRoot(), tuningtest::SplitLines(name, "."));
}

struct Row {
  const char* line;
  bool result;
  std::vector<std::string> messages;     // every message the line logs
  std::function<void(TuningControl&)> check;
  const char* written;                   // the line written back once A.B / x / X was requested
};

TEST(TuningText, EdgeCaseTableReadInModeTwo) {
  auto value = [](const char* name, float expected) {
    return [=](TuningControl& c) {
      ASSERT_NE(Find(c, name), nullptr) << name;
      EXPECT_EQ(Find(c, name)->ValueAt(0).GetFloat(), expected) << name;
    };
  };
  auto description = [](TuningControl& c) -> TuningControl::CDescription& { return Find(c, "A.B")->m_description; };
  auto unchanged = [](TuningControl& c) {
    EXPECT_TRUE(c.GetRoot().m_branches.empty());
    EXPECT_TRUE(c.GetRoot().m_leaves.empty());
    EXPECT_TRUE(c.GetLoader().m_cursorPathParts.empty());
  };

  const std::vector<Row> rows = {
      {"A.B 1; 2; 3", true, {kScalarMessage, kScalarMessage}, value("A.B", 3), "A.B 3.0000000000"},
      {"A.B[] 1; 2; 3", true, {}, [](TuningControl& c) {
         CLeaf* leaf = Find(c, "A.B");
         ASSERT_TRUE(leaf->m_description.m_vector);
         ASSERT_EQ(leaf->ValueCount(), 3);
         EXPECT_EQ(leaf->ValueAt(2).GetFloat(), 3.0f);
       }, "A.B[] 1.0000000000; 2.0000000000; 3.0000000000"},
      {"A.B 1 0.01", true, {}, [&](TuningControl& c) { EXPECT_EQ(description(c).m_stepExponent, -2); },
       "A.B 1.0000000000 0.0099999998"},
      {"A.B 1 0.02", true, {}, [&](TuningControl& c) { EXPECT_EQ(description(c).m_stepExponent, -1); },
       "A.B 1.0000000000 0.1000000015"},
      {"A.B 1 5e-11", true, {}, [&](TuningControl& c) { EXPECT_EQ(description(c).m_stepExponent, 0); },
       "A.B 1.0000000000"},
      {"A.B 1 <, 5>", true, {}, [&](TuningControl& c) {
         EXPECT_FALSE(description(c).m_hasMinimum);
         EXPECT_TRUE(description(c).m_hasMaximum);
         EXPECT_EQ(description(c).m_maximum, 5.0f);
       }, "A.B 1.0000000000 <, 5.0000000000>"},
      {"A.B 1 <0, >", true, {}, [&](TuningControl& c) {
         EXPECT_TRUE(description(c).m_hasMinimum);
         EXPECT_FALSE(description(c).m_hasMaximum);
       }, "A.B 1.0000000000 <0.0000000000, >"},
      {"A.B 1 <5>", true, {EndCheck(6)}, [&](TuningControl& c) {
         EXPECT_TRUE(description(c).m_hasMinimum);
         EXPECT_EQ(description(c).m_minimum, 5.0f);
         EXPECT_EQ(Find(c, "A.B")->ValueAt(0).GetFloat(), 1.0f);  // not clamped
       }, "A.B 1.0000000000 <5.0000000000, >"},
      {"A.B 1 (float)", true, {}, [&](TuningControl& c) { EXPECT_EQ(description(c).m_type, 0); }, "A.B 1.0000000000"},
      {"A.B 1 (Int)", true, {"Ошибка файла настроек: неизвестный тип параметра: Int \n"},
       [&](TuningControl& c) { EXPECT_EQ(description(c).m_type, 0); }, "A.B 1.0000000000"},
      {"A.B 1 (-3)", true, {}, [&](TuningControl& c) { EXPECT_EQ(description(c).m_precision, -3); },
       "A.B 1.0000000000 (-3)"},
      {"A.B 1 (-5)", true, {}, [&](TuningControl& c) { EXPECT_EQ(description(c).m_precision, -5); },
       "A.B 1.0000000000"},
      {"A.B 1 (int)", true, {}, [&](TuningControl& c) {
         EXPECT_EQ(description(c).m_type, 1);
         EXPECT_EQ(description(c).m_precision, 0);
       }, "A.B 1.0000000000 (int)"},
      {"A.B 1 (bool) {on = 1}", true, {}, [&](TuningControl& c) { EXPECT_EQ(description(c).m_type, 2); },
       "A.B 1.0000000000 (bool) {on = 1.000000}"},
      {"A.B inf", true, {}, value("A.B", 0), "A.B 0.0000000000"},
      {"A.B 1; inf", true, {EndCheck(6)}, value("A.B", 1), "A.B 1.0000000000"},
      {"A.B 1 junk", true, {EndCheck(6)}, value("A.B", 1), "A.B 1.0000000000"},
      {"\tA.B 1 junk", true, {EndCheck(10)}, value("A.B", 1), nullptr},  // a tab moves to column 5
      {"x 1 (2.5)", true, {EndCheck(4)}, [](TuningControl& c) {
         EXPECT_EQ(Find(c, "x")->m_description.m_precision, 2);
         EXPECT_EQ(Find(c, "x")->ValueAt(0).GetFloat(), 1.0f);
       }, "x 1.0000000000 (2)"},
      {"X 1.33 {AR_4_3 = 1.33}", true, {}, [](TuningControl& c) {
         ASSERT_EQ(Find(c, "X")->m_description.m_presets.size(), 1u);
         EXPECT_EQ(Find(c, "X")->m_description.m_presets[0].m_name, "AR_4_3");
         EXPECT_TRUE(Find(c, "X")->ValueAt(0).m_presetMode);
       }, "X 1.3300000429 {AR_4_3 = 1.330000}"},
      {"X 1 {1a = 1}", true, {EndCheck(4)}, [](TuningControl& c) {
         EXPECT_TRUE(Find(c, "X")->m_description.m_presets.empty());
       }, "X 1.0000000000"},
      {"A.B 1 \r", true, {}, value("A.B", 1), "A.B 1.0000000000"},
      {"A.B", false, {}, unchanged, nullptr},
      {"A.B x", false, {}, unchanged, nullptr},
      {"   \t ", false, {}, unchanged, nullptr},
      {"# comment", false, {}, unchanged, nullptr},
      {"; comment", true, {}, unchanged, nullptr},
      {"// comment", true, {}, unchanged, nullptr},
      {"\\ comment", true, {}, unchanged, nullptr},
      {"\r", true, {}, unchanged, nullptr},
      {"", true, {}, unchanged, nullptr},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    TuningControl control;
    LogMark mark;
    EXPECT_EQ(TuningControl::ParseLine(control.GetLoader(), row.line, 2), row.result);
    std::string logged = mark.Since();
    EXPECT_EQ(CountOf(logged, "\n"), int(row.messages.size())) << logged;
    for (const std::string& message : row.messages) {
      int expected = 0;
      for (const std::string& other : row.messages) expected += other == message;
      EXPECT_EQ(CountOf(logged, message), expected) << logged;
    }
    row.check(control);
    if (row.written) {
      for (const char* name : {"A.B", "x", "X"}) {
        if (control.HasParameter(name)) control.Get(name, 0.0f);
      }
      EXPECT_EQ(TreeText(control), std::string(row.written) + "\n");
    }
  }
}

TEST(TuningText, HiddenMarkInEachMode) {
  TuningControl control;
  // Mode 0 reads a "#" line but does not store it; plain lines are stored.
  EXPECT_TRUE(TuningControl::ParseLine(control.GetLoader(), "#H.a 1", 0));
  EXPECT_EQ(Find(control, "H.a"), nullptr);
  EXPECT_TRUE(control.GetRoot().m_branches.empty());
  EXPECT_TRUE(TuningControl::ParseLine(control.GetLoader(), "P.a 1", 0));
  EXPECT_NE(Find(control, "P.a"), nullptr);
  // Mode 1 ignores the mark.
  EXPECT_TRUE(TuningControl::ParseLine(control.GetLoader(), "#V.a 1", 1));
  ASSERT_NE(Find(control, "V.a"), nullptr);
  EXPECT_FALSE(Find(control, "V.a")->IsHidden());
  // Mode 2 stores it hidden; it is written with "#" until a caller requests it.
  EXPECT_TRUE(TuningControl::ParseLine(control.GetLoader(), "#A.B 1", 2));
  ASSERT_NE(Find(control, "A.B"), nullptr);
  EXPECT_TRUE(Find(control, "A.B")->IsHidden());
  EXPECT_NE(TreeText(control).find("#A.B 1.0000000000\n"), std::string::npos);
  control.Get("A.B", 0.0f);
  EXPECT_FALSE(Find(control, "A.B")->IsHidden());
  EXPECT_NE(TreeText(control).find("\nA.B 1.0000000000\n"), std::string::npos);
}

TEST(TuningText, DuplicatePathIsLoggedAndTheLaterLineWins) {
  TuningControl control;
  ASSERT_TRUE(TuningControl::ParseLine(control.GetLoader(), "A.B 1 <0, 2> {p = 1}", 2));
  float* address = control.Get("A.B", 0.0f);
  LogMark mark;
  ASSERT_TRUE(TuningControl::ParseLine(control.GetLoader(), "A . B 4", 2));
  EXPECT_EQ(CountOf(mark.Since(), "ошибка файла настроек: неуникальное имя параметра ...A.B\n"), 1);
  CLeaf* leaf = Find(control, "A.B");
  EXPECT_FALSE(leaf->m_description.m_hasMaximum);
  EXPECT_TRUE(leaf->m_description.m_presets.empty());
  EXPECT_FALSE(leaf->ValueAt(0).m_used);
  EXPECT_FALSE(leaf->ValueAt(0).HasChanged());
  EXPECT_EQ(*address, 4.0f);  // a held address reads the new value
  EXPECT_EQ(control.GetRoot().m_branches.size(), 1u);
}

TEST(TuningText, ExpandedBranchAndCursorLines) {
  TuningControl control;
  TuningControl::CStructLoader& loader = control.GetLoader();
  ASSERT_TRUE(TuningControl::ParseLine(loader, "A.B 1", 2));
  ASSERT_TRUE(TuningControl::ParseLine(loader, "Tuning.Colors.Leaves.r 1", 2));
  TuningControl::CBranch& tuning = *control.GetRoot().FindBranch("Tuning");

  EXPECT_TRUE(TuningControl::ParseLine(loader, "%Tuning ", 2));
  EXPECT_TRUE(tuning.m_expanded);
  EXPECT_TRUE(TuningControl::ParseLine(loader, "%Tuning.Colors.Leaves.r", 2));
  EXPECT_FALSE(tuning.FindBranch("Colors")->FindBranch("Leaves")->m_expanded);
  EXPECT_FALSE(Find(control, "Tuning.Colors.Leaves.r")->m_expanded);
  EXPECT_TRUE(TuningControl::ParseLine(loader, "%A.B[] ", 2));
  EXPECT_TRUE(Find(control, "A.B")->m_expanded);
  EXPECT_TRUE(TuningControl::ParseLine(loader, "%Missing.Path trailing", 2));

  EXPECT_TRUE(TuningControl::ParseLine(loader, "(Tuning.Colors)", 2));
  EXPECT_EQ(loader.m_cursorPathParts, (std::vector<std::string>{"Tuning", "Colors"}));
  EXPECT_TRUE(TuningControl::ParseLine(loader, "A.C 2", 2));  // the cursor path survives other lines
  EXPECT_EQ(loader.m_cursorPathParts, (std::vector<std::string>{"Tuning", "Colors"}));
  EXPECT_TRUE(TuningControl::ParseLine(loader, "( A . B ) \r", 2));
  EXPECT_EQ(loader.m_cursorPathParts, (std::vector<std::string>{"A", "B"}));
}

TEST(TuningText, QuotedLinesWriteBackAsTheyStand) {
  const char* lines[] = {
      "#Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)",
      "#Tuning.Pos.x 10.0000000000 10.0000000000 <0.0000000000, > (int)",
      "Tuning.EnableDraw 0.0000000000 (bool)",
      "ControlledCamera.AspectRatio 1.6000000238 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} {AR_16_9 = 1.780000} "
      "{AR_16_10 = 1.600000}",
      "V.W[] 1.0000000000; -2.5000000000 0.1000000015 (2)",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    TuningControl control;
    ASSERT_TRUE(TuningControl::ParseLine(control.GetLoader(), line, 2));
    std::string text = line[0] == '#' ? line + 1 : line;
    std::string path = text.substr(0, text.find_first_of(" ["));
    if (line[0] != '#') control.Get(path, 0.0f);
    EXPECT_EQ(TreeText(control), std::string(line) + "\n");
  }
  TuningControl control;
  ASSERT_TRUE(TuningControl::ParseLine(control.GetLoader(),
                                       "#Tuning.Pos.x 10.0000000000 10.0000000000 <0.0000000000, > (int)", 2));
  CLeaf* pos = Find(control, "Tuning.Pos.x");
  EXPECT_EQ(pos->m_description.m_stepExponent, 1);
  EXPECT_TRUE(pos->m_description.m_hasMinimum);
  EXPECT_FALSE(pos->m_description.m_hasMaximum);
  EXPECT_TRUE(pos->IsHidden());
}

TEST(TuningText, ExpandedStateLinesLeaveOutTheRootAndFilterMarks) {
  TuningControl control;
  ASSERT_TRUE(tuningtest::LoadText(control, "A.B.c 1\nA.v[] 1\nD.e 1\nF.g 1\n%A \n%A.v[] \n%D "));
  control.GetRoot().ApplyFilter({"G"});  // opens F without expanding it
  std::string text = TreeText(control, true);
  EXPECT_NE(text.find("\n%A \n%A.v[] \n%D \n"), std::string::npos) << text;
  EXPECT_EQ(text.find("%F"), std::string::npos);
  EXPECT_EQ(CountOf(text, "%"), 3);
}

}  // namespace
