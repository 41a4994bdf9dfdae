// CObjectInformation's registration and the display's registry, listeners and font. The operations
// that need the scene graph live in engine/debug/ObjectInformationDisplay.cpp.
#include "engine/debug/ObjectInformation.h"

#include <algorithm>

CObjectInformation::CObjectInformation() { CObjectInformationDisplay::Instance()->RegisterObject(this); }

CObjectInformation::CObjectInformation(const CObjectInformation& source) : m_bPickable(source.m_bPickable) {
  CObjectInformationDisplay::Instance()->RegisterObject(this);
}

CObjectInformation::~CObjectInformation() { CObjectInformationDisplay::Instance()->UnregisterObject(this); }

CObjectInformationDisplay* CObjectInformationDisplay::Instance() {
  // Lives until the process ends: objects may unregister from static destructors.
  static CObjectInformationDisplay* display = new CObjectInformationDisplay();
  return display;
}

CObjectInformationDisplay::CObjectInformationDisplay() : m_Text(&m_Font, true) {
  m_Font.LoadFromFile("NewFont.fnt");
}

void CObjectInformationDisplay::RegisterObject(CObjectInformation* object) { m_Registry.push_back(object); }

void CObjectInformationDisplay::UnregisterObject(CObjectInformation* object) {
  auto it = std::find(m_Registry.begin(), m_Registry.end(), object);
  if (it == m_Registry.end()) return;
  const int32_t index = static_cast<int32_t>(it - m_Registry.begin());
  m_Registry.erase(it);
  // The camera and the list window read the selection: it must not outlive its object.
  if (object == m_pSelectedInformation) {
    m_pSelected = nullptr;
    m_pSelectedInformation = nullptr;
  }
  if (m_nCycleIndex >= 0 && index <= m_nCycleIndex) m_nCycleIndex = -1;
  // A listener may remove itself while being told.
  const std::vector<IObjectInformationListener*> listeners = m_Listeners;
  for (IObjectInformationListener* listener : listeners) {
    if (std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end())
      listener->OnObjectInformationRemoved(object);
  }
}

void CObjectInformationDisplay::AddListener(IObjectInformationListener* listener) {
  if (std::find(m_Listeners.begin(), m_Listeners.end(), listener) == m_Listeners.end()) m_Listeners.push_back(listener);
}

void CObjectInformationDisplay::RemoveListener(IObjectInformationListener* listener) {
  m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), listener), m_Listeners.end());
}

void CObjectInformationDisplay::ReloadFont() {
  m_Font.LoadFromFile("NewFont.fnt");
  m_Text.SetFont(&m_Font);
}
