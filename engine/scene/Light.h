// Fixed-function lights as scene nodes, and the scene's light system that gives the enabled lights the
// device's eight light slots every frame. Effects read the active lights through the header alone.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>
#include <vector>

#include "engine/scene/Object.h"

class CDeviceStateManager;
namespace ScenePack {
class Light;
}

class Light : public Object {
public:
  explicit Light(const ScenePack::Light& data);
  ~Light() override;

  ObjectType GetType() override { return OBJECT_LIGHT; }
  // Stands still while disabled; then Position and Direction follow the world matrix.
  void UpdateWorldMatrix(const D3DXMATRIX& parentWorld) override;

  void Enable() { m_bEnabled = true; }
  void Disable() { m_bEnabled = false; }
  bool IsEnabled() const { return m_bEnabled; }
  void SetDeviceLightEnable(bool on);
  void SetDiffuse(const D3DCOLORVALUE& colour) { m_Light.Diffuse = colour; }
  void SetDiffuse(float r, float g, float b) { m_Light.Diffuse = D3DCOLORVALUE{r, g, b, 1.0f}; }
  void SetSpecular(const D3DCOLORVALUE& colour) { m_Light.Specular = colour; }
  void SetSpecular(float r, float g, float b) { m_Light.Specular = D3DCOLORVALUE{r, g, b, 1.0f}; }
  void SetAttenuation(float a0, float a1, float a2) {
    m_Light.Attenuation0 = a0;
    m_Light.Attenuation1 = a1;
    m_Light.Attenuation2 = a2;
  }
  void SetRange(float range) { m_Light.Range = range; }
  void SetEffectRange(float range) { m_fEffectRange = range; }
  float GetEffectRange() const { return m_fEffectRange; }
  void SetAuxDistance(float distance) { m_fAuxDistance = distance; }
  float GetAuxDistance() const { return m_fAuxDistance; }
  void SetDevice(IDirect3DDevice9* device) { m_pd3dDevice = device; }
  bool IsExcluded(const std::string& name) const;
  D3DXVECTOR3 GetDirection() const { return D3DXVECTOR3(m_Light.Direction.x, m_Light.Direction.y, m_Light.Direction.z); }
  const std::vector<std::string>& GetExcludedObjects() const { return m_excludedObjects; }
  // -1 while the light has no slot.
  int32_t GetSlot() const { return m_nSlot; }
  void SetSlot(int32_t slot) { m_nSlot = slot; }
  const D3DLIGHT9& GetLight() const { return m_Light; }
  D3DLIGHT9& GetLight() { return m_Light; }

private:
  D3DLIGHT9 m_Light;
  bool m_bEnabled = false;
  int32_t m_nSlot = 0;
  IDirect3DDevice9* m_pd3dDevice = nullptr;
  std::vector<std::string> m_excludedObjects;
  CDeviceStateManager* m_pStateManager;
  float m_fAuxDistance = 0.0f;
  float m_fEffectRange = 0.0f;
};

class LightSystem {
public:
  LightSystem();

  // With renumber, every enabled light gets the next slot from 0 and every disabled one -1.
  void AddLight(Light* light, bool renumber);
  // Once per frame: registers with the state cache and hands the first eight enabled lights to the slots.
  void Update();

  const std::vector<Light*>& GetLights() const { return m_lights; }
  size_t GetActiveLightCount() const { return m_activeLights.size(); }
  Light* GetActiveLight(size_t index) const { return index < m_activeLights.size() ? m_activeLights[index] : nullptr; }

private:
  std::vector<Light*> m_lights;
  std::vector<Light*> m_activeLights;
  CDeviceStateManager* m_pStateManager;
};
