// The pooled buffer managers: slices, the join rule, lazy uploads and device loss. The two
// instances are compiled here once.
//
//   per-kind helpers        element size, counted creation and release by buffer kind
//   CManagedBuffer          aligned zeroed copy, upload on demand
//   CBufferManager          CreateBuffer, the join rule, OnLostDevice
//   TBufferInfo             re-creation, range narrowing, copy and pruning
//   instances               the explicit instantiations
#include "engine/render/BufferManager.h"

#include "engine/core/Log.h"

#include <d3dx9.h>
#include <dxerr.h>

#include <cstring>
#include <new>

namespace {

constexpr std::align_val_t kSliceAlignment{16};

uint32_t ElementSizeOf(D3DFORMAT format) { return format == D3DFMT_INDEX16 ? 2 : 4; }
uint32_t ElementSizeOf(DWORD fvf) { return D3DXGetFVFVertexSize(fvf); }

HRESULT CreateHardwareBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                             IDirect3DIndexBuffer9** buffer) {
  return DeviceResources::CreateIndexBuffer(length, usage, format, pool, buffer);
}
HRESULT CreateHardwareBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer) {
  return DeviceResources::CreateVertexBuffer(length, usage, fvf, pool, buffer);
}

void TrackRelease(IDirect3DIndexBuffer9*, uint32_t bytes) { DeviceResources::TrackIndexBufferRelease(bytes); }
void TrackRelease(IDirect3DVertexBuffer9*, uint32_t bytes) { DeviceResources::TrackVertexBufferRelease(bytes); }

// The function name the failure line carries, one per instance.
const char* UpdateFunctionName(IDirect3DIndexBuffer9*) {
  return "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
         "UpdateManagedBuffers";
}
const char* UpdateFunctionName(IDirect3DVertexBuffer9*) {
  return "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
         "UpdateManagedBuffers";
}

}  // namespace

#define BUFFER_TEMPLATE template <class Buffer, class Format, unsigned MaxElements, unsigned Granularity>
#define BUFFER_ARGS Buffer, Format, MaxElements, Granularity

// ---- CManagedBuffer ----

BUFFER_TEMPLATE
CManagedBuffer<BUFFER_ARGS>::CManagedBuffer(Manager* manager, uint32_t bytes, Format format, DWORD usage,
                                            D3DPOOL pool, bool ownBuffer, uint32_t elementSize,
                                            const std::string& name)
    : m_nSize(bytes),
      m_pManager(manager),
      m_bOwnBuffer(ownBuffer),
      m_format(format),
      m_usage(usage),
      m_pool(pool),
      m_nElementSize(elementSize),
      m_nCount(elementSize ? bytes / elementSize : 0),
      m_name(name) {
  m_pData = static_cast<uint8_t*>(::operator new[](bytes ? bytes : 1, kSliceAlignment));
  std::memset(m_pData, 0, bytes);
}

BUFFER_TEMPLATE
CManagedBuffer<BUFFER_ARGS>::~CManagedBuffer() { ::operator delete[](m_pData, kSliceAlignment); }

BUFFER_TEMPLATE
void* CManagedBuffer<BUFFER_ARGS>::GetData(bool modify) {
  if (modify) m_bUploaded = false;
  return m_pData;
}

BUFFER_TEMPLATE
void CManagedBuffer<BUFFER_ARGS>::Update() {
  if (m_bUploaded) return;
  // The record is gone when the manager was deleted before this slice: nothing to upload into.
  if (std::shared_ptr<Record> record = m_record.lock()) record->UpdateManagedBuffers();
}

BUFFER_TEMPLATE
Buffer CManagedBuffer<BUFFER_ARGS>::GetBuffer() {
  Update();
  if (m_record.expired()) return nullptr;
  return m_pBuffer;
}

BUFFER_TEMPLATE
UINT CManagedBuffer<BUFFER_ARGS>::GetOffset() {
  Update();
  return m_nOffset;
}

// ---- CBufferManager ----

BUFFER_TEMPLATE
CBufferManager<BUFFER_ARGS>::CBufferManager() = default;

BUFFER_TEMPLATE
CBufferManager<BUFFER_ARGS>::~CBufferManager() {
  singleton<CBufferManager>::ForgetInstance(this);
  // The records release their buffers without touching the byte counters.
  m_records.clear();
}

BUFFER_TEMPLATE
typename CBufferManager<BUFFER_ARGS>::SlicePtr CBufferManager<BUFFER_ARGS>::CreateBuffer(
    uint32_t bytes, Format format, DWORD usage, D3DPOOL pool, bool ownBuffer, const std::string& name) {
  if (IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice()) {
    D3DCAPS9 caps = {};
    if (SUCCEEDED(device->GetDeviceCaps(&caps)) && !(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET)) ownBuffer = true;
  }
  SlicePtr slice(new Slice(this, bytes, format, usage, pool, ownBuffer, ElementSizeOf(format), name));
  AddBuffer(slice);
  return slice;
}

