// Object-name lists: patterns read from a text file choose geometry objects of a scene, each offered
// once to the owner's filter; ImGuiWindowInterface and CObjectListImGui, a Dear ImGui window that edits
// such a list and writes it back.
//
//   CObjectList             patterns, filter, accepted set, Load, Match
//   ImGuiWindowInterface    what a host draws: Draw, GetTitle, IsOpen
//   CObjectListImGui        per-pattern matches, Draw, Save on destruction
//
// Lists listen to the object-information display: a destroyed object leaves every set.
#pragma once

#include "engine/debug/ObjectInformation.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class GeomObject;
class Scene;

class CObjectList : public IObjectInformationListener {
public:
  explicit CObjectList(Scene* scene);
  ~CObjectList();
  CObjectList(const CObjectList&) = delete;
  CObjectList& operator=(const CObjectList&) = delete;

  // Replaces the patterns with the file's lines (a missing file leaves them and logs); matches when a
  // filter is set; clears modified.
  virtual void Load(const std::string& fileName);
  void SetFilter(std::function<bool(GeomObject*)> filter);
  // Offers every matching geometry object not yet accepted to the filter. An invalid pattern is logged
  // and matches nothing; the others still match.
  void Match();

  const std::vector<std::string>& GetPatterns() const { return m_Patterns; }
  const std::unordered_set<GeomObject*>& GetAccepted() const { return m_Accepted; }
  bool IsModified() const { return m_bModified; }

  void OnObjectInformationRemoved(CObjectInformation* object) override;

protected:
  bool IsAccepted(GeomObject* object) const;

  Scene* m_pScene;
  std::function<bool(GeomObject*)> m_Filter;
  std::vector<std::string> m_Patterns;
  std::unordered_set<GeomObject*> m_Accepted;
  bool m_bModified = false;
};

class ImGuiWindowInterface {
public:
  virtual ~ImGuiWindowInterface() = default;
  virtual void Draw() = 0;
  virtual std::string GetTitle() { return std::string(); }
  virtual bool IsOpen() { return true; }
};

class CObjectListImGui : public CObjectList, public ImGuiWindowInterface {
public:
  explicit CObjectListImGui(Scene* scene);
  // Saves a changed list.
  ~CObjectListImGui() override;

  void Load(const std::string& fileName) override;
  void SetRemoveHandler(std::function<void(GeomObject*)> handler) { m_RemoveHandler = std::move(handler); }
  void RebuildPatternMatches();
  void Draw() override;
  std::string GetTitle() override { return m_Title; }
  // Only with a file name and changes: each non-empty pattern and CR LF, as a Windows text-mode
  // stream writes, through the path mapping (a relative name lands in the working directory).
  // A file that cannot be written is logged.
  void Save();

  void OnObjectInformationRemoved(CObjectInformation* object) override;

  const std::unordered_map<std::string, std::unordered_set<GeomObject*>>& GetMatches() const { return m_Matches; }
  const char* GetInputBuffer() const { return m_InputBuffer; }

private:
  std::function<void(GeomObject*)> m_RemoveHandler;
  std::string m_FileName;
  std::string m_Title;
  char m_InputBuffer[1024] = {};
  GeomObject* m_pSelectionSeen = nullptr;
  std::unordered_map<std::string, std::unordered_set<GeomObject*>> m_Matches;
};
