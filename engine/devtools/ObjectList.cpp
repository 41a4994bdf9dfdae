// CObjectList and CObjectListImGui.
//
//   CObjectList        Load, SetFilter, Match, removal of destroyed objects
//   CObjectListImGui   Load, RebuildPatternMatches, Draw, Save
#include "engine/devtools/ObjectList.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/core/TextFile.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// CObjectList

CObjectList::CObjectList(Scene* scene) : m_pScene(scene) { CObjectInformationDisplay::Instance()->AddListener(this); }

// Stops the display from notifying a list that no longer exists.
CObjectList::~CObjectList() { CObjectInformationDisplay::Instance()->RemoveListener(this); }

void CObjectList::Load(const std::string& fileName) {
  LoadStringsFile(fileName, m_Patterns);
  // Without a filter, the patterns are stored but nothing is matched until SetFilter runs Match.
  if (m_Filter) Match();
  m_bModified = false;
}

void CObjectList::SetFilter(std::function<bool(GeomObject*)> filter) {
  m_Filter = std::move(filter);
  // The accepted set is not cleared, so objects accepted under an earlier filter stay. An empty
  // function makes Match accept nothing.
  Match();
}

bool CObjectList::IsAccepted(GeomObject* object) const {
  // The membership test walks the set, as the lists are small and matched at load time only.
  for (GeomObject* accepted : m_Accepted)
    if (accepted == object) return true;
  return false;
}

void CObjectList::Match() {
  // Without a scene, nothing is matched.
  if (!m_pScene) return;
  for (const std::string& pattern : m_Patterns) {
    for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pScene, pattern)) {
      GeomObject* object = entry.second;
      // Accepted objects are never offered again, but an object the filter rejects is offered
      // again for each later pattern that names it and on each later Match.
      if (!IsAccepted(object) && m_Filter && m_Filter(object)) m_Accepted.insert(object);
    }
  }
}

