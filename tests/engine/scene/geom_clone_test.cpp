// Copies and clones: mesh copies share or own their vertex slices, clones take the source's current
// pose, materials are copied once per suffix, subtrees are cloned under the new names.
#include "scene_test_util.h"

#include "engine/effects/Material.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Light.h"
#include "engine/scene/Scene.h"

#include <cstring>

using namespace scenetest;
namespace sf = scenefixture;

namespace {

float FirstFloat(Mesh* mesh) {
  float x;
  std::memcpy(&x, mesh->m_pVertexBuffer->GetData(false), sizeof x);
  return x;
}

void SetFirstFloat(Mesh* mesh, float x) { std::memcpy(mesh->m_pVertexBuffer->GetData(true), &x, sizeof x); }

class GeomCloneTest : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    scene_.reset(new Scene(device_.Device()));
    Material* stone = new Material();
    stone->SetName("Stone");
    scene_->SetMaterial("Stone", stone);
  }
  void TearDown() override {
    scene_.reset();
    device_.Destroy();
  }
  GeomObject* AddGeom(const std::string& name, Object* parent) {
    ScenePack::Scene data;
    GeomObject* geom = new GeomObject(*sf::AddGeom(data, name, "", {sf::Box(1.0f, "Stone")}), scene_.get());
    if (parent) parent->AddChild(geom);
    scene_->AddObject(geom);
    return geom;
  }
  NullDevice device_;
  std::unique_ptr<Scene> scene_;
};

TEST_F(GeomCloneTest, CopiesShareTheSliceClonesOwnThePose) {
  GeomObject* rock = AddGeom("Rock", nullptr);
  Mesh* source = rock->GetMesh(0);
  SetFirstFloat(source, 42.0f);  // a pose the vertex data does not hold
  rock->m_bPickable = false;
  rock->m_bAlphaBlend = true;

  GeomObject copy(*rock, "RockCopy", false);
  GeomObject own(*rock, "RockOwn", true);
  for (GeomObject* o : {&copy, &own}) {
    ASSERT_EQ(o->GetNumMeshes(), 1u);
    EXPECT_EQ(o->GetMesh(0)->m_pOwner, o);
    EXPECT_EQ(o->GetMesh(0)->m_nRefCount, 1);
    EXPECT_FALSE(o->m_bPickable);
    EXPECT_TRUE(o->m_bAlphaBlend);
    EXPECT_TRUE(o->GetChildren().empty());
    EXPECT_EQ(o->GetName(), o == &copy ? "RockCopy" : "RockOwn");
    EXPECT_EQ(o->GetMesh(0)->m_pIndexBuffer, source->m_pIndexBuffer);
  }
  // The copy draws from the source's slice: a change shows in both.
  EXPECT_EQ(copy.GetMesh(0)->m_pVertexBuffer, source->m_pVertexBuffer);
  SetFirstFloat(copy.GetMesh(0), 7.0f);
  EXPECT_EQ(FirstFloat(source), 7.0f);

  // The clone started from the posed slice (42) and is independent of the source.
  Mesh* cloned = own.GetMesh(0);
  EXPECT_NE(cloned->m_pVertexBuffer, source->m_pVertexBuffer);
  EXPECT_NE(cloned->m_pVertexData, source->m_pVertexData);
  EXPECT_EQ(cloned->m_pVertexBuffer->GetName(), "Rock_mesh00_clone");
  EXPECT_EQ(FirstFloat(cloned), 42.0f);
  EXPECT_EQ(cloned->m_pOccluders, nullptr);
  SetFirstFloat(cloned, 9.0f);
  EXPECT_EQ(FirstFloat(source), 7.0f);

  // Both copies sit under the source's parent until moved; leave it before they go.
  scene_->GetRoot()->RemoveChild(&copy);
  scene_->GetRoot()->RemoveChild(&own);
}

TEST_F(GeomCloneTest, CloneCopiesTheGeometrySubtreeAndMaterialsPerSuffix) {
  GeomObject* rock = AddGeom("Rock", nullptr);
  GeomObject* pebble = AddGeom("Pebble", rock);
  ScenePack::Scene lightData;
  Light* lamp = new Light(*sf::AddLight(lightData, "Lamp", ScenePack::Light::POINT, 5.0f));
  rock->AddChild(lamp);
  scene_->AddObject(lamp);

  GeomObject* clone = GeomObject::Clone(rock, "_2", scene_.get(), nullptr, true, true, true);
  EXPECT_EQ(scene_->GetGeomObject("Rock_2"), clone);
  EXPECT_EQ(clone->GetParent(), scene_->GetRoot());
  ASSERT_EQ(clone->GetChildren().size(), 1u);  // the light is not copied
  GeomObject* pebbleClone = scene_->GetGeomObject("Pebble_2");
  ASSERT_NE(pebbleClone, nullptr);
  EXPECT_EQ(pebbleClone->GetParent(), clone);
  EXPECT_EQ(rock->GetChildren().size(), 2u);  // the source keeps exactly its own children
  Material* stone2 = scene_->GetMaterial("Stone_2");
  ASSERT_NE(stone2, nullptr);
  EXPECT_EQ(clone->GetMesh(0)->GetMaterial(), stone2);
  EXPECT_EQ(pebbleClone->GetMesh(0)->GetMaterial(), stone2);
  EXPECT_EQ(pebble->GetMesh(0)->GetMaterial(), scene_->GetMaterial("Stone"));

  // A second clone with the same suffix uses the materials made for the first; unattached, it is
  // not registered and stays the caller's.
  GeomObject* again = GeomObject::Clone(rock, "_2", scene_.get(), nullptr, false, false, false);
  EXPECT_EQ(again->GetMesh(0)->GetMaterial(), stone2);
  EXPECT_EQ(scene_->GetGeomObject("Rock_2"), clone);
  again->GetParent()->RemoveChild(again);
  delete again;
}

}  // namespace
