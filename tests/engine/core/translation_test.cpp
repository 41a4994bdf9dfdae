// Translation tables: selection, key matching, code-page output, window texts, the embedded content
// and concurrent use.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Translation.h"
#include "support/test_env.h"

#include <lumivale/paths.h>

#include <tinyxml.h>

#include <fstream>
#include <regex>
#include <thread>

// This executable embeds the player's table under the player's id.
WORD GetTranslationResourceId() { return 111; }

namespace {

const WORD kSmallTable = 201, kNoRootTable = 202, kBrokenTable = 203, kNoLanguagesTable = 204;

size_t CountInLog(const std::string& text) {
  std::string log = GetProgramLog()->GetText();
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

size_t UntranslatedLines(const std::string& key) { return CountInLog("Can't translate string \"" + key + "\"\n"); }

// The embedded document as the test reads it itself.
std::string EmbeddedDocument() {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(111), RT_RCDATA);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, info)));
  return std::string(bytes, SizeofResource(module, info));
}

}  // namespace

TEST(Translation, ProcessWideTableStartsInEnglishWithTheFirstBlock) {
  CTranslationTable* table = GetTranslationTable();
  EXPECT_EQ(table->GetLanguageTag(), "en");
  EXPECT_EQ(table->GetCodepage(), 1252u);
  EXPECT_EQ(Translate("Antialiasing"), "Antialiasing");  // the dialog block is first
  EXPECT_EQ(UntranslatedLines("Antialiasing"), 0u);
  EXPECT_EQ(Translate("Not a key"), "Not a key");
  EXPECT_EQ(UntranslatedLines("Not a key"), 1u);
}

TEST(Translation, GermanDialogTextInCodePage1252AndOnlyInItsBlock) {
  CTranslationTable table;
  table.Load("", 111);
  ASSERT_TRUE(table.SetLanguage("de"));
  EXPECT_EQ(table.GetCodepage(), 1252u);
  std::string out;
  ASSERT_TRUE(table.SetTextBlock("Screensaver Settings Dialog"));
  EXPECT_TRUE(table.Translate("Antialiasing", out));
  EXPECT_EQ(out, "Kantengl\xE4ttung");

  ASSERT_TRUE(table.SetTextBlock("Screensaver"));
  EXPECT_FALSE(table.Translate("Antialiasing", out));
  EXPECT_EQ(out, "Antialiasing");
  EXPECT_EQ(UntranslatedLines("Antialiasing"), 1u);
  EXPECT_TRUE(table.Translate("Settings...", out));
  EXPECT_EQ(out, "Einstellungen...");
}

TEST(Translation, RussianInCodePage1251AndExactKeysOnly) {
  CTranslationTable table;
  table.Load("", 111);
  ASSERT_TRUE(table.SetLanguage("ru"));
  ASSERT_TRUE(table.SetTextBlock("Screensaver"));
  EXPECT_EQ(table.GetCodepage(), 1251u);
  std::string out;
  EXPECT_TRUE(table.Translate("Error!", out));
  EXPECT_EQ(out, "\xCE\xF8\xE8\xE1\xEA\xE0!");  // Ошибка!
  EXPECT_TRUE(table.Translate("Loading... %.1i%%", out));
  EXPECT_EQ(out, "\xC7\xE0\xE3\xF0\xF3\xE7\xEA\xE0... %.1i%%");

  for (const char* key : {"error!", "Error! ", " Error!", "ERROR!"}) {
    EXPECT_FALSE(table.Translate(key, out)) << key;
    EXPECT_EQ(out, key);
    EXPECT_EQ(UntranslatedLines(key), 1u) << key;
  }
}

TEST(Translation, UnknownTagsKeepTheSelection) {
  CTranslationTable table;
  table.Load("", 111);
  ASSERT_TRUE(table.SetLanguage("en"));
  ASSERT_TRUE(table.SetTextBlock("Screensaver"));
  EXPECT_FALSE(table.SetLanguage("xx"));
  EXPECT_FALSE(table.SetLanguage("EN"));
  EXPECT_EQ(table.GetLanguageTag(), "en");
  EXPECT_FALSE(table.SetTextBlock("screensaver"));
  std::string out;
  EXPECT_TRUE(table.Translate("Exit", out));  // still the "Screensaver" block
}

