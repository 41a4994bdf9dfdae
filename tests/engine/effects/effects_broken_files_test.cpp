// Broken effect texts under AddressSanitizer: cut, overwritten, tag-stripped and number-mangled
// variants of a fixed-function, an HLSL and a meta library file, deep nesting, too many stages,
// bad UTF-8 and runaway Lua. Each is scanned, read (or compiled) and one pass applied: no
// sanitizer report, crash or hang, and each ends with techniques or with log lines naming it.
#include "effects_test_util.h"

#include "engine/core/Translation.h"
#include "engine/core/XmlTextCheck.h"
#include "engine/effects/EffectXmlReader.h"

#include <pugixml.hpp>

#include <fstream>
#include <sstream>

// Each program names its translation resource; this one has none.
WORD GetTranslationResourceId() { return 111; }

namespace {
using effectstest::EffectsTest;

std::string ReadSource(const std::string& name) {
  std::ifstream in(std::string(LUMIVALE_EFFECTS_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class BrokenFilesTest : public EffectsTest {
protected:
  // Header scan, full read or meta compile, one pass application.
  void Run(const std::string& text, const std::string& what) {
    const size_t before = effectstest::LogText().size();
    pugi::xml_document header;
    header.load_buffer(text.data(), text.size());
    Effect effect;
    effect.m_Path = what;
    effect.m_MetaText.m_pLuaState = &Manager()->GetLuaState();
    if (effect.LoadMetaText(text.data(), text.size())) {
      std::map<std::string, int32_t> values = {{"DiffuseTexCoordIndex", 1}, {"Diffuse2TexCoordIndex", 0},
                                               {"MatDiffMixType", 2}, {"MatDiffMixIndex", 1}};
      MetaVariableMap variables;
      for (auto& v : values) variables[v.first] = &v.second;
      effect.m_MetaText.Update(&variables);
      effect.LoadCompiledMetaEffect();
    } else {
      EffectXmlReader reader;
      const bool read = reader.Read(text.data(), text.size(), &effect);
      for (const std::string& m : reader.GetMessages()) LogMessage("%s\n", m.c_str());
      LogInvalidEffect(what, read, reader);
    }
    if (!effect.m_Techniques.empty() && effect.m_Techniques[0].GetPassCount() > 0) {
      CDeviceStateManager::Instance()->PushStates();
      effect.m_Techniques[0].ApplyPass(0);
      CDeviceStateManager::Instance()->PopStates();
    }
    const bool logged = effectstest::LogText().size() > before;
    EXPECT_TRUE(!effect.m_Techniques.empty() || logged) << what;
  }

  // The cuts: every prefix of a short text, else 1,000 even ones; `part` of `parts` of them.
  void Prefixes(const std::string& text, const std::string& name, size_t part = 0, size_t parts = 1) {
    const size_t count = text.size() < 4096 ? text.size() : 1000;
    for (size_t i = part * count / parts; i < (part + 1) * count / parts; ++i) {
      const size_t cut = text.size() < 4096 ? i : i * text.size() / count;
      Run(text.substr(0, cut), name + " cut " + std::to_string(cut));
    }
  }

  void Variants(const std::string& text, const std::string& name) {
    for (char c : {'\0', '\xFF', '<', '"'}) {
      std::string v = text;
      for (size_t i = 6; i < v.size(); i += 7) v[i] = c;
      Run(v, name + " every 7th byte " + std::to_string(int(uint8_t(c))));
    }
    for (const char* tag : {"</", "]]>", "</lua>"}) {
      for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        const size_t end = tag[1] == '/' && tag[2] == '\0' ? text.find('>', at) + 1 : at + std::strlen(tag);
        Run(text.substr(0, at) + text.substr(end), name + " without " + tag + " at " + std::to_string(at));
      }
    }
    static const std::string numbers[] = {"-1", "4294967296", "0x7fffffff", "1e999", "", std::string(1 << 20, '7')};
    for (const char* attribute : {"Number=\"", "Register=\"", "ArraySize=\"", "Equal=\"", "Value=\""}) {
      const size_t at = text.find(attribute);
      if (at == std::string::npos) continue;
      const size_t start = at + std::strlen(attribute);
      const size_t end = text.find('"', start);
      for (const std::string& n : numbers)
        Run(text.substr(0, start) + n + text.substr(end), name + " " + attribute + n.substr(0, 16));
    }
  }
};

TEST_F(BrokenFilesTest, FixedFunctionFile) {
  const std::string text = ReadSource("BasicDiffuseLight.xml");
  Prefixes(text, "BasicDiffuseLight");
  Variants(text, "BasicDiffuseLight");
}

TEST_F(BrokenFilesTest, HlslFile) {
  const std::string text = ReadSource("Bloom.xml");
  Prefixes(text, "Bloom");
  Variants(text, "Bloom");
}

// A meta text is evaluated and compiled for every cut: the cuts are spread over eight test cases.
class MetaFileCuts : public BrokenFilesTest, public ::testing::WithParamInterface<int> {};
TEST_P(MetaFileCuts, Part) { Prefixes(ReadSource("MatDiffMix_Diffuse2.xml"), "MatDiffMix_Diffuse2", size_t(GetParam()), 8); }
INSTANTIATE_TEST_SUITE_P(Eighths, MetaFileCuts, ::testing::Range(0, 8));

TEST_F(BrokenFilesTest, MetaFileVariants) { Variants(ReadSource("MatDiffMix_Diffuse2.xml"), "MatDiffMix_Diffuse2"); }

TEST_F(BrokenFilesTest, StagesNestingEncodingAndLua) {
  for (int stages = 9; stages <= 64; ++stages) {
    std::string text = "<Effect><Name>S</Name><Technique><Pass>";
    for (int i = 0; i < stages; ++i) text += "<Stage><TextureStageState State=\"ColorOp\" Value=\"Modulate\"/></Stage>";
    Run(text + "</Pass></Technique></Effect>", std::to_string(stages) + " stages");
  }
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  Run("<Effect>" + deep + "</Effect>", "100000 nested elements");
  Run("<lua>print('" + deep + "')</lua>", "100000 nested elements from Lua");
  Run("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Effect><N\xE2\x28\xA1 a=\"\xF0\x90\"/></Effect>", "bad UTF-8");
  for (const char* code : {"while true do end", "local s = string.rep('x', 1024 * 1024 * 1024)",
                           "local s = string.rep('x', 1024 * 1024) for i = 1, 100 do print(s) end",
                           "os.execute('true')", "print(load(string.dump(print)))",
                           // A name is looked up literally: no file, no line, the block goes on.
                           "require('(') PrintToLog('after require')"})
    Run(std::string("<Effect><Name>L</Name><lua>") + code + "</lua></Effect>", code);
}

// The translation table refuses the same bad UTF-8 with one line and keeps its embedded fallback.
TEST_F(BrokenFilesTest, TranslationTableRefusesBadUtf8) {
  const std::string path = (folder_ / "Languages.xml").string();
  Write("Languages.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><Languages><Lang\xC3\x28uage/>"
                         "</Languages></Root>");
  MarkLog();
  CTranslationTable table;
  table.Load(platform::ToWindowsPath(path), 111);
  EXPECT_NE(Log().find("not well-formed UTF-8"), std::string::npos) << Log();
}
}  // namespace
