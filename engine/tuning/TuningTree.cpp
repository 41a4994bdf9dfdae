// The tuning parameter tree.
//
//   descriptions and values   type rule, clamping, presets, value text, committing typed text
//   branches                  lookup, visibility, line numbering, the name filter, expansion
//   leaves                    loading, stepping, vector elements, accessors
#include "engine/tuning/TuningControl.h"

#include <boost/spirit/include/classic_core.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

typedef TuningControl::CBranch CBranch;
typedef TuningControl::CLeaf CLeaf;
typedef TuningControl::CItem CItem;

const int kNoLine = INT_MIN;

// Names are compared upper-cased as ASCII only: the process locale must not change what matches.
std::string UpperAscii(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return upper;
}

std::string FormatNumber(const char* format, double x) {
  char buffer[512];
  snprintf(buffer, sizeof buffer, format, x);
  return buffer;
}

}  // namespace

std::string TuningControl::ChildPath(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + "." + name;
}

// ---- descriptions and values --------------------------------------------------------------------

void TuningControl::CDescription::ApplyTypeRule() {
  if (m_type == kTypeInt) {
    m_stepExponent = std::max(m_stepExponent, 0);
    m_precision = std::max(m_precision, 0);
  } else if (m_type == kTypeBool) {
    m_stepExponent = 0;
    m_precision = 0;
  }
}

TuningControl::CValue::CValue(const CDescription* description, float x)
    : m_reference(x), m_value(x), m_description(description) {
  m_presetMode = PresetIndex() >= 0;
}

void TuningControl::CValue::SetValue(float x) {
  m_value = x;
  if (m_description->m_hasMinimum && m_value < m_description->m_minimum) m_value = m_description->m_minimum;
  if (m_description->m_hasMaximum && m_value > m_description->m_maximum) m_value = m_description->m_maximum;
  if (m_description->m_type == kTypeBool) m_value = std::fabs(m_value) > 1e-10f ? 1.0f : 0.0f;
}

bool TuningControl::CValue::HasChanged() const {
  return std::fabs(m_value - m_reference) > 1.1920929e-7f;
}

int TuningControl::CValue::PresetIndex() const {
  const std::vector<CPreset>& presets = m_description->m_presets;
  double tolerance = std::pow(10.0, double(m_description->m_precision)) / 2.0;
  for (size_t i = 0; i < presets.size(); ++i) {
    if (std::fabs(double(m_value) - double(presets[i].m_value)) < tolerance) return int(i);
  }
  return -1;
}

void TuningControl::CValue::SetPresetMode(bool on) {
  m_presetMode = on && !m_description->m_presets.empty();
}

std::string TuningControl::CValue::GetText() const {
  if (!m_editText.empty()) return m_editText;
  if (m_presetMode) {
    int index = PresetIndex();
    return index >= 0 ? m_description->m_presets[size_t(index)].m_name : std::string("--Undefined--");
  }
  switch (m_description->m_type) {
    case kTypeInt: {
      char buffer[32];
      snprintf(buffer, sizeof buffer, "%i", int(m_value));
      return buffer;
    }
    case kTypeBool:
      return std::fabs(m_value) > 1e-10f ? "true" : "false";
    default:
      return FormatNumber("%.10f", double(m_value));
  }
}

bool TuningControl::CValue::CommitEditText() {
  if (m_editText.empty()) return false;
  namespace sp = boost::spirit::classic;
  double number = 0.0;
  bool read = false;
  const char* first = m_editText.c_str();
  while (*first == ' ' || (*first >= '\t' && *first <= '\r')) ++first;
  // real_p knows no "inf" or "nan": only plain decimal numbers reach SetValue.
  sp::parse_info<const char*> info = sp::parse(first, sp::real_p[([&](double x) {
    number = x;
    read = true;
  })]);
  if (read) SetValue(float(number));
  m_editText.clear();
  m_presetMode = false;
  return info.full;
}

// ---- branches -----------------------------------------------------------------------------------

void TuningControl::CBranch::SetExpanded(bool expanded) {
  m_expanded = expanded;
  ClearFilterOpen();
}

bool TuningControl::CBranch::IsExpanded() const {
  return m_expanded || HasFilterOpen();
}

bool TuningControl::CBranch::HasFilterOpen() const {
  if (m_filterOpen) return true;
  for (const auto& child : m_branches) {
    if (child.second.HasFilterOpen()) return true;
  }
  return false;
}

int TuningControl::CBranch::VisibleLineCount() const {
  if (!IsVisible()) return 0;
  if (!IsExpanded()) return 1;
  int count = 1;
  for (const auto& child : m_branches) count += child.second.VisibleLineCount();
  for (const auto& child : m_leaves) count += child.second.VisibleLineCount();
  return count;
}

