// One loaded world: its nodes by name under a root, its materials, lights, cameras, render queues and
// the texture cache its maps fill.
#pragma once

#include <d3d9.h>

#include "engine/render/TextureCache.h"

class Scene : public TextureCache {
public:
  // Told after each loaded item of a scene file.
  class CLoadingProgressHandler {
  public:
    virtual int OnLoadingProgress(unsigned done, unsigned total) = 0;

  protected:
    ~CLoadingProgressHandler() = default;
  };

  explicit Scene(IDirect3DDevice9* device);
  ~Scene() override;
};
