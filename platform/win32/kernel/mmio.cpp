// Multimedia file I/O (mmio) over one block of bytes: the caller's memory (FOURCC_MEM) or the whole
// file read at open. Chunks, seeks and reads never leave that block.
#include <windows.h>

#include <lumivale/paths.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// The handle behind every HMMIO: data points either into owned or into the caller's FOURCC_MEM
// buffer, and every call keeps pos within 0..size, so data + pos never passes the end of the
// block.
struct HMMIO__ {
  std::vector<char> owned;  // the file's bytes; empty for FOURCC_MEM
  char* data = nullptr;
  DWORD size = 0;
  DWORD pos = 0;
};

namespace {

// Reads the mapped file in 64 KiB pieces; returns false if the path cannot be mapped or opened, on
// a read error, or once the total would pass 0x7FFFFFFF, which keeps the size within a positive
// LONG as mmioGetInfo reports it.
bool ReadWholeFile(const char* name, std::vector<char>* bytes) {
  const std::string path = platform::MapPath(name);
  if (path.empty()) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
    if (bytes->size() + n > 0x7FFFFFFFu) {
      std::fclose(file);
      return false;
    }
    bytes->insert(bytes->end(), block, block + n);
  }
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool ReadDword(HMMIO h, DWORD at, DWORD* value) {
  // Tested as size - at rather than at + 4 so that an offset near the DWORD limit cannot wrap
  // round and pass the check.
  if (at > h->size || h->size - at < 4) return false;
  std::memcpy(value, h->data + at, 4);
  return true;
}

}  // namespace

// With FOURCC_MEM the caller's buffer is used in place, not copied, so it has to outlive the
// handle; otherwise the whole file is read now, and later reads never touch the file again.
HMMIO mmioOpenA(LPSTR pszFileName, LPMMIOINFO lpmmioinfo, DWORD) {
  auto* h = new HMMIO__;
  if (lpmmioinfo) lpmmioinfo->wErrorRet = 0;
  if (lpmmioinfo && lpmmioinfo->fccIOProc == FOURCC_MEM) {
    if (!lpmmioinfo->pchBuffer || lpmmioinfo->cchBuffer < 0) {
      lpmmioinfo->wErrorRet = MMIOERR_CANNOTOPEN;
      delete h;
      return nullptr;
    }
    h->data = lpmmioinfo->pchBuffer;
    h->size = DWORD(lpmmioinfo->cchBuffer);
    return h;
  }
  if (!pszFileName || !ReadWholeFile(pszFileName, &h->owned)) {
    if (lpmmioinfo) lpmmioinfo->wErrorRet = MMIOERR_CANNOTOPEN;
    delete h;
    return nullptr;
  }
  h->data = h->owned.data();
  h->size = DWORD(h->owned.size());
  return h;
}

MMRESULT mmioClose(HMMIO hmmio, UINT) {
  delete hmmio;
  return MMSYSERR_NOERROR;
}

LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch) {
  if (!hmmio || cch < 0 || (cch > 0 && !pch)) return -1;
  // Reads at most what is left: with size 100, pos 90 and cch 32, n is 10, and a read at the end
  // returns 0.
  const DWORD n = std::min<DWORD>(DWORD(cch), hmmio->size - hmmio->pos);
  if (n) std::memcpy(pch, hmmio->data + hmmio->pos, n);
  hmmio->pos += n;
  return LONG(n);
}

LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin) {
  if (!hmmio) return -1;
  long long base;
  switch (iOrigin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = hmmio->pos; break;
    case SEEK_END: base = hmmio->size; break;
    default: return -1;
  }
  // Targets outside 0..size fail and leave pos unchanged: from pos 10, SEEK_CUR with -20 gives
  // -10, and -1 is returned.
  const long long target = base + lOffset;
  if (target < 0 || target > (long long)hmmio->size) return -1;
  hmmio->pos = DWORD(target);
  return LONG(target);
}

