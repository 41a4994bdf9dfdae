// Sound readers: an embedded RT_RCDATA resource of the program, or else a file, as 16-bit PCM
// with its WAVEFORMATEX. CWaveSoundRead reads RIFF WAVE through mmio; COggSoundRead decodes Ogg
// Vorbis with libvorbisfile, from the resource in memory or from a file.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <memory>

class CSoundRead {
public:
  virtual ~CSoundRead() = default;
  virtual HRESULT Open(int id, const char* name) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Read(UINT count, BYTE* destination, UINT* read) = 0;
  virtual HRESULT Close() = 0;
  virtual DWORD GetSize() = 0;
  virtual WAVEFORMATEX GetFormat() = 0;
  virtual DWORD GetDataRemaining() = 0;
};

class CWaveSoundRead : public CSoundRead {
public:
  CWaveSoundRead() = default;
  ~CWaveSoundRead() override;
  CWaveSoundRead(const CWaveSoundRead&) = delete;
  CWaveSoundRead& operator=(const CWaveSoundRead&) = delete;

  HRESULT Open(int id, const char* name) override;
  HRESULT Reset() override;
  HRESULT Read(UINT count, BYTE* destination, UINT* read) override;
  HRESULT Close() override;
  DWORD GetSize() override { return m_ckIn.cksize; }
  WAVEFORMATEX GetFormat() override;
  DWORD GetDataRemaining() override { return 0; }

  // The whole format block (18 bytes plus any extra format bytes), or null.
  const WAVEFORMATEX* GetFormatBlock() const { return m_pwfx; }

private:
  HRESULT ReadMMIO();

  WAVEFORMATEX* m_pwfx = nullptr;
  HMMIO m_hmmioIn = nullptr;
  MMCKINFO m_ckIn{};
  MMCKINFO m_ckInRiff{};
  HGLOBAL m_hResource = nullptr;
};

struct OggDecoder;  // the libvorbisfile state, kept out of this header

class COggSoundRead : public CSoundRead {
public:
  COggSoundRead();
  ~COggSoundRead() override;
  COggSoundRead(const COggSoundRead&) = delete;
  COggSoundRead& operator=(const COggSoundRead&) = delete;

  HRESULT Open(int id, const char* name) override;
  HRESULT Reset() override;
  HRESULT Read(UINT count, BYTE* destination, UINT* read) override;
  HRESULT Close() override;
  DWORD GetSize() override { return m_dwSize; }
  WAVEFORMATEX GetFormat() override { return m_wfx; }
  DWORD GetDataRemaining() override;
  bool IsOpen() const { return m_open; }

  // Decoder time position and total time over all links, in seconds; 0 when closed.
  double GetTimePosition();
  double GetTotalTime();

  // The memory source of an embedded resource (public for the decoder's callbacks).
  struct MemorySource {
    const BYTE* data = nullptr;
    DWORD size = 0;
    DWORD position = 0;
  };

private:
  std::unique_ptr<OggDecoder> m_decoder;
  bool m_open = false;
  MemorySource m_memory;
  DWORD m_dwSize = 0;
  WAVEFORMATEX m_wfx{};
  HGLOBAL m_hResource = nullptr;
  FILE* m_file = nullptr;
};
