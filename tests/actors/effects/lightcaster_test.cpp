#include "actors/effects/lightcaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game_fixture.h"
#include "platform/engine.h"
#include "platform/mesh.h"
#include "platform/physics3d.h"
#include "rules/state/Names.h"

namespace nibbo {
namespace {

using engine::Vec2;
using engine::Vec3;

constexpr int kWall = 8;

class LightcasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rays = &e.CreateObject("Light Rays");
    rays->AddComponent<engine::MeshFilter>();
    GameObject& o = e.CreateObject("Caster");
    caster = &o.AddComponent<lightcaster>();
    caster->lightRays = rays;
    caster->getRadius = 20.0f;
    caster->wallMask = 1u << kWall;
    caster->ignoreMe = ~(1u << kWall);
  }
  using GameObject = engine::GameObject;
  // A wall box with the given corners (or any list of points) as its mesh.
  GameObject& AddWall(Vec2 at, Vec2 size, std::vector<Vec3> corners = {}) {
    GameObject& w = e.CreateObject("Wall");
    w.layer = kWall;
    w.transform.localPosition = {at.x, at.y, 0};
    w.AddComponent<engine::BoxCollider>().size = {size.x, size.y, 2};
    if (corners.empty()) {
      const float hx = size.x / 2;
      const float hy = size.y / 2;
      corners = {{-hx, -hy, 0}, {hx, -hy, 0}, {hx, hy, 0}, {-hx, hy, 0}};
    }
    w.AddComponent<engine::MeshFilter>().mesh.vertices = corners;
    return w;
  }
  void Frame() {
    e.input().BeginFrame();
    e.RunFrame(1.0 / 60.0);
  }
  // Read as a renderer reads it: the fan is cast now if it has not been.
  const engine::Mesh& Mesh() { return rays->GetComponent<engine::MeshFilter>()->Read(); }

  engine::Engine e;
  GameObject* rays = nullptr;
  lightcaster* caster = nullptr;
};

TEST_F(LightcasterTest, OneSquareWallMakesAFanOfEightRays) {
  AddWall({5, 1}, {2, 2});
  // The mesh's space is not the world's: the centre maps into it.
  rays->transform.localPosition = {1, 0, 0};
  caster->gameObject().transform.localPosition = {0, 0.5f, 0};
  Frame();
  const engine::Mesh& m = Mesh();
  ASSERT_EQ(m.vertices.size(), 9u);
  ASSERT_EQ(m.uv.size(), 9u);
  ASSERT_EQ(m.triangles.size(), 8u * 3u);
  EXPECT_EQ(caster->mesh, &m);
  // The centre, and its texture coordinate shifted by a half.
  EXPECT_EQ(m.vertices[0], (Vec3{-1, 0.5f, 0}));
  EXPECT_EQ(m.uv[0], (Vec2{-0.5f, 1.0f}));
  // First triangle closes the seam; the last is (0, 2, 1).
  EXPECT_EQ((std::vector<int>(m.triangles.begin(), m.triangles.begin() + 3)),
            (std::vector<int>{0, 1, 8}));
  EXPECT_EQ((std::vector<int>(m.triangles.end() - 3, m.triangles.end())),
            (std::vector<int>{0, 2, 1}));
  for (size_t i = 3; i < m.triangles.size(); i += 3) {
    const int k = 8 - static_cast<int>(i / 3) + 1;
    EXPECT_EQ(m.triangles[i + 1], k);
    EXPECT_EQ(m.triangles[i + 2], k - 1);
  }
  // Rim points in ascending angle, each with its own x and y plus a half.
  float last = -10.0f;
  for (size_t i = 1; i < m.vertices.size(); ++i) {
    const Vec3 world{m.vertices[i].x + 1, m.vertices[i].y, 0};
    const float angle = std::atan2(world.y - 0.5f, world.x);
    EXPECT_GE(angle, last - 1e-4f);
    last = angle;
    EXPECT_FLOAT_EQ(m.uv[i].x, m.vertices[i].x + 0.5f);
    EXPECT_FLOAT_EQ(m.uv[i].y, m.vertices[i].y + 0.5f);
  }
}

TEST_F(LightcasterTest, EveryVertexCastsTwoRaysDuplicatesIncluded) {
  // A box mesh of 24 vertices: its 8 corners three times over.
  std::vector<Vec3> box;
  for (int face = 0; face < 3; ++face)
    for (float x : {-1.0f, 1.0f})
      for (float y : {-1.0f, 1.0f})
        for (float z : {-1.0f, 1.0f}) box.push_back({x, y, z});
  AddWall({6, 0}, {2, 2}, box);
  AddWall({-6, 0}, {2, 2});
  Frame();
  EXPECT_EQ(Mesh().vertices.size(), 2u * 28u + 1u);
  EXPECT_EQ(Mesh().triangles.size(), 3u * 2u * 28u);
}

