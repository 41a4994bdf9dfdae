// Translation tables over TinyXML.
//
//   loading       Load: a file when a path is given, else the program's RCDATA resource
//   selection     SetLanguage, SetTextBlock, GetLanguageTag, GetCodepage
//   translation   Translate, TranslateWindow, the free Translate and the process-wide table
#include "engine/core/Translation.h"
#include "engine/core/XmlTextCheck.h"

#include "engine/core/Log.h"

#include <lumivale/paths.h>

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

namespace {

const int kKeyWideUnits = 1000;   // UTF-16 form of a key
const int kKeyUtf8Bytes = 1001;   // UTF-8 form of a key
const int kTextBufferSize = 4096; // a translation, in UTF-16 units and in code-page bytes

// Makes the first element with that "Tag" current; false, and `current` kept, when there is none.
bool SelectByTag(const std::vector<const TiXmlElement*>& elements, const std::string& tag,
                 const TiXmlElement*& current) {
  for (const TiXmlElement* element : elements) {
    const char* elementTag = element->Attribute("Tag");
    if (elementTag && tag == elementTag) {
      current = element;
      return true;
    }
  }
  return false;
}

// The "Codepage" attribute as an unsigned decimal number; 0 when there is none.
UINT ReadCodepage(const TiXmlElement* language) {
  UINT value = 0;
  const char* digit = language ? language->Attribute("Codepage") : nullptr;
  for (; digit && *digit >= '0' && *digit <= '9'; ++digit) value = value * 10 + UINT(*digit - '0');
  return value;
}

}  // namespace

CTranslationTable::CTranslationTable() = default;
CTranslationTable::~CTranslationTable() = default;

// ---- loading ------------------------------------------------------------------------------------------

void CTranslationTable::Load(const std::string& path, WORD resourceId) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_pLanguage = nullptr;
  m_pTextBlock = nullptr;

  std::unique_ptr<TiXmlDocument> document(new TiXmlDocument("Languages.xml"));
  bool loaded = false;
  if (!path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (FILE* file = fopen(platform::MapPath(path.c_str()).c_str(), "rb")) {
      std::string text;
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
      fclose(file);
      // TinyXML overruns its buffer on malformed UTF-8 names and recurses per nesting level.
      std::string refused;
      if (!CheckXmlText(text.data(), text.size(), refused)) {
        LogMessage("Error: can't parse the translation table %s: %s\n", path.c_str(), refused.c_str());
      } else {
        // Line ends as TinyXML's LoadFile hands them to the parser: CR LF and lone CR become LF.
        std::string normalized;
        normalized.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
          if (text[i] != '\r') {
            normalized += text[i];
          } else {
            normalized += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
          }
        }
        document->Parse(normalized.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        loaded = !document->Error();
      }
    }
  }
  if (!loaded) {
    // The embedded document.
    document.reset(new TiXmlDocument("Languages.xml"));
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(resourceId), RT_RCDATA);
    if (!info) return;
    DWORD size = SizeofResource(module, info);
    HGLOBAL resource = LoadResource(module, info);
    if (!resource) return;
    const char* bytes = static_cast<const char*>(LockResource(resource));
    if (size == 0 || !bytes) {
      FreeResource(resource);
      return;
    }
    std::string text(bytes, size);
    FreeResource(resource);
    std::string refused;
    if (!CheckXmlText(text.data(), text.size(), refused)) {
      LogMessage("Error: can't parse the translation table (resource %u): %s\n", unsigned(resourceId), refused.c_str());
      return;
    }
    document->Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document->Error()) {
      LogMessage("Error: can't parse the translation table (resource %u): %s\n", unsigned(resourceId),
                 document->ErrorDesc());
      return;
    }
  }

  const TiXmlElement* root = document->FirstChildElement("Root");
  const TiXmlElement* languages = root ? root->FirstChildElement("Languages") : nullptr;
  const TiXmlElement* language = languages ? languages->FirstChildElement("Language") : nullptr;
  if (!language) {
    LogMessage("Error: the translation table has no languages.\n");
    return;
  }
  for (; language; language = language->NextSiblingElement("Language")) m_Languages.push_back(language);
  m_pLanguage = m_Languages.front();
  for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
       block = block->NextSiblingElement("TextBlock"))
    m_TextBlocks.push_back(block);
  m_pTextBlock = m_TextBlocks.empty() ? nullptr : m_TextBlocks.front();
  m_Documents.push_back(std::move(document));
}

// ---- selection ----------------------------------------------------------------------------------------

