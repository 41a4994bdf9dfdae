// The object-information display's operations that need the scene graph: the selection mark, the
// pick that cycles through overlapping objects, the visibility toggle and the information text.
#include "engine/debug/DebugInfo.h"
#include "engine/debug/ObjectInformation.h"
#include "engine/effects/Material.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The debug overlays of a selected object.
const uint32_t kSelectionMark = 0x3F;

// Letters of the material map slots, by slot index.
const char* const kSlotLetters[SlotCount] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};

}  // namespace

// The old object loses the mark before the pointer changes, so passing the same object again
// clears the mark and then sets it back. Null leaves nothing marked. m_pSelectedInformation holds
// the same object as its CObjectInformation base, which is the form the pick compares with
// registry entries.
void CObjectInformationDisplay::SetSelected(GeomObject* object) {
  if (m_pSelected) m_pSelected->m_dwDebugFlags &= ~kSelectionMark;
  m_pSelected = object;
  m_pSelectedInformation = object;
  if (m_pSelected) m_pSelected->m_dwDebugFlags |= kSelectionMark;
}

void CObjectInformationDisplay::ProcessCommand(ObjectInformationCommand command, uint32_t x, uint32_t y) {
  if (command == ObjectInformationCommand::ToggleVisibility) {
    // The second argument to SetVisible is passed as true.
    if (m_pSelected) m_pSelected->SetVisible(!m_pSelected->IsVisible(), true);
    return;
  }
  // Commands other than ToggleVisibility and Pick are ignored.
  if (command != ObjectInformationCommand::Pick) return;

  // A pick at a new point restarts the cycle, while repeated picks at the same point step through
  // the objects under it.
  if (x != m_nLastPickX || y != m_nLastPickY) m_nCycleIndex = -1;
  struct Hit {
    float distance;
    int32_t index;
  };
  std::vector<Hit> hits;
  for (size_t i = 0; i < m_Registry.size(); ++i) {
    CObjectInformation* entry = m_Registry[i];
    if (!entry->m_bPickable) continue;
    float distance = 0.0f;
    // Only pickable entries with a hit at a positive distance count.
    if (entry->PickScreenPoint(x, y, &distance) && distance > 0.0f) hits.push_back({distance, static_cast<int32_t>(i)});
  }
  if (hits.empty()) return;
  // The sort is stable, so hits at equal distances keep their registry order.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.distance < b.distance; });

  // The choice is the hit after the last one chosen, wrapping round, or the nearest hit if the
  // last one is not under the point. For example, with sorted indices [7, 3, 9] and a last choice
  // of 3, the choice is 9. With a last choice of 9, it wraps to 7.
  size_t choice = 0;
  for (size_t h = 0; h < hits.size(); ++h) {
    if (hits[h].index == m_nCycleIndex) {
      choice = h + 1 < hits.size() ? h + 1 : 0;
      break;
    }
  }
  m_nCycleIndex = hits[choice].index;
  CObjectInformation* chosen = m_Registry[static_cast<size_t>(m_nCycleIndex)];
  // Picking the selected object again deselects it and returns before the pick point is recorded.
  if (m_pSelected && chosen == m_pSelectedInformation) {
    SetSelected(nullptr);
    return;
  }
  // An entry that is not a GeomObject casts to null, which clears the selection.
  SetSelected(dynamic_cast<GeomObject*>(chosen));
  m_nLastPickX = x;
  m_nLastPickY = y;
}

std::string CObjectInformationDisplay::FormatVector4(const float values[4]) {
  char buffer[128];
  std::snprintf(buffer, sizeof(buffer), "%.2f %.2f %.2f %.2f", values[0], values[1], values[2], values[3]);
  return buffer;
}