TEST_F(LightcasterTest, ADiagonalCornerGivesTwoCoincidentRimPoints) {
  // The corner (4, 4) lies on the diagonal through the caster: both rays
  // run along it and meet the wall at the same point.
  AddWall({5, 4.5f}, {2, 1});
  Frame();
  const engine::Mesh& m = Mesh();
  int atCorner = 0;
  for (const Vec3& v : m.vertices)
    if (std::abs(v.x - 4.0f) < 1e-3f && std::abs(v.y - 4.0f) < 1e-3f) ++atCorner;
  EXPECT_EQ(atCorner, 2);
}

TEST_F(LightcasterTest, RaysThatMeetNoWallReachTheirFullLength) {
  // A wall off to one side: rays past its outer corners meet nothing.
  AddWall({5, 0}, {2, 2});
  Frame();
  int far = 0;
  for (size_t i = 1; i < Mesh().vertices.size(); ++i) {
    const Vec3 v = Mesh().vertices[i];
    const float d = std::sqrt(v.x * v.x + v.y * v.y);
    EXPECT_TRUE(std::abs(d - lightcaster::kRayLength) < 1e-2f || v.x <= 6.0f + 1e-3f) << d;
    if (std::abs(d - lightcaster::kRayLength) < 1e-2f) ++far;
    EXPECT_FALSE(v == Vec3{}) << "a miss drew a spike to the origin";
  }
  EXPECT_GT(far, 0);
}

TEST_F(LightcasterTest, NoWallInRangeLeavesTheMeshEmpty) {
  GameObject& wall = AddWall({5, 0}, {2, 2});
  Frame();
  EXPECT_FALSE(Mesh().vertices.empty());
  wall.transform.localPosition = {50, 0, 0};
  Frame();
  EXPECT_TRUE(Mesh().vertices.empty());
  EXPECT_TRUE(Mesh().uv.empty());
  EXPECT_TRUE(Mesh().triangles.empty());
}

TEST_F(LightcasterTest, WallsWithoutCornersLeaveNothingToAimAt) {
  GameObject& w = e.CreateObject("Bare Wall");
  w.layer = kWall;
  w.transform.localPosition = {3, 0, 0};
  w.AddComponent<engine::BoxCollider>();
  w.AddComponent<engine::MeshFilter>();
  Frame();
  EXPECT_TRUE(Mesh().vertices.empty());
  EXPECT_TRUE(Mesh().triangles.empty());
}

TEST_F(LightcasterTest, DebugLinesRedForFirstRaysThatHitGreenForEverySecond) {
  AddWall({5, 0}, {2, 2});
  e.debug().enabled = true;
  caster->showRed = true;
  caster->showGreen = true;
  Frame();
  int red = 0;
  int green = 0;
  for (const engine::DebugLine& l : e.debug().Lines()) {
    if (l.color.r == 255 && l.color.g == 0) ++red;
    if (l.color.g == 255 && l.color.r == 0) ++green;
  }
  EXPECT_EQ(green, 4);  // one a corner, hit or not
  // The first ray past the near lower corner (4, -1) passes just below the
  // wall and meets nothing; the other three first rays hit it.
  EXPECT_EQ(red, 3);
}

// A frame step only notes where the light stands; the fan is cast when it is
// read, and is the one a step that cast at once (the debug view) gives.
TEST_F(LightcasterTest, TheFanIsCastWhenReadFromWhereTheCasterStoodAtItsStep) {
  AddWall({5, 1}, {2, 2});
  AddWall({-4, -2}, {1, 3});
  caster->gameObject().SetPosition({0.5f, 0.25f, 0});
  Frame();
  auto* filter = rays->GetComponent<engine::MeshFilter>();
  EXPECT_TRUE(filter->IsOutdated());
  EXPECT_TRUE(filter->mesh.vertices.empty()) << "cast though nothing read it";
  // Moved after the step: the fan still comes from where the step saw it.
  caster->gameObject().SetPosition({0, 3, 0});
  const std::vector<Vec3> lazy = Mesh().vertices;
  EXPECT_FALSE(filter->IsOutdated());
  ASSERT_FALSE(lazy.empty());
  EXPECT_EQ(Mesh().vertices, lazy) << "a second read cast again";

  caster->gameObject().SetPosition({0.5f, 0.25f, 0});
  e.debug().enabled = true;
  caster->showGreen = true;
  Frame();
  EXPECT_FALSE(filter->IsOutdated());
  EXPECT_EQ(filter->mesh.vertices, lazy);
  const size_t lines = e.debug().Lines().size();
  EXPECT_GT(lines, 0u);
  Mesh();
  EXPECT_EQ(e.debug().Lines().size(), lines) << "the step's rays were cast twice";
}