BUFFER_TEMPLATE
void CBufferManager<BUFFER_ARGS>::AddBuffer(const SlicePtr& slice) {
  if (!slice->m_bOwnBuffer) {
    for (const RecordPtr& record : m_records) {
      if (record->format == slice->m_format && record->usage == slice->m_usage && record->pool == slice->m_pool &&
          uint64_t(record->elementCount) + slice->m_nCount <= MaxElements) {
        record->totalBytes += int32_t(slice->m_nSize);
        record->elementCount += slice->m_nCount;
        record->slices.push_back(slice);
        slice->m_record = record;
        return;
      }
    }
  }
  RecordPtr record = std::make_shared<TBufferInfo>();
  record->usage = slice->m_usage;
  record->pool = slice->m_pool;
  record->format = slice->m_format;
  record->elementSize = slice->m_nElementSize;
  record->totalBytes = int32_t(slice->m_nSize);
  record->elementCount = slice->m_nCount;
  record->slices.push_back(slice);
  slice->m_record = record;
  m_records.push_back(record);
}

BUFFER_TEMPLATE
void CBufferManager<BUFFER_ARGS>::OnLostDevice() {
  for (const RecordPtr& record : m_records) record->ReleaseHardwareBuffer();
}

// ---- TBufferInfo ----

BUFFER_TEMPLATE
CBufferManager<BUFFER_ARGS>::TBufferInfo::~TBufferInfo() {
  if (buffer) buffer->Release();
}

BUFFER_TEMPLATE
void CBufferManager<BUFFER_ARGS>::TBufferInfo::ReleaseHardwareBuffer() {
  TrackRelease(buffer, uint32_t(hardwareBytes));
  hardwareBytes = 0;
  if (buffer) {
    buffer->Release();
    buffer = nullptr;
  }
  for (const std::weak_ptr<Slice>& weak : slices) {
    if (std::shared_ptr<Slice> slice = weak.lock()) {
      slice->m_bUploaded = false;
      slice->m_pBuffer = nullptr;
    }
  }
}

BUFFER_TEMPLATE
void CBufferManager<BUFFER_ARGS>::TBufferInfo::UpdateManagedBuffers() {
  // 1. Re-create when the contents outgrew the buffer, in whole granules, strictly larger.
  bool recreated = false;
  if (hardwareBytes < totalBytes) {
    ReleaseHardwareBuffer();
    const uint64_t granule = uint64_t(elementSize ? elementSize : 1) * Granularity;
    const uint64_t bytes = (uint64_t(uint32_t(totalBytes)) / granule + 1) * granule;
    Buffer created = nullptr;
    const HRESULT hr = CreateHardwareBuffer(UINT(bytes), usage, format, pool, &created);
    if (FAILED(hr)) {
      LogMessage("FAILED to create buffer: %s (%s)\n", UpdateFunctionName(buffer), DXGetErrorString(hr));
    } else if (created) {
      buffer = created;
      hardwareBytes = int32_t(bytes);
    }
    recreated = true;
  }
  if (!buffer) return;

  // 2. Range of slices to write: the whole list, or from the first to the last changed slice.
  size_t first = 0;
  size_t last = slices.size();  // one past the last slice to write
  uint32_t start = 0;
  uint32_t end = uint32_t(totalBytes);
  if (!recreated && !(usage & D3DUSAGE_DYNAMIC)) {
    bool found = false;
    bool toEnd = false;
    uint32_t position = 0;
    for (size_t i = 0; i < slices.size(); ++i) {
      std::shared_ptr<Slice> slice = slices[i].lock();
      if (!slice) {  // released: its space is reclaimed by rewriting everything
        found = true;
        toEnd = true;
        first = 0;
        start = 0;
        break;
      }
      if (!slice->m_pBuffer) {  // joined after the last upload, or lost with the device
        if (!found) {
          first = i;
          start = position;
        }
        found = true;
        toEnd = true;
        break;
      }
      if (!slice->m_bUploaded) {
        if (!found) {
          first = i;
          start = position;
          found = true;
        }
        last = i + 1;
        end = position + slice->m_nSize;
      }
      position += slice->m_nSize;
    }
    if (!found) return;
    if (toEnd) {
      last = slices.size();
      end = uint32_t(totalBytes);
    }
  }

  // 3. Lock.
  void* locked = nullptr;
  const DWORD flags = (usage & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0;
  if (FAILED(buffer->Lock(start, end - start, &locked, flags)) || !locked) return;

  // 4. Copy, pruning released slices (they only occur in a range that runs to the end).
  uint8_t* target = static_cast<uint8_t*>(locked);
  uint32_t written = 0;
  bool removed = false;
  for (size_t i = first; i < last && i < slices.size();) {
    std::shared_ptr<Slice> slice = slices[i].lock();
    if (!slice) {
      slices.erase(slices.begin() + std::ptrdiff_t(i));
      --last;
      removed = true;
      continue;
    }
    slice->m_nOffset = start + written;
    slice->m_pBuffer = buffer;
    std::memcpy(target + written, slice->m_pData, slice->m_nSize);
    slice->m_bUploaded = true;
    written += slice->m_nSize;
    ++i;
  }

  // 5. Unlock.
  buffer->Unlock();

  // 6. Recount after pruning.
  if (removed) {
    totalBytes = 0;
    elementCount = 0;
    for (const std::weak_ptr<Slice>& weak : slices) {
      if (std::shared_ptr<Slice> slice = weak.lock()) {
        totalBytes += int32_t(slice->m_nSize);
        elementCount += slice->m_nCount;
      }
    }
  }
}

// ---- the two instances ----

template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000u>;
template class CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000u>;
template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000u>;
template class CManagedBuffer<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000u>;
