// Sound readers (see SoundRead.h).
//
//   1. CWaveSoundRead   RIFF WAVE through mmio, from a resource in memory or a file
//   2. memory callbacks the Ogg decoder's view of a resource in memory
//   3. COggSoundRead    Ogg Vorbis through libvorbisfile
#include "engine/sound/SoundRead.h"

#include "engine/core/Log.h"

#include <lumivale/paths.h>

#include "platform/dshow/regular_file.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The program's own RT_RCDATA resource `name` (or number `id`): its bytes and size, or null.
HGLOBAL FindOwnResource(int id, const char* name, const BYTE** data, DWORD* size) {
  HMODULE module = GetModuleHandleA(nullptr);
  const char* key = id ? MAKEINTRESOURCEA(id) : name;
  if (!key || (!id && !*name)) return nullptr;
  HRSRC info = FindResourceA(module, key, RT_RCDATA);
  if (!info) return nullptr;
  HGLOBAL handle = LoadResource(module, info);
  *data = handle ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
  *size = SizeofResource(module, info);
  return handle;
}

}  // namespace

// ---- 1. CWaveSoundRead ----

CWaveSoundRead::~CWaveSoundRead() {
  Close();
  std::free(m_pwfx);
  m_pwfx = nullptr;
  if (m_hResource) FreeResource(m_hResource);
}

HRESULT CWaveSoundRead::Open(int id, const char* name) {
  std::free(m_pwfx);
  m_pwfx = nullptr;
  Close();
  const BYTE* data = nullptr;
  DWORD size = 0;
  HGLOBAL resource = FindOwnResource(id, name, &data, &size);
  if (resource && data) {
    if (m_hResource) FreeResource(m_hResource);
    m_hResource = resource;
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<HPSTR>(const_cast<BYTE*>(data));
    info.cchBuffer = LONG(size);
    m_hmmioIn = mmioOpenA(nullptr, &info, MMIO_READWRITE);
  } else if (name) {
    // A FIFO or a device would block or never end: refused before mmio opens it for reading.
    bool notRegular = false;
    const int fd = platform::dshow::OpenRegularFile(platform::MapPath(name), &notRegular);
    if (fd >= 0) close(fd);
    if (notRegular) {
      LogMessage("  WaveOpenFile error: %s is not a regular file\n", name);
      return E_FAIL;
    }
    m_hmmioIn = mmioOpenA(const_cast<LPSTR>(name), nullptr, MMIO_ALLOCBUF | MMIO_READ);
  }
  if (!m_hmmioIn) {
    LogMessage("  WaveOpenFile error: mmioOpen returned NULL\n");
    return E_FAIL;
  }
  HRESULT hr = ReadMMIO();
  if (FAILED(hr)) {
    Close();
    return hr;
  }
  return Reset();
}

