#include "platform/physics3d.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/engine.h"

namespace engine {
namespace {

BoxCollider& AddBox(Engine& e, Vec3 at, Vec3 size, int layer = 8) {
  GameObject& o = e.CreateObject("Box");
  o.layer = layer;
  o.transform.localPosition = at;
  auto& b = o.AddComponent<BoxCollider>();
  b.size = size;
  return b;
}

void NextFrame(Engine& e) {
  e.input().BeginFrame();
  e.RunFrame(1.0 / 60.0);
}

// The grid must give the very answers of the plain scan (hit, collider,
// distance), ties and misses included, over a maze-like field of boxes.
TEST(Physics3DTest, TheGridAnswersAsEveryRayAgainstEveryBox) {
  Engine e;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> tile(0, 40);
  std::uniform_int_distribution<int> len(1, 6);
  for (int i = 0; i < 150; ++i) {
    // Whole-tile boxes, many sharing edges, as merged maze walls do.
    const float w = static_cast<float>(len(rng));
    const float h = static_cast<float>(len(rng)) * 0.5f;
    AddBox(e, {static_cast<float>(tile(rng)) + w / 2, static_cast<float>(tile(rng)) + h / 2, 0},
           {w, h, 2}, i % 5 == 0 ? 9 : 8);
  }
  std::uniform_real_distribution<float> pos(-5.0f, 50.0f);
  std::uniform_real_distribution<float> dir(-1.0f, 1.0f);
  int hits = 0;
  for (int i = 0; i < 4000; ++i) {
    const Vec3 o{pos(rng), pos(rng), 0.0f};
    // Some rays along the axes and diagonals, which graze shared edges.
    Vec3 d{dir(rng), dir(rng), 0.0f};
    if (i % 4 == 0) d = {1.0f, 0.0f, 0.0f};
    if (i % 4 == 1) d = {-1.0f, -1.0f, 0.0f};
    const float maxD = i % 3 == 0 ? 7.5f : 100.0f;
    const uint32_t mask = i % 2 == 0 ? 0xFFFFFFFFu : (1u << 8);
    RaycastHit grid;
    RaycastHit brute;
    const bool g = e.physics3d().Raycast(o, d, grid, maxD, mask);
    const bool b = e.physics3d().RaycastBruteForce(o, d, brute, maxD, mask);
    ASSERT_EQ(g, b) << "ray " << i;
    ASSERT_EQ(grid.collider, brute.collider) << "ray " << i;
    ASSERT_FLOAT_EQ(grid.distance, brute.distance) << "ray " << i;
    hits += g ? 1 : 0;
  }
  EXPECT_GT(hits, 1000);
}

TEST(Physics3DTest, RaysMeetTheNearestBoxOnTheirLayersWithinReach) {
  Engine e;
  BoxCollider& near = AddBox(e, {5, 0, 0}, {2, 2, 2});
  BoxCollider& far = AddBox(e, {10, 0, 0}, {2, 2, 2});
  BoxCollider& other = AddBox(e, {2, 0, 0}, {1, 1, 1}, 3);
  AddBox(e, {0, 0, 0}, {1, 1, 1});  // around the origin: not met
  Physics3D& p = e.physics3d();
  RaycastHit hit;
  ASSERT_TRUE(p.Raycast({0, 0, 0}, {3, 0, 0}, hit, 100, 1u << 8));  // direction of any length
  EXPECT_EQ(hit.collider, &near);
  EXPECT_FLOAT_EQ(hit.distance, 4.0f);
  EXPECT_FLOAT_EQ(hit.point.x, 4.0f);
  ASSERT_TRUE(p.Raycast({0, 0, 0}, {1, 0, 0}, hit, 100, 1u << 3));
  EXPECT_EQ(hit.collider, &other);
  EXPECT_FALSE(p.Raycast({0, 0, 0}, {1, 0, 0}, hit, 3.5f, 1u << 8));  // out of reach
  EXPECT_EQ(hit.collider, nullptr);
  EXPECT_EQ(hit.point, Vec3{});
  EXPECT_FALSE(p.Raycast({0, 0, 0}, {0, 0, 0}, hit, 100, 1u << 8));
  // Above the boxes in z: nothing in the way.
  EXPECT_FALSE(p.Raycast({0, 0, 5}, {1, 0, 0}, hit, 100, 1u << 8));

  // A box switched off, moved or sent to another layer counts from the next
  // frame on.
  near.gameObject().SetActive(false);
  NextFrame(e);
  ASSERT_TRUE(p.Raycast({0, 0, 0}, {1, 0, 0}, hit, 100, 1u << 8));
  EXPECT_EQ(hit.collider, &far);
  far.gameObject().transform.localPosition = {20, 0, 0};
  NextFrame(e);
  ASSERT_TRUE(p.Raycast({0, 0, 0}, {1, 0, 0}, hit, 100, 1u << 8));
  EXPECT_FLOAT_EQ(hit.distance, 19.0f);
  far.gameObject().layer = 4;
  NextFrame(e);
  EXPECT_FALSE(p.Raycast({0, 0, 0}, {1, 0, 0}, hit, 100, 1u << 8));
}

TEST(Physics3DTest, SphereOverlapListsBoxesInRegistrationOrder) {
  Engine e;
  BoxCollider& a = AddBox(e, {3, 0, 0}, {1, 1, 1});
  AddBox(e, {0, 9, 0}, {1, 1, 1});  // too far
  BoxCollider& b = AddBox(e, {-2, -2, 0}, {1, 1, 1});
  AddBox(e, {1, 0, 0}, {1, 1, 1}, 2);  // another layer
  BoxCollider& c = AddBox(e, {0, 0, 0}, {1, 1, 1});
  std::vector<BoxCollider*> found;
  EXPECT_EQ(e.physics3d().OverlapSphere({0, 0, 0}, 2.5f, found, 1u << 8), 3u);
  EXPECT_EQ(found, (std::vector<BoxCollider*>{&a, &b, &c}));
  // Gone objects leave the list at once, and the order holds.
  e.Destroy(b.gameObject());
  NextFrame(e);
  e.physics3d().OverlapSphere({0, 0, 0}, 2.5f, found, 1u << 8);
  EXPECT_EQ(found, (std::vector<BoxCollider*>{&a, &c}));
  EXPECT_EQ(e.physics3d().ColliderCount(), 4u);
}

}  // namespace
}  // namespace engine
