// "units.SSS": the two skinned figures "Son" and "Daughter", their armatures (25 bones each), the
// view-direction dummies and the closed walking paths.
//
//   skeleton     bone table, bind pose (every bone's local rotation is identity at rest)
//   skin         tapered limbs and a head, rigid near the middle of a bone, blended at its joint
//   animation    procedural clips in place, one key per frame on every bone
//   paths        "Instance01#Dummy_<N>_path" ... (the last on the first)
#include <cmath>

#include "tools/scenegen/Content.h"
#include "tools/scenegen/Procedural.h"
#include "tools/scenegen/World.h"

namespace scenebuild {

namespace {

enum Bone {
  kRoot, kHip, kSpine1, kSpine2, kSpine3, kNeck, kHead,
  kLClavicle, kLUpperArm, kLForearm, kLHand, kLFingers,
  kRClavicle, kRUpperArm, kRForearm, kRHand, kRFingers,
  kLThigh, kLCalf, kLFoot, kLToe, kRThigh, kRCalf, kRFoot, kRToe,
  kBoneCount
};

struct BoneDef {
  const char* name;
  int parent;
  D3DXVECTOR3 joint;  // bind position in the figure's space, in heights (z up, forward -y)
  D3DXVECTOR3 end;    // where the limb drawn for this bone ends
  float radius;       // in heights; 0 draws nothing
};

// Left is +x: the figure faces -y, so its left hand is on +x.
const BoneDef kBones[kBoneCount] = {
    {"RL_BoneRoot", -1, {0, 0, 0}, {0, 0, 0}, 0},
    {"CC_Base_Hip", kRoot, {0, 0, 0.53f}, {0, 0, 0.60f}, 0.085f},
    {"Spine01", kHip, {0, 0, 0.60f}, {0, 0, 0.68f}, 0.08f},
    {"Spine02", kSpine1, {0, 0, 0.68f}, {0, 0, 0.76f}, 0.085f},
    {"Spine03", kSpine2, {0, 0, 0.76f}, {0, 0, 0.83f}, 0.09f},
    {"CC_Base_NeckTwist02", kSpine3, {0, 0, 0.83f}, {0, 0, 0.875f}, 0.03f},
    {"Head", kNeck, {0, 0, 0.875f}, {0, 0, 1.0f}, 0.065f},
    {"L_Clavicle", kSpine3, {0.02f, 0, 0.81f}, {0.11f, 0, 0.81f}, 0.03f},
    {"L_UpperArm", kLClavicle, {0.11f, 0, 0.81f}, {0.125f, 0, 0.63f}, 0.03f},
    {"L_Forearm", kLUpperArm, {0.125f, 0, 0.63f}, {0.13f, 0, 0.48f}, 0.025f},
    {"L_Hand", kLForearm, {0.13f, 0, 0.48f}, {0.13f, 0, 0.44f}, 0.022f},
    {"L_Fingers", kLHand, {0.13f, 0, 0.44f}, {0.13f, 0, 0.40f}, 0.018f},
    {"R_Clavicle", kSpine3, {-0.02f, 0, 0.81f}, {-0.11f, 0, 0.81f}, 0.03f},
    {"R_UpperArm", kRClavicle, {-0.11f, 0, 0.81f}, {-0.125f, 0, 0.63f}, 0.03f},
    {"R_Forearm", kRUpperArm, {-0.125f, 0, 0.63f}, {-0.13f, 0, 0.48f}, 0.025f},
    {"R_Hand", kRForearm, {-0.13f, 0, 0.48f}, {-0.13f, 0, 0.44f}, 0.022f},
    {"R_Fingers", kRHand, {-0.13f, 0, 0.44f}, {-0.13f, 0, 0.40f}, 0.018f},
    {"L_Thigh", kHip, {0.06f, 0, 0.51f}, {0.06f, 0, 0.28f}, 0.05f},
    {"L_Calf", kLThigh, {0.06f, 0, 0.28f}, {0.06f, 0, 0.05f}, 0.038f},
    {"L_Foot", kLCalf, {0.06f, 0, 0.05f}, {0.06f, -0.08f, 0.02f}, 0.03f},
    {"L_Toe", kLFoot, {0.06f, -0.08f, 0.02f}, {0.06f, -0.12f, 0.015f}, 0.022f},
    {"R_Thigh", kHip, {-0.06f, 0, 0.51f}, {-0.06f, 0, 0.28f}, 0.05f},
    {"R_Calf", kRThigh, {-0.06f, 0, 0.28f}, {-0.06f, 0, 0.05f}, 0.038f},
    {"R_Foot", kRCalf, {-0.06f, 0, 0.05f}, {-0.06f, -0.08f, 0.02f}, 0.03f},
    {"R_Toe", kRFoot, {-0.06f, -0.08f, 0.02f}, {-0.06f, -0.12f, 0.015f}, 0.022f},
};

struct Person {
  std::string name;
  float height;  // units
  // Path speeds of the clips ("Units.People.Speeds." values), 0 for clips the person lacks.
  float walk, run, skip, kick;
  int standFirst, standLast, jumpFirst, jumpLast, kickFirst, kickLast;
  std::vector<D3DXVECTOR3> path;
};

constexpr float kSpeedFactor = 0.7f, kScale = 0.8f;
constexpr int kWalkFirst = 0, kWalkLast = 198, kRunFirst = 199, kRunLast = 245, kSkipFirst = 246, kSkipLast = 397;

std::string BoneName(const Person& p, int bone) { return p.name + "_armature#" + kBones[bone].name; }

// Joint angles of one pose (radians; legs and arms swing about x, positive = backwards).
struct Pose {
  float thigh[2] = {0, 0}, calf[2] = {0, 0}, foot[2] = {0, 0};
  float upperArm[2] = {0, 0}, forearm[2] = {0.15f, 0.15f}, armOut = 0.08f;
  float spinePitch = 0, spineTwist = 0, headYaw = 0, headPitch = 0;
  float lift = 0;  // hip height change, heights
};

Pose Blend(const Pose& a, const Pose& b, float t) {
  Pose p;
  for (int s = 0; s < 2; ++s) {
    p.thigh[s] = Lerp(a.thigh[s], b.thigh[s], t), p.calf[s] = Lerp(a.calf[s], b.calf[s], t);
    p.foot[s] = Lerp(a.foot[s], b.foot[s], t), p.upperArm[s] = Lerp(a.upperArm[s], b.upperArm[s], t);
    p.forearm[s] = Lerp(a.forearm[s], b.forearm[s], t);
  }
  p.armOut = Lerp(a.armOut, b.armOut, t), p.spinePitch = Lerp(a.spinePitch, b.spinePitch, t);
  p.spineTwist = Lerp(a.spineTwist, b.spineTwist, t), p.headYaw = Lerp(a.headYaw, b.headYaw, t);
  p.headPitch = Lerp(a.headPitch, b.headPitch, t), p.lift = Lerp(a.lift, b.lift, t);
  return p;
}

// A gait at phase q (radians): swing amplitude from the stride, knee bend, arm swing, bob.
Pose Gait(float q, float swing, float knee, float arms, float bob, float lean) {
  Pose p;
  for (int s = 0; s < 2; ++s) {
    const float phase = q + s * D3DX_PI;
    p.thigh[s] = -swing * std::sin(phase);
    p.calf[s] = knee * 0.5f * (1 - std::cos(phase + 0.9f));
    p.foot[s] = -0.3f * swing * std::sin(phase + 0.4f);
    p.upperArm[s] = arms * std::sin(phase);
    p.forearm[s] = 0.2f + 0.5f * arms * (1 + std::sin(phase));
  }
  p.lift = bob * std::cos(2 * q);
  p.spinePitch = lean;  // positive leans forward (towards -y)
  p.spineTwist = 0.08f * swing * std::sin(q);
  return p;
}

// Swing amplitude for a stride (units per gait cycle) with the leg length in units.
float SwingFor(float stride, float leg) { return std::asin(std::min(0.9f, stride / (4.0f * leg))); }

struct Clips {
  const Person& person;
  float leg;

