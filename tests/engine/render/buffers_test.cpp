// Pooled vertex and index buffers: sizes, the join rule, lazy uploads on the recorded locks,
// device loss, failures and slices that outlive their manager.
#include "engine/render/BufferManager.h"

#include "engine/core/Log.h"

#include "render_test_device.h"

#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using platform::d3d9test::LogEntry;
using platform::d3d9test::LogKind;

constexpr DWORD kFVF28 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 28 bytes

struct Lock {
  UINT offset, size;
  DWORD flags;
  bool operator==(const Lock& o) const { return offset == o.offset && size == o.size && flags == o.flags; }
};
std::ostream& operator<<(std::ostream& os, const Lock& l) {
  return os << "{" << l.offset << ", " << l.size << ", " << l.flags << "}";
}

class RenderBuffersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    delete VertexBufferManager::DetachInstance();
    delete IndexBufferManager::DetachInstance();
    device_.Create();
    CDeviceStateManager* states = CDeviceStateManager::Instance();
    states->m_nTotalMemory = states->m_nVertexBufferMemory = states->m_nIndexBufferMemory = 0;
    platform::d3d9test::TakeDrawLog(device_.Device());
  }
  void TearDown() override {
    delete VertexBufferManager::DetachInstance();
    delete IndexBufferManager::DetachInstance();
    platform::d3d9test::ResetTestControl();
    device_.Destroy();
  }

  std::vector<Lock> Locks() {
    std::vector<Lock> out;
    for (const LogEntry& e : platform::d3d9test::TakeDrawLog(device_.Device()))
      if (e.kind == LogKind::Lock) out.push_back({e.offset, e.size, e.flags});
    return out;
  }
  std::vector<DWORD> CreatedLengths(const char* call) {
    std::vector<DWORD> out;
    for (const auto& c : device_.Recorder().Take(call)) out.push_back(c.args[0]);
    return out;
  }

  ManagedVertexBufferPtr Vertices(uint32_t bytes, DWORD usage = D3DUSAGE_WRITEONLY, bool own = false) {
    return VertexBufferManager::Instance()->CreateBuffer(bytes, kFVF28, usage, D3DPOOL_DEFAULT, own, "test");
  }

  RenderTestDevice device_;
};

TEST_F(RenderBuffersTest, HardwareSizesGrowInGranulesStrictlyAboveTheContents) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  ManagedVertexBufferPtr a = Vertices(1000);
  EXPECT_EQ(a->GetCount(), 35u);
  EXPECT_NE(a->GetBuffer(), nullptr);
  EXPECT_EQ(CreatedLengths("CreateVertexBuffer"), std::vector<DWORD>{140000});
  EXPECT_EQ(states->m_nVertexBufferMemory, 140000u);

  // Up to 140000 bytes fit the buffer; one byte more re-creates it at 280000.
  ManagedVertexBufferPtr b = Vertices(139000);
  b->Update();
  EXPECT_TRUE(CreatedLengths("CreateVertexBuffer").empty());
  ManagedVertexBufferPtr c = Vertices(1);
  c->Update();
  EXPECT_EQ(CreatedLengths("CreateVertexBuffer"), std::vector<DWORD>{280000});
  EXPECT_EQ(states->m_nVertexBufferMemory, 280000u);
  EXPECT_EQ(states->m_nTotalMemory, 280000u);

  // A fresh record of exactly 140000 bytes gets 280000; 12 bytes of 16-bit indices get 80000.
  ManagedVertexBufferPtr exact = Vertices(140000, D3DUSAGE_WRITEONLY, true);
  exact->Update();
  EXPECT_EQ(CreatedLengths("CreateVertexBuffer"), std::vector<DWORD>{280000});
  ManagedIndexBufferPtr indices =
      IndexBufferManager::Instance()->CreateBuffer(12, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "i");
  EXPECT_EQ(indices->GetCount(), 6u);
  indices->Update();
  EXPECT_EQ(CreatedLengths("CreateIndexBuffer"), std::vector<DWORD>{80000});
  EXPECT_EQ(states->m_nIndexBufferMemory, 80000u);
  EXPECT_EQ(states->m_nTotalMemory, 640000u);
}

