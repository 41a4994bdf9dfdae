// The player's tuning text (embedded here as the player embeds it).
#include <gtest/gtest.h>

#include "tuning_test_util.h"

namespace {

std::string EmbeddedText() {
  HRSRC resource = FindResourceA(NULL, MAKEINTRESOURCEA(108), "CONTROLFILE");
  if (!resource) return std::string();
  HGLOBAL data = LoadResource(NULL, resource);
  const char* bytes = static_cast<const char*>(LockResource(data));
  std::string text(bytes, SizeofResource(GetModuleHandleA(NULL), resource));
  FreeResource(data);
  return text;
}

std::string WithoutMark(const std::string& line) { return !line.empty() && line[0] == '#' ? line.substr(1) : line; }

float Value(TuningControl& control, const std::string& name) {
  TuningControl::CLeaf* leaf = TuningControl::FindLeafByPath(control.GetRoot(), tuningtest::SplitLines(name, "."));
  EXPECT_NE(leaf, nullptr) << name;
  return leaf ? leaf->ValueAt(0).GetFloat() : -12345.0f;
}

TEST(TuningContent, EmbeddedTextLoadsAndWritesBackLineForLine) {
  const std::string text = EmbeddedText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(tuningtest::CountOf(text, "\n"), tuningtest::CountOf(text, "\r\n"));
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  TuningControl control;
  tuningtest::LogMark mark;
  ASSERT_TRUE(control.LoadDefaults());
  EXPECT_EQ(mark.Since(), "");

  std::vector<std::string> shipped = tuningtest::SplitLines(text, "\r\n");
  std::vector<std::string> written = tuningtest::SplitLines(tuningtest::TreeText(control, true));
  ASSERT_EQ(written.size(), shipped.size());
  for (size_t i = 0; i < shipped.size(); ++i) EXPECT_EQ(WithoutMark(written[i]), WithoutMark(shipped[i])) << i;

  // No cursor line: the editor starts on the root.
  EXPECT_EQ(control.GetCursorLine(), 0);
  EXPECT_EQ(control.GetCurrentItem().m_node, &control.GetRoot());
}

TEST(TuningContent, QuotedLinesArePresent) {
  const std::string text = EmbeddedText();
  for (const char* line : {
           "#Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\r\n",
           "#Tuning.Pos.x 10.0000000000 10.0000000000 <0.0000000000, > (int)\r\n",
           "\r\nTuning.EnableDraw 0.0000000000 (bool)\r\n",
           "\r\nControlledCamera.AspectRatio 1.6000000238 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} "
           "{AR_16_9 = 1.780000} {AR_16_10 = 1.600000}\r\n",
           "\r\nEnableControl 1.0000000000 (bool)\r\n",
           "\r\n%CameraSelector \r\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Every editor style parameter is hidden, and nothing else outside the water's specular keys.
  for (const std::string& line : tuningtest::SplitLines(text, "\r\n")) {
    bool style = line.compare(0, 7, "Tuning.") == 0 || line.compare(0, 8, "#Tuning.") == 0;
    if (style && line.find("EnableDraw") == std::string::npos) {
      EXPECT_EQ(line[0], '#') << line;
    }
    if (line[0] == '#' && !style) {
      EXPECT_EQ(line.compare(0, 16, "#Water.Specular."), 0) << line;
    }
  }
}

TEST(TuningContent, ParametersOfTheScene) {
  TuningControl control;
  ASSERT_TRUE(control.LoadDefaults());
  EXPECT_FALSE(control.HasParameter("Tuning"));
  EXPECT_TRUE(control.HasParameter("Tuning.EnableDraw"));
  EXPECT_FALSE(control.HasParameter("Water.TextureMixer.MixMode"));  // absent: the code default applies
  EXPECT_FALSE(control.HasParameter("Water.ReflectionTexture.Smooth.IterNum"));

  struct Case {
    const char* name;
    float value;
  } cases[] = {
      {"EnableControl", 1.0f},
      {"Tuning.EnableDraw", 0.0f},
      {"Tuning.ShowedParametersDispl", 7.0f},
      {"MipMapNumber", 10.0f},
      {"BackgroundColor.G", 0.0f},
      {"NamesTextShadowShiftY", 1.0f},
      {"LogoColorG", 102.0f},
      {"OffscreenRendering.Bloom.Strength", 0.03f},
      {"CameraSelector.MinConsecutiveForwards", 2.0f},
      {"CameraSettings.Camera_01_01.Start.FOV", 67.0f},
      {"CameraSettings.Camera_01_01.End.Bloom.Strength", 0.018f},
      {"HeadRotation.LowPriorityGroupProbability", 0.3f},
      {"Sun.color.g", 0.936f},
      {"SunRays.NumSimulateousRays.Max", 160.0f},
      {"Steam.Color.a", 0.471f},
      {"Units.Enable", 1.0f},
      {"Glare.Bottom.Start", -40.0f},
      {"Water.Refraction.Intensity", -0.2f},
      {"Water.Bump.Attenuation_HiQuality.Max", 58000.0f},
      {"Units.People.Probabilities.Son.KickStones", 10.0f},
      {"Debug.Console.x", 500.0f},
      {"Debug.Console.LineHeight", 10.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(control, c.name), c.value) << c.name;

  // Keys the scene links that must not start at 0 (a link creates a missing key with 0).
  const Case sceneKeys[] = {
      {"ControlledCamera.NearPlane", 0.1f},
      {"ControlledCamera.FarPlane", 1000.0f},
      {"ControlledCamera.Enable", 0.0f},
      {"CameraSelector.Enable", 1.0f},
      {"Fog.Mode", 3.0f},
      {"Fog.LinearStart", 40.0f},
      {"Fog.LinearEnd", 450.0f},
      {"Fog.Color.b", 0.88f},
      {"Ambient.r", 0.25f},
      {"Ambient.g", 0.27f},
      {"Ambient.b", 0.30f},
      {"MipMapLODBias", 0.0f},
      {"CameraSelector.Speeds.Camera_01_01", 0.05f},
      {"CameraSelector.Speeds.Camera_06_04", 0.03f},
      {"CameraSelector.CycleTimes.Camera_06_03", 45.0f},
      {"CameraSettings.Camera_06_04.End.Position", 0.15f},
      {"Materials.Floor.Blur", 8.0f},
      {"Materials.Glass_lamp.FresnelPow", 2.0f},
      {"BlendAdd.Lamp_glow_01.alpha", 0.6f},
      {"BlendAdd.Waterfall_mist_01.alpha", 0.35f},
      {"Sounds.RolloffFactor", 1.0f},
      {"Debug.DrawLabels", 0.0f},
  };
  for (const Case& c : sceneKeys) EXPECT_EQ(Value(control, c.name), c.value) << c.name;

  TuningControl::CLeaf& specular = control.FindOrCreateLeaf("Water.Specular.Power");
  EXPECT_TRUE(specular.IsHidden());
  EXPECT_EQ(control.FindOrCreateLeaf("Units.Enable").m_description.m_type, int(TuningControl::kTypeBool));
  EXPECT_TRUE(control.GetRoot().FindBranch("CameraSelector")->m_expanded);

  // The style as the editor reads it.
  TuningControl::CEditorStyle style;
  control.FillEditorStyle(style, 2.0f);
  EXPECT_FLOAT_EQ(style.Colors.ActiveAdd.r, 0.79f);
  EXPECT_FLOAT_EQ(style.Colors.Leaves.g, 0.60f);
  EXPECT_EQ(style.Colors.Path.a, 1.0f);
  EXPECT_TRUE(style.EnableBackground);
  EXPECT_EQ(style.TabShift, 15);
  EXPECT_EQ(style.FontScale, 2.0f);
  EXPECT_EQ(style.Pos.y, 240.0f);
  EXPECT_FALSE(control.FindOrCreateLeaf("Tuning.Pos.y").IsHidden());
}

}  // namespace