// The search starts at pos and is bounded by the parent's data end, or by the block's end when
// there is no parent; on failure pos is left at the last header examined.
MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, const MMCKINFO* pmmckiParent, UINT fuDescend) {
  if (!hmmio || !pmmcki) return MMSYSERR_INVALPARAM;
  DWORD end = hmmio->size;
  if (pmmckiParent) {
    const unsigned long long parentEnd = (unsigned long long)pmmckiParent->dwDataOffset + pmmckiParent->cksize;
    if (parentEnd < end) end = DWORD(parentEnd);
  }
  const FOURCC wantId = pmmcki->ckid;
  const FOURCC wantType = pmmcki->fccType;
  for (;;) {
    const DWORD at = hmmio->pos;
    MMCKINFO ck{};
    if (at > end || end - at < 8 || !ReadDword(hmmio, at, &ck.ckid) || !ReadDword(hmmio, at + 4, &ck.cksize))
      return MMIOERR_CHUNKNOTFOUND;
    ck.dwDataOffset = at + 8;
    const bool container = ck.ckid == FOURCC_RIFF || ck.ckid == FOURCC_LIST;
    if (container) {
      if (end - at < 12 || !ReadDword(hmmio, at + 8, &ck.fccType)) return MMIOERR_CHUNKNOTFOUND;
    }
    bool match;
    if (fuDescend & MMIO_FINDCHUNK)
      match = ck.ckid == wantId;
    else if (fuDescend & MMIO_FINDRIFF)
      match = ck.ckid == FOURCC_RIFF && ck.fccType == wantType;
    else if (fuDescend & MMIO_FINDLIST)
      match = ck.ckid == FOURCC_LIST && ck.fccType == wantType;
    else
      match = true;
    if (match) {
      *pmmcki = ck;
      // A RIFF or LIST match is entered past its 4-byte form type, so the next descend finds its
      // first subchunk.
      hmmio->pos = ck.dwDataOffset + (container ? 4 : 0);
      return MMSYSERR_NOERROR;
    }
    // Skip this chunk (padded to an even size) and look at the next one within the parent.
    const unsigned long long next = (unsigned long long)ck.dwDataOffset + ck.cksize + (ck.cksize & 1);
    if (next >= end) return MMIOERR_CHUNKNOTFOUND;
    hmmio->pos = DWORD(next);
  }
}

MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT) {
  if (!hmmio || !pmmcki) return MMSYSERR_INVALPARAM;
  // Moves to just past the chunk's padded data, from the dwDataOffset and cksize that mmioDescend
  // filled in; pos does not need to lie inside the chunk.
  const unsigned long long next = (unsigned long long)pmmcki->dwDataOffset + pmmcki->cksize + (pmmcki->cksize & 1);
  if (next > hmmio->size) return MMIOERR_CANNOTSEEK;
  hmmio->pos = DWORD(next);
  return MMSYSERR_NOERROR;
}

MMRESULT mmioGetInfo(HMMIO hmmio, LPMMIOINFO pmmioinfo, UINT) {
  if (!hmmio || !pmmioinfo) return MMSYSERR_INVALPARAM;
  // Every handle is reported as a memory file whose buffer is the whole block, so pchNext marks
  // the current position and both end pointers mark the block's end.
  std::memset(pmmioinfo, 0, sizeof *pmmioinfo);
  pmmioinfo->fccIOProc = FOURCC_MEM;
  pmmioinfo->cchBuffer = LONG(hmmio->size);
  pmmioinfo->pchBuffer = hmmio->data;
  pmmioinfo->pchNext = hmmio->data + hmmio->pos;
  pmmioinfo->pchEndRead = hmmio->data + hmmio->size;
  pmmioinfo->pchEndWrite = hmmio->data + hmmio->size;
  pmmioinfo->hmmio = hmmio;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO hmmio, LPCMMIOINFO pmmioinfo, UINT) {
  if (!hmmio || !pmmioinfo) return MMSYSERR_INVALPARAM;
  // Only pchNext is taken back, and it must point within the block (the end counts) before it
  // becomes the new pos.
  if (pmmioinfo->pchNext < hmmio->data || pmmioinfo->pchNext > hmmio->data + hmmio->size) return MMSYSERR_INVALPARAM;
  hmmio->pos = DWORD(pmmioinfo->pchNext - hmmio->data);
  return MMSYSERR_NOERROR;
}

MMRESULT mmioAdvance(HMMIO hmmio, LPMMIOINFO pmmioinfo, UINT) {
  if (!hmmio || !pmmioinfo) return MMSYSERR_INVALPARAM;
  // The whole data is the buffer: there is nothing more to bring in, so pchNext stays at
  // pchEndRead once everything has been consumed.
  MMRESULT r = mmioSetInfo(hmmio, pmmioinfo, 0);
  if (r != MMSYSERR_NOERROR) return r;
  return mmioGetInfo(hmmio, pmmioinfo, 0);
}
