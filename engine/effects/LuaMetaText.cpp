#include "engine/effects/LuaMetaText.h"

#include "engine/core/Log.h"
#include "engine/effects/EffectLuaState.h"

CLuaMetaText::CLuaMetaText() : m_OpenTag("<lua>"), m_CloseTag("</lua>") {}

// A plain scanner over literal tags (a regular expression would recurse per character on long
// blocks): each block runs from an open tag to the first close tag after it.
void CLuaMetaText::Split() {
  m_Literals.clear();
  m_Blocks.clear();
  m_Order.clear();
  const std::string& text = m_SourceText;
  size_t position = 0;
  for (;;) {
    const size_t open = text.find(m_OpenTag, position);
    if (open == std::string::npos) break;
    const size_t codeStart = open + m_OpenTag.size();
    const size_t close = text.find(m_CloseTag, codeStart);
    if (close == std::string::npos) break;
    if (open > position) {
      m_Literals.push_back(text.substr(position, open - position));
      m_Order.emplace_back(Literal, m_Literals.size() - 1);
    }
    m_Blocks.emplace_back(text.substr(codeStart, close - codeStart), std::string());
    m_Order.emplace_back(Block, m_Blocks.size() - 1);
    position = close + m_CloseTag.size();
  }
  if (position < text.size()) {
    m_Literals.push_back(text.substr(position));
    m_Order.emplace_back(Literal, m_Literals.size() - 1);
  }
}