TEST_F(RenderBuffersTest, JoinRule) {
  IndexBufferManager* indices = IndexBufferManager::Instance();
  auto big = indices->CreateBuffer(999990 * 2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "big");
  auto ten = indices->CreateBuffer(10 * 2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "ten");
  EXPECT_EQ(indices->GetRecords().size(), 1u);
  auto one = indices->CreateBuffer(2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "one");
  EXPECT_EQ(indices->GetRecords().size(), 2u);
  // A 32-bit slice, other usage, other pool: records of their own.
  auto wide = indices->CreateBuffer(8, D3DFMT_INDEX32, 0, D3DPOOL_DEFAULT, false, "wide");
  EXPECT_EQ(wide->GetElementSize(), 4u);
  auto dynamic = indices->CreateBuffer(8, D3DFMT_INDEX16, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, false, "dyn");
  auto managed = indices->CreateBuffer(8, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "managed");
  EXPECT_EQ(indices->GetRecords().size(), 5u);

  // Vertex records take any count; an own-buffer slice opens a record others may join later.
  auto huge = Vertices(28 * 600000);
  auto more = Vertices(28 * 600000);  // together above the index limit
  auto own = Vertices(28, D3DUSAGE_WRITEONLY, true);
  auto joiner = Vertices(28);
  EXPECT_EQ(VertexBufferManager::Instance()->GetRecords().size(), 2u);

  // A remainder is dropped from the count, not from the data, which is zeroed and 16-byte aligned.
  auto odd = Vertices(30);
  EXPECT_EQ(odd->GetCount(), 1u);
  EXPECT_EQ(odd->GetSize(), 30u);
  const uint8_t* data = static_cast<const uint8_t*>(odd->GetData(false));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 30), std::vector<uint8_t>(30, 0));
}

TEST_F(RenderBuffersTest, WithoutStreamOffsetsEverySliceHasItsOwnBuffer) {
  device_.Recorder().clearDevCaps2 = D3DDEVCAPS2_STREAMOFFSET;
  auto a = Vertices(100);
  auto b = Vertices(100);
  EXPECT_TRUE(a->IsOwnBuffer());
  EXPECT_EQ(VertexBufferManager::Instance()->GetRecords().size(), 2u);
  EXPECT_EQ(a->GetOffset(), 0u);
  EXPECT_EQ(b->GetOffset(), 0u);
  EXPECT_NE(a->GetBuffer(), b->GetBuffer());
}

