// The figures: their unit controller made while the scene loads, the switch that shows them and runs
// their scripts, and the head-rotation modifiers that let each figure look around and at the other.
#include "player/scene/HeadRotationModifier.h"
#include "player/scene/Lumivale.h"

#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitController.h"
#include "engine/scripting/UnitManager.h"
#include "engine/tuning/TuningControl.h"

#include <utility>
#include <vector>

namespace {

// Each figure's neck bone, which carries its modifier, and the view-direction dummy below it.
const struct {
  const char* head;
  const char* dummy;
} kHeadPairs[] = {
    {"Daughter_armature#CC_Base_NeckTwist02", "Daughter_viewdirection_dummy"},
    {"Son_armature#CC_Base_NeckTwist02", "Son_viewdirection_dummy"},
};

// Every controller made in this process. None is ever deleted (its scripts may still refer to it); the
// list keeps a previous load's controller reachable once the scene class points at a newer one.
void KeepForTheProcess(UnitController* controller) {
  static std::vector<UnitController*>* controllers = new std::vector<UnitController*>();
  controllers->push_back(controller);
}

// The node and every geometry object below it, through plain nodes too, shown or hidden.
void ShowTree(Object* node, bool show) {
  if (node->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(node)->SetVisible(show, false);
  for (Object* child : node->GetChildren()) ShowTree(child, show);
}

}  // namespace

void Lumivale::InitUnits() {
  m_pUnitController = new UnitController();
  KeepForTheProcess(m_pUnitController);
  // A failed start leaves the controller idle; the switch still shows and hides the figures.
  m_pUnitController->Init(m_pMainScene, &m_Tuning, "Units.lua", "UnitSurface.bin");
  m_Tuning.AddParameterLink("Units.Enable", [this](float) { OnUnitsEnable(); });

  // Each head, with its dummy standing in for its visibility: skinning hides the neck bones.
  std::vector<std::pair<Object*, Object*>> heads;
  for (const auto& pair : kHeadPairs) {
    Object* head = m_pMainScene->GetObject(pair.head, OBJECT_PLAIN);
    if (!head) continue;
    Object* dummy = m_pMainScene->GetObject(pair.dummy, OBJECT_PLAIN);
    CameraAwareTargetedHeadRotationModifier* modifier = new CameraAwareTargetedHeadRotationModifier(dummy);
    head->AddModifier(modifier);
    modifier->RegisterTuning(m_Tuning, "HeadRotation");
    m_HeadModifiers.push_back(modifier);
    heads.push_back({head, dummy});
  }
  // Both heads are regular targets of both figures; a figure's own head, at distance 0, stays below
  // the minimum target distance.
  for (CameraAwareTargetedHeadRotationModifier* modifier : m_HeadModifiers) {
    for (const auto& head : heads) {
      modifier->AddTarget(head.first, 1, head.second);
      modifier->m_Groups[1].SetCurrentIndex(-1);
    }
  }
}

void Lumivale::OnUnitsEnable() {
  m_bShowUnits = m_Tuning.FindOrCreateLeaf("Units.Enable").GetFirstFloat() > 0.0f;
  UnitManager* manager = m_pUnitController ? m_pUnitController->GetManager() : nullptr;
  if (!manager) return;
  for (CUnit* unit : manager->GetUnits()) {
    GeomObject* mesh = unit->m_pGeomObject;
    if (!mesh || mesh->GetType() != OBJECT_GEOMETRY || !unit->m_pRootDummy) continue;
    ShowTree(unit->m_pRootDummy, m_bShowUnits);
  }
}

void Lumivale::UpdateUnits() {
  // While switched off the scripts stand still and go on from there when switched on again.
  if (m_bShowUnits && m_pUnitController) m_pUnitController->Update();
}
