#include "engine/debug/info/ObjectInformation.h"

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
  if (it != m_Registry.end()) m_Registry.erase(it);
}
