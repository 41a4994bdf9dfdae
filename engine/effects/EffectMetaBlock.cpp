// Effect::ReadMetaBlock: the one-line Name and Condition blocks of a meta effect's raw text.
#include "engine/effects/Effect.h"

#include "engine/core/Log.h"
#include "engine/core/XmlTextCheck.h"
#include "engine/effects/EffectXmlReader.h"

#include <tinyxml.h>

namespace {
// Finds "<X>" then the shortest run without CR or LF, then "</X>", from `from` on (what the
// expression (<X>)(.*?)(</X>) finds, without a regular expression's per-character recursion).
bool FindBlock(const std::string& text, const std::string& name, size_t from, size_t& start, size_t& end) {
  const std::string open = "<" + name + ">";
  const std::string close = "</" + name + ">";
  for (size_t at = text.find(open, from); at != std::string::npos; at = text.find(open, at + 1)) {
    const size_t body = at + open.size();
    const size_t lineEnd = text.find_first_of("\r\n", body);
    const size_t found = text.find(close, body);
    if (found == std::string::npos) return false;
    if (lineEnd != std::string::npos && lineEnd < found) continue;
    start = at;
    end = found + close.size();
    return true;
  }
  return false;
}
}  // namespace

void Effect::ReadMetaBlock(const std::string& blockName) {
  const std::string& text = m_MetaText.m_SourceText;
  size_t start = 0, end = 0;
  if (!FindBlock(text, blockName, 0, start, end)) return;
  const std::string block = text.substr(start, end - start);
  std::string error;
  if (CheckXmlText(block.data(), block.size(), error)) {
    TiXmlDocument document;
    document.Parse(block.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    EffectXmlReader reader;
    reader.SetEffect(this);
    const TiXmlNode* first = document.FirstChild();
    if (blockName == "Name") {
      m_Name = EffectXmlReader::GetElementText(first);
    } else if (blockName == "Condition") {
      if (first && first->ToElement()) reader.ReadCondition(first->ToElement());
    } else {
      LogMessage("Error: unknown block name '%s' in meta effect \n", blockName.c_str());
    }
  } else {
    LogMessage("Effect %s: not a valid effect file: %s\n", m_Path.c_str(), error.c_str());
  }
  size_t s2 = 0, e2 = 0;
  if (blockName == "Condition" && FindBlock(text, blockName, end, s2, e2))
    LogMessage("Error: second %s block in meta effect \n", blockName.c_str());
}
