// The camera groups: the file's line rules, and the scene class's set-up of the camera selector from the
// scene's camera nodes (cycle times, path speeds, their live links and the near and far planes).
//
//   1. ParseNumberList, ReadCameraGroups
//   2. Lumivale::InitCameraGroups
//   3. Lumivale::ApplyCameraSelectorTuning
#include "player/scene/CameraGroups.h"

#include "player/scene/Lumivale.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/scene/Camera.h"
#include "engine/scene/NamePattern.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

#include <cmath>
#include <memory>

// ---- 1. the file ----

std::vector<int32_t> ParseNumberList(const std::string& line) {
  std::vector<int32_t> numbers;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] < '0' || line[i] > '9') {
      ++i;
      continue;
    }
    int64_t value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
      value = std::min<int64_t>(value * 10 + (line[i] - '0'), INT32_MAX);
    numbers.push_back(int32_t(value));
  }
  return numbers;
}

int32_t CameraGroupsFile::KindOf(int32_t group) const {
  if (statics.count(group)) return 1;
  if (reversive.count(group)) return 3;
  if (cycled.count(group)) return 2;
  return 0;
}

CameraGroupsFile ReadCameraGroups(const std::vector<std::string>& lines) {
  CameraGroupsFile file;
  std::set<int32_t> ignored;  // "Groups with fade:": every camera change fades anyway
  const struct {
    const char* header;
    std::set<int32_t>* set;
  } headers[] = {{"Start groups:", &file.start},     {"Reversive groups:", &file.reversive},
                 {"Static groups:", &file.statics},  {"Cycled groups:", &file.cycled},
                 {"Groups with fade:", &ignored}};
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    bool isHeader = false;
    for (const auto& h : headers) {
      if (line.compare(0, std::string::traits_type::length(h.header), h.header) == 0) {
        for (int32_t n : ParseNumberList(line)) h.set->insert(n);
        isHeader = true;
        break;
      }
    }
    if (!isHeader) file.exclusions.push_back(ParseNumberList(line));
  }
  return file;
}

// ---- 2. InitCameraGroups ----

namespace {

const int32_t kMaxCameraGroup = 1000;

// The animation speed that plays a run of A seconds over the cycle; a zero path (cycle 0) stands still
// instead of turning the node's clock into NaN.
float RunSpeed(float animationSeconds, float cycle) { return cycle == 0.0f ? 0.0f : animationSeconds / cycle; }

// The path through the keys' world positions, the keys placed under the parent's world matrix of now.
float PathLength(Camera* camera) {
  D3DXMATRIX parentWorld;
  D3DXMatrixIdentity(&parentWorld);
  if (camera->GetParent()) parentWorld = camera->GetParent()->GetWorldMatrix();
  float length = 0.0f;
  D3DXVECTOR3 previous(0.0f, 0.0f, 0.0f);
  for (unsigned k = 0; k < camera->GetKeyCount(); ++k) {
    D3DXMATRIX world;
    D3DXMatrixMultiply(&world, &camera->GetKeyMatrix(k)->matrix, &parentWorld);
    const D3DXVECTOR3 position(world._41, world._42, world._43);
    if (k > 0) {
      const D3DXVECTOR3 step = position - previous;
      length += D3DXVec3Length(&step);
    }
    previous = position;
  }
  return length;
}

}  // namespace

