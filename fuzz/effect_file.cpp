// Effect files: the header scan (name and condition), then the whole load: a plain effect through
// the XML reader with its shaders, a meta effect split into Lua blocks, its Name and Condition
// blocks read, evaluated with every variable it asks for, and the output read as an effect.
#include "fuzz/effect_file_limits.h"
#include "fuzz/fuzz_support.h"

#include "engine/effects/Effect.h"
#include "engine/effects/EffectLuaState.h"
#include "engine/effects/EffectManager.h"

#include <map>
#include <set>

namespace {

EffectLuaState& Lua() {
  static EffectLuaState lua(fuzzsupport::MainStorage(), EffectFileFuzzLimits());
  return lua;
}

}  // namespace

// The device, folder and Lua state are made before the first input, so their cost is not counted
// against it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Device();
  Lua();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzsupport::Device()) return 0;
  EffectLuaState* lua = &Lua();
  const std::string name = "lumivale_fuzz.fx.xml";
  const std::string path = fuzzsupport::WriteInput(name, data, size);
  {
    EffectFileEntry entry;
    entry.storage = fuzzsupport::MainStorage();
    entry.luaState = lua;
    entry.path = name;
    entry.ReadHeader();
    std::shared_ptr<Effect> effect = entry.GetEffect().lock();
    if (effect && effect->m_bMeta) {
      // Unknown names get a value and the text is evaluated again, as materials do.
      std::map<std::string, int32_t> values;
      MetaVariableMap variables;
      for (int round = 0; round < 4; ++round) {
        const std::set<std::string> unknown = effect->m_MetaText.Update(&variables);
        if (unknown.empty()) break;
        for (const std::string& variable : unknown) variables[variable] = &(values[variable] = round);
      }
      effect->LoadCompiledMetaEffect();
    }
    if (entry.file) entry.storage->Close(entry.file);
  }
  std::remove(path.c_str());
  return 0;
}
