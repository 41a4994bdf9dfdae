/*
 * Draws a tuning tree as text lines through CachedText, placing each line relative to the cursor
 * line, which sits at the style's Pos.y. DrawTuningNode recurses: a branch draws its header, then
 * its child branches and then its child leaves, each child starting after the lines the previous
 * one takes (VisibleLineCount). Lines farther than ShowedParametersDispl from the cursor are
 * counted but not drawn. Each drawn line queues its pieces in Line, which draws the optional
 * background rectangle and then the text. TuningControl::Draw adds the path header above the shown
 * window.
 */
#include "engine/devtools/TuningDraw.h"

#include "engine/core/Log.h"
#include "engine/render/CachedText.h"
#include "engine/render/PackedFont.h"

#include <cmath>
#include <cstdlib>

namespace {
typedef TuningControl::CEditorStyle Style;

D3DXVECTOR4 Color(const Style::CColor& c) { return D3DXVECTOR4(c.r, c.g, c.b, c.a); }

// The colour plus ActiveAdd, each component at most 1, alpha 1.
D3DXVECTOR4 Active(const Style::CColor& c, const Style& style) {
  const Style::CColor& add = style.Colors.ActiveAdd;
  auto limit = [](float v) { return v > 1.0f ? 1.0f : v; };
  // Alpha is forced to 1 and each channel is capped. For example, a red of 0.8 plus 0.3 gives 1.0.
  return D3DXVECTOR4(limit(c.r + add.r), limit(c.g + add.g), limit(c.b + add.b), 1.0f);
}

// Without a font the height is 0, so every line lands on Pos.y.
int LineHeight(const CachedText& text) { return text.GetFont() ? text.GetFont()->GetLineHeight() : 0; }

// One line of pieces: queued left to right, the background rectangle drawn at once.
class Line {
public:
  Line(CachedText& text, const Style& style, int line, int depth, int cursorLine)
      : m_text(text), m_style(style) {
    // Truncated to whole pixels. For example, depth 2, TabShift 16 and Pos.x 10.5 give 42.
    m_x = float(int(float(depth * style.TabShift) + style.Pos.x));
    m_y = float(int(float(LineHeight(text) * (line - cursorLine)) * style.FontScale + style.Pos.y));
    m_pen = m_x;
  }
  void Add(const std::string& piece, const Style::CColor& color, bool active) {
    m_pieces.push_back({piece, active ? Active(color, m_style) : Color(color)});
  }
  void Finish() {
    // Measure first, so the rectangle reaches the device before the text.
    float end = m_x;
    for (const Piece& p : m_pieces) end += float(int(m_text.GetTextWidth(p.text, m_style.FontScale)));
    if (m_style.EnableBackground) {
      const Style::CVector2& d = m_style.BackgroundDispl;
      // The rectangle reaches BackgroundDispl past the text on every side. Its bottom is one
      // scaled line height below m_y.
      Font::DrawRect(nullptr, int(m_x - d.x), int(m_y - d.y), int(end + d.x),
                     int(m_y + float(LineHeight(m_text)) * m_style.FontScale + d.y), Color(m_style.Colors.BackgroundColor));
    }
    for (const Piece& p : m_pieces)
      m_pen += float(m_text.AddText(p.text, D3DXVECTOR2(m_pen, m_y), p.color, m_style.FontScale));
  }

private:
  struct Piece {
    std::string text;
    D3DXVECTOR4 color;
  };
  CachedText& m_text;
  const Style& m_style;
  float m_x, m_y, m_pen;
  std::vector<Piece> m_pieces;
};

bool InRange(int line, int cursorLine, const Style& style) {
  return std::abs(line - cursorLine) <= style.ShowedParametersDispl;
}

std::string Number(const TuningControl::CLeaf& leaf, float value) {
  // Int leaves print the truncated integer, and every other type prints ten decimals.
  return leaf.m_description.m_type == TuningControl::kTypeInt ? FormatString("%i", int(value))
                                                               : FormatString("%.10f", double(value));
}

// "(..)", or with details on the current line the step and the range.
std::string Details(const TuningControl::CLeaf& leaf, bool current, bool details) {
  if (!current || !details) return "(..)";
  const TuningControl::CDescription& d = leaf.m_description;
  // The step is 10 to the power m_stepExponent, so an exponent of -2 prints 0.0100000000 for a
  // float. A missing bound is shown as "..".
  std::string text = "(" + Number(leaf, float(std::pow(10.0, d.m_stepExponent)));
  if (d.m_hasMinimum || d.m_hasMaximum)
    text += " [" + (d.m_hasMinimum ? Number(leaf, d.m_minimum) : std::string("..")) + " - " +
            (d.m_hasMaximum ? Number(leaf, d.m_maximum) : std::string("..")) + "]";
  return text + ")";
}

void DrawLeaf(const TuningControl::CLeaf& leaf, CachedText& text, const Style& style, int line, int depth,
              const std::string& name, int cursorLine, bool details) {
  const bool boolean = leaf.m_description.m_type == TuningControl::kTypeBool;
  if (!leaf.m_description.m_vector) {
    if (!InRange(line, cursorLine, style)) return;
    // A scalar takes one line, highlighted when the leaf is current at index 0. A leaf with no
    // values shows an empty value.
    const bool active = leaf.IsCurrent() && leaf.m_currentIndex == 0;
    Line l(text, style, line, depth, cursorLine);
    l.Add(name + " = ", style.Colors.Leaves, active);
    l.Add(leaf.ValueCount() ? leaf.ValueAt(0).GetText() : std::string(), style.Colors.Values, active);
    // Boolean leaves get no details.
    if (!boolean) {
      l.Add(" ", style.Colors.Values, active);
      l.Add(Details(leaf, line == cursorLine, details), style.Colors.Details, active);
    }
    l.Finish();
    return;
  }
  if (InRange(line, cursorLine, style)) {
    // The vector's header is highlighted at index -1, and its values at their own index.
    const bool active = leaf.IsCurrent() && leaf.m_currentIndex == -1;
    Line l(text, style, line, depth, cursorLine);
    l.Add((leaf.IsExpanded() ? "- " : "+ ") + name, style.Colors.Leaves, active);
    if (!boolean) {
      l.Add(" ", style.Colors.Leaves, active);
      l.Add(Details(leaf, line == cursorLine, details), style.Colors.Details, active);
    }
    l.Finish();
  }
  if (!leaf.IsExpanded()) return;
  for (int i = 0; i < leaf.ValueCount(); ++i) {
    const int valueLine = line + 1 + i;
    // Value i sits on line + 1 + i at one level deeper. Lines out of range are skipped without
    // shifting the rest.
    if (!InRange(valueLine, cursorLine, style)) continue;
    const bool active = leaf.IsCurrent() && leaf.m_currentIndex == i;
    Line l(text, style, valueLine, depth + 1, cursorLine);
    l.Add(FormatString("[%i] = ", i), style.Colors.Leaves, active);
    l.Add(leaf.ValueAt(i).GetText(), style.Colors.Values, active);
    l.Finish();
  }
}

void DrawBranch(const TuningControl::CBranch& branch, CachedText& text, const Style& style, int line, int depth,
                const std::string& name, int cursorLine, bool details) {
  if (InRange(line, cursorLine, style)) {
    Line l(text, style, line, depth, cursorLine);
    l.Add((branch.IsExpanded() ? "- " : "+ ") + name, style.Colors.Branches, branch.IsCurrent());
    l.Finish();
  }
  // A collapsed branch takes only its header line.
  if (!branch.IsExpanded()) return;
  int next = line + 1;
  for (const auto& child : branch.m_branches) {
    DrawTuningNode(child.second, text, style, next, depth + 1, child.first, cursorLine, details);
    // Advancing by each child's line count keeps the positions right even for children that are
    // not drawn.
    next += child.second.VisibleLineCount();
  }
  for (const auto& child : branch.m_leaves) {
    DrawTuningNode(child.second, text, style, next, depth + 1, child.first, cursorLine, details);
    next += child.second.VisibleLineCount();
  }
}
}  // namespace