TEST(Translation, EmptyKeyFindsTheEmptyVarWithoutALogLine) {
  CTranslationTable table;
  table.Load("", 111);
  size_t before = UntranslatedLines("");
  for (const char* block : {"Screensaver", "Screensaver Settings Dialog"}) {
    ASSERT_TRUE(table.SetTextBlock(block));
    std::string out = "x";
    EXPECT_TRUE(table.Translate("", out));
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(UntranslatedLines(""), before);
}

// Every "Var" holds its four texts in language order, English equal to the key, each text fits its
// code page, and a format key keeps its conversions in every language.
TEST(Translation, EmbeddedDocumentIsComplete) {
  std::string text = EmbeddedDocument();
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(text.compare(3, 38, "<?xml version=\"1.0\" encoding=\"utf-8\"?>"), 0);

  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  ASSERT_FALSE(document.Error()) << document.ErrorDesc();
  const TiXmlElement* root = document.FirstChildElement("Root");
  ASSERT_NE(root, nullptr);
  const char* languages[] = {"ru", "en", "de", "fr"};
  const char* codepages[] = {"1251", "1252", "1252", "1252"};
  const TiXmlElement* language = root->FirstChildElement("Languages")->FirstChildElement("Language");
  for (int i = 0; i < 4; ++i, language = language->NextSiblingElement("Language")) {
    ASSERT_NE(language, nullptr);
    EXPECT_STREQ(language->Attribute("Tag"), languages[i]);
    EXPECT_STREQ(language->Attribute("Codepage"), codepages[i]);
  }
  EXPECT_EQ(language, nullptr);

  CTranslationTable table;
  table.Load("", 111);
  const std::regex conversion("%[-+ #0-9.]*[a-z%]");
  int blocks = 0;
  for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
       block = block->NextSiblingElement("TextBlock"), ++blocks) {
    ASSERT_TRUE(table.SetTextBlock(block->Attribute("Tag")));
    bool hasEmpty = false;
    for (const TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var")) {
      std::string key = var->Attribute("Tag");
      hasEmpty |= key.empty();
      const TiXmlElement* string = var->FirstChildElement("String");
      for (int i = 0; i < 4; ++i, string = string->NextSiblingElement("String")) {
        ASSERT_NE(string, nullptr) << key;
        EXPECT_STREQ(string->Attribute("Lang"), languages[i]) << key;
        std::string translation = string->Attribute("Text");
        if (i == 1) {
          EXPECT_EQ(translation, key);
        }
        EXPECT_EQ(translation.empty(), key.empty()) << key;
        std::sregex_iterator keyConversions(key.begin(), key.end(), conversion), end;
        std::sregex_iterator textConversions(translation.begin(), translation.end(), conversion);
        for (; keyConversions != end && textConversions != end; ++keyConversions, ++textConversions)
          EXPECT_EQ(keyConversions->str(), textConversions->str()) << key;
        EXPECT_TRUE(keyConversions == end && textConversions == end) << key << " / " << languages[i];

        ASSERT_TRUE(table.SetLanguage(languages[i]));
        std::string out;
        EXPECT_TRUE(table.Translate(key, out)) << key;
        EXPECT_EQ(out.find('?'), translation.find('?')) << key << " / " << languages[i] << ": lost characters";
      }
      EXPECT_EQ(string, nullptr) << key;
    }
    EXPECT_TRUE(hasEmpty) << block->Attribute("Tag");
  }
  EXPECT_EQ(blocks, 2);
}

