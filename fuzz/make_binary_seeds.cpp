// Writes seed inputs of the binary-format harnesses, so they start inside the formats instead of
// searching for a magic number:
// `make_binary_seeds <scene_file|sound_file|gl_shader_blob|walk_surface_cache> <folder>`.
//   scene_file:     the test fixtures' basic and skinned scenes, small enough to mutate quickly;
//   sound_file:     short RIFF WAVE files (mono, stereo, 8 kHz) and, where libsndfile writes it, Ogg
//                   (one of them mono at 11025 Hz);
//   gl_shader_blob: compiled vertex and pixel shader blobs, the stage byte in front as the harness reads it;
//   walk_surface_cache: caches saved over the harness's hill at three grid sizes (one without cells).
#include <d3dx9.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/scene/GeomObject.h"
#include "engine/scripting/WalkSurface.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/walk_surface_ground.h"
#include "tests/engine/sound/sound_fixtures.h"
#include "tests/support/scene_fixture.h"

namespace {

bool SceneSeeds(const std::string& folder) {
  return scenefixture::Write(scenefixture::BasicScene(), folder + "/basic.sss") &&
         scenefixture::Write(scenefixture::SkinnedScene(), folder + "/skinned.sss");
}

bool SoundSeeds(const std::string& folder) {
  soundfix::WriteWav(folder + "/mono.wav", soundfix::Tone(440, 0.05, 22050, 1), 22050, 1);
  soundfix::WriteWav(folder + "/stereo.wav", soundfix::Tone(330, 0.05, 44100, 2), 44100, 2);
  soundfix::WriteWav(folder + "/low.wav", soundfix::Tone(100, 0.1, 8000, 1), 8000, 1);
  // Not every libsndfile build writes Vorbis; the WAV seeds stand alone then.
  soundfix::WriteEncoded(folder + "/tone.ogg", "ogg", soundfix::Tone(440, 0.2, 22050, 1), 22050, 1);
  // A mono file at a low rate: its stream's ring is smaller than the decoder's usual refill mark.
  soundfix::WriteEncoded(folder + "/low_mono_11025.ogg", "ogg", soundfix::Tone(440, 0.3, 11025, 1), 11025, 1);
  return true;
}

const char* const kVertexShader =
    "float4x4 WorldViewProjectionMatrix : register(c0);\n"
    "struct VS_OUTPUT { float4 Position : POSITION; float2 Tex : TEXCOORD0; float4 Color : COLOR0; };\n"
    "VS_OUTPUT main(float4 p : POSITION, float2 t : TEXCOORD0, float4 c : COLOR0) {\n"
    "  VS_OUTPUT o; o.Position = mul(p, WorldViewProjectionMatrix); o.Tex = t; o.Color = c; return o; }\n";

const char* const kPixelShader =
    "sampler2D Diffuse : register(s0);\n"
    "float4 Tint : register(c2);\n"
    "float4 main(float2 t : TEXCOORD0, float4 c : COLOR0) : COLOR0 { return tex2D(Diffuse, t) * c * Tint; }\n";

bool WriteBlob(const std::string& path, const char* text, const char* profile, unsigned char stage) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXCompileShader(text, UINT(std::strlen(text)), nullptr, nullptr, "main", profile, 0, &code,
                                       &errors, nullptr);
  if (errors) errors->Release();
  if (FAILED(hr) || !code) {
    std::fprintf(stderr, "make_binary_seeds: %s did not compile\n", profile);
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out.put(char(stage));
  out.write(static_cast<const char*>(code->GetBufferPointer()), std::streamsize(code->GetBufferSize()));
  code->Release();
  return bool(out);
}

bool ShaderSeeds(const std::string& folder) {
  return WriteBlob(folder + "/vertex.blob", kVertexShader, "vs_2_0", 0) &&
         WriteBlob(folder + "/pixel.blob", kPixelShader, "ps_2_0", 1);
}

bool WalkSurfaceSeeds(const std::string& folder) {
  if (!fuzzsupport::Device()) return false;
  GeomObject object(walkground::Data(), nullptr);
  const struct {
    const char* name;
    int columns, rows;
  } seeds[] = {{"/full.bin", walkground::kCells, walkground::kCells}, {"/coarse.bin", 2, 3}, {"/header.bin", 0, 0}};
  for (const auto& seed : seeds) {
    WalkSurface surface;
    if (!surface.Generate(&object, seed.columns, seed.rows) || !surface.Save(folder + seed.name)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <scene_file|sound_file|gl_shader_blob|walk_surface_cache> <folder>\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1], folder = argv[2];
  bool ok = false;
  if (kind == "scene_file") ok = SceneSeeds(folder);
  else if (kind == "sound_file") ok = SoundSeeds(folder);
  else if (kind == "gl_shader_blob") ok = ShaderSeeds(folder);
  else if (kind == "walk_surface_cache") ok = WalkSurfaceSeeds(folder);
  else std::fprintf(stderr, "make_binary_seeds: unknown harness %s\n", kind.c_str());
  return ok ? 0 : 1;
}