TEST(LightcasterCompare, NaNIsBelowEveryAngleAndEqualToNaN) {
  lightcaster c;
  const lightcaster::Comparison& cmp = c.SortComparison();
  EXPECT_EQ(&cmp, &c.SortComparison());  // made once
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto v = [](float a) { return lightcaster::angledVerts{{}, a, {}}; };
  struct Case {
    float a, b;
    int want;
  } cases[] = {{-1, 1, -1},      {1, -1, 1},      {2, 2, 0},
               {nan, -3.2f, -1}, {-3.2f, nan, 1}, {nan, nan, 0}};
  for (const Case& k : cases) EXPECT_EQ(cmp(v(k.a), v(k.b)), k.want) << k.a << " " << k.b;
}

TEST(LightcasterArrays, ConcatAndAddItemsMakeNewArrays) {
  const std::vector<Vec3> a{{1, 0, 0}};
  const std::vector<Vec3> b{{2, 0, 0}, {3, 0, 0}};
  EXPECT_EQ(lightcaster::ConcatArrays(a, b), (std::vector<Vec3>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  EXPECT_EQ(lightcaster::AddItemsToArray({7}, 0, 5, 4), (std::vector<int>{7, 0, 5, 4}));
}

// In the real maze the fan stays inside the corridors the Nibbo can see:
// every rim point lies on a wall's face (or, out of a tunnel, at full
// length), and the whole of the view is within the gathering.
class MazeLightTest : public testing::GameTest {};

TEST_F(MazeLightTest, TheNibbosLightStopsAtTheMazesWalls) {
  Load(std::string(names::kMazeScene));
  Frames(2);
  engine::GameObject* nibbo = e->Find(names::kNibbo);
  ASSERT_NE(nibbo, nullptr);
  auto* caster = nibbo->GetComponent<lightcaster>();
  ASSERT_NE(caster, nullptr);
  ASSERT_NE(caster->Fan(), nullptr);
  const engine::Mesh& m = *caster->Fan();
  ASSERT_GT(m.vertices.size(), 40u);
  engine::GameObject* rays = caster->lightRays.Get();
  std::vector<engine::BoxCollider*> walls;
  e->physics3d().OverlapSphere({25, 15, 0}, 100, walls, ~0u);
  for (size_t i = 1; i < m.vertices.size(); ++i) {
    const Vec3 w = engine::LocalToWorld(*rays, m.vertices[i]);
    bool onFace = false;
    for (engine::BoxCollider* b : walls) {
      const engine::Aabb3D box = e->physics3d().Bounds(*b);
      const float dx = std::max({box.min.x - w.x, 0.0f, w.x - box.max.x});
      const float dy = std::max({box.min.y - w.y, 0.0f, w.y - box.max.y});
      onFace = onFace || (dx < 2e-3f && dy < 2e-3f);
    }
    const float reach = (w - nibbo->Position()).Length();
    EXPECT_TRUE(onFace || std::abs(reach - lightcaster::kRayLength) < 0.05f)
        << "rim point " << i << " at " << w.x << "," << w.y;
  }
}

}  // namespace
}  // namespace nibbo

namespace nibbo {
namespace {

// The physics grid only saves work: from anywhere in the corridors the fan
// is the one every ray tested against every wall gives.
TEST_F(MazeLightTest, TheGridDrawsTheFanOfTheReference) {
  Load(std::string(names::kMazeScene));
  Frames(1);
  engine::GameObject* nibbo = e->Find(names::kNibbo);
  auto* caster = nibbo->GetComponent<lightcaster>();
  ASSERT_NE(caster, nullptr);
  int places = 0;
  for (int y = 1; y <= 31; y += 2) {
    for (int x = 1; x <= 48; x += 2) {
      std::vector<engine::BoxCollider*> inside;
      e->physics3d().OverlapSphere({static_cast<float>(x), static_cast<float>(y), 0}, 0.3f, inside,
                                   ~0u);
      if (!inside.empty()) continue;  // in a wall
      nibbo->SetPosition({static_cast<float>(x), static_cast<float>(y), 0});
      caster->referenceQueries = false;
      caster->OnFrame();
      const std::vector<Vec3> grid = caster->Fan()->vertices;
      caster->referenceQueries = true;
      caster->OnFrame();
      ASSERT_EQ(grid, caster->Fan()->vertices) << "at " << x << "," << y;
      ++places;
    }
  }
  EXPECT_GT(places, 60);
}

}  // namespace
}  // namespace nibbo