  // Stride per gait cycle of a clip played at speed `rate` with `cycles` cycles over its frames.
  float Stride(float pathSpeed, int first, int last, int cycles, float rate) const {
    const float seconds = (last - first) / (30.0f * rate) / cycles;
    return pathSpeed * kSpeedFactor / kScale * seconds;
  }
  Pose Walk(float q) const {
    return Gait(q, SwingFor(Stride(person.walk, kWalkFirst, kWalkLast, 3, 2), leg), 0.5f, 0.3f, 0.008f, 0.03f);
  }

  Pose At(int f) const {
    auto cyc = [](int f0, int f1, int f, int cycles) { return 2 * D3DX_PI * cycles * (f - f0) / float(f1 - f0); };
    if (f <= kWalkLast) return Walk(cyc(kWalkFirst, kWalkLast, f, 3));
    if (f <= kRunLast) {
      const float q = cyc(kRunFirst, kRunLast, f, 1);
      return Gait(q, SwingFor(Stride(person.run, kRunFirst, kRunLast, 1, 2), leg), 1.1f, 0.6f, 0.02f, 0.15f);
    }
    if (f <= kSkipLast) {
      const float q = cyc(kSkipFirst, kSkipLast, f, 2);
      Pose p = Gait(q, SwingFor(Stride(person.skip, kSkipFirst, kSkipLast, 2, 2), leg), 0.9f, 0.5f, 0.0f, 0.05f);
      p.lift = 0.035f * (0.5f - 0.5f * std::cos(2 * q));
      return p;
    }
    if (f >= person.standFirst && f <= person.standLast) {
      const float q = cyc(person.standFirst, person.standLast, f, 1);
      Pose p;
      p.spinePitch = 0.02f * std::sin(6 * q);
      p.headYaw = 0.35f * std::sin(q) + 0.1f * std::sin(3 * q);
      p.headPitch = 0.05f * std::sin(2 * q);
      p.upperArm[0] = 0.04f * std::sin(6 * q), p.upperArm[1] = -0.04f * std::sin(6 * q);
      p.lift = 0.002f * (1 - std::cos(6 * q));
      return p;
    }
    if (f >= person.jumpFirst && f <= person.jumpLast) {
      // Walk pose, crouch, hop, land in a crouch, walk pose.
      const float t = (f - person.jumpFirst) / float(person.jumpLast - person.jumpFirst);
      Pose crouch;
      for (int s = 0; s < 2; ++s) crouch.thigh[s] = -0.7f, crouch.calf[s] = 1.3f, crouch.foot[s] = -0.55f,
                                  crouch.upperArm[s] = 0.5f;
      crouch.lift = -0.12f, crouch.spinePitch = 0.25f;
      Pose air;
      for (int s = 0; s < 2; ++s) air.thigh[s] = -0.2f, air.calf[s] = 0.3f, air.upperArm[s] = -1.6f;
      const float hop = std::sin(D3DX_PI * Clamp01((t - 0.3f) / 0.3f));
      air.lift = 0.25f * hop;
      const Pose walk = Walk(0);
      if (t < 0.2f) return Blend(walk, crouch, SmoothStep(0.0f, 0.2f, t));
      if (t < 0.3f) return crouch;
      if (t < 0.45f) return Blend(crouch, air, SmoothStep(0.3f, 0.4f, t));
      if (t < 0.6f) return Blend(air, crouch, SmoothStep(0.55f, 0.62f, t));
      if (t < 0.75f) return crouch;
      return Blend(crouch, walk, SmoothStep(0.75f, 1.0f, t));
    }
    if (f >= person.kickFirst && f <= person.kickLast) {
      // Walking (three cycles) with a kick of the right foot in the first and the last.
      const float q = cyc(person.kickFirst, person.kickLast, f, 3);
      Pose p = Gait(q, SwingFor(Stride(person.kick, person.kickFirst, person.kickLast, 3, 2), leg), 0.5f, 0.3f, 0.008f, 0.05f);
      const float a = q - D3DX_PI / 2, b = q - 4.5f * D3DX_PI;
      const float kick = std::exp(-a * a / 0.3f) + std::exp(-b * b / 0.3f);
      p.thigh[1] -= 0.7f * kick;
      p.calf[1] *= 1 - kick;
      return p;
    }
    return Walk(0);
  }
};

D3DXMATRIX Rot(float x, float z) { return Multiply(RotationX(x), RotationZ(z)); }

// Local matrices of every bone for one pose (rotation at the joint, then the bind offset).
std::vector<D3DXMATRIX> Locals(const Person& person, const Pose& p) {
  const float h = person.height;
  std::vector<D3DXMATRIX> m(kBoneCount);
  for (int b = 0; b < kBoneCount; ++b) {
    const D3DXVECTOR3 offset = kBones[b].parent < 0 ? kBones[b].joint : kBones[b].joint - kBones[kBones[b].parent].joint;
    D3DXMATRIX r = Identity();
    switch (b) {
      case kHip: r = RotationZ(p.spineTwist * -0.5f); break;
      case kSpine1: r = RotationX(p.spinePitch * 0.5f); break;
      case kSpine2: r = Rot(p.spinePitch * 0.5f, p.spineTwist); break;
      case kNeck: r = RotationZ(p.headYaw * 0.5f); break;
      case kHead: r = Rot(p.headPitch, p.headYaw * 0.5f); break;
      case kLUpperArm: r = Multiply(RotationY(-p.armOut), RotationX(p.upperArm[0])); break;
      case kRUpperArm: r = Multiply(RotationY(p.armOut), RotationX(p.upperArm[1])); break;
      case kLForearm: r = RotationX(-p.forearm[0]); break;
      case kRForearm: r = RotationX(-p.forearm[1]); break;
      case kLThigh: r = RotationX(p.thigh[0]); break;
      case kRThigh: r = RotationX(p.thigh[1]); break;
      case kLCalf: r = RotationX(p.calf[0]); break;
      case kRCalf: r = RotationX(p.calf[1]); break;
      case kLFoot: r = RotationX(p.foot[0]); break;
      case kRFoot: r = RotationX(p.foot[1]); break;
      default: break;
    }
    D3DXVECTOR3 t = offset * h;
    if (b == kHip) t.z += p.lift * h;
    m[b] = Multiply(r, Translation(t.x, t.y, t.z));
  }
  return m;
}

// The skin in the figure's space: a tapered tube per bone, rigid along the bone and blended with
// the parent bone near its joint. headPart selects the head and hands (skin) or the rest (clothes).
MeshData SkinMesh(const Person& person, bool headPart) {
  const float h = person.height;
  MeshData mesh;
  for (int b = 0; b < kBoneCount; ++b) {
    const BoneDef& bone = kBones[b];
    const bool skinPart = b == kHead || b == kLHand || b == kRHand || b == kLFingers || b == kRFingers;
    if (bone.radius <= 0 || skinPart != headPart) continue;
    const D3DXVECTOR3 a = bone.joint * h;
    MeshData part;
    if (b == kHead) {
      part = MakeSphere(bone.radius * h, 8, 12);
      for (D3DXVECTOR3& p : part.position) p.z *= 1.15f, p += D3DXVECTOR3(0, -0.01f * h, 0.94f * h);
    } else {
      D3DXVECTOR3 axis = bone.end * h - a;
      const float length = D3DXVec3Length(&axis);
      part.Append(MakeCylinder(bone.radius * h, bone.radius * h * 0.85f, length, 8, 4.0f, true),
                  AxisFrame(a, axis / length));
    }
    const int parent = bone.parent < 0 ? b : bone.parent;
    for (const D3DXVECTOR3& p : part.position) {
      const D3DXVECTOR3 d = p - a;
      const bool blended = b != kHead && b != kHip && parent != b;
      const float w = blended ? 0.5f * (1.0f - SmoothStep(0.0f, 0.05f * h, D3DXVec3Length(&d))) : 0.0f;
      if (w > 0.001f) {
        part.weight.push_back({1 - w, w, 0, 0});
        part.bone.push_back({static_cast<unsigned char>(b), static_cast<unsigned char>(parent), kNoBone, kNoBone});
      } else {
        part.weight.push_back({1, 0, 0, 0});
        part.bone.push_back({static_cast<unsigned char>(b), kNoBone, kNoBone, kNoBone});
      }
    }
    mesh.Append(part, Identity());
  }
  return mesh;
}

void AddPerson(SceneBuilder& s, const Person& person) {
  const std::string& n = person.name;
  const D3DXVECTOR3 start = person.path.front();
  s.AddNode(n + "_dummy", "", Translation(start.x, start.y, start.z));

  s.AddMaterial(n + "_body", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {Texture(s, n + "_cloth.dds", Pattern::Cloth, 128)}}});
  s.AddMaterial(n + "_skin", D3DXCOLOR(1, 1, 1, 1), {{"Diffuse", {Texture(s, n + "_skin.dds", Pattern::Skin, 64)}}});
  std::vector<std::string> boneNames;
  for (int b = 0; b < kBoneCount; ++b) boneNames.push_back(BoneName(person, b));
  ScenePack::GeomObject& skin = s.AddNode(n, n + "_dummy", Identity());
  s.AddMesh(skin, SkinMesh(person, false), kFvfSkin, n + "_body", boneNames);
  s.AddMesh(skin, SkinMesh(person, true), kFvfSkin, n + "_skin", boneNames);

