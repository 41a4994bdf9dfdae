// Figures of the effects layer on the null back end: ns per EffectPass::Apply (a fixed-function
// pass and a shader pass with a matrix, eight float4s and the 183-row bone array; repeated, and
// alternating with another pass), ns per Material::ApplyPass (Basic; OmniPass with four lights),
// us per CachedText::Render of 1,000 characters, and ms to scan, select and compile the library.
#include "engine/core/Storage.h"
#include "engine/effects/EffectManager.h"
#include "engine/effects/EffectXmlReader.h"
#include "engine/effects/Material.h"
#include "engine/render/CachedText.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/PackedFont.h"

#include "bench_timing.h"

#include <d3d9.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {


const char kShaderEffect[] =
    "<Effect><Name>Bench</Name><Technique><Name>T</Name><Pass>"
    "<RenderState State=\"ZWriteEnable\" Value=\"True\"/>"
    "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldViewProjectionMatrix\"/>"
    "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"8\" Value=\"Variable:Lights\"/>"
    "<VertexShaderConstant Type=\"MatrixArray4x3\" ArraySize=\"61\" Value=\"Variable:BoneMatrices\"/>"
    "<VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/></Stream>"
    "</Declaration><Code Type=\"hlsl\" Profile=\"vs_3_0\"><![CDATA[float4 main(float3 p : POSITION) : POSITION "
    "{ return mul(float4(p, 1), WorldViewProjectionMatrix) + Lights[7] + BoneMatrices[60][0].xyzz; }]]></Code>"
    "</VertexShader><PixelShader><Code Type=\"hlsl\" Profile=\"ps_3_0\"><![CDATA[float4 main() : COLOR0 "
    "{ return 1; }]]></Code></PixelShader></Pass></Technique></Effect>";

}  // namespace

int main() {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return std::fprintf(stderr, "no Direct3D\n"), 1;
  IDirect3DDevice9* device = CreateBenchDevice(d3d);
  if (!device) return std::fprintf(stderr, "no device\n"), 1;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  cache->SetDevice(device);

  // Library: scan, select every map set, compile the meta effects.
  const auto start = std::chrono::steady_clock::now();
  EffectManager* manager = GetEffectManager(Storage::GetMainStorage());
  manager->ScanEffectFiles();
  const char* sets[][3] = {{"Diffuse", "Light", nullptr}, {"Diffuse", "Bump", nullptr}, {"Diffuse", "Diffuse2", nullptr}};
  for (auto& set : sets) {
    std::vector<std::string> maps;
    for (const char* m : set)
      if (m) maps.push_back(m);
    manager->FindEffect(maps, "Basic.*");
    manager->FindEffect(maps, "MatDiffMix.*");
  }
  {
    Material omni;
    omni.GetMapEntry(SlotDiffuse).enabled = true;
    omni.GetMapEntry(SlotBump).enabled = true;
    omni.GetPassCount();
    Material mix;
    mix.GetMapEntry(SlotDiffuse).enabled = true;
    mix.GetMapEntry(SlotDiffuse2).enabled = true;
    mix.SetEffectNameTemplate("MatDiffMix.*");
    mix.GetPassCount();
  }
  const double libraryMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  Effect fixed;
  fixed = *manager->GetEffect("BasicDiffuseLight");
  Effect other;
  other = *manager->GetEffect("BasicDiffuse");
  Effect shader;
  EffectXmlReader reader;
  reader.Read(kShaderEffect, sizeof(kShaderEffect) - 1, &shader);
  if (shader.m_Techniques.empty()) return std::fprintf(stderr, "bench effect did not read\n"), 1;
  static D3DXVECTOR4 bones[183];
  shader.m_Techniques[0].GetVariable("BoneMatrices")->SetVectorArray(bones, 183);
  const EffectPass& fixedPass = fixed.m_Techniques[0].GetPass(0);
  const EffectPass& otherPass = other.m_Techniques[0].GetPass(0);
  const EffectPass& shaderPass = shader.m_Techniques[0].GetPass(0);

  const long n = 200000;
  const double fixedRepeated = NanosecondsPer(n, [&](long) { fixedPass.Apply(); });
  const double fixedAlternating = NanosecondsPer(n, [&](long i) { (i & 1 ? otherPass : fixedPass).Apply(); });
  const double shaderRepeated = NanosecondsPer(n, [&](long) { shaderPass.Apply(); });
  const double shaderAlternating = NanosecondsPer(n, [&](long i) { (i & 1 ? fixedPass : shaderPass).Apply(); });

  Material basic;
  basic.GetMapEntry(SlotDiffuse).enabled = true;
  basic.GetPassCount();
  const double basicApply = NanosecondsPer(n, [&](long) { basic.ApplyPass(device, 0); });
  D3DLIGHT9 light = {};
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {1, 1, 1, 1};
  light.Attenuation1 = 0.1f;
  for (DWORD s = 0; s < 4; ++s) {
    cache->SetLight(s, &light);
    cache->LightEnable(s, TRUE);
  }
  Material omni;
  omni.GetMapEntry(SlotDiffuse).enabled = true;
  omni.GetMapEntry(SlotBump).enabled = true;
  const int passes = omni.GetPassCount();
  const double omniApply = NanosecondsPer(n, [&](long i) { omni.ApplyPass(device, int(i % (passes ? passes : 1))); });

  PackedFont font;
  font.LoadFromResource("NEWFONT.FNT");
  CachedText text(&font);
  const std::string line(100, 'a');
  const double textUs = NanosecondsPer(2000, [&](long) {
                          text.Clear();
                          for (int i = 0; i < 10; ++i) text.AddText(line, D3DXVECTOR2(10, float(i * 12)), D3DXVECTOR4(1, 1, 1, 1), 1.0f);
                          text.Render();
                        }) / 1000.0;

  std::printf("EffectPass::Apply, fixed-function pass, repeated:    %8.1f ns\n", fixedRepeated);
  std::printf("EffectPass::Apply, fixed-function pass, alternating: %8.1f ns\n", fixedAlternating);
  std::printf("EffectPass::Apply, shader pass, repeated:            %8.1f ns\n", shaderRepeated);
  std::printf("EffectPass::Apply, shader pass, alternating:         %8.1f ns\n", shaderAlternating);
  std::printf("Material::ApplyPass, Basic:                          %8.1f ns\n", basicApply);
  std::printf("Material::ApplyPass, OmniPass, 4 lights (%d passes): %8.1f ns\n", passes, omniApply);
  std::printf("CachedText::Render, 1,000 characters:                %8.1f us\n", textUs);
  std::printf("library scan, selection and meta compilation:        %8.1f ms\n", libraryMs);
  DestroyEffectManager();
  cache->SetDevice(nullptr);
  device->Release();
  d3d->Release();
  return 0;
}