TEST_F(RenderBuffersTest, UploadsLockOnlyTheChangedRange) {
  std::vector<ManagedVertexBufferPtr> slices;
  for (int i = 0; i < 5; ++i) slices.push_back(Vertices(112));
  slices[0]->Update();
  EXPECT_EQ(Locks(), (std::vector<Lock>{{0, 560, 0}}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(slices[size_t(i)]->GetOffset(), UINT(112 * i));

  // Read access never uploads.
  slices[2]->GetData(false);
  slices[2]->Update();
  EXPECT_TRUE(Locks().empty());

  // Two changed slices: one lock from the first to the end of the last, written with their bytes.
  std::memset(slices[1]->GetData(true), 0xAB, 112);
  std::memset(slices[3]->GetData(true), 0xCD, 112);
  slices[3]->Update();
  EXPECT_EQ(Locks(), (std::vector<Lock>{{112, 336, 0}}));
  EXPECT_TRUE(slices[1]->IsUploaded());

  void* bytes = nullptr;
  IDirect3DVertexBuffer9* buffer = slices[0]->GetBuffer();
  ASSERT_EQ(buffer->Lock(0, 0, &bytes, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<uint8_t*>(bytes)[112], 0xAB);
  EXPECT_EQ(static_cast<uint8_t*>(bytes)[336], 0xCD);
  EXPECT_EQ(static_cast<uint8_t*>(bytes)[224], 0x00);
  buffer->Unlock();
  Locks();

  // A slice joining a buffer with room is written at the end without re-creating the buffer.
  device_.Recorder().calls.clear();
  auto late = Vertices(84);
  EXPECT_EQ(late->GetOffset(), 560u);
  EXPECT_EQ(Locks(), (std::vector<Lock>{{560, 84, 0}}));
  EXPECT_EQ(device_.Recorder().Count("CreateVertexBuffer"), 0u);

  // The slice draws from its place in the shared buffer.
  IDirect3DDevice9* device = &device_.Recorder();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->SetFVF(kFVF28);
  device->SetStreamSource(0, late->GetBuffer(), late->GetOffset(), late->GetElementSize());
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
}

TEST_F(RenderBuffersTest, DynamicRecordsRewriteEverythingWithDiscard) {
  auto a = Vertices(56, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
  auto b = Vertices(28, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
  a->Update();
  b->GetData(true);
  b->Update();
  EXPECT_EQ(Locks(), (std::vector<Lock>{{0, 84, D3DLOCK_DISCARD}, {0, 84, D3DLOCK_DISCARD}}));
}

TEST_F(RenderBuffersTest, ReleasedSlicesArePrunedByTheNextUpload) {
  auto a = Vertices(28);
  auto b = Vertices(56);
  auto c = Vertices(84);
  c->Update();
  Locks();
  const auto& record = VertexBufferManager::Instance()->GetRecords()[0];
  EXPECT_EQ(record->totalBytes, 168);

  b.reset();
  std::memset(c->GetData(true), 7, 84);
  c->Update();
  EXPECT_EQ(Locks(), (std::vector<Lock>{{0, 168, 0}}));
  EXPECT_EQ(a->GetOffset(), 0u);
  EXPECT_EQ(c->GetOffset(), 28u);
  EXPECT_EQ(record->totalBytes, 112);
  EXPECT_EQ(record->elementCount, 4u);
  EXPECT_EQ(record->slices.size(), 2u);
}

TEST_F(RenderBuffersTest, DeviceLossReleasesAndTheNextUseRecreatesOneRecord) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  auto a = Vertices(28);
  auto b = Vertices(28);
  auto other = Vertices(28, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
  a->Update();
  other->Update();
  Locks();
  EXPECT_EQ(states->m_nVertexBufferMemory, 280000u);

  VertexBufferManager::Instance()->OnLostDevice();
  EXPECT_EQ(states->m_nVertexBufferMemory, 0u);
  EXPECT_EQ(states->m_nTotalMemory, 0u);
  EXPECT_EQ(platform::d3d9test::LiveObjects(platform::d3d9test::ObjectType::VertexBuffer), 0u);
  for (const auto& slice : {a, b, other}) EXPECT_FALSE(slice->IsUploaded());

  EXPECT_NE(b->GetBuffer(), nullptr);
  EXPECT_EQ(Locks(), (std::vector<Lock>{{0, 56, 0}}));
  EXPECT_TRUE(a->IsUploaded());
  EXPECT_FALSE(other->IsUploaded());
  EXPECT_EQ(VertexBufferManager::Instance()->GetRecords()[1]->buffer, nullptr);
  EXPECT_EQ(states->m_nVertexBufferMemory, 140000u);
}

TEST_F(RenderBuffersTest, FailedCreationLogsAndRetriesLater) {
  device_.Recorder().Fail("CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY);
  auto slice =
      IndexBufferManager::Instance()->CreateBuffer(12, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "i");
  const size_t logged = GetProgramLog()->GetText().size();
  EXPECT_EQ(slice->GetBuffer(), nullptr);
  EXPECT_EQ(GetProgramLog()->GetText().substr(logged).find(
                "FAILED to create buffer: CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>"
                "::TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n") != std::string::npos,
            true);
  EXPECT_FALSE(slice->IsUploaded());
  EXPECT_EQ(CDeviceStateManager::Instance()->m_nIndexBufferMemory, 0u);
  EXPECT_NE(slice->GetBuffer(), nullptr);
  EXPECT_TRUE(slice->IsUploaded());

  // A failing lock keeps the slices as they were; the next Update writes them.
  platform::d3d9test::ScriptCall({"Lock", platform::d3d9test::ScriptAction::Fail, D3DERR_INVALIDCALL});
  slice->GetData(true);
  slice->Update();
  EXPECT_FALSE(slice->IsUploaded());
  slice->Update();
  EXPECT_TRUE(slice->IsUploaded());
}

TEST_F(RenderBuffersTest, ASliceOutlivingItsManagerGivesNoBuffer) {
  auto slice = Vertices(28);
  EXPECT_NE(slice->GetBuffer(), nullptr);
  const uint32_t counted = CDeviceStateManager::Instance()->m_nVertexBufferMemory;
  Locks();

  VertexBufferManager* old = VertexBufferManager::DetachInstance();
  EXPECT_FALSE(VertexBufferManager::HasInstance());
  delete old;
  EXPECT_EQ(platform::d3d9test::LiveObjects(platform::d3d9test::ObjectType::VertexBuffer), 0u);
  EXPECT_EQ(CDeviceStateManager::Instance()->m_nVertexBufferMemory, counted);  // the destructor counts nothing

  slice->GetData(true);
  slice->Update();
  EXPECT_EQ(slice->GetBuffer(), nullptr);
  EXPECT_TRUE(Locks().empty());

  // A later Instance is a new manager that the old slice does not belong to.
  auto fresh = Vertices(28);
  EXPECT_EQ(VertexBufferManager::Instance()->GetRecords().size(), 1u);
  slice.reset();
}

}  // namespace
