// On Windows the FPGA and interface chip images are raw-data resources 131 to
// 134 of the program itself, and the binding hands out their bytes where they
// lie, uncopied.
#include <gtest/gtest.h>
#include <windows.h>

#include "images/images.h"

namespace halvex {
namespace {

TEST(ImageResources, AreRcdata131To134OfTheProgram) {
  const Images images = BindImages();
  struct Resource {
    int id;
    const ImageRef& image;
  };
  for (const Resource& r : {Resource{131, images.fpga}, Resource{132, images.rx},
                            Resource{133, images.tx}, Resource{134, images.ntx}}) {
    SCOPED_TRACE(r.id);
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(r.id), RT_RCDATA);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, found), r.image.length);
    EXPECT_EQ(LockResource(LoadResource(nullptr, found)), r.image.data);
  }
}

}  // namespace
}  // namespace halvex
