// Translation tables: English texts of the code shown in the user's language.
//
//   CTranslationTable        languages and text blocks of "Languages.xml" (TinyXML); a current language
//                            and text block; Translate converts the UTF-8 text to the language's code page
//   GetTranslationTable      the process-wide table, alive before the entry point
//   Translate (free)         the text through the process-wide table, or the text itself
//   GetTranslationResourceId defined by each program: the RCDATA id of its embedded "Languages.xml"
//
// Translate, TranslateWindow and the setters take one lock: the tray-menu threads translate while the
// main thread does, and they share the conversion buffers and the current selection.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

class CTranslationTable {
public:
  CTranslationTable();
  ~CTranslationTable();
  CTranslationTable(const CTranslationTable&) = delete;
  CTranslationTable& operator=(const CTranslationTable&) = delete;

  // Reads the file at `path` when there is one that parses, else RCDATA `resourceId` of the program,
  // and appends its languages and text blocks; the first of each becomes current.
  void Load(const std::string& path, WORD resourceId);
  // False, and the selection stays, when no element has that "Tag".
  bool SetLanguage(const std::string& tag);
  bool SetTextBlock(const std::string& tag);
  std::string GetLanguageTag();
  UINT GetCodepage();
  // True and the translation in `out`; false and out = key when the current block has none.
  bool Translate(const std::string& key, std::string& out);
  // The window's own text and those of its direct children, in place.
  void TranslateWindow(HWND window);

private:
  bool TranslateLocked(const std::string& key, std::string& out);

  std::vector<std::unique_ptr<TiXmlDocument>> m_Documents;
  std::vector<const TiXmlElement*> m_Languages;
  std::vector<const TiXmlElement*> m_TextBlocks;
  const TiXmlElement* m_pLanguage = nullptr;
  const TiXmlElement* m_pTextBlock = nullptr;

  // Key conversion buffers, made at the first translation: ANSI -> UTF-16 -> UTF-8.
  std::unique_ptr<WCHAR[]> m_pKeyWide;  // kKeyWideUnits
  std::unique_ptr<char[]> m_pKeyUtf8;   // kKeyUtf8Bytes
  std::mutex m_Lock;
};

// Defined by each program (111 in the player, 11 in the settings program).
WORD GetTranslationResourceId();

// The process-wide table: Load("", GetTranslationResourceId()) and "en", made before the entry point.
CTranslationTable* GetTranslationTable();

std::string Translate(const std::string& text);
