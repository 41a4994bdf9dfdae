// Stand-in for the one interface of a subsystem that is not built yet (scene loading progress).
// It goes away when its subsystem provides the real one:
//   SceneLoadingProgressHandler  -> Scene::CLoadingProgressHandler
#pragma once

// Told after each loaded item of a scene file.
class SceneLoadingProgressHandler {
public:
  virtual int OnLoadingProgress(unsigned done, unsigned total) = 0;

protected:
  ~SceneLoadingProgressHandler() = default;
};