HRESULT CWaveSoundRead::ReadMMIO() {
  MMCKINFO ckIn{};
  PCMWAVEFORMAT pcm{};
  m_ckInRiff = MMCKINFO{};
  MMRESULT r = mmioDescend(m_hmmioIn, &m_ckInRiff, nullptr, 0);
  if (r != 0) {
    LogMessage("  ReadMMIO error: mmioDescend returned %x\n", r);
    return E_FAIL;
  }
  if (m_ckInRiff.ckid != FOURCC_RIFF || m_ckInRiff.fccType != mmioFOURCC('W', 'A', 'V', 'E')) {
    LogMessage("  ReadMMIO error: not RIFF/WAVE format\n");
    return E_FAIL;
  }
  ckIn.ckid = mmioFOURCC('f', 'm', 't', ' ');
  r = mmioDescend(m_hmmioIn, &ckIn, &m_ckInRiff, MMIO_FINDCHUNK);
  if (r != 0) {
    LogMessage("  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", r);
    return E_FAIL;
  }
  if (ckIn.cksize < sizeof(PCMWAVEFORMAT)) {
    LogMessage("  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
    return E_FAIL;
  }
  if (mmioRead(m_hmmioIn, reinterpret_cast<HPSTR>(&pcm), sizeof pcm) != LONG(sizeof pcm)) {
    LogMessage("  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
    return E_FAIL;
  }
  if (pcm.wf.wFormatTag == WAVE_FORMAT_PCM) {
    m_pwfx = static_cast<WAVEFORMATEX*>(std::calloc(1, sizeof(WAVEFORMATEX)));
    if (!m_pwfx) return E_FAIL;
    std::memcpy(m_pwfx, &pcm, sizeof pcm);
    m_pwfx->cbSize = 0;
  } else {
    WORD extra = 0;
    if (mmioRead(m_hmmioIn, reinterpret_cast<HPSTR>(&extra), sizeof extra) != LONG(sizeof extra)) {
      LogMessage("  ReadMMIO error: mmioRead returned != size of WORD\n");
      return E_FAIL;
    }
    m_pwfx = static_cast<WAVEFORMATEX*>(std::calloc(1, sizeof(WAVEFORMATEX) + extra));
    if (!m_pwfx) return E_FAIL;
    std::memcpy(m_pwfx, &pcm, sizeof pcm);
    m_pwfx->cbSize = extra;
    if (mmioRead(m_hmmioIn, reinterpret_cast<HPSTR>(m_pwfx) + sizeof(WAVEFORMATEX), extra) != LONG(extra)) {
      LogMessage("  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
      std::free(m_pwfx);
      m_pwfx = nullptr;
      return E_FAIL;
    }
  }
  r = mmioAscend(m_hmmioIn, &ckIn, 0);
  if (r != 0) {
    LogMessage("  ReadMMIO error: mmioAscend returned %x\n", r);
    std::free(m_pwfx);
    m_pwfx = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CWaveSoundRead::Reset() {
  if (!m_hmmioIn) return E_FAIL;
  if (mmioSeek(m_hmmioIn, LONG(m_ckInRiff.dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1) {
    LogMessage("  WaveStartDataRead error: mmioSeek returned -1\n");
    return E_FAIL;
  }
  m_ckIn = MMCKINFO{};
  m_ckIn.ckid = mmioFOURCC('d', 'a', 't', 'a');
  MMRESULT r = mmioDescend(m_hmmioIn, &m_ckIn, &m_ckInRiff, MMIO_FINDCHUNK);
  if (r != 0) {
    LogMessage("  WaveStartDataRead error: mmioDescend returned %x\n", r);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CWaveSoundRead::Read(UINT count, BYTE* destination, UINT* read) {
  if (read) *read = 0;
  if (!m_hmmioIn || !destination) return E_FAIL;
  MMIOINFO info{};
  MMRESULT r = mmioGetInfo(m_hmmioIn, &info, 0);
  if (r != 0) {
    LogMessage("  WaveReadFile error: mmioGetInfo returned %x\n", r);
    return E_FAIL;
  }
  const UINT n = count < m_ckIn.cksize ? count : m_ckIn.cksize;
  m_ckIn.cksize -= n;
  for (UINT i = 0; i < n; ++i) {
    if (info.pchNext == info.pchEndRead) {
      r = mmioAdvance(m_hmmioIn, &info, MMIO_READ_ADVANCE);
      if (r != 0) {
        LogMessage("  WaveReadFile error: mmioAdvance returned %x\n", r);
        return E_FAIL;
      }
      if (info.pchNext == info.pchEndRead) {
        LogMessage("  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
        return E_FAIL;
      }
    }
    destination[i] = BYTE(*info.pchNext++);
  }
  r = mmioSetInfo(m_hmmioIn, &info, 0);
  if (r != 0) {
    LogMessage("  WaveReadFile error: mmioSetInfo returned %x\n", r);
    return E_FAIL;
  }
  if (read) *read = n;
  return S_OK;
}

HRESULT CWaveSoundRead::Close() {
  if (m_hmmioIn) {
    mmioClose(m_hmmioIn, 0);
    m_hmmioIn = nullptr;
  }
  return S_OK;
}

WAVEFORMATEX CWaveSoundRead::GetFormat() {
  WAVEFORMATEX format{};
  if (m_pwfx) std::memcpy(&format, m_pwfx, sizeof format);
  return format;
}

// ---- 2. memory callbacks ----

struct OggDecoder {
  OggVorbis_File file;
};

namespace {

using MemorySource = COggSoundRead::MemorySource;

size_t MemoryRead(void* destination, size_t size, size_t count, void* source) {
  auto* m = static_cast<MemorySource*>(source);
  if (m->position >= m->size || size == 0) return 0;
  const size_t wanted = size * count;
  const size_t n = wanted < size_t(m->size - m->position) ? wanted : size_t(m->size - m->position);
  std::memcpy(destination, m->data + m->position, n);
  m->position += DWORD(n);
  // fread's answer: whole items (vorbisfile reads with size 1).
  return n / size;
}

// Standard seek: from the start, the current position or the end; positions stay within 0..size.
int MemorySeek(void* source, ogg_int64_t offset, int origin) {
  auto* m = static_cast<MemorySource*>(source);
  ogg_int64_t base;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = m->position; break;
    case SEEK_END: base = m->size; break;
    default: return -1;
  }
  const ogg_int64_t target = base + offset;
  if (target < 0 || target > ogg_int64_t(m->size)) return -1;
  m->position = DWORD(target);
  return 0;
}

int MemoryClose(void*) { return 0; }

long MemoryTell(void* source) { return long(static_cast<MemorySource*>(source)->position); }

}  // namespace

// ---- 3. COggSoundRead ----

COggSoundRead::COggSoundRead() : m_decoder(new OggDecoder) { std::memset(&m_decoder->file, 0, sizeof m_decoder->file); }

COggSoundRead::~COggSoundRead() {
  Close();
  if (m_hResource) FreeResource(m_hResource);
}

HRESULT COggSoundRead::Open(int id, const char* name) {
  Close();
  const BYTE* data = nullptr;
  DWORD size = 0;
  HGLOBAL resource = FindOwnResource(id, name, &data, &size);
  if (resource) {
    if (!data) {
      LogMessage("  CCOggSoundRead::LockResource error: returned NULL\n");
      return E_FAIL;
    }
    if (m_hResource) FreeResource(m_hResource);
    m_hResource = resource;
    m_memory = MemorySource{data, size, 0};
    ov_callbacks callbacks{MemoryRead, MemorySeek, MemoryClose, MemoryTell};
    const int result = ov_open_callbacks(&m_memory, &m_decoder->file, nullptr, 0, callbacks);
    if (result < 0) {
      LogMessage("  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
      return E_FAIL;
    }
  } else {
    bool notRegular = false;
    if (name && *name) m_file = platform::dshow::OpenRegularStream(platform::MapPath(name), "rb", &notRegular);
    if (notRegular) {
      LogMessage("  CCOggSoundRead::Open error: %s is not a regular file\n", name);
      return E_FAIL;
    }
    if (!m_file) {
      LogMessage("  CCOggSoundRead::Open error: fopen call failed\n");
      return E_FAIL;
    }
    const int result = ov_open(m_file, &m_decoder->file, nullptr, 0);
    if (result < 0) {
      LogMessage("  CCOggSoundRead::Open error: ov_open returned %i\n", result);
      // On failure the decoder does not own the file.
      std::fclose(m_file);
      m_file = nullptr;
      return E_FAIL;
    }
  }
  m_open = true;
  vorbis_info* info = ov_info(&m_decoder->file, -1);
  m_wfx = WAVEFORMATEX{};
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = WORD(info ? info->channels : 0);
  m_wfx.nSamplesPerSec = DWORD(info ? info->rate : 0);
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = WORD(2 * m_wfx.nChannels);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  const ogg_int64_t frames = ov_pcm_total(&m_decoder->file, -1);
  m_dwSize = frames > 0 ? DWORD(frames * m_wfx.nBlockAlign) : 0;
  return S_OK;
}

HRESULT COggSoundRead::Reset() {
  if (!m_open) return E_FAIL;
  m_memory.position = 0;
  if (m_file) std::rewind(m_file);
  const int result = ov_raw_seek(&m_decoder->file, 0);
  return result == 0 ? S_OK : E_FAIL;
}

HRESULT COggSoundRead::Read(UINT count, BYTE* destination, UINT* read) {
  if (read) *read = 0;
  if (!m_open || !destination) return E_FAIL;
  UINT done = 0;
  while (done < count) {
    int section = 0;
    const UINT want = count - done < 4096 ? count - done : 4096;
    const long r = ov_read(&m_decoder->file, reinterpret_cast<char*>(destination + done), int(want), 0, 2, 1, &section);
    if (r == 0) break;
    if (r < 0) {
      LogMessage("  COggSoundRead::Read error: error in the stream\n");
      if (read) *read = done;
      return E_FAIL;
    }
    done += UINT(r);
  }
  if (read) *read = done;
  return S_OK;
}

HRESULT COggSoundRead::Close() {
  if (m_open) {
    // For a file the decoder's close callback (fclose) closes it.
    ov_clear(&m_decoder->file);
    m_open = false;
    m_file = nullptr;
  }
  if (m_hResource) {
    FreeResource(m_hResource);
    m_hResource = nullptr;
  }
  m_memory = MemorySource{};
  return S_OK;
}

DWORD COggSoundRead::GetDataRemaining() {
  if (!m_open) return 0;
  const ogg_int64_t total = ov_pcm_total(&m_decoder->file, -1);
  const ogg_int64_t at = ov_pcm_tell(&m_decoder->file);
  return total > at ? DWORD(total - at) : 0;
}

double COggSoundRead::GetTimePosition() { return m_open ? ov_time_tell(&m_decoder->file) : 0.0; }

double COggSoundRead::GetTotalTime() { return m_open ? ov_time_total(&m_decoder->file, -1) : 0.0; }
