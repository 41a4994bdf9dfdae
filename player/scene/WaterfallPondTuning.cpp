// The pond's tuning keys: defaults and links, group by group.
#include "player/scene/WaterfallPond.h"

#include "engine/tuning/TuningControl.h"

namespace {

// Joins the keys into one string, each key followed by a newline, and this string names a link in
// m_LinkedKeys. For example {"A.R", "A.G"} becomes "A.R\nA.G\n", so the same keys in another order
// count as a different link.
std::string JoinKeys(const std::vector<std::string>& keys) {
  std::string joined;
  for (const std::string& key : keys) joined += key + '\n';
  return joined;
}

}  // namespace

// Calls the service's Get with the key and this value, and ignores the pointer it returns.
// m_pTuning must not be null; RegisterTuning returns before any group runs when it is.
void CWaterfallPond::Default(const std::string& key, float value) { m_pTuning->Get(key, value); }

// Wraps the setter so it reads v[0], so single keys share the repeat check and the key-count
// dispatch of the list form.
void CWaterfallPond::Link(const std::string& key, std::function<void(CWaterfallPond&, float)> setter) {
  Link(std::vector<std::string>{key}, [setter](CWaterfallPond& pond, const float* v) { setter(pond, v[0]); });
}

void CWaterfallPond::Link(const std::vector<std::string>& keys,
                          std::function<void(CWaterfallPond&, const float*)> setter) {
  // The remembered key lists belong to whichever service they were linked on. When the service
  // changes they are dropped, so every list links anew on the new one.
  if (m_pLinkedTuning != m_pTuning) {
    m_LinkedKeys.clear();
    m_pLinkedTuning = m_pTuning;
  }
  // A link the pond already holds on this service: hand the current values over instead of linking
  // again, so the handlers do not multiply with every rebuild.
  if (!m_LinkedKeys.insert(JoinKeys(keys)).second) {
    // A repeat reads each key's current value (with 0 as fallback) into up to four slots, leaves
    // the rest at zero, and calls the setter at once. For example, a second RegisterTuning hands
    // the current ".Refraction.ShadeColor.R/G/B" values straight to SetRefractShadeColor.
    float values[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < keys.size() && i < 4; ++i) values[i] = *m_pTuning->Get(keys[i], 0.0f);
    setter(*this, values);
    return;
  }
  // The handler copies the setter and a weak reference, never `this`. While the call runs, lock
  // keeps the shared pointer alive, and the pond is reached through the pointer it stores.
  std::weak_ptr<CWaterfallPond*> lifetime = m_Lifetime;
  auto call = [lifetime, setter](const float* values) {
    if (std::shared_ptr<CWaterfallPond*> pond = lifetime.lock()) setter(**pond, values);
  };
  // Picks the link call that matches the key count, and each one packs its arguments into an array
  // in key order. A list of zero keys or more than four links nothing here.
  switch (keys.size()) {
    case 1:
      m_pTuning->AddParameterLink(keys[0], [call](float a) {
        const float v[1] = {a};
        call(v);
      });
      break;
    case 2:
      m_pTuning->AddParameterLink2(keys[0], keys[1], [call](float a, float b) {
        const float v[2] = {a, b};
        call(v);
      });
      break;
    case 3:
      m_pTuning->AddParameterLink3(keys[0], keys[1], keys[2], [call](float a, float b, float c) {
        const float v[3] = {a, b, c};
        call(v);
      });
      break;
    case 4:
      m_pTuning->AddParameterLink4(keys[0], keys[1], keys[2], keys[3], [call](float a, float b, float c, float d) {
        const float v[4] = {a, b, c, d};
        call(v);
      });
      break;
    default:
      break;
  }
}

// The prefix, service and fog choice are stored before the null check, so they are recorded even
// when the service is null.
void CWaterfallPond::RegisterTuning(const std::string& prefix, TuningControl* tuning, bool withFog) {
  m_TuningPrefix = prefix;
  m_pTuning = tuning;
  m_bRegisterFog = withFog;
  if (!tuning) return;
  RegisterBumpGroup(prefix);
  if (withFog) RegisterFogGroup();
  // Froth keys register only while both the froth texture and the projector are set.
  if (m_pFrothTexture && m_pFrothProjector) RegisterFrothGroup(prefix);
  // Any value above 0.5 turns wireframe on.
  Link(prefix + ".WireframeMode", [](CWaterfallPond& pond, float v) { pond.m_bWireframe = v > 0.5f; });
  // Simple diffuse mode takes the place of the refraction, shade colour, reflection and projection
  // scale groups.
  if (m_bUseSimpleDiffuse) {
    RegisterSimpleDiffuseGroup(prefix);
  } else {
    if (m_bUseRefraction) RegisterRefractionGroup(prefix);
    // Shade colour is linked even with refraction off, but its defaults are set only inside
    // RegisterRefractionGroup.
    const std::string shade = prefix + ".Refraction.ShadeColor.";
    Link({shade + "R", shade + "G", shade + "B"},
         [](CWaterfallPond& pond, const float* v) { pond.SetRefractShadeColor(v[0], v[1], v[2]); });
    RegisterReflectionGroup(prefix);
    RegisterProjectionScaleGroup(prefix);
  }
  if (m_bUseSpecularLight) RegisterSpecularGroup(prefix);
  // Linked with no default of its own, so its first value comes from whatever the service already
  // holds.
  Link(prefix + ".ClipPlaneShift", [](CWaterfallPond& pond, float v) { pond.SetClipPlaneShift(v); });
}

