#include "engine/scene/Scene.h"

Scene::Scene(IDirect3DDevice9* device) : TextureCache(device) {}

Scene::~Scene() { ReleaseTextures(); }