void Lumivale::InitCameraGroups() {
  std::vector<std::string> lines;
  LoadStringsFile("CameraGroups.txt", lines);
  const CameraGroupsFile groups = ReadCameraGroups(lines);
  const std::shared_ptr<const NamePattern> selectable = CompileNamePattern("Camera_(\\d+)_(\\d+)");

  // After a handler's change: the shown camera takes its new cycle and speed at once, in its direction.
  auto liveUpdate = [this](Camera* camera) {
    const CameraInfoPtr& current = m_CameraControl.GetCurrentCamera();
    if (!current || camera != m_pMainScene->GetCurrentCamera()) return;
    const float factor = m_CameraControl.GetSpeedFactor();
    m_CameraControl.SetCycleLength(current->GetCycleTime() / std::fabs(factor));
    const float speed = current->GetSpeed();
    camera->SetMatrixAnimationSpeed(factor * (camera->GetMatrixAnimationSpeed() > 0.0f ? speed : -speed));
  };

  for (const auto& entry : SelectObjectsByName<Camera>(*m_pMainScene, ".*")) {
    Camera* camera = entry.second;
    const std::string& name = entry.first;
    camera->SetAspect(m_fAspectRatio);
    camera->UpdateProjectionMatrix();
    if (!selectable->Matches(name)) {
      LogMessage("FAILED to match camera name: %s\n", name.c_str());
      continue;
    }
    const int32_t group = ParseNumberList(name).front();
    // The selector keeps a slot for every group number up to the largest: a huge number from a scene
    // file would take all memory.
    if (group > kMaxCameraGroup) {
      LogMessage("Camera group %d of %s out of range\n", int(group), name.c_str());
      continue;
    }
    const int32_t kind = groups.KindOf(group);
    const std::string cycleKey = "CameraSelector.CycleTimes." + name;

    // The selector ignores group 0; its links then write a record of their own.
    auto add = [this](const CameraInfo& info) {
      const size_t before = m_CameraControl.GetCameraCount();
      m_CameraControl.AddCamera(info);
      return m_CameraControl.GetCameraCount() > before ? m_CameraControl.GetCamera(before)
                                                       : std::make_shared<CameraInfo>(info);
    };
    auto cycleLink = [&](CameraInfoPtr info) {
      m_Tuning.AddParameterLink(cycleKey, [info, camera, liveUpdate](float value) {
        info->SetCycleTime(value);
        liveUpdate(camera);
      });
    };

    if (camera->GetKeyCount() < 2) {
      const float cycle = *m_Tuning.Get(cycleKey, 30.0f);
      cycleLink(add(CameraInfo(camera, 1.0f, cycle, group, kind)));
    } else {
      const std::string speedKey = "CameraSelector.Speeds." + name;
      const float s = *m_Tuning.Get(speedKey, 1.0f);
      const float length = PathLength(camera);
      const float seconds = float(camera->GetAnimationEnd() - camera->GetAnimationStart()) * 0.001f;
      const float cycle = length / s;
      CameraInfoPtr info = add(CameraInfo(camera, RunSpeed(seconds, cycle), cycle, group, kind));
      m_Tuning.AddParameterLink(speedKey, [info, camera, length, seconds, liveUpdate](float value) {
        const float c = length / value;
        info->SetCycleTime(c);
        info->SetSpeed(RunSpeed(seconds, c));
        liveUpdate(camera);
      });
      if (kind == 2) cycleLink(info);  // after the speed link, so the cycle-time key wins
    }

    const std::string prefix = "CameraSettings." + name + ".";
    RegisterCameraSettingsDefaults(camera, prefix);
    LinkCameraSettings(camera, prefix);
  }

  ApplyCameraSelectorTuning();
  for (int32_t group : groups.start) m_CameraControl.AddStartGroup(group);
  for (const std::vector<int32_t>& line : groups.exclusions) m_CameraControl.AddGroupExclusions(line);
}

// ---- 3. ApplyCameraSelectorTuning ----

void Lumivale::ApplyCameraSelectorTuning() {
  m_Tuning.AddParameterLink2("ControlledCamera.NearPlane", "ControlledCamera.FarPlane", [this](float n, float f) {
    // A missing or broken pair would give every camera a NaN projection: keep the planes they have.
    if (!(n > 0.0f && n < f && std::isfinite(f))) {
      LogMessage("Camera planes %g, %g ignored\n", double(n), double(f));
      return;
    }
    for (size_t i = 0; i < m_CameraControl.GetCameraCount(); ++i) {
      Camera* camera = m_CameraControl.GetCamera(i)->GetCamera();
      camera->SetNearPlane(n);
      camera->UpdateProjectionMatrix();
      camera->SetFarPlane(f);
      camera->UpdateProjectionMatrix();
    }
  });
  m_CameraControl.RegisterTuning(m_Tuning);
}
