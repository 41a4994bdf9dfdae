// The floor mirror: the objects of "FloorReflectionObjects.txt", the sky, the sun and the rays drawn
// mirrored in the plane of "Floor_01" into a 1024 x 1024 target, blurred, and handed to the floor
// material's Projection map every frame.
//
//   InitFloorReflection     target, plane, the list and its queue, the mirror-only objects, blur, tuning
//   RenderFloorReflection   one mirror pass of a record (a record never set up returns at once)
//   ReleaseFloorAndGlass    a previous load's floor and glass state dropped
#include "player/scene/Lumivale.h"
#include "player/scene/TuningValues.h"

#include "engine/devtools/ObjectList.h"
#include "engine/effects/Material.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

namespace {

const UINT kMirrorSize = 1024;

}  // namespace

void Lumivale::ReleaseFloorAndGlass() {
  for (FloorMirror& mirror : m_FloorMirrors) {
    mirror.created = false;
    mirror.target.Release();
    mirror.blur.reset();
    mirror.list.reset();
    mirror.queue = RenderQueue();
  }
  m_pFloorMaterial = nullptr;
  m_GlassList = RenderQueue();
}

void Lumivale::InitFloorReflection() {
  FloorMirror& mirror = m_FloorMirrors[0];
  ReleaseFloorAndGlass();
  GeomObject* floor = m_pMainScene ? m_pMainScene->GetGeomObject("Floor_01") : nullptr;
  if (!floor) return;
  if (FAILED(mirror.target.Create(m_pd3dDevice, true, kMirrorSize, kMirrorSize, false, false, D3DFMT_UNKNOWN,
                                  nullptr)))
    return;
  mirror.created = true;

  const D3DXVECTOR3 point(floor->GetWorldPosition()), normal(0.0f, 0.0f, 1.0f);
  D3DXPlaneFromPointNormal(&mirror.plane, &point, &normal);

  // Each listed object enters the mirror's queue once, however many lines name it; it stays in the
  // main queue too.
  mirror.list = std::make_shared<CObjectList>(m_pMainScene);
  RenderQueue* queue = &mirror.queue;
  mirror.list->SetFilter([queue](GeomObject* object) {
    queue->Add(object);
    return true;
  });
  mirror.list->Load("FloorReflectionObjects.txt");

  // Objects made for the mirror alone.
  for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pMainScene, "Reflection.*"))
    m_pMainScene->GetRenderQueue().Remove(entry.second);

  mirror.blur.reset(new CRandomBlur(m_pd3dDevice, mirror.target.GetTexture(), kMirrorSize, kMirrorSize, false, false));
  // The handler reads the record's blur at each call: a later load replaces it.
  m_Tuning.AddParameterLink("Materials.Floor.Blur", [&mirror](float value) {
    HostileTuningValues hostile;
    if (mirror.blur) mirror.blur->SetStrength(hostile.Truncate(value, "Materials.Floor.Blur"));
  });
}

void Lumivale::RenderFloorReflection(FloorMirror& mirror) {
  if (!mirror.created || !mirror.target.IsValid()) return;
  Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
  if (!camera) return;
  if (FAILED(mirror.target.BeginRender(true))) return;
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();

  camera->SetMirrorPlane(mirror.plane);
  camera->m_bMirrored = true;
  // Nothing below the floor reaches the mirror. The cache keeps the plane in world space and makes
  // the clip-space copy when a shader draws.
  states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  states->SetClipPlane(mirror.plane);
  states->MarkWorldClipPlane();
  camera->Activate();

  UpdateSun();
  mirror.queue.Render();
  m_SunRayList.Render();
  mirror.target.EndRender();

  states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  camera->m_bMirrored = false;
  camera->Activate();
  states->PopStates();

  IDirect3DTexture9* raw = mirror.target.GetTexture();
  IDirect3DTexture9* result = raw;
  if (mirror.blur) {
    mirror.blur->SetSource(raw);
    // A failed blur answers null: the floor then shows the sharp image rather than none.
    if (IDirect3DTexture9* blurred = mirror.blur->Blur()) result = blurred;
  }
  if (m_pFloorMaterial && result) {
    Map& projection = m_pFloorMaterial->GetEffectState().Projection;
    projection.ClearTextures();
    projection.AddTexture(result);
  }
}