void DrawTuningNode(const TuningControl::CNode& node, CachedText& text, const Style& style, int line, int depth,
                    const std::string& name, int cursorLine, bool details) {
  if (!node.IsVisible()) return;
  if (node.IsLeaf())
    DrawLeaf(static_cast<const TuningControl::CLeaf&>(node), text, style, line, depth, name, cursorLine, details);
  else
    DrawBranch(static_cast<const TuningControl::CBranch&>(node), text, style, line, depth, name, cursorLine, details);
}

void TuningControl::Draw(CachedText& text, const CEditorStyle& style) {
  const int h = LineHeight(text);
  const float x = float(int(style.Pos.x));
  // The header sits two lines above the first shown line. For example, a range of 3, a height of
  // 20, FontScale 1 and Pos.y 200 give 100.
  const float y = float(int(float((-2 - style.ShowedParametersDispl) * h) * style.FontScale + style.Pos.y));
  float pen = x;
  pen += float(text.AddText(m_current.m_path, D3DXVECTOR2(pen, y), Color(style.Colors.Path), style.FontScale));
  if (!m_filter.m_text.empty())
    pen += float(text.AddText(" (" + m_filter.m_text + ")", D3DXVECTOR2(pen, y), Color(style.Colors.Filter),
                              style.FontScale));
  // The rectangle is sized by where the pen ended after the path and filter text.
  if (style.EnableBackground) {
    const CEditorStyle::CVector2& d = style.BackgroundDispl;
    Font::DrawRect(nullptr, int(x - d.x), int(y - d.y), int(pen + d.x), int(y + float(h) * style.FontScale + d.y),
                   Color(style.Colors.BackgroundColor));
  }
}
