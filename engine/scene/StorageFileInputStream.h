// A Protocol Buffers zero-copy input stream over a storage file, in chunks of 10 MiB through one
// reusable buffer. The caller opens and closes the file.
#pragma once

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>

#include "engine/core/Storage.h"

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream {
public:
  static constexpr uint32_t kChunkSize = 10485760;

  explicit StorageFileInputStream(Storage::IStorageFile* file);
  ~StorageFileInputStream() override;
  StorageFileInputStream(const StorageFileInputStream&) = delete;
  StorageFileInputStream& operator=(const StorageFileInputStream&) = delete;

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override { return m_nConsumed; }

private:
  Storage::IStorageFile* m_pFile;
  uint8_t* m_pBuffer = nullptr;
  uint32_t m_nConsumed = 0;
  uint32_t m_nRemaining;
};