TEST(Translation, FixtureWithoutEmptyVarDuplicateStringsAndMissingLanguages) {
  CTranslationTable table;
  table.Load("", kSmallTable);
  EXPECT_EQ(table.GetLanguageTag(), "en");  // the first language becomes current
  ASSERT_TRUE(table.SetLanguage("de"));
  std::string out;

  EXPECT_TRUE(table.Translate("Color", out));  // the first block is current
  EXPECT_EQ(out, "Farbe");                     // the later "String" wins
  EXPECT_FALSE(table.Translate("Only English", out));
  EXPECT_EQ(out, "Only English");
  EXPECT_EQ(UntranslatedLines("Only English"), 1u);
  EXPECT_TRUE(table.Translate("Greek", out));
  EXPECT_EQ(out, "Griechisch ?");  // the code page's default character
  EXPECT_TRUE(table.Translate("Gr\xF6\xDF" "e", out));  // an ANSI key meets a UTF-8 tag
  EXPECT_EQ(out, "Gr\xF6\xDF" "e");

  size_t before = UntranslatedLines("");
  EXPECT_FALSE(table.Translate("", out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(UntranslatedLines(""), before + 1);

  ASSERT_TRUE(table.SetTextBlock("Second"));
  EXPECT_TRUE(table.Translate("Color", out));
  EXPECT_EQ(out, "Zweite Farbe");
  ASSERT_TRUE(table.SetLanguage("ru"));
  EXPECT_FALSE(table.Translate("Color", out));
  ASSERT_TRUE(table.SetTextBlock("First"));
  EXPECT_TRUE(table.Translate("Color", out));
  EXPECT_EQ(out, "\xD6\xE2\xE5\xF2");  // Цвет
}

TEST(Translation, DocumentsWithoutRootOrLanguagesOrThatDoNotParseLeaveTheTableEmpty) {
  for (WORD id : {kNoRootTable, kNoLanguagesTable, kBrokenTable, WORD(999)}) {
    CTranslationTable table;
    table.Load("", id);
    EXPECT_EQ(table.GetLanguageTag(), "") << id;
    EXPECT_EQ(table.GetCodepage(), 0u) << id;
    EXPECT_FALSE(table.SetLanguage("en")) << id;
    EXPECT_FALSE(table.SetTextBlock("Screensaver")) << id;
    std::string out;
    EXPECT_FALSE(table.Translate("Exit", out)) << id;
    EXPECT_EQ(out, "Exit");
  }
  EXPECT_EQ(UntranslatedLines("Exit"), 0u);
}

TEST(Translation, FileIsReadWhenAPathIsGiven) {
  std::string path = testenv::Home() + "/Languages.xml";
  std::ofstream(path) << "<Root><Languages><Language Tag=\"de\" Codepage=\"1252\"/></Languages>"
                         "<TextBlock Tag=\"B\"><Var Tag=\"Exit\"><String Lang=\"de\" Text=\"Ende\"/></Var></TextBlock>"
                         "</Root>";
  CTranslationTable fromFile;
  fromFile.Load(platform::ToWindowsPath(path), 111);
  EXPECT_EQ(fromFile.GetLanguageTag(), "de");
  std::string out;
  EXPECT_TRUE(fromFile.Translate("Exit", out));
  EXPECT_EQ(out, "Ende");

  CTranslationTable missingFile;
  missingFile.Load(platform::ToWindowsPath(testenv::Home() + "/missing.xml"), 111);
  EXPECT_EQ(missingFile.GetLanguageTag(), "ru");  // the embedded document's first language
}

TEST(Translation, KeysLongerThanTheBuffersComeBackUnchanged) {
  CTranslationTable table;
  table.Load("", 111);
  std::string out;
  for (size_t length : {999u, 1000u, 1500u, 5000u}) {
    std::string key(length, 'k');
    EXPECT_FALSE(table.Translate(key, out));
    EXPECT_EQ(out, key);
  }
  // 600 two-byte characters fit the UTF-16 buffer but not the 1001-byte UTF-8 one.
  std::string wide(600, '\xE9');
  EXPECT_FALSE(table.Translate(wide, out));
  EXPECT_EQ(out, wide);
}

TEST(Translation, TranslateWindowReachesTheDialogAndItsChildrenOnly) {
  CTranslationTable table;
  table.Load("", 111);
  ASSERT_TRUE(table.SetLanguage("de"));
  ASSERT_TRUE(table.SetTextBlock("Screensaver Settings Dialog"));
  HWND dialog = CreateWindowExA(0, "#32770", "Antialiasing", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                nullptr);
  HWND check = CreateWindowExA(0, "Button", "Antialiasing", WS_CHILD, 0, 0, 10, 10, dialog, nullptr, nullptr, nullptr);
  HWND label = CreateWindowExA(0, "Static", "Unknown control", WS_CHILD, 0, 0, 10, 10, dialog, nullptr, nullptr,
                               nullptr);
  HWND blank = CreateWindowExA(0, "Static", "", WS_CHILD, 0, 0, 10, 10, dialog, nullptr, nullptr, nullptr);
  HWND grandchild =
      CreateWindowExA(0, "Static", "Antialiasing", WS_CHILD, 0, 0, 10, 10, check, nullptr, nullptr, nullptr);
  ASSERT_TRUE(dialog && check && label && blank && grandchild);

  table.TranslateWindow(dialog);
  char text[64];
  GetWindowTextA(dialog, text, sizeof text);
  EXPECT_STREQ(text, "Kantengl\xE4ttung");
  GetWindowTextA(check, text, sizeof text);
  EXPECT_STREQ(text, "Kantengl\xE4ttung");
  GetWindowTextA(label, text, sizeof text);
  EXPECT_STREQ(text, "Unknown control");
  GetWindowTextA(blank, text, sizeof text);
  EXPECT_STREQ(text, "");
  GetWindowTextA(grandchild, text, sizeof text);
  EXPECT_STREQ(text, "Antialiasing");
  EXPECT_EQ(UntranslatedLines("Unknown control"), 1u);
  EXPECT_EQ(UntranslatedLines(""), 0u);
  DestroyWindow(dialog);
}

TEST(Translation, ConcurrentTranslationsGetTheirOwnResults) {
  CTranslationTable& table = *GetTranslationTable();
  ASSERT_TRUE(table.SetLanguage("de"));
  ASSERT_TRUE(table.SetTextBlock("Screensaver"));
  const std::pair<const char*, const char*> cases[] = {{"Start", "Starten"},
                                                       {"Stop", "Anhalten"},
                                                       {"Restart", "Neu starten"},
                                                       {"Enable music", "Musik aktivieren"}};
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (Translate(cases[t].first) != cases[t].second) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Every text of the settings program's dialogs 2003 and 162 and of its messages has its entry, so
// translating the dialogs in any language logs nothing.
TEST(Translation, SettingsProgramTextsAreAllInTheirBlock) {
  const char* dialog2003[] = {
      "Lumivale 3D Screensaver 1.0 Configuration", "Use desktop settings", "Video mode selection", "OK", "Cancel",
      "Products", "Please take a look at our web site for more great 3D screensavers", "Options", "Exit on mouse move",
      "Visit...", "Gamma control: 1.0", "Slider3", "Show a blank screen on all monitors", "Monitor selection",
      "Monitor aspect ratio:", "Widescreen emulation", "Sound options", "Music volume: 100%", "Enable music",
      "Video options", "Edit Playlist...", "Play my music", "Enable sounds", "Sounds volume: 100%",
      "High quality graphics", "Animated Wallpaper options", "Run at Windows startup", "Antialiasing"};
  const char* dialog162[] = {"Playlist", "OK", "Cancel", "Add...", "Remove"};
  const char* messages[] = {
      "%s %s Configuration", "Gamma control: %.2f", "Sounds volume: %.01i%%", "Music volume: %.01i%%",
      "5:4 (most LCDs 17-19\")", "4:3 (CRT, most LCDs 15, 20-21\")", "16:9 (widescreen LCDs)",
      "16:10 (most widescreen LCDs)", "21:9 (ultra widescreen LCDs)", "Autodetect", "Multi-monitor: %s master",
      "All supported files", "Playlist Files",
      "Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights to run "
      "this program successfully.",
      "Error!", "Can't find the main file! Please reinstall screensaver.",
      "Can't start the screensaver! Error code: %u. Please try to restart your computer.", ""};
  CTranslationTable table;
  table.Load("", 111);
  ASSERT_TRUE(table.SetTextBlock("Screensaver Settings Dialog"));
  for (const char* language : {"ru", "en", "de", "fr"}) {
    ASSERT_TRUE(table.SetLanguage(language));
    std::string out;
    for (const char* key : messages) EXPECT_TRUE(table.Translate(key, out)) << language << ": " << key;
    const size_t before = CountInLog("Can't translate string");
    for (const auto& texts : {std::vector<const char*>(std::begin(dialog2003), std::end(dialog2003)),
                              std::vector<const char*>(std::begin(dialog162), std::end(dialog162))}) {
      HWND dialog = CreateWindowExA(0, "#32770", texts[0], WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(dialog, nullptr);
      for (size_t i = 1; i < texts.size(); ++i)
        CreateWindowExA(0, "Button", texts[i], WS_CHILD, 0, 0, 10, 10, dialog, nullptr, nullptr, nullptr);
      table.TranslateWindow(dialog);
      DestroyWindow(dialog);
    }
    EXPECT_EQ(CountInLog("Can't translate string"), before) << language;
  }
}