void CObjectList::OnObjectInformationRemoved(CObjectInformation* object) {
  // The object is mid-destruction: compare as registered, never call it.
  for (auto it = m_Accepted.begin(); it != m_Accepted.end(); ++it) {
    if (static_cast<CObjectInformation*>(*it) == object) {
      m_Accepted.erase(it);
      // The set holds each pointer once, so the loop can stop at the first hit; erase also
      // invalidates it.
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// CObjectListImGui

CObjectListImGui::CObjectListImGui(Scene* scene) : CObjectList(scene) {}

// Saving here writes any edits made in the window when the list is destroyed.
CObjectListImGui::~CObjectListImGui() { Save(); }

void CObjectListImGui::Load(const std::string& fileName) {
  m_FileName = fileName;
  LoadStringsFile(fileName, m_Patterns);
  if (m_Filter) Match();
  m_bModified = false;
  // The title is the name up to its first dot, so "hidden.objects.txt" gives "hidden".
  m_Title = fileName.substr(0, fileName.find('.'));
  RebuildPatternMatches();
}

void CObjectListImGui::RebuildPatternMatches() {
  m_Matches.clear();
  if (!m_pScene) return;
  for (const std::string& pattern : m_Patterns) {
    for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pScene, pattern)) {
      // Only accepted objects are kept. A pattern with no accepted object gets no entry, and Draw
      // shows only patterns with entries.
      if (IsAccepted(entry.second)) m_Matches[pattern].insert(entry.second);
    }
  }
}

void CObjectListImGui::OnObjectInformationRemoved(CObjectInformation* object) {
  // The object leaves the accepted set, every pattern's set and the remembered selection, so no
  // later Draw reaches it.
  CObjectList::OnObjectInformationRemoved(object);
  for (auto& match : m_Matches) {
    for (auto it = match.second.begin(); it != match.second.end(); ++it) {
      if (static_cast<CObjectInformation*>(*it) == object) {
        match.second.erase(it);
        break;
      }
    }
  }
  if (m_pSelectionSeen && static_cast<CObjectInformation*>(m_pSelectionSeen) == object) m_pSelectionSeen = nullptr;
}

void CObjectListImGui::Draw() {
  CObjectInformationDisplay* display = CObjectInformationDisplay::Instance();
  GeomObject* selected = display->GetSelected();
  // The input buffer is refilled only when the selection changes, so typing is kept between
  // frames. A name longer than 1023 characters is cut.
  if (selected != m_pSelectionSeen) {
    m_pSelectionSeen = selected;
    if (selected) {
      const std::string name = static_cast<CObjectInformation*>(selected)->GetName();
      const size_t length = std::min<size_t>(name.size(), sizeof(m_InputBuffer) - 1);
      std::memcpy(m_InputBuffer, name.data(), length);
      m_InputBuffer[length] = '\0';
    } else {
      m_InputBuffer[0] = '\0';
    }
  }

  // Shown without a label; Dear ImGui 1.86 refuses an empty ID, so the label is "##".
  ImGui::InputText("##", m_InputBuffer, sizeof(m_InputBuffer));
  ImGui::SameLine();
  if (ImGui::Button("Add")) {
    // The text is added as typed, even when it is empty. Save later skips empty patterns.
    m_Patterns.push_back(m_InputBuffer);
    Match();
    RebuildPatternMatches();
    // If the selected object's name is exactly the new pattern, the selection is cleared. Next
    // frame that also empties the buffer.
    if (m_pSelectionSeen && static_cast<CObjectInformation*>(m_pSelectionSeen)->GetName() == m_InputBuffer) {
      display->SetSelected(nullptr);
    }
    m_InputBuffer[0] = '\0';
    m_bModified = true;
  }

  const ImVec4 green(0.7f, 1.0f, 0.7f, 1.0f);
  // Removal waits until after the loop because erasing from m_Matches while iterating over it
  // would invalidate the loop.
  const std::string* toRemove = nullptr;
  for (const auto& match : m_Matches) {
    const std::string& pattern = match.first;
    const auto& objects = match.second;
    bool open = false;
    // A pattern that matched exactly one object of that same name is shown as plain text, with no
    // tree to open.
    if (objects.size() == 1 && static_cast<CObjectInformation*>(*objects.begin())->GetName() == pattern) {
      ImGui::TextColored(green, "%s", pattern.c_str());
    } else {
      open = ImGui::TreeNode(pattern.c_str());
    }
    ImGui::SameLine();
    // With "###", the ID is the pattern alone, so every row's "-" button is distinct.
    if (ImGui::SmallButton(("-###" + pattern).c_str())) toRemove = &pattern;
    if (open) {
      for (GeomObject* object : objects)
        ImGui::TextColored(green, "%s", static_cast<CObjectInformation*>(object)->GetName().c_str());
      ImGui::TreePop();
    }
  }

  if (toRemove) {
    // Copied because toRemove points at a key that is erased below.
    const std::string pattern = *toRemove;
    for (GeomObject* object : m_Matches[pattern]) {
      // Without a handler, the objects stay accepted and only the pattern goes.
      if (m_RemoveHandler && IsAccepted(object)) {
        m_RemoveHandler(object);
        m_Accepted.erase(object);
      }
    }
    m_Matches.erase(pattern);
    auto it = std::find(m_Patterns.begin(), m_Patterns.end(), pattern);
    // Only the first equal pattern is removed. Its duplicates stay in the list.
    if (it != m_Patterns.end()) m_Patterns.erase(it);
    m_bModified = true;
  }
}

void CObjectListImGui::Save() {
  if (m_FileName.empty() || !m_bModified) return;
  std::string text;
  for (const std::string& pattern : m_Patterns) {
    if (!pattern.empty()) text += pattern + "\n";
  }
  if (!WriteTextFileCrLf(m_FileName, text)) LogMessage("CObjectListImGui: cannot write \"%s\"\n", m_FileName.c_str());
}
