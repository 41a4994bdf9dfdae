// The scene application class of the player: the product's identity, its depth and stencil needs, the
// start-up fade and, as its subsystems arrive, the scene itself.
//
//   Lumivale.cpp         constructor, UpdateFrame, LoadScene, ReleaseSceneObjects, RenderScene,
//                        InitSounds, OnTuningChange
//   HardwareDefaults.cpp SetDefaultSettings (the hardware-dependent defaults)
#pragma once

#include "player/ScreensaverApp.h"

class Lumivale : public CScreensaverApp {
public:
  explicit Lumivale(const char* commandLine);
  ~Lumivale() override;

  HRESULT UpdateFrame() override;
  void OnFrameUpdated() override {}
  HRESULT LoadScene() override;
  void InitSounds() override;
  void SetDefaultSettings() override;
  void ReleaseSceneObjects() override;
  void RenderScene() override;
  void OnTuningChange(const std::string& name, float value) override;
};