CItem TuningControl::CBranch::ItemAt(int line, const std::string& path) {
  if (line == 0) return CItem{this, -1, path};
  int counter = 1;
  for (auto& child : m_branches) {
    int count = child.second.VisibleLineCount();
    if (line >= counter && line < counter + count) {
      return child.second.ItemAt(line - counter, ChildPath(path, child.first));
    }
    counter += count;
  }
  for (auto& child : m_leaves) {
    int count = child.second.VisibleLineCount();
    if (line >= counter && line < counter + count) {
      return child.second.ItemAt(line - counter, ChildPath(path, child.first));
    }
    counter += count;
  }
  return CItem();
}

bool TuningControl::CBranch::IsHidden() const {
  if (m_root) return false;
  for (const auto& child : m_branches) {
    if (!child.second.IsHidden()) return false;
  }
  for (const auto& child : m_leaves) {
    if (!child.second.IsHidden()) return false;
  }
  return true;
}

bool TuningControl::CBranch::IsVisible() const {
  if (m_root) return true;
  for (const auto& child : m_branches) {
    if (child.second.IsVisible()) return true;
  }
  for (const auto& child : m_leaves) {
    if (child.second.IsVisible()) return true;
  }
  return false;
}

void TuningControl::CBranch::Hide() {
  for (auto& child : m_branches) child.second.Hide();
  for (auto& child : m_leaves) child.second.Hide();
}

void TuningControl::CBranch::SetFilterVisible(bool visible) {
  for (auto& child : m_branches) child.second.SetFilterVisible(visible);
  for (auto& child : m_leaves) child.second.SetFilterVisible(visible);
}

