// The off-screen stage: the scene draws into a floating-point target, which "Posteffect" maps to
// the back buffer through an exposure curve; post effects (the bloom) add to it.
#pragma once

#include "engine/effects/Effect.h"
#include "engine/render/RenderToTexture.h"

#include <memory>
#include <string>
#include <vector>

class CRandomBlur;
class TuningControl;

class Posteffect {
public:
  Posteffect();
  virtual ~Posteffect();
  virtual bool Init(unsigned width, unsigned height, TuningControl& tuning, const std::string& prefix) = 0;
  virtual void SetSource(IDirect3DTexture9* texture) { m_pSource = texture; }
  virtual IDirect3DTexture9* GetSource() { return m_pSource; }
  virtual void Render() {}

  const std::string& GetName() const { return m_Name; }
  bool IsInitialised() const { return m_bInitialised; }

protected:
  std::string m_Name;
  bool m_bInitialised = false;
  IDirect3DTexture9* m_pSource = nullptr;  // not owned
};

class BloomEffect : public Posteffect {
public:
  BloomEffect();
  ~BloomEffect() override;
  bool Init(unsigned width, unsigned height, TuningControl& tuning, const std::string& prefix) override;
  void Render() override;
  void SetParameters(float threshold, float range, float strength, int blur);

  const RECT& GetCompositeRect() const { return m_Composite; }
  CRenderToTexture& GetBrightTarget() { return m_Bright; }
  Technique& GetTechnique() { return m_Technique; }
  CRandomBlur* GetBlur() const { return m_pBlur.get(); }

private:
  CRenderToTexture m_Bright;
  std::unique_ptr<CRandomBlur> m_pBlur;
  RECT m_Composite = {0, 0, 0, 0};
  Effect m_Effect;
  Technique m_Technique;
  // The blur-strength link holds this weakly: it does nothing once the bloom is gone.
  std::shared_ptr<BloomEffect*> m_Lifetime;
};

class OffscreenRenderer {
public:
  OffscreenRenderer();
  ~OffscreenRenderer();
  OffscreenRenderer(const OffscreenRenderer&) = delete;
  OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

  bool Create(unsigned width, unsigned height, TuningControl& tuning, const std::string& name);
  void AddPosteffect(std::shared_ptr<Posteffect> effect);
  bool BeginRender();
  void EndRender();
  void Render();
  void SetExposure(float exposure);
  bool IsActive() const { return m_bCreated && !m_bFailed; }

  Technique& GetTechnique() { return m_Technique; }
  CRenderToTexture& GetTarget() { return m_Target; }
  const std::vector<std::shared_ptr<Posteffect>>& GetPosteffects() const { return m_Posteffects; }

private:
  bool m_bCreated = false;
  bool m_bFailed = false;
  CRenderToTexture m_Target;
  Effect m_Effect;
  Technique m_Technique;
  unsigned m_nWidth = 0;
  unsigned m_nHeight = 0;
  std::string m_Name;
  TuningControl* m_pTuning = nullptr;
  std::vector<std::shared_ptr<Posteffect>> m_Posteffects;
};
