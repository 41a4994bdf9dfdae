// The OLE picture harness's finding: a 54-byte BMP whose header declares 8248 x 14850 pixels, which
// the decoder filled from nothing for 42 s under AddressSanitizer; the declared size is now checked
// against the bytes before decoding.
#include "tests/fuzz/fuzz_case.h"

#include <windows.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(OlePictureReplay, ABitmapDeclaringMoreThanItsBytesIsRefused) {
  const std::string bytes = fuzzcase::Read("ole_picture_declared_size_past_the_bytes.bmp");
  ASSERT_EQ(bytes.size(), 54u);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  ASSERT_NE(block, nullptr);
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
  IPicture* picture = nullptr;
  EXPECT_EQ(OleLoadPicture(stream, LONG(bytes.size()), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture)),
            CTL_E_INVALIDPICTURE);
  EXPECT_EQ(picture, nullptr);
  stream->Release();
}