bool CTranslationTable::SetLanguage(const std::string& tag) {
  std::lock_guard<std::mutex> lock(m_Lock);
  return SelectByTag(m_Languages, tag, m_pLanguage);
}

bool CTranslationTable::SetTextBlock(const std::string& tag) {
  std::lock_guard<std::mutex> lock(m_Lock);
  return SelectByTag(m_TextBlocks, tag, m_pTextBlock);
}

std::string CTranslationTable::GetLanguageTag() {
  std::lock_guard<std::mutex> lock(m_Lock);
  const char* tag = m_pLanguage ? m_pLanguage->Attribute("Tag") : nullptr;
  return tag ? tag : "";
}

UINT CTranslationTable::GetCodepage() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return ReadCodepage(m_pLanguage);
}

// ---- translation --------------------------------------------------------------------------------------

bool CTranslationTable::Translate(const std::string& key, std::string& out) {
  std::lock_guard<std::mutex> lock(m_Lock);
  out = key;
  if (!m_pLanguage || !m_pTextBlock) return false;
  if (TranslateLocked(key, out)) return true;
  LogMessage("Can't translate string \"%s\"\n", key.c_str());
  return false;
}

bool CTranslationTable::TranslateLocked(const std::string& key, std::string& out) {
  if (!m_pKeyWide) {
    m_pKeyWide.reset(new WCHAR[kKeyWideUnits]);
    m_pKeyUtf8.reset(new char[kKeyUtf8Bytes]);
  }
  // The key is ANSI text; the document's tags are UTF-8. A key too long for the buffers has no match.
  if (MultiByteToWideChar(CP_ACP, 0, key.c_str(), -1, m_pKeyWide.get(), kKeyWideUnits) == 0) return false;
  if (WideCharToMultiByte(CP_UTF8, 0, m_pKeyWide.get(), -1, m_pKeyUtf8.get(), kKeyUtf8Bytes, nullptr, nullptr) == 0)
    return false;

  const TiXmlElement* match = nullptr;
  for (const TiXmlElement* var = m_pTextBlock->FirstChildElement("Var"); var && !match;
       var = var->NextSiblingElement("Var")) {
    const char* tag = var->Attribute("Tag");
    if (tag && strcmp(tag, m_pKeyUtf8.get()) == 0) match = var;
  }
  if (!match) return false;

  // The later "String" of a language wins. A "Var" without one for the language is untranslated.
  const char* language = m_pLanguage->Attribute("Tag");
  const char* text = nullptr;
  for (const TiXmlElement* string = match->FirstChildElement("String"); string;
       string = string->NextSiblingElement("String")) {
    const char* lang = string->Attribute("Lang");
    if (lang && language && strcmp(lang, language) == 0) text = string->Attribute("Text");
  }
  if (!text) return false;

  UINT codepage = ReadCodepage(m_pLanguage);
  WCHAR wide[kTextBufferSize];
  char bytes[kTextBufferSize];
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, kTextBufferSize) == 0) return false;
  // Characters the code page lacks become its default character.
  if (WideCharToMultiByte(codepage, 0, wide, -1, bytes, kTextBufferSize, nullptr, nullptr) == 0) return false;
  out = bytes;
  return true;
}

void CTranslationTable::TranslateWindow(HWND window) {
  char text[1024];
  std::string translated;
  text[0] = '\0';
  GetWindowTextA(window, text, int(sizeof text));
  if (Translate(text, translated)) SetWindowTextA(window, translated.c_str());
  // Direct children only, from the top of the Z order down.
  for (HWND child = GetTopWindow(window); child; child = GetWindow(child, GW_HWNDNEXT)) {
    text[0] = '\0';
    GetWindowTextA(child, text, int(sizeof text));
    if (Translate(text, translated)) SetWindowTextA(child, translated.c_str());
  }
}

// ---- the process-wide table ---------------------------------------------------------------------------

namespace {

struct ProgramTranslationTable {
  CTranslationTable table;
  ProgramTranslationTable() {
    table.Load("", GetTranslationResourceId());
    table.SetLanguage("en");
  }
};

}  // namespace

CTranslationTable* GetTranslationTable() {
  static ProgramTranslationTable s_programTable;
  return &s_programTable.table;
}

// The table exists before the entry point.
static CTranslationTable* const s_pTranslationTableAtStart = GetTranslationTable();

std::string Translate(const std::string& text) {
  std::string translated;
  GetTranslationTable()->Translate(text, translated);
  return translated;
}