TuningControl::CBranch* TuningControl::CBranch::FindBranch(const std::string& name) {
  for (auto& child : m_branches) {
    if (child.first == name) return &child.second;
  }
  return nullptr;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeaf(const std::string& name) {
  for (auto& child : m_leaves) {
    if (child.first == name) return &child.second;
  }
  return nullptr;
}

TuningControl::CBranch& TuningControl::CBranch::AddBranch(const std::string& name) {
  m_branches.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
  return m_branches.back().second;
}

TuningControl::CLeaf& TuningControl::CBranch::AddLeaf(const std::string& name) {
  m_leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
  return m_leaves.back().second;
}

void TuningControl::CBranch::ExpandPath(const std::vector<std::string>& parts) {
  CBranch* branch = this;
  for (const std::string& part : parts) {
    branch = branch->FindBranch(part);
    if (!branch) return;
    branch->SetExpanded(true);
  }
}

void TuningControl::CBranch::ApplyFilter(const std::vector<std::string>& parts, size_t first) {
  if (first >= parts.size()) {
    SetFilterVisible(true);
    return;
  }
  const std::string& part = parts[first];
  for (auto& child : m_branches) {
    if (UpperAscii(child.first).find(part) != std::string::npos) {
      child.second.ApplyFilter(parts, first + 1);
      if (first + 1 >= parts.size()) m_filterOpen = true;
    } else {
      child.second.ApplyFilter(parts, first);
    }
  }
  for (auto& child : m_leaves) {
    bool match = first + 1 == parts.size() && UpperAscii(child.first).find(part) != std::string::npos;
    child.second.SetFilterVisible(match);
    if (match) m_filterOpen = true;
  }
}

void TuningControl::CBranch::ClearFilterOpen() {
  m_filterOpen = false;
  for (auto& child : m_branches) child.second.ClearFilterOpen();
}

void TuningControl::CBranch::SetExpandedAll(bool expanded) {
  for (auto& child : m_branches) {
    child.second.m_expanded = expanded;
    child.second.SetExpandedAll(expanded);
  }
  for (auto& child : m_leaves) child.second.m_expanded = expanded;
}

void TuningControl::CBranch::ClearCurrent() {
  m_current = false;
  for (auto& child : m_branches) child.second.ClearCurrent();
  for (auto& child : m_leaves) child.second.SetCurrent(false);
}

int TuningControl::CBranch::LineOfPath(const std::vector<std::string>& parts, int valueIndex, size_t first) const {
  if (first >= parts.size()) return 0;
  const std::string& part = parts[first];
  int sum = 0;
  for (const auto& child : m_branches) {
    if (child.first == part) {
      if (!child.second.IsVisible()) return kNoLine;
      return child.second.LineOfPath(parts, valueIndex, first + 1) + sum + 1;
    }
    sum += child.second.VisibleLineCount();
  }
  if (parts.size() - first > 1) return kNoLine;
  for (const auto& child : m_leaves) {
    if (child.first == part) {
      if (!child.second.IsVisible()) return kNoLine;
      return child.second.m_description.m_vector ? valueIndex + sum + 2 : sum + 1;
    }
    sum += child.second.VisibleLineCount();
  }
  return 0;
}

bool TuningControl::CBranch::HasChangedValues() const {
  for (const auto& child : m_branches) {
    if (child.second.HasChangedValues()) return true;
  }
  for (const auto& child : m_leaves) {
    if (child.second.HasChangedValues()) return true;
  }
  return false;
}

// ---- leaves -------------------------------------------------------------------------------------

int TuningControl::CLeaf::VisibleLineCount() const {
  if (!IsVisible()) return 0;
  if (m_description.m_vector && IsExpanded()) return ValueCount() + 1;
  return 1;
}

CItem TuningControl::CLeaf::ItemAt(int line, const std::string& path) {
  if (m_description.m_vector) return CItem{this, line - 1, path};
  return CItem{this, 0, path};
}

void TuningControl::CLeaf::Load(const CDescription& description, const std::vector<float>& numbers) {
  m_description = description;
  m_description.ApplyTypeRule();
  // Refill the existing value objects first: callers may hold the address of the first float.
  size_t reused = std::min(numbers.size(), m_values.size());
  for (size_t i = 0; i < reused; ++i) *m_values[i] = CValue(&m_description, numbers[i]);
  while (m_values.size() > numbers.size()) {
    m_retired.push_back(std::move(m_values.back()));
    m_values.pop_back();
  }
  for (size_t i = reused; i < numbers.size(); ++i) m_values.emplace_back(new CValue(&m_description, numbers[i]));
}

void TuningControl::CLeaf::StepValue(int index, int steps) {
  if (index < 0 || index >= ValueCount()) return;
  CValue& value = ValueAt(index);
  if (!value.m_presetMode) {
    value.SetValue(value.m_value + float(steps) * powf(10.0f, float(m_description.m_stepExponent)));
    return;
  }
  int count = int(m_description.m_presets.size());
  if (count == 0) return;
  int position = (value.PresetIndex() + steps) % count;
  if (position < 0) position += count;
  value.SetValue(m_description.m_presets[size_t(position)].m_value);
}

void TuningControl::CLeaf::AdjustStepExponent(int delta) {
  m_description.m_stepExponent += delta;
  m_description.ApplyTypeRule();
}

void TuningControl::CLeaf::InsertValueAfter(int index) {
  if (index < -1 || index >= ValueCount()) return;
  m_values.emplace(m_values.begin() + (index + 1), new CValue(&m_description, 0.0f));
}

void TuningControl::CLeaf::RemoveValue(int index) {
  if (ValueCount() < 2 || index < 0 || index >= ValueCount()) return;
  m_retired.push_back(std::move(m_values[size_t(index)]));
  m_values.erase(m_values.begin() + index);
}

bool TuningControl::CLeaf::HasChangedValues() const {
  if (!m_filterVisible) return false;
  for (const auto& value : m_values) {
    if (value->HasChanged()) return true;
  }
  return false;
}

TuningControl::ValueList& TuningControl::CLeaf::GetValues() {
  m_description.m_hidden = false;
  return m_values;
}

TuningControl::CValue& TuningControl::CLeaf::GetFirstValue() {
  m_description.m_hidden = false;
  return *m_values.front();
}

float& TuningControl::CLeaf::GetFirstFloat() {
  m_description.m_hidden = false;
  m_values.front()->m_used = true;
  return m_values.front()->m_value;
}

std::vector<float> TuningControl::CLeaf::GetFloats() {
  m_description.m_hidden = false;
  std::vector<float> floats;
  for (auto& value : m_values) {
    value->m_used = true;
    floats.push_back(value->m_value);
  }
  return floats;
}

// ---- free operations on the root ---------------------------------------------------------------

TuningControl::CLeaf* TuningControl::FindLeafByPath(CBranch& root, const std::vector<std::string>& parts) {
  if (parts.empty()) return nullptr;
  CBranch* branch = &root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    branch = branch->FindBranch(parts[i]);
    if (!branch) return nullptr;
  }
  return branch->FindLeaf(parts.back());
}

TuningControl::CLeaf* TuningControl::CreateOrUpdateLeaf(CBranch& root, const std::vector<std::string>& parts,
                                                        const CDescription& description,
                                                        const std::vector<float>& numbers) {
  if (parts.empty()) return nullptr;
  CBranch* branch = &root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    CBranch* child = branch->FindBranch(parts[i]);
    branch = child ? child : &branch->AddBranch(parts[i]);
  }
  CLeaf* leaf = branch->FindLeaf(parts.back());
  if (!leaf) leaf = &branch->AddLeaf(parts.back());
  leaf->Load(description, numbers);
  return leaf;
}
