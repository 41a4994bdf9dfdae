// The wire form of the scene-file messages (field numbers and labels of Scene.proto).
#include "engine/scene/Scene.pb.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Field numbers and wire types as the scene files carry them.
TEST(ScenePackTest, WireFormOfTheMessagesTheMapsRead) {
  ScenePack::TextureMap map;
  map.set_typename_("D");
  map.set_addressmodes(36);
  map.set_texcoordchannel(1);
  map.set_width(4);
  map.set_height(5);
  map.add_texture("a");
  map.set_metadata("m");
  EXPECT_EQ(map.SerializeAsString(), std::string("\x0A\x01" "D" "\x10\x24\x18\x01\x20\x04\x28\x05\x32\x01" "a"
                                                 "\x3A\x01" "m",
                                                 17));
  ScenePack::TextureImage image;
  image.set_name("n");
  image.set_data(std::string("\0\1", 2));
  EXPECT_EQ(image.SerializeAsString(), std::string("\x0A\x01" "n" "\x12\x02\x00\x01", 7));

  // A matrix is written unpacked: one fixed 32-bit entry per value; packed values are read too.
  ScenePack::Matrix matrix;
  matrix.add_values(1.0f);
  EXPECT_EQ(matrix.SerializeAsString(), std::string("\x0D\x00\x00\x80\x3F", 5));
  ScenePack::Matrix packed;
  ASSERT_TRUE(packed.ParseFromString(std::string("\x0A\x08\x00\x00\x80\x3F\x00\x00\x00\x40", 10)));
  ASSERT_EQ(packed.values_size(), 2);
  EXPECT_EQ(packed.values(1), 2.0f);

  // Required fields: a texture map without texCoordChannel is incomplete.
  ScenePack::TextureMap partial;
  EXPECT_FALSE(partial.ParsePartialFromString(std::string("\x0A\x01" "D", 3)) && partial.IsInitialized());

  // The scene's repeated parts and the light type.
  ScenePack::Scene scene;
  scene.add_textureimage()->set_name("t");
  scene.mutable_environment()->add_ambientexcludedobject("x");
  scene.set_metadata("{}");
  EXPECT_EQ(scene.SerializePartialAsString(),
            std::string("\x0A\x03\x0A\x01" "t" "\x32\x03\x12\x01" "x" "\x3A\x02" "{}", 14));
  EXPECT_EQ(ScenePack::Light::DIRECTIONAL, 2);
  ScenePack::GeomObject geom;
  geom.add_meshframe()->set_time(7);
  EXPECT_EQ(geom.SerializePartialAsString(), std::string("\x1A\x02\x08\x07", 4));
}

}  // namespace
