// The product's default settings: the base's general defaults, then quality, mode and volumes chosen
// from the adapter in use.
#include "player/scene/Lumivale.h"

namespace {

// The entry becomes an int of that value, whatever it held before.
void SetIntEntry(Node& settings, const char* name, int value) {
  NodeValue& entry = settings.Get(name);
  entry.m_iKind = NodeValue::kInt;
  entry.m_iValue = value;
  entry.m_sValue.clear();
}

int PixelShaderNumber(DWORD version) { return int(((version >> 8) & 0xFF) * 10 + (version & 0xFF)); }

}  // namespace

// Quality defaults from the adapter in use: vendor, pixel shader version and video memory.
void Lumivale::SetDefaultSettings() {
  CScreensaverApp::SetDefaultSettings();

  const DWORD vendor = m_dwCurrentAdapter < kMaxAdapters ? m_Adapters[m_dwCurrentAdapter].d3dAdapterIdentifier.VendorId : 0;
  const int ps = PixelShaderNumber(m_d3dCaps.PixelShaderVersion);
  const DWORD memoryMiB = GetVideoMemorySize() / (1u << 20);
  const bool capable = ((vendor == 0x10DE || vendor == 0x1002) && ps >= 14) || ps >= 30;
  if (capable) {
    SetIntEntry(m_Settings, "GraphicsQuality", memoryMiB > 256 ? 4 : 0);
    SetIntEntry(m_Settings, "UseDesktopRes", memoryMiB > 128 ? 1 : 0);
    SetIntEntry(m_Settings, "ModeWidth", 1024);
    SetIntEntry(m_Settings, "ModeHeight", 768);
  } else {
    SetIntEntry(m_Settings, "GraphicsQuality", 0);
    SetIntEntry(m_Settings, "ModeWidth", 800);
    SetIntEntry(m_Settings, "ModeHeight", 600);
  }
  SetIntEntry(m_Settings, "ModeFormat", memoryMiB < 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
  SetIntEntry(m_Settings, "MusicVolumePercentage", 70);
  SetIntEntry(m_Settings, "SoundsVolumePercentage", 100);
  SetIntEntry(m_Settings, "ShowPeople", 1);
}
