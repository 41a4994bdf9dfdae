// Pooled vertex and index buffers.
//
// A user asks one of the two process-wide managers for a slice (CManagedBuffer): a zero-filled,
// 16-byte-aligned system-memory copy that the manager places, with other slices of the same format,
// usage and pool, into one shared hardware buffer (TBufferInfo). Uploads are lazy: GetBuffer /
// GetOffset / Update write the changed slices right before a draw, and after a device loss the
// manager re-creates the hardware buffer from the copies.
//
//   singleton<T>           process-wide instance that the shell may detach and delete
//   CBufferManager         the template: records, join rule, device loss
//   TBufferInfo            one hardware buffer and its slices
//   CManagedBuffer         one slice
//   IndexBufferManager,    the two instances (the template's members are compiled once, in
//   VertexBufferManager    BufferManager.cpp)
#pragma once

#include "engine/render/DeviceObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Process-wide instance created by the first Instance. DetachInstance hands the instance over and
// clears the pointer (the caller deletes it); a later Instance makes a new one.
template <class T>
class singleton {
 public:
  static T* Instance() {
    if (!s_pInstance) s_pInstance = new T();
    return s_pInstance;
  }
  static bool HasInstance() { return s_pInstance != nullptr; }
  static T* DetachInstance() {
    T* instance = s_pInstance;
    s_pInstance = nullptr;
    return instance;
  }

 protected:
  singleton() = default;
  ~singleton() = default;
  // For the instance's destructor: deleting the live instance without detaching it first leaves
  // no dangling pointer.
  static void ForgetInstance(const T* instance) {
    if (s_pInstance == instance) s_pInstance = nullptr;
  }

 private:
  static inline T* s_pInstance = nullptr;
};

template <class Buffer, class Format, unsigned MaxElements, unsigned Granularity>
class CManagedBuffer;

template <class Buffer, class Format, unsigned MaxElements, unsigned Granularity>
class CBufferManager : public singleton<CBufferManager<Buffer, Format, MaxElements, Granularity>>,
                       public CDeviceObject {
 public:
  using Slice = CManagedBuffer<Buffer, Format, MaxElements, Granularity>;
  using SlicePtr = std::shared_ptr<Slice>;

  struct TBufferInfo {
    int32_t totalBytes = 0;     // sum of the slices' copies, as last counted
    int32_t hardwareBytes = 0;  // 0 while there is no hardware buffer
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    Format format = Format();
    Buffer buffer = nullptr;  // owned
    uint32_t elementSize = 0;
    uint32_t elementCount = 0;
    std::vector<std::weak_ptr<Slice>> slices;  // order inside the hardware buffer

    TBufferInfo() = default;
    TBufferInfo(const TBufferInfo&) = delete;
    TBufferInfo& operator=(const TBufferInfo&) = delete;
    // Releases the buffer without touching the byte counters.
    ~TBufferInfo();

    // Re-creates the buffer when too small and writes the changed range of slices.
    void UpdateManagedBuffers();
    // What device loss does to one record: counters down, buffer released, slices not uploaded.
    void ReleaseHardwareBuffer();
  };
  using RecordPtr = std::shared_ptr<TBufferInfo>;

  CBufferManager();
  ~CBufferManager() override;
  CBufferManager(const CBufferManager&) = delete;
  CBufferManager& operator=(const CBufferManager&) = delete;

  // A new slice of `bytes` bytes. Without D3DDEVCAPS2_STREAMOFFSET every slice gets its own buffer.
  SlicePtr CreateBuffer(uint32_t bytes, Format format, DWORD usage, D3DPOOL pool, bool ownBuffer,
                        const std::string& name);
  void OnLostDevice() override;

  const std::vector<RecordPtr>& GetRecords() const { return m_records; }

 private:
  void AddBuffer(const SlicePtr& slice);

  std::vector<RecordPtr> m_records;  // in opening order; never shrinks while the manager lives
};

template <class Buffer, class Format, unsigned MaxElements, unsigned Granularity>
class CManagedBuffer {
 public:
  using Manager = CBufferManager<Buffer, Format, MaxElements, Granularity>;
  using Record = typename Manager::TBufferInfo;

  ~CManagedBuffer();
  CManagedBuffer(const CManagedBuffer&) = delete;
  CManagedBuffer& operator=(const CManagedBuffer&) = delete;

  // The system-memory copy; modify = true marks the slice for upload before its next use.
  void* GetData(bool modify);
  // Uploads the record's changed slices when this one is not uploaded.
  void Update();
  // Both upload first. No buffer (null) when the upload failed or the manager is gone.
  Buffer GetBuffer();
  UINT GetOffset();

  UINT GetCount() const { return m_nCount; }
  UINT GetElementSize() const { return m_nElementSize; }
  Format GetFormat() const { return m_format; }
  D3DPOOL GetPool() const { return m_pool; }
  DWORD GetUsage() const { return m_usage; }
  bool IsOwnBuffer() const { return m_bOwnBuffer; }
  bool IsUploaded() const { return m_bUploaded; }
  UINT GetSize() const { return m_nSize; }
  const std::string& GetName() const { return m_name; }

 private:
  friend Manager;
  friend Record;

  CManagedBuffer(Manager* manager, uint32_t bytes, Format format, DWORD usage, D3DPOOL pool, bool ownBuffer,
                 uint32_t elementSize, const std::string& name);

  uint8_t* m_pData = nullptr;  // 16-byte aligned, m_nSize bytes
  uint32_t m_nSize = 0;
  Manager* m_pManager = nullptr;  // not owned; may be gone before the slice
  std::weak_ptr<Record> m_record;
  Buffer m_pBuffer = nullptr;  // not owned
  uint32_t m_nOffset = 0;
  bool m_bUploaded = false;
  bool m_bOwnBuffer = false;
  Format m_format;
  DWORD m_usage = 0;
  D3DPOOL m_pool = D3DPOOL_DEFAULT;
  uint32_t m_nElementSize = 0;
  uint32_t m_nCount = 0;
  std::string m_name;
};

// ---- the two instances ----

using IndexBufferManager = CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000u>;
using VertexBufferManager = CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000u>;
using ManagedIndexBuffer = IndexBufferManager::Slice;
using ManagedVertexBuffer = VertexBufferManager::Slice;
using ManagedIndexBufferPtr = IndexBufferManager::SlicePtr;
using ManagedVertexBufferPtr = VertexBufferManager::SlicePtr;

extern template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000u>;
extern template class CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000u>;
extern template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000u>;
extern template class CManagedBuffer<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000u>;
