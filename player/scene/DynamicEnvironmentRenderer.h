// What renders the scene's dynamic environment with a camera of its own (the scene class does).
#pragma once

class CDynamicEnvironmentRenderer {
public:
  virtual void RenderDynamicEnvironment() = 0;

protected:
  ~CDynamicEnvironmentRenderer() = default;
};