void CWaterfallPond::RegisterBumpGroup(const std::string& prefix) {
  const std::string texCoord = prefix + ".Bump.TexCoord.";
  // Any nonzero m_nLowQuality picks the LowQuality keys. For example, prefix "Pond" with low
  // quality 1 gives "Pond.Bump.Attenuation_LowQuality.Min".
  const std::string attenuation =
      prefix + ".Bump.Attenuation_" + (m_nLowQuality ? "LowQuality." : "HiQuality.");
  // Two names per bump layer, x then y, for layers 1 to 3.
  const char* const displ[6] = {"Displ_X", "Displ_Y", "Displ_2X", "Displ_2Y", "Displ_3X", "Displ_3Y"};
  for (const char* name : displ) Default(texCoord + name, 0.1f);
  Default(texCoord + "Tile", 5.0f);
  Default(texCoord + "Correction_X", 0.5f);
  Default(texCoord + "Correction_Y", 0.5f);
  Default(attenuation + "Min", 0.0f);
  Default(attenuation + "Max", 100000.0f);

  // Index i maps to layer i / 2, with even indices setting x and odd ones y. For example, i = 3
  // ("Displ_2Y") writes m_BumpSpeed[1].y. These links write the speed fields directly and send no
  // effect parameter.
  for (int i = 0; i < 6; ++i) {
    const int layer = i / 2;
    if (i % 2 == 0)
      Link(texCoord + displ[i], [layer](CWaterfallPond& pond, float v) { pond.m_BumpSpeed[layer].x = v; });
    else
      Link(texCoord + displ[i], [layer](CWaterfallPond& pond, float v) { pond.m_BumpSpeed[layer].y = v; });
  }
  Link(texCoord + "Tile", [](CWaterfallPond& pond, float v) { pond.SetBumpTile(v); });
  // Both corrections are linked as one pair, so the setter always receives x and y together.
  Link({texCoord + "Correction_X", texCoord + "Correction_Y"},
       [](CWaterfallPond& pond, const float* v) { pond.SetBumpCorrection(v[0], v[1]); });
  Link(attenuation + "Min", [](CWaterfallPond& pond, float v) { pond.SetBumpAttenuationMin(v); });
  Link(attenuation + "Max", [](CWaterfallPond& pond, float v) { pond.SetBumpAttenuationMax(v); });
}

void CWaterfallPond::RegisterFogGroup() {
  // The fog keys carry no prefix, so every pond registered with fog reads and links the same keys.
  Default("Fog.WaterDensity", 0.00001f);
  Default("Fog.ColorR", 1.0f);
  Default("Fog.ColorG", 0.0f);
  Default("Fog.ColorB", 0.0f);
  Link("Fog.WaterDensity", [](CWaterfallPond& pond, float v) { pond.SetFogDensity(v); });
  Link({"Fog.ColorR", "Fog.ColorG", "Fog.ColorB"},
       [](CWaterfallPond& pond, const float* v) { pond.SetFogColor(v[0], v[1], v[2]); });
}

void CWaterfallPond::RegisterFrothGroup(const std::string& prefix) {
  const std::string camera = prefix + ".Froth.Camera.";
  Default(camera + "Width", 512.0f);
  Default(camera + "Height", 512.0f);
  Default(camera + "ShiftX", 0.0f);
  Default(camera + "ShiftY", 0.0f);
  // The froth camera values go straight into fields and send no effect parameter.
  Link(camera + "Width", [](CWaterfallPond& pond, float v) { pond.m_fFrothWidth = v; });
  Link(camera + "Height", [](CWaterfallPond& pond, float v) { pond.m_fFrothHeight = v; });
  Link(camera + "ShiftX", [](CWaterfallPond& pond, float v) { pond.m_fFrothShiftX = v; });
  Link(camera + "ShiftY", [](CWaterfallPond& pond, float v) { pond.m_fFrothShiftY = v; });
}

void CWaterfallPond::RegisterSimpleDiffuseGroup(const std::string& prefix) {
  const std::string texture = prefix + ".Diffuse.Texture.";
  Default(texture + "Tiling_X", 1.0f);
  Default(texture + "Tiling_Y", 1.0f);
  Default(texture + "Speed_X", 0.0f);
  Default(texture + "Speed_Y", 0.0f);
  Default(prefix + ".Diffuse.Alpha", 0.7f);
  // The tiling, speed and alpha are plain fields here; nothing in this group sends them to the
  // effect.
  Link(texture + "Tiling_X", [](CWaterfallPond& pond, float v) { pond.m_DiffuseTiling.x = v; });
  Link(texture + "Tiling_Y", [](CWaterfallPond& pond, float v) { pond.m_DiffuseTiling.y = v; });
  Link(texture + "Speed_X", [](CWaterfallPond& pond, float v) { pond.m_DiffuseSpeed.x = v; });
  Link(texture + "Speed_Y", [](CWaterfallPond& pond, float v) { pond.m_DiffuseSpeed.y = v; });
  Link(prefix + ".Diffuse.Alpha", [](CWaterfallPond& pond, float v) { pond.m_fDiffuseAlpha = v; });
}

