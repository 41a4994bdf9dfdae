// The on-screen editor: cursor, name filter, keys and the style record.
#include "engine/tuning/TuningControl.h"

#include <windows.h>

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_chset.hpp>

#include <algorithm>
#include <cstdint>

namespace sp = boost::spirit::classic;

namespace {

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Key codes are tested as ASCII ranges: a code above 127 is neither a letter nor a digit.
bool IsAsciiLetterOrDigit(unsigned key) {
  return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || (key >= '0' && key <= '9');
}

bool IsKeyHeld(int virtualKey) { return GetKeyState(virtualKey) < 0; }

}  // namespace

// ---- cursor -------------------------------------------------------------------------------------

void TuningControl::MoveCursor(int32_t delta) {
  m_root.ClearCurrent();
  int64_t line = int64_t(m_cursorLine) + delta;
  int64_t last = int64_t(m_root.VisibleLineCount()) - 1;
  if (line >= last) line = last;
  if (line < 1) line = 0;
  m_cursorLine = int32_t(line);
  m_current = m_root.ItemAt(m_cursorLine, std::string());
  if (!m_current.m_node) return;
  m_current.m_node->SetCurrent(true);
  if (m_current.m_node->IsLeaf()) static_cast<CLeaf*>(m_current.m_node)->SetCurrentIndex(m_current.m_index);
}

void TuningControl::RestoreCursor(const std::vector<std::string>& parts, int valueIndex) {
  if (!parts.empty()) {
    m_root.ExpandPath(std::vector<std::string>(parts.begin(), parts.end() - 1));
    m_cursorLine = m_root.LineOfPath(parts, valueIndex);
  }
  MoveCursor(0);
}

// ---- name filter --------------------------------------------------------------------------------

void TuningControl::CVisibleFilter::Apply() {
  m_parts.clear();
  // "Filter": { [word] "." }, every word taken the moment it is read, also a last one without ".".
  sp::chset<> blank("\t\n\v\f\r ");
  sp::chset<> wordChar("a-zA-Z0-9_");
  auto word = sp::lexeme_d[+wordChar][([this](const char* first, const char* last) {
    m_parts.push_back(std::string(first, last));
  })];
  auto filter = *(!word >> sp::ch_p('.'));
  const char* text = m_text.c_str();
  sp::parse(text, text + m_text.size(), filter, blank);

  m_root->ClearFilterOpen();
  m_root->ApplyFilter(m_parts);

  if (m_text.empty()) return;
  char lastChar = m_text.back();
  std::string rewritten;
  for (size_t i = 0; i < m_parts.size(); ++i) {
    if (i) rewritten += '.';
    rewritten += m_parts[i];
  }
  if (!m_parts.empty() && lastChar == '.') rewritten += '.';
  m_text = rewritten;
}

void TuningControl::ReapplyFilter() { m_filter.Apply(); }

// ---- keys ---------------------------------------------------------------------------------------

