// The tuning text: one parameter, expanded branch, cursor or comment per line.
//
//   loader actions   what each recognised token does to the line's template
//   ParseLine        the grammar (Spirit Classic over a position iterator, white space skipped)
//   writers          parameter lines and expanded-state lines, in the form the reader takes back
#include "engine/tuning/TuningControl.h"

#include "engine/core/Log.h"

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_position_iterator.hpp>

#include <cmath>

namespace sp = boost::spirit::classic;

namespace {

std::string JoinParts(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) text += '.';
    text += parts[i];
  }
  return text;
}

}  // namespace

// ---- loader actions -----------------------------------------------------------------------------

void TuningControl::CStructLoader::AddNamePart(const std::string& text) { m_nameParts.push_back(text); }

void TuningControl::CStructLoader::SetVector() { m_description.m_vector = true; }

void TuningControl::CStructLoader::SetHidden() {
  if (m_mode != 1) m_description.m_hidden = true;
}

void TuningControl::CStructLoader::AddValue(float x) {
  if (!m_values.empty() && !m_description.m_vector) {
    LogMessage("Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
    m_values.clear();
  }
  m_values.push_back(x);
}

void TuningControl::CStructLoader::SetStep(float x) {
  // Truncated toward zero: a step of 0.02 gives exponent -1.
  m_description.m_stepExponent = x >= 1e-10f ? int32_t(log10f(x)) : 0;
}

void TuningControl::CStructLoader::SetMinimum(float x) {
  m_description.m_minimum = x;
  m_description.m_hasMinimum = true;
}

void TuningControl::CStructLoader::SetMaximum(float x) {
  m_description.m_maximum = x;
  m_description.m_hasMaximum = true;
}

void TuningControl::CStructLoader::SetType(const std::string& text) {
  if (text == "bool") {
    m_description.m_type = kTypeBool;
  } else if (text == "int") {
    m_description.m_type = kTypeInt;
  } else if (text == "float") {
    m_description.m_type = kTypeFloat;
  } else {
    LogMessage("Ошибка файла настроек: неизвестный тип параметра: %s \n", text.c_str());
    m_description.m_type = kTypeFloat;
  }
}

void TuningControl::CStructLoader::SetPrecision(int n) { m_description.m_precision = n; }

void TuningControl::CStructLoader::SetPresetName(const std::string& text) { m_presetName = text; }

void TuningControl::CStructLoader::AddPreset(float x) {
  CPreset preset;
  preset.m_name = m_presetName;
  preset.m_value = x;
  m_description.m_presets.push_back(preset);
}

void TuningControl::CStructLoader::ResetLine() {
  m_nameParts.clear();
  m_description.m_vector = false;
}

void TuningControl::CStructLoader::ResetTemplate() {
  m_description.Reset();
  m_values.clear();
  m_nameParts.clear();
}

void TuningControl::CStructLoader::Commit() {
  if (!(m_mode == 0 && m_description.m_hidden)) {
    if (FindLeafByPath(*m_root, m_nameParts)) {
      LogMessage("ошибка файла настроек: неуникальное имя параметра ...%s\n", JoinParts(m_nameParts).c_str());
    }
    CreateOrUpdateLeaf(*m_root, m_nameParts, m_description, m_values);
  }
  ResetTemplate();
}

void TuningControl::CStructLoader::ExpandLine() {
  if (m_description.m_vector) {
    if (CLeaf* leaf = FindLeafByPath(*m_root, m_nameParts)) leaf->SetExpanded(true);
    return;
  }
  CBranch* branch = m_root;
  for (const std::string& part : m_nameParts) {
    branch = branch->FindBranch(part);
    if (!branch) return;
  }
  if (branch != m_root) branch->SetExpanded(true);
}

void TuningControl::CStructLoader::SetCursorPath() { m_cursorPathParts = m_nameParts; }

// ---- ParseLine ----------------------------------------------------------------------------------

bool TuningControl::ParseLine(CStructLoader& loader, const std::string& line, int mode) {
  if (line.empty() || line[0] == '\n' || line[0] == '\r') return true;
  loader.m_mode = mode;
  loader.ResetTemplate();
  loader.m_description.m_vector = false;

  typedef sp::position_iterator<std::string::const_iterator> Iterator;
  Iterator begin(line.begin(), line.end(), std::string());
  Iterator end;

  // Character classes are ASCII only; a byte above 127 is none of them.
  sp::chset<> blank("\t\n\v\f\r ");
  sp::chset<> wordChar("a-zA-Z0-9_");
  sp::chset<> identStart("a-zA-Z_");

  auto text = [](Iterator first, Iterator last) { return std::string(first, last); };
  auto addNamePart = [&](Iterator first, Iterator last) { loader.AddNamePart(text(first, last)); };
  auto word = sp::lexeme_d[+wordChar];
  auto identifier = sp::lexeme_d[identStart >> *wordChar];
  auto path = word[addNamePart] >> *(sp::ch_p('.') >> word[addNamePart]);

  // Every action runs the moment its token is recognised, also inside an optional group that fails
  // later: "<5>" keeps the minimum 5 and "(2.5)" the precision 2.
  auto parameter =
      !sp::ch_p('#')[([&](char) { loader.SetHidden(); })] >> path >>
      !sp::str_p("[]")[([&](Iterator, Iterator) { loader.SetVector(); })] >>
      (sp::real_p[([&](double x) { loader.AddValue(float(x)); })] |
       sp::str_p("inf")[([&](Iterator, Iterator) { loader.AddValue(0.0f); })]) >>
      *(sp::ch_p(';') >> sp::real_p[([&](double x) { loader.AddValue(float(x)); })]) >>
      !sp::real_p[([&](double x) { loader.SetStep(float(x)); })] >>
      !(sp::ch_p('<') >> !sp::real_p[([&](double x) { loader.SetMinimum(float(x)); })] >> sp::ch_p(',') >>
        !sp::real_p[([&](double x) { loader.SetMaximum(float(x)); })] >> sp::ch_p('>')) >>
      !(sp::ch_p('(') >>
        (identifier[([&](Iterator first, Iterator last) { loader.SetType(text(first, last)); })] |
         sp::int_p[([&](int n) { loader.SetPrecision(n); })]) >>
        sp::ch_p(')')) >>
      *(sp::ch_p('{') >>
        identifier[([&](Iterator first, Iterator last) { loader.SetPresetName(text(first, last)); })] >>
        sp::ch_p('=') >> sp::real_p[([&](double x) { loader.AddPreset(float(x)); })] >> sp::ch_p('}'));

  sp::parse_info<Iterator> info = sp::parse(begin, end, parameter, blank);
  if (info.hit) {
    // Only white space may follow; the explicit end test is needed because the skipper leaves
    // trailing blanks unconsumed.
    if (!sp::parse(info.stop, end, sp::end_p, blank).hit) {
      const sp::file_position& position = info.stop.get_position();
      LogMessage("%s : %s [Line: %u; Column: %u]\n", "Get", "Error: Expected command or object tag",
                 unsigned(position.line), unsigned(position.column));
    }
    loader.Commit();
    return true;
  }

  auto expandedBranch = sp::ch_p('%')[([&](char) { loader.ResetLine(); })] >> path >>
                        !sp::str_p("[]")[([&](Iterator, Iterator) { loader.SetVector(); })];
  if (sp::parse(begin, end, expandedBranch, blank).hit) {
    loader.ExpandLine();
    return true;
  }

  auto cursor = sp::ch_p('(') >> path >> sp::ch_p(')');
  if (sp::parse(begin, end, cursor, blank).hit) {
    loader.SetCursorPath();
    return true;
  }

  auto comment = (sp::ch_p('\\') | sp::ch_p('/') | sp::ch_p(';')) >> sp::lexeme_d[*sp::anychar_p];
  return sp::parse(begin, end, comment, blank).hit;
}

// ---- writers ------------------------------------------------------------------------------------

void TuningControl::CBranch::WriteValues(FILE* file, const std::string& path) const {
  for (const auto& child : m_branches) child.second.WriteValues(file, ChildPath(path, child.first));
  for (const auto& child : m_leaves) child.second.WriteValues(file, ChildPath(path, child.first));
}

void TuningControl::CBranch::WriteExpandedState(FILE* file, const std::string& path) const {
  if (!m_root && m_expanded) fprintf(file, "%%%s \n", path.c_str());
  for (const auto& child : m_branches) {
    child.second.WriteExpandedState(file, ChildPath(path, child.first));
  }
  for (const auto& child : m_leaves) child.second.WriteExpandedState(file, ChildPath(path, child.first));
}

void TuningControl::CLeaf::WriteValues(FILE* file, const std::string& path) const {
  const CDescription& d = m_description;
  if (d.m_hidden || m_values.empty() || !m_values.front()->m_used) fputc('#', file);
  fprintf(file, "%s", path.c_str());
  if (d.m_vector) fputs("[]", file);
  for (size_t i = 0; i < m_values.size(); ++i) fprintf(file, i ? "; %.10f" : " %.10f", double(m_values[i]->m_value));
  if (d.m_stepExponent != 0) fprintf(file, " %.10f", double(powf(10.0f, float(d.m_stepExponent))));
  if (d.m_hasMinimum || d.m_hasMaximum) {
    fputs(" <", file);
    if (d.m_hasMinimum) fprintf(file, "%.10f", double(d.m_minimum));
    fputs(", ", file);
    if (d.m_hasMaximum) fprintf(file, "%.10f", double(d.m_maximum));
    fputs(">", file);
  }
  if (d.m_type == kTypeFloat) {
    if (d.m_precision != -5) fprintf(file, " (%i)", int(d.m_precision));
  } else if (d.m_type == kTypeInt) {
    fputs(" (int)", file);
  } else if (d.m_type == kTypeBool) {
    fputs(" (bool)", file);
  }
  for (const CPreset& preset : d.m_presets) fprintf(file, " {%s = %f}", preset.m_name.c_str(), double(preset.m_value));
  fputs("\n", file);
}

void TuningControl::CLeaf::WriteExpandedState(FILE* file, const std::string& path) const {
  if (m_description.m_vector && m_expanded) fprintf(file, "%%%s[] \n", path.c_str());
}
