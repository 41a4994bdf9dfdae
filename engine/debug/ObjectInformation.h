// Scene objects that can describe themselves, and the process-wide display that registers them, holds
// the selection and describes it. This library sits below the scene: it knows scene objects only
// through CObjectInformation. The display's operations that need the scene graph (selection marks,
// pick, visibility, information text) are defined with the debug tools above the scene
// (engine/debug/ObjectInformationDisplay.cpp); only code linking engine_debug calls them.
//
//   CObjectInformation               the interface, registered for its whole life
//   IObjectInformationListener       told of each object leaving the registry
//   CObjectInformationDisplay        registry, selection, camera, pick state, font and text batch
#pragma once

#include "engine/render/CachedText.h"
#include "engine/render/PackedFont.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Camera;
class GeomObject;
class Mesh;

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

// The object is mid-destruction when told: compare the pointer, call nothing on it.
class IObjectInformationListener {
public:
  virtual void OnObjectInformationRemoved(CObjectInformation* object) = 0;

protected:
  ~IObjectInformationListener() = default;
};

enum class ObjectInformationCommand : uint32_t { Pick = 0, ToggleVisibility = 1 };

class CObjectInformationDisplay {
public:
  // Created on first use with the font "NewFont.fnt" (a missing file leaves the font empty).
  static CObjectInformationDisplay* Instance();

  void RegisterObject(CObjectInformation* object);
  // Removes the first entry equal to the object (an absent one changes nothing). A selected object
  // that leaves empties the selection (its mark bits are left alone: the object is going); an entry
  // at or before the cycle index resets it to -1. Listeners are told of every removal.
  void UnregisterObject(CObjectInformation* object);
  GeomObject* GetSelected() const { return m_pSelected; }

  void AddListener(IObjectInformationListener* listener);
  void RemoveListener(IObjectInformationListener* listener);

  // ---- above the scene (engine_debug) ----
  // Clears the mark (mask 0x3F of the debug flags) of the old selection, sets it on the new one.
  void SetSelected(GeomObject* object);
  // Pick (0) at pixel (x, y); ToggleVisibility (1) of the selection; other codes nothing.
  void ProcessCommand(ObjectInformationCommand command, uint32_t x, uint32_t y);
  // The selection's information as debug text lines; nothing without a selection.
  void UpdateInformationText();
  static std::string GetVertexFormatText(Mesh* mesh);
  static std::string FormatVector4(const float values[4]);

  // A null camera changes nothing.
  void SetCamera(Camera* camera) {
    if (camera) m_pCamera = camera;
  }
  Camera* GetCamera() const { return m_pCamera; }
  // Loads "NewFont.fnt" again and draws the text batch with it.
  void ReloadFont();

  const std::vector<CObjectInformation*>& GetRegistry() const { return m_Registry; }
  int32_t GetCycleIndex() const { return m_nCycleIndex; }
  uint32_t GetLastPickX() const { return m_nLastPickX; }
  uint32_t GetLastPickY() const { return m_nLastPickY; }
  PackedFont& GetFont() { return m_Font; }
  CachedText& GetText() { return m_Text; }

private:
  CObjectInformationDisplay();

  PackedFont m_Font;
  CachedText m_Text;
  std::vector<CObjectInformation*> m_Registry;
  GeomObject* m_pSelected = nullptr;
  // The selection as registered (the same object), so that removal compares without the scene.
  CObjectInformation* m_pSelectedInformation = nullptr;
  Camera* m_pCamera = nullptr;
  int32_t m_nCycleIndex = -1;
  uint32_t m_nLastPickX = 0;
  uint32_t m_nLastPickY = 0;
  std::vector<IObjectInformationListener*> m_Listeners;
};
