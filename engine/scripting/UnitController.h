// The units' controller: their Lua state, manager and script proxy. Until the scripting arrives it is
// never ready, updates nothing and lets camera changes pass; it must stay safe when its scripts failed.
#pragma once

class UnitController {
public:
  UnitController() = default;
  UnitController(const UnitController&) = delete;
  UnitController& operator=(const UnitController&) = delete;

  bool IsReady() const { return m_bReady; }
  // One frame: the units' update, then the script's render step.
  void Update();
  // Tells the script that the camera changed.
  void OnCameraChanged();

  bool m_bReady = false;
};