std::string CObjectInformationDisplay::GetVertexFormatText(Mesh* mesh) {
  const DWORD fvf = mesh->GetFVF();
  std::string text = "S: ";
  // 0x400E is Direct3D 9's position mask. Its values name XYZ, XYZRHW, XYZB1 to XYZB5 and XYZW,
  // and an unknown value adds nothing.
  switch (fvf & 0x400E) {
    case 0x0002: text += "POSITION "; break;
    case 0x0004: text += "POSITION_RHW "; break;
    case 0x0006: text += "POSITION_B1 "; break;
    case 0x0008: text += "POSITION_B2 "; break;
    case 0x000A: text += "POSITION_B3 "; break;
    case 0x000C: text += "POSITION_B4 "; break;
    case 0x000E: text += "POSITION_B5 "; break;
    case 0x4002: text += "POSITION_W "; break;
    default: break;
  }
  if (fvf & 0x10) text += "NORMAL ";
  if (fvf & 0x40) text += "COLOR0 ";
  if (fvf & 0x80) text += "COLOR1 ";
  // Bits 8 to 11 hold the number of texture coordinate sets, and each set's size code sits in two
  // bits from bit 16. For example, fvf 0x112 gives "S: POSITION NORMAL TEXCOORD0(2) ".
  const int sets = static_cast<int>((fvf >> 8) & 0xF);
  static const char* const kSizes[4] = {"(2) ", "(3) ", "(4) ", "(1) "};
  for (int i = 0; i < sets; ++i) text += "TEXCOORD" + std::to_string(i) + kSizes[(fvf >> (16 + 2 * i)) & 3];
  if (mesh->GetMaterial() && mesh->GetMaterial()->NeedsTangentFrame()) text += " S: TANGENT BINORMAL ";
  if (mesh->m_bHardwareSkinning) text += " S: TEXCOORD0(3) BLENDINDICES ";
  return text;
}

void CObjectInformationDisplay::UpdateInformationText() {
  GeomObject* object = m_pSelected;
  // With nothing selected, the previous text is left as it is.
  if (!object) return;
  m_Text.Clear();
  CDebugInfo* debug = CDebugInfo::GetInstance();
  // Every line goes through "%s": a percent sign in a name prints as it is.
  auto add = [debug](const std::string& line) { debug->AddTextLine("%s", line.c_str()); };
  auto format = [](const char* fmt, auto... args) {
    char buffer[2048];
    // snprintf truncates any line past 2047 characters.
    std::snprintf(buffer, sizeof(buffer), fmt, args...);
    return std::string(buffer);
  };

  add("Object: " + object->GetName());
  const float* position = static_cast<CObjectInformation*>(object)->GetWorldPosition();
  add(format("Position: %f, %f, %f", position[0], position[1], position[2]));
  add(format("Animation time: %f", object->GetMatrixAnimationTime()));
  if (m_pCamera) {
    const float* eye = m_pCamera->GetWorldPosition();
    const float dx = eye[0] - position[0], dy = eye[1] - position[1], dz = eye[2] - position[2];
    add(format("Distance from camera: %f", std::sqrt(dx * dx + dy * dy + dz * dz)));
  }
  if (object->GetParent()) add("Parent: " + object->GetParentName());
  add(std::string("Visible: ") + (object->IsVisible() ? "true" : "false"));

  for (uint32_t i = 0; i < object->GetNumMeshes(); ++i) {
    Mesh* mesh = object->GetMesh(i);
    Material* material = mesh->GetMaterial();
    // The "[" opened here is closed by the final line of each mesh.
    std::string line = format("Mesh %u: [faces: %u   vertices: %u", i, mesh->GetFaceCount(), mesh->GetVertexCount());
    if (material) {
      line += "   material: " + material->GetName() + "   maps: ";
      // Taking the smaller count keeps the index inside kSlotLetters even when a material has more
      // map entries than slots.
      const size_t slots = std::min<size_t>(SlotCount, material->GetEffectState().mapEntries.size());
      for (size_t slot = 0; slot < slots; ++slot) {
        if (material->IsMapEnabled(static_cast<int>(slot))) line += kSlotLetters[slot];
      }
      add(line);
      line = "   effect: " + material->GetEffectName();
      add(line);
    } else {
      add(line);
    }
    add("   format: " + GetVertexFormatText(mesh) + "\n");
    if (material) {
      const D3DMATERIAL9& m = material->m_Material;
      const float diffuse[4] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a};
      const float ambient[4] = {m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a};
      const float specular[4] = {m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a};
      add("   material props: (D " + FormatVector4(diffuse) + ", A " + FormatVector4(ambient) + ", S " +
          FormatVector4(specular) + ")");
      line.clear();
      const nlohmann::json& metadata = material->GetMetadata();
      if (!metadata.is_null()) {
        // Compact output. The replace handler substitutes invalid UTF-8 instead of throwing.
        line = "   metadata: " + metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      }
    } else {
      // No material: the closing line is the "]" alone.
      line.clear();
    }
    // Without metadata, line is empty here, so the closing line is only "]".
    add(line + "]");
  }
}