void CWaterfallPond::RegisterRefractionGroup(const std::string& prefix) {
  const std::string group = prefix + ".Refraction.";
  const std::string fog = group + "FogColor.";
  const std::string shade = group + "ShadeColor.";
  Default(group + "Intensity", 0.2f);
  // DepthFactor is linked directly to m_fDepthFactor, which otherwise keeps its initial 0.01.
  Default(group + "DepthFactor", 0.0002f);
  Default(fog + "R", 0.0f);
  Default(fog + "G", 1.0f);
  Default(fog + "B", 0.0f);
  // Alpha gets a default, but only R, G and B are linked below, through the three-component
  // setter.
  Default(fog + "A", 1.0f);
  Default(shade + "R", 0.0f);
  Default(shade + "G", 1.0f);
  Default(shade + "B", 0.0f);
  Link(group + "Intensity", [](CWaterfallPond& pond, float v) { pond.SetRefractIntensity(v); });
  Link({fog + "R", fog + "G", fog + "B"},
       [](CWaterfallPond& pond, const float* v) { pond.SetRefractFogColor(v[0], v[1], v[2]); });
  Link(group + "DepthFactor", [](CWaterfallPond& pond, float v) { pond.m_fDepthFactor = v; });
  // Attenuation has no default in this group.
  Link(group + "Attenuation", [](CWaterfallPond& pond, float v) { pond.SetRefractAttenuation(v); });
}

void CWaterfallPond::RegisterReflectionGroup(const std::string& prefix) {
  const std::string group = prefix + ".Reflection.";
  const std::string color = group + "Color.";
  Default(group + "Intensity", 0.1f);
  Default(group + "FresnelPow", 3.0f);
  Default(color + "R", 1.0f);
  Default(color + "G", 0.0f);
  Default(color + "B", 0.0f);
  Default(color + "A", 1.0f);
  Default(group + "Contrast", 1.0f);
  Default(group + "Brightness", 1.0f);
  // Contrast, brightness and the planar-versus-cubemap factor each have their own default and
  // single-key link.
  Default(group + "PlanarVsCubemapFactor", 2.0f);
  Link(group + "Intensity", [](CWaterfallPond& pond, float v) { pond.SetReflectIntensity(v); });
  Link(group + "FresnelPow", [](CWaterfallPond& pond, float v) { pond.SetFresnelPow(v); });
  Link({color + "R", color + "G", color + "B"},
       [](CWaterfallPond& pond, const float* v) { pond.SetReflectShadeColor(v[0], v[1], v[2]); });
  Link(group + "Contrast", [](CWaterfallPond& pond, float v) { pond.SetReflectionContrast(v); });
  Link(group + "Brightness", [](CWaterfallPond& pond, float v) { pond.SetReflectionBrightness(v); });
  Link(group + "PlanarVsCubemapFactor", [](CWaterfallPond& pond, float v) { pond.SetPlanarVsCubemapFactor(v); });
}

void CWaterfallPond::RegisterProjectionScaleGroup(const std::string& prefix) {
  const std::string group = prefix + ".ProjectionScale.";
  // All four axes default to 1 and are linked as one four-key list, so the setter gets the whole
  // vector at once.
  for (const char* axis : {"X", "Y", "Z", "W"}) Default(group + axis, 1.0f);
  Link({group + "X", group + "Y", group + "Z", group + "W"},
       [](CWaterfallPond& pond, const float* v) { pond.SetProjectionScale(v[0], v[1], v[2], v[3]); });
}

// Kept with the pond; the water block fits the projection itself, so nothing registers this group.
void CWaterfallPond::RegisterProjectionShiftGroup(const std::string& prefix) {
  const std::string group = prefix + ".ProjectionShift.";
  Default(group + "X", 0.0f);
  Default(group + "Y", 0.0f);
  // X and Y are linked as a pair to the two-component SetProjectionShift.
  Link({group + "X", group + "Y"}, [](CWaterfallPond& pond, const float* v) { pond.SetProjectionShift(v[0], v[1]); });
}

void CWaterfallPond::RegisterSpecularGroup(const std::string& prefix) {
  const std::string group = prefix + ".Specular.";
  // Registered only while the specular light path is on.
  Default(group + "Power", 40.0f);
  Default(group + "Level", 2.0f);
  Default(group + "Intensity", 1.0f);
  Link(group + "Power", [](CWaterfallPond& pond, float v) { pond.SetSpecularPower(v); });
  Link(group + "Level", [](CWaterfallPond& pond, float v) { pond.SetSpecularLevel(v); });
  Link(group + "Intensity", [](CWaterfallPond& pond, float v) { pond.SetSpecularIntensity(v); });
}
