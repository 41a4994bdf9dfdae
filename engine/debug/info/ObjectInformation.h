// Scene objects that can describe themselves, and the process-wide display that registers them
// (with its own font and text batch). This part sits below the scene: it knows scene objects only
// through the interface.
#pragma once

#include "engine/render/CachedText.h"
#include "engine/render/PackedFont.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GeomObject;

class CObjectInformation {
public:
  // Registers with the display; the destructor unregisters.
  CObjectInformation();
  CObjectInformation(const CObjectInformation&);
  CObjectInformation& operator=(const CObjectInformation&) { return *this; }
  virtual ~CObjectInformation();

  virtual std::string GetName() = 0;
  virtual uint32_t GetVertexCount() = 0;
  virtual uint32_t GetFaceCount() = 0;
  virtual const float* GetWorldPosition() = 0;
  // Whether the ray through viewport pixel (x, y) meets the object; the distance to the hit when asked.
  virtual bool PickScreenPoint(unsigned x, unsigned y, float* distance) = 0;
  virtual bool IsVisible() = 0;

  // The display's pick skips the object while this is false.
  bool m_bPickable = true;
};

class CObjectInformationDisplay {
public:
  // Created on first use with the font "NewFont.fnt" (a missing file leaves the font empty).
  static CObjectInformationDisplay* Instance();

  void RegisterObject(CObjectInformation* object);
  // Removes the first entry equal to the object; an absent one changes nothing.
  void UnregisterObject(CObjectInformation* object);
  GeomObject* GetSelected() const { return m_pSelected; }
  void SetSelected(GeomObject* object) { m_pSelected = object; }

  const std::vector<CObjectInformation*>& GetRegistry() const { return m_Registry; }
  PackedFont& GetFont() { return m_Font; }
  CachedText& GetText() { return m_Text; }

private:
  CObjectInformationDisplay();

  PackedFont m_Font;
  CachedText m_Text;
  std::vector<CObjectInformation*> m_Registry;
  GeomObject* m_pSelected = nullptr;
};
