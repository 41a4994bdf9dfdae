// The effect manager over a folder of effect files: lookups by template and map set, the set-name
// prefix, lookups by name, loading once, broken and unopenable files, and the compiled cache.
#include "effects_test_util.h"

namespace {
using effectstest::CountOf;
using effectstest::EffectsTest;
using effectstest::EffectText;

const char* kPass = "<Technique><Name>T</Name><Pass><RenderState State=\"Lighting\" Value=\"False\"/></Pass></Technique>";

class ManagerTest : public EffectsTest {
protected:
  void WriteEffect(const std::string& file, const std::string& name, const std::string& condition) {
    Write(file, EffectText(name, condition, kPass));
  }
  std::string Found(const std::vector<std::string>& maps, const std::string& pattern) {
    Effect* e = Manager()->FindEffect(maps, pattern);
    return e ? e->GetName() : "<none>";
  }
};

TEST_F(ManagerTest, FindEffect) {
  WriteEffect("a.xml", "MatDiffMix_Diffuse", "Diffuse");
  WriteEffect("b.xml", "LV.MatDiffMix_Diffuse", "Diffuse");
  WriteEffect("c.xml", "BasicDiffuseLight", "Diffuse,Light");
  WriteEffect("d.xml", "BasicDiffuseLightAlpha", "Diffuse,Light,Alpha");
  WriteEffect("e.xml", "BasicDiffuse", "Diffuse");
  WriteEffect("f.xml", "BasicColor", "");
  WriteEffect("g.XML", "BasicDiffuseBump", "Diffuse,Bump");
  Write("h.xml", "<Effect><Condition><Texture>Projection</Texture><!-- <Texture>Light</Texture> --></Condition></Effect>");
  struct Case {
    std::vector<std::string> maps;
    const char* pattern;
    const char* found;
  } cases[] = {
      {{"Diffuse"}, "MatDiffMix.*", "MatDiffMix_Diffuse"},
      {{"Light", "Diffuse"}, "Basic.*", "BasicDiffuseLight"},
      {{"diffuse"}, "Basic.*", "<none>"},
      {{"Diffuse"}, "Basic", "<none>"},
      {{}, "Basic.*", "BasicColor"},
      // Duplicates are not counted: any two-map condition holding Diffuse fits.
      {{"Diffuse", "Diffuse"}, "Basic.*", "BasicDiffuseLight"},
      {{"Projection"}, "", ""},
      {{"Diffuse"}, "(", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.maps, c.pattern), c.found) << c.pattern;
  EXPECT_NE(Log().find("("), std::string::npos);  // the invalid template is logged

  Manager()->SetMaterialSetName("LV");
  EXPECT_EQ(Found({"Diffuse"}, "MatDiffMix.*"), "LV.MatDiffMix_Diffuse");
  MarkLog();
  Manager()->SetMaterialSetName("LV");
  EXPECT_NE(Log().find("EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials "
                       "won't be changed.\n"),
            std::string::npos);
  // The same file is loaded once.
  EXPECT_EQ(Manager()->FindEffect({"Diffuse", "Light"}, "Basic.*"), Manager()->FindEffect({"Diffuse", "Light"}, "B.*"));
}

TEST_F(ManagerTest, GetEffectPrefersTheSetName) {
  WriteEffect("bloom.xml", "Bloom", "");
  WriteEffect("lvbloom.xml", "LV.Bloom", "");
  EXPECT_EQ(Manager()->GetEffect("Bloom")->GetName(), "Bloom");
  Manager()->SetMaterialSetName("LV");
  EXPECT_EQ(Manager()->GetEffect("Bloom")->GetName(), "LV.Bloom");
  EXPECT_EQ(Manager()->GetEffect("Posteffect"), nullptr);
}

// Broken files stay listed and say so in the log; the reader's own messages still come.
TEST_F(ManagerTest, BrokenFiles) {
  Write("truncated.xml", "<Effect><Name>Trunc</Name><Condition></Condition><Technique><Pass><RenderState "
                         "State=\"Nope\" Value=\"1\"/></Pass>");
  Write("noeffect.xml", "<Effekt><Name>NoEffect</Name><Condition/></Effekt>");
  EXPECT_EQ(Found({}, "Trunc"), "Trunc");
  const std::string log = Log();
  EXPECT_NE(log.find("Messages on load effect file truncated.xml:\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Error: Find: Nope; expected: "), std::string::npos);
  EXPECT_NE(log.find("Effect truncated.xml: not a valid effect file: "), std::string::npos);
  MarkLog();
  EXPECT_NE(Manager()->FindEffect({}, "NoEffect"), nullptr);  // listed by its head, read as nothing
  EXPECT_NE(Log().find("Effect noeffect.xml: not a valid effect file: no Effect element\n"), std::string::npos);
}

// An entry whose file does not open is logged and skipped by lookups.
TEST_F(ManagerTest, UnopenableEntry) {
  WriteEffect("good.xml", "BasicDiffuse", "Diffuse");
  effectstest::fs::create_directories(folder_ / "folder.xml");
  EXPECT_EQ(Found({"Diffuse"}, "Basic.*"), "BasicDiffuse");
  EXPECT_NE(Log().find("Effect folder.xml: cannot open the file\n"), std::string::npos) << Log();
  EXPECT_EQ(Found({}, ""), "<none>");
}

TEST_F(ManagerTest, CompiledCacheKeys) {
  Effect e;
  e.m_Name = "Compiled";
  Manager()->CacheCompiledMetaEffect("p.xml", {{"A", 1}}, e);
  EXPECT_NE(Manager()->FindCompiledMetaEffect("p.xml", {{"A", 1}}), nullptr);
  EXPECT_EQ(Manager()->FindCompiledMetaEffect("p.xml", {{"A", 2}}), nullptr);
  EXPECT_EQ(Manager()->FindCompiledMetaEffect("q.xml", {{"A", 1}}), nullptr);
}
}  // namespace