  // Keys of every bone over every frame of every clip.
  const int last = std::max({kSkipLast, person.standLast, person.jumpLast, person.kickLast});
  const Clips clips{person, (kBones[kLThigh].joint.z - kBones[kLFoot].joint.z) * person.height};
  std::vector<std::vector<D3DXMATRIX>> keys(kBoneCount);
  for (int f = 0; f <= last; ++f) {
    const std::vector<D3DXMATRIX> locals = Locals(person, clips.At(f));
    for (int b = 0; b < kBoneCount; ++b) keys[b].push_back(locals[b]);
  }
  for (int b = 0; b < kBoneCount; ++b) {
    const std::string parent = kBones[b].parent < 0 ? n + "_dummy" : BoneName(person, kBones[b].parent);
    ScenePack::GeomObject& node = s.AddNode(BoneName(person, b), parent, keys[b][0]);
    s.SetKeys(*node.mutable_object(), keys[b]);
  }
  // Looking forward: local +X along the figure's -Y, local Z up, a little before the face.
  D3DXMATRIX view = Identity();
  view._11 = 0, view._12 = -1, view._21 = 1, view._22 = 0;
  view._42 = -0.06f * person.height, view._43 = 0.1f * person.height;
  s.AddNode(n + "_viewdirection_dummy", BoneName(person, kNeck), view);

  for (size_t i = 0; i < person.path.size(); ++i) {
    const D3DXVECTOR3& p = person.path[i];
    s.AddNode("Instance" + Two(static_cast<int>(i) + 1) + "#Dummy_" + n + "_path", "", Translation(p.x, p.y, p.z));
  }
}

}  // namespace

Output BuildUnits() {
  SceneBuilder s("units.SSS");
  const Person daughter{"Daughter", 1.5f, 1.0f, 1.5f, 1.5f, 0.0f, 724, 1643, 398, 723, -1, -2, DaughterPath()};
  const Person son{"Son", 1.75f, 1.3f, 1.8f, 1.8f, 0.6f, 706, 1766, -1, -2, 398, 705, SonPath()};
  AddPerson(s, daughter);
  AddPerson(s, son);
  return Finish(s);
}

}  // namespace scenebuild