void TuningControl::OnKey(unsigned key) {
  float& enableDraw = Request("Tuning.EnableDraw");
  if (enableDraw == 0.0f && key != 'X') return;

  if (IsKeyHeld(VK_CONTROL)) {
    if (IsAsciiLetterOrDigit(key)) {
      m_filter.m_text += char(key);
    } else if (key == VK_OEM_PERIOD) {
      m_filter.m_text += '.';
    } else if (key == VK_OEM_MINUS) {
      m_filter.m_text += '_';
    } else {
      return;
    }
    ReapplyFilter();
    MoveCursor(0);
    return;
  }

  CNode* node = m_current.m_node;
  CLeaf* leaf = node && node->IsLeaf() ? static_cast<CLeaf*>(node) : nullptr;
  const int index = m_current.m_index;
  CValue* value = leaf && index >= 0 && index < leaf->ValueCount() ? &leaf->ValueAt(index) : nullptr;
  auto notify = [&]() {
    leaf->m_description.m_hidden = false;
    ValueChanged(m_current.m_path, leaf->ValueAt(0).m_value);
  };

  if (IsKeyHeld(VK_SHIFT)) {
    if (key != VK_DELETE) return;
    if (leaf && leaf->m_description.m_vector && index >= 0) {
      leaf->RemoveValue(index);
      notify();
    } else if (node) {
      node->Hide();
    }
    MoveCursor(0);
    return;
  }

  switch (key) {
    case VK_BACK:
    case VK_DELETE: {
      if (key == VK_DELETE) {
        m_filter.m_text.clear();
      } else if (!m_filter.m_text.empty()) {
        m_filter.m_text.pop_back();
      }
      ReapplyFilter();
      // Copies first: RestoreCursor replaces the current item.
      std::vector<std::string> parts = SplitPath(m_current.m_path);
      RestoreCursor(parts, index);
      break;
    }
    case VK_TAB:
      if ((node && !leaf) || (leaf && leaf->m_description.m_vector && index == -1)) {
        node->SetExpanded(!node->IsExpanded());
        MoveCursor(0);
      }
      break;
    case VK_RETURN:
      if (value) {
        leaf->m_description.m_hidden = false;
        value->CommitEditText();
        notify();
      }
      break;
    case 'A':
      MoveCursor(1);
      break;
    case 'D':
      if (leaf) leaf->AdjustStepExponent(-1);
      break;
    case 'E':
      if (leaf) leaf->AdjustStepExponent(1);
      break;
    case 'I':
      m_details = !m_details;
      break;
    case 'N':
      if (value) {
        value->SetPresetMode(!value->m_presetMode);
        notify();
      }
      break;
    case 'Q':
      MoveCursor(-1);
      break;
    case 'S':
    case 'W':
      if (value) {
        leaf->StepValue(index, key == 'W' ? 1 : -1);
        notify();
      }
      break;
    case 'X': {
      float& enable = Request("Tuning.EnableDraw");
      enable = enable == 0.0f ? 1.0f : 0.0f;
      ValueChanged("Tuning.EnableDraw", enable);
      break;
    }
    case 'Z': {
      float& enable = Request("Tuning.EnableBackground");
      enable = enable == 0.0f ? 1.0f : 0.0f;
      break;
    }
    case VK_ADD:
      if (leaf && leaf->m_description.m_vector && leaf->IsExpanded()) {
        leaf->InsertValueAfter(index);
        notify();
        MoveCursor(1);
      }
      break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
    case VK_OEM_PERIOD:
      if (value) {
        leaf->m_description.m_hidden = false;
        value->AppendChar(key == VK_OEM_PERIOD ? '.' : '-');
      }
      break;
    case VK_F5:
    case VK_F6:
      m_root.SetExpandedAll(key == VK_F5);
      m_cursorLine = 0;
      MoveCursor(0);
      break;
    default:
      if (key >= '0' && key <= '9' && value) {
        leaf->m_description.m_hidden = false;
        value->AppendChar(char(key));
      }
      break;
  }
}

// ---- style --------------------------------------------------------------------------------------

void TuningControl::FillEditorStyle(CEditorStyle& style, float textScale) {
  auto color = [this](CEditorStyle::CColor& target, const std::string& prefix) {
    target.r = *Get(prefix + ".r", 0.0f);
    target.g = *Get(prefix + ".g", 0.0f);
    target.b = *Get(prefix + ".b", 0.0f);
    target.a = 1.0f;
  };
  color(style.Colors.ActiveAdd, "Tuning.Colors.ActiveAdd");
  color(style.Colors.Branches, "Tuning.Colors.Branches");
  color(style.Colors.Leaves, "Tuning.Colors.Leaves");
  color(style.Colors.Values, "Tuning.Colors.Values");
  color(style.Colors.Details, "Tuning.Colors.Details");
  color(style.Colors.BackgroundColor, "Tuning.Colors.BackgroundColor");
  color(style.Colors.Filter, "Tuning.Colors.Filter");
  color(style.Colors.Path, "Tuning.Colors.Path");
  style.EnableBackground = *Get("Tuning.EnableBackground", 0.0f) > 0.5f;
  style.BackgroundDispl.x = *Get("Tuning.BackgroundDispl.x", 0.0f);
  style.BackgroundDispl.y = *Get("Tuning.BackgroundDispl.y", 0.0f);
  style.TabShift = int32_t(*Get("Tuning.TabShift", 0.0f));
  style.FontScale = *Get("Tuning.FontScale", 1.0f) * textScale;
  style.Pos.x = *Get("Tuning.Pos.x", 0.0f);
  style.Pos.y = *Get("Tuning.Pos.y", 0.0f);
  style.ShowedParametersDispl = int32_t(*Get("Tuning.ShowedParametersDispl", 0.0f));
}
