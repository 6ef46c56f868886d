/*
 * Pins down the 2D physics through a real engine: queries, body moves, trigger contacts and
 * running time. Scenes are built from named objects, frames of one fixed tick drive the step, and
 * results are read back as object names or from a log that the objects' own components write. Many
 * queries are asked both before and after the first step, since colliders are held differently
 * then. Bodies take a target that the next step carries out, and that step also reports new
 * contacts to both sides.
 */
#include "platform/physics2d.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace engine {
namespace {

// Writes "receiver<-other" for every contact into a shared log.
class ContactProbe : public Component {
  NB_COMPONENT(ContactProbe)
 public:
  explicit ContactProbe(std::vector<std::string>* log) : log_(log) {}
  // Runs after the line is logged, so a handler that destroys its own object does not lose the
  // record of the call.
  std::function<void(GameObject& self, GameObject& other)> onContact;
  void OnTriggerContact(GameObject& other) override {
    log_->push_back(gameObject().name + "<-" + other.name);
    if (onContact) onContact(gameObject(), other);
  }

 private:
  // Not owned. World declares its log after its engine, so the log is destroyed first and a probe
  // must not write to it during teardown.
  std::vector<std::string>* log_;
};

// An engine with helpers; table cases each build a fresh one.
struct World {
  Engine engine;
  std::vector<std::string> log;

  Physics2D& physics() { return engine.physics(); }

  // Each object made here carries a probe before it gets a collider, so a contact between two of
  // them leaves two log lines, one per receiver.
  GameObject& Object(const std::string& name, Vec2 pos, GameObject* parent = nullptr) {
    GameObject& o = engine.CreateObject(name, parent);
    o.transform.localPosition = pos;
    o.AddComponent<ContactProbe>(&log);
    return o;
  }
  GameObject& Box(const std::string& name, Vec2 pos, Vec2 size = {1.0f, 1.0f}, bool trigger = false,
                  int layer = 0) {
    GameObject& o = Object(name, pos);
    o.layer = layer;
    auto& box = o.AddComponent<BoxCollider2D>();
    box.size = size;
    box.isTrigger = trigger;
    return o;
  }
  GameObject& Circle(const std::string& name, Vec2 pos, float radius, bool trigger = false) {
    GameObject& o = Object(name, pos);
    auto& circle = o.AddComponent<CircleCollider2D>();
    circle.radius = radius;
    circle.isTrigger = trigger;
    return o;
  }
  // With the default radius of 0.4, a body and a dot of radius 0.2 touch at a distance of 0.6 and
  // overlap below it.
  GameObject& Body(const std::string& name, Vec2 pos, float radius = 0.4f, bool trigger = false) {
    GameObject& o = Circle(name, pos, radius, trigger);
    o.AddComponent<KinematicBody2D>();
    return o;
  }
  // Dereferences without a check, so the object must already have a body.
  static KinematicBody2D& BodyOf(GameObject& o) { return *o.GetComponent<KinematicBody2D>(); }

  // Frames of exactly one physics tick each.
  void Tick(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine.RunFrame(engine.clock().fixedDeltaTime);
  }

  // Keeps the order of the colliders, which lets tests compare registration order and not just
  // membership.
  static std::vector<std::string> Names(const std::vector<Collider2D*>& colliders) {
    std::vector<std::string> names;
    for (Collider2D* c : colliders) names.push_back(c->gameObject().name);
    return names;
  }
};

class PhysicsTest : public ::testing::Test, public World {};

// --- queries ---------------------------------------------------------------

TEST_F(PhysicsTest, LinecastFindsTheNearestColliderBeforeAndAfterTheGridHoldsIt) {
  Box("near", {3, 0});
  Box("far", {6, 0});
  Box("layer5", {0, 4}, {1, 1}, false, 5);
  Box("behind", {0, 7});
  Circle("dot", {12, 0}, 0.2f, true);
  Box("wall", {13, 0});
  // Both twins fill the same square, so a cast meets them at the same fraction and nothing but the
  // tie rule can choose between them.
  Box("twinA", {-5, 0});
  // A body's collider is read live, so it is met before the grid's twinA.
  Box("twinB", {-5, 0}).AddComponent<KinematicBody2D>();
  Box("corner", {40, 30});
  Circle("ring", {0, -10}, 1.0f);

  struct Case {
    const char* what;
    Vec2 start;
    Vec2 end;
    // Bit n lets layer n through: 1u << 5 admits layer 5 alone, and its complement admits the
    // rest.
    uint32_t mask;
    const char* expected;  // "" for a miss
    // Share of the way from start to end at which the collider's edge is met. The near box is 1
    // wide and centred on x = 3, so its left edge is at 2.5, and a cast from 0 to 10 meets it at
    // 2.5 / 10 = 0.25.
    float fraction;
  };
  // The diagonal case gains 24 in x and 12 in y. It reaches the corner box's left edge, x = 39.5,
  // at 19.5 / 24 = 0.8125, where y is 29.75 and so within the box's 29.5 to 30.5. The ring's top
  // is at y = -9, which is 4 of the 10 units down from -5.
  const Case cases[] = {
      {"nearest of two", {0, 0}, {10, 0}, kAllLayers, "near", 0.25f},
      {"the other way round", {10, 0}, {0, 0}, kAllLayers, "far", 0.35f},
      {"miss", {0, -3}, {10, -3}, kAllLayers, "", 0},
      {"ends short of the box", {0, 0}, {2, 0}, kAllLayers, "", 0},
      {"ends on the edge", {0, 0}, {2.5f, 0}, kAllLayers, "near", 1.0f},
      {"layer 5 in the mask", {0, 2}, {0, 10}, kAllLayers, "layer5", 0.1875f},
      {"layer 5 masked out", {0, 2}, {0, 10}, ~(1u << 5), "behind", 0.5625f},
      {"only layer 5", {0, 5}, {0, 2}, 1u << 5, "layer5", 0.1666667f},
      {"trigger dot before the wall", {10, 0}, {14, 0}, kAllLayers, "dot", 0.45f},
      {"tie goes to the first registered", {-1, 0}, {-10, 0}, kAllLayers, "twinA", 3.5f / 9},
      {"long diagonal over many cells", {20, 20}, {44, 32}, kAllLayers, "corner", 0.8125f},
      {"circle", {0, -5}, {0, -15}, kAllLayers, "ring", 0.4f},
      {"grazing past the circle", {1.01f, -5}, {1.01f, -15}, kAllLayers, "", 0},
  };
  auto check = [&](const char* when) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(when) + ": " + c.what);
      RaycastHit2D hit = physics().Linecast(c.start, c.end, c.mask);
      if (*c.expected == '\0') {
        EXPECT_FALSE(hit);
        EXPECT_EQ(hit.collider, nullptr);
        continue;
      }
      // A failed assertion leaves the lambda, not the whole test: the remaining cases of this
      // round are skipped, and the null collider is never dereferenced below.
      ASSERT_TRUE(hit);
      EXPECT_EQ(hit.collider->gameObject().name, c.expected);
      EXPECT_NEAR(hit.fraction, c.fraction, 1e-4f);
      // Point and distance are worked out again from the expected fraction, so the three fields of
      // a hit must agree with each other.
      Vec2 d = c.end - c.start;
      EXPECT_NEAR(hit.point.x, c.start.x + d.x * c.fraction, 1e-3f);
      EXPECT_NEAR(hit.point.y, c.start.y + d.y * c.fraction, 1e-3f);
      EXPECT_NEAR(hit.distance, d.Length() * c.fraction, 1e-3f);
    }
  };
  check("just created");
  Tick();
  check("after a step");
}

// Before the first step every collider is scanned one by one; after it the
// statics sit in the grid. Both must give the same answers.
TEST_F(PhysicsTest, GridAnswersLikeAPlainScan) {
  // The fixed seed gives the same scene and queries on each run with a given standard library, so
  // a reported query number can be looked up again.
  std::mt19937 rng(20240611);
  auto uniform = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
  };
  for (int i = 0; i < 400; ++i) {
    // Elements of a brace list are evaluated left to right, so x is drawn before y. Drawing them
    // as plain function arguments would leave that order open.
    Vec2 at{uniform(-10, 60), uniform(-10, 40)};
    std::string name = "s";
    name += std::to_string(i);
    // Multiples of three become circles on layer 0, the others boxes spread over layers 0 to 3.
    // Even numbers are triggers in both shapes.
    if (i % 3 == 0) {
      Circle(name, at, uniform(0.05f, 1.5f), i % 2 == 0);
    } else {
      // Every 50th is large enough to be kept out of the grid.
      Vec2 size = i % 50 == 1 ? Vec2{uniform(20, 40), uniform(20, 40)}
                              : Vec2{uniform(0.1f, 3), uniform(0.1f, 3)};
      Box(name, at, size, i % 2 == 0, i % 4);
    }
  }
  struct Query {
    Vec2 a;
    Vec2 b;
    uint32_t mask;
  };
  std::vector<Query> queries;
  for (int i = 0; i < 1500; ++i) {
    Vec2 a{uniform(-20, 70), uniform(-20, 50)};
    // Every tenth query may reach up to 200 units along each axis, far past the field of
    // colliders, while the others stay within 8.
    float reach = i % 10 == 0 ? 200.0f : 8.0f;
    // Every 97th query has equal ends, which makes it a cast of no length and, further down, an
    // overlap box of no size.
    Vec2 b = i % 97 == 0 ? a : a + Vec2{uniform(-reach, reach), uniform(-reach, reach)};
    // The mask 0b0101 lets layers 0 and 2 through, so boxes on layers 1 and 3 must drop out of
    // every fifth query.
    queries.push_back({a, b, i % 5 == 0 ? 0b0101u : kAllLayers});
  }
  // Gives two strings per query, the cast and then the overlaps, always in the same order, so two
  // runs can be compared index by index.
  auto answers = [&] {
    std::vector<std::string> out;
    std::vector<Collider2D*> found;
    for (const Query& q : queries) {
      RaycastHit2D hit = physics().Linecast(q.a, q.b, q.mask);
      std::string cast = "-";
      if (hit) {
        cast = hit.collider->gameObject().name;
        cast += "@";
        // std::to_string prints six decimals, so the two rounds must agree on the fraction to that
        // precision.
        cast += std::to_string(hit.fraction);
      }
      out.push_back(cast);
      // The segment is used again as a centre and a size, so the size can be zero or negative. No
      // particular answer is expected, just the same one in both rounds.
      physics().OverlapBox(q.a, q.b - q.a, found, q.mask);
      std::string overlaps = std::to_string(found.size());
      // Names are joined in the order found, so a right set in a different order counts as a
      // difference too.
      for (const std::string& n : Names(found)) {
        overlaps += " ";
        overlaps += n;
      }
      out.push_back(overlaps);
    }
    return out;
  };
  std::vector<std::string> scanned = answers();
  Tick();
  std::vector<std::string> gridded = answers();
  ASSERT_EQ(scanned.size(), gridded.size());
  // Counts each difference, while the first five alone are printed. Halving the index turns it
  // back into the query number, as each query gave two strings.
  int misses = 0;
  for (size_t i = 0; i < scanned.size(); ++i)
    if (scanned[i] != gridded[i] && ++misses <= 5)
      ADD_FAILURE() << "query " << i / 2 << ": " << scanned[i] << " vs " << gridded[i];
  EXPECT_EQ(misses, 0);
}

// The outer box spans -2 to 2 on both axes, so each cast from the origin starts inside it. The
// next box has its left edge at 4.5, which is 0.45 of a cast of length 10.
TEST_F(PhysicsTest, QueriesStartInCollidersDecidesWhetherTheStartBoxCounts) {
  Box("outer", {0, 0}, {4, 4});
  Box("next", {5, 0});
  Tick();
  struct Case {
    bool startInColliders;
    Vec2 end;
    const char* expected;
    float fraction;
  };
  const Case cases[] = {
      {true, {10, 0}, "outer", 0.0f},
      {false, {10, 0}, "next", 0.45f},
      {false, {1, 0}, "", 0.0f},  // ends inside the ignored box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.startInColliders ? "true" : "false") + " " + c.expected);
    // Set anew for each case, so the cases share one world without depending on their order.
    physics().queriesStartInColliders = c.startInColliders;
    RaycastHit2D hit = physics().Linecast({0, 0}, c.end);
    if (*c.expected == '\0') {
      EXPECT_FALSE(hit);
      continue;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.collider->gameObject().name, c.expected);
    EXPECT_NEAR(hit.fraction, c.fraction, 1e-5f);
    // A hit on the box that holds the start is reported at the start itself, not at an edge of the
    // box.
    if (c.fraction == 0.0f) {
      EXPECT_EQ(hit.point, Vec2(0, 0));
    }
  }
}

TEST_F(PhysicsTest, OverlapQueriesTellTouchingFromOverlappingInRegistrationOrder) {
  Body("body", {5, 5});
  // Registered in an order that differs from their order by position, so the expected lists show
  // which of the two the queries follow.
  Box("tile10", {1, 0});
  Box("tile00", {0, 0});
  Box("tile01", {0, 1});
  Circle("circle", {3, 0}, 0.5f);
  Box("hidden", {0, -1}).SetActive(false);
  Box("under", {5, 5});

  struct Case {
    const char* what;
    // Selects OverlapPoint; the size is then unused.
    bool point;
    Vec2 center;
    Vec2 size;
    std::vector<std::string> expected;
  };
  // Edges decide several cases. The tile query spans -0.5 to 0.5 and merely touches its
  // neighbours, which a box query leaves out but a point on the edge counts. The point (3.4, 0.4)
  // is about 0.57 from the circle's centre, beyond its radius of 0.5 though within its bounds. The
  // box centred at y = 0.9 reaches down to 0.4 and so dips into the circle.
  const Case cases[] = {
      {"a tile's box leaves the touching neighbours out", false, {0, 0}, {1, 1}, {"tile00"}},
      {"half over two tiles", false, {0.5f, 0}, {1, 1}, {"tile10", "tile00"}},
      {"a point on a shared edge is in both", true, {0.5f, 0}, {}, {"tile10", "tile00"}},
      {"inside the circle", true, {3.4f, 0}, {}, {"circle"}},
      {"inside its bounds, outside the circle", true, {3.4f, 0.4f}, {}, {}},
      {"a box dipping into the circle", false, {3, 0.9f}, {1, 1}, {"circle"}},
      {"inactive objects are left out", false, {0, -1}, {0.5f, 0.5f}, {}},
      {"a body and a static, in registration order", true, {5, 5}, {}, {"body", "under"}},
  };
  // One vector serves all the queries, so each of them has to replace what the previous one left
  // in it.
  std::vector<Collider2D*> found;
  auto check = [&](const char* when) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(when) + ": " + c.what);
      size_t n = c.point ? physics().OverlapPoint(c.center, found)
                         : physics().OverlapBox(c.center, c.size, found);
      EXPECT_EQ(n, found.size());
      EXPECT_EQ(Names(found), c.expected);
    }
  };
  check("just created");
  Tick();
  check("after a step");
  // Clearing bit 0 removes both tiles that share this edge, as boxes are on layer 0 by default.
  EXPECT_EQ(physics().OverlapPoint({0.5f, 0}, found, ~1u), 0u) << "layer 0 masked out";
}

TEST(PhysicsGeometry, OffsetSizeAndRadiusFollowTheLossyScale) {
  struct Case {
    const char* what;
    Vec3 parentScale;
    Vec3 childScale;
    Vec2 offset;
    bool circle;
    Vec2 extent;  // box size, or radius in x
    Vec2 probe;
    bool inside;
  };
  // The parent stands at (10, 0); the child at local (1, 0), i.e. world
  // (10 + parentScale.x, 0).
  const Case cases[] = {
      {"scaled box, near edge", {2, 1, 1}, {1, 1, 1}, {0.5f, 0}, false, {1, 1}, {12.1f, 0}, true},
      {"scaled box, left of it", {2, 1, 1}, {1, 1, 1}, {0.5f, 0}, false, {1, 1}, {11.9f, 0}, false},
      {"scaled box, inside top", {2, 1, 1}, {1, 1, 1}, {0.5f, 0}, false, {1, 1}, {13, 0.45f}, true},
      {"scaled box, above", {2, 1, 1}, {1, 1, 1}, {0.5f, 0}, false, {1, 1}, {13, 0.55f}, false},
      {"child scale multiplies", {2, 1, 1}, {1, 3, 1}, {0, 0}, false, {1, 1}, {12, 1.4f}, true},
      {"mirrored offset", {1, 1, 1}, {-1, 1, 1}, {1, 0}, false, {1, 1}, {10, 0}, true},
      {"mirrored offset, old side", {1, 1, 1}, {-1, 1, 1}, {1, 0}, false, {1, 1}, {12, 0}, false},
      {"circle, larger scale", {1, 1, 1}, {1, 3, 1}, {0, 0}, true, {0.5f, 0}, {12.4f, 0}, true},
      {"circle radius past", {1, 1, 1}, {1, 3, 1}, {0, 0}, true, {0.5f, 0}, {11, 1.6f}, false},
  };
  // Each case gets its own engine, so a collider from an earlier case cannot add to the count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine engine;
    GameObject& parent = engine.CreateObject("parent");
    parent.transform.localPosition = {10, 0, 0};
    parent.transform.localScale = c.parentScale;
    GameObject& child = engine.CreateObject("child", &parent);
    child.transform.localPosition = {1, 0, 0};
    child.transform.localScale = c.childScale;
    Collider2D* collider = nullptr;
    if (c.circle) {
      auto& circle = child.AddComponent<CircleCollider2D>();
      // The circle takes the larger of the two axis scales: 0.5 times 3 gives 1.5, so it reaches x
      // = 12.5 from its centre at 11 and stops short of y = 1.6.
      circle.radius = c.extent.x;
      collider = &circle;
    } else {
      auto& box = child.AddComponent<BoxCollider2D>();
      box.size = c.extent;
      collider = &box;
    }
    // Written straight to the field after the collider was added, with no notice to the physics,
    // yet the query below must already use it.
    collider->offset = c.offset;
    std::vector<Collider2D*> found;
    EXPECT_EQ(engine.physics().OverlapPoint(c.probe, found), c.inside ? 1u : 0u);
    // Syncing may change how the collider is held but not where it is, so the same probe is asked
    // again.
    engine.physics().SyncTransforms();
    EXPECT_EQ(engine.physics().OverlapPoint(c.probe, found), c.inside ? 1u : 0u) << "synced";
  }
}

TEST_F(PhysicsTest, StaticsThatMoveAreFoundAtTheirNewPlaceAfterTheStep) {
  GameObject& wall = Box("wall", {0, 0});
  Body("body", {20, 0});
  Tick();
  wall.SetPosition({20, 0.2f, 0});
  // A plain field write, made alongside the move. The contact lines expected at the end show that
  // the step picks it up, since a wall that is not a trigger would report nothing.
  wall.GetComponent<BoxCollider2D>()->isTrigger = true;
  Tick();
  EXPECT_FALSE(physics().Linecast({-2, 0}, {2, 0}));
  // The body's circle ends at x = 20.4 and the moved wall at 20.5, so a line at 20.45 can meet the
  // wall alone.
  RaycastHit2D hit = physics().Linecast({20.45f, -5}, {20.45f, 5});  // past the body's circle
  ASSERT_TRUE(hit);
  EXPECT_EQ(&hit.collider->gameObject(), &wall);
  EXPECT_EQ(log, (std::vector<std::string>{"wall<-body", "body<-wall"}));
}

// A step reads a static again only when it was placed anew: moved itself,
// carried by a parent, re-parented, or everything asked for after fields
// were written directly.
TEST(PhysicsStatics, AStaticIsFoundWhereverItsPlacementPutIt) {
  struct Case {
    const char* how;
    // Must bring the post's box to x = 30, by whatever means the case is about.
    std::function<void(GameObject& holder, GameObject& post, Physics2D& physics)> move;
  };
  const Case cases[] = {
      {"its own SetPosition",
       [](GameObject&, GameObject& p, Physics2D&) {
         p.SetPosition({30, 0});
       }},
      {"its parent's SetPosition",
       [](GameObject& h, GameObject&, Physics2D&) {
         h.SetPosition({30, 0});
       }},
      {"a new parent",
       [](GameObject& h, GameObject& p, Physics2D&) {
         GameObject& far = h.engine().CreateObject("far");
         far.transform.localPosition = {30, 0, 0};
         // The post's local position (0, 0) is expected to carry over, which puts it at the new
         // parent's x = 30. Keeping its world position would leave it at the origin.
         p.SetParent(&far);
       }},
      {"fields written, then SyncTransforms",
       [](GameObject& h, GameObject& p, Physics2D& physics) {
         // Parent and offset add up: 25 + 5 = 30. Neither write goes through a setter, so the sync
         // call has to make them known.
         h.transform.localPosition = {25, 0, 0};
         p.GetComponent<BoxCollider2D>()->offset = {5, 0};
         physics.SyncTransforms();
       }},
  };
  for (const Case& c : cases) {
    World w;
    GameObject& holder = w.engine.CreateObject("holder");
    GameObject& post = w.Object("post", {0, 0}, &holder);
    post.AddComponent<BoxCollider2D>();
    w.Tick();
    // Makes sure the step has taken the post in at its old place; without that, the miss expected
    // later would prove nothing.
    ASSERT_TRUE(w.physics().Linecast({-2, 0}, {2, 0})) << c.how;
    c.move(holder, post, w.physics());
    w.Tick();
    EXPECT_FALSE(w.physics().Linecast({-2, 0}, {2, 0})) << c.how;
    RaycastHit2D hit = w.physics().Linecast({28, 0}, {32, 0});
    ASSERT_TRUE(hit) << c.how;
    EXPECT_EQ(&hit.collider->gameObject(), &post) << c.how;
  }
}

TEST_F(PhysicsTest, CollidersRemovedInBatchesLeaveTheOthersInOrder) {
  // Entries of destroyed boxes stay in the vector but are not used again; index 3 is still alive
  // when it is destroyed further down.
  std::vector<GameObject*> boxes;
  for (int i = 0; i < 6; ++i)
    boxes.push_back(&Box(std::string{'b', static_cast<char>('0' + i)}, {0, 0}));
  std::vector<Collider2D*> found;
  // Takes out the first, a middle and a later entry at once, so the survivors have to close
  // several gaps and still keep their order.
  for (size_t i : {0u, 2u, 4u}) engine.Destroy(*boxes[i]);
  Tick(2);
  physics().OverlapPoint({0, 0}, found);
  EXPECT_EQ(Names(found), (std::vector<std::string>{"b1", "b3", "b5"}));
  engine.Destroy(*boxes[3]);
  Tick(2);
  physics().OverlapPoint({0, 0}, found);
  EXPECT_EQ(Names(found), (std::vector<std::string>{"b1", "b5"}));
  // Six made, three and then one destroyed: the count must drop too, not just the query results.
  EXPECT_EQ(physics().ColliderCount(), 2u);
}

TEST_F(PhysicsTest, DebugDrawingOutlinesTheCollidersThatTakePart) {
  Box("wall", {0, 0});
  Circle("dot", {2, 0}, 0.2f, true);
  Box("hidden", {4, 0}).SetActive(false);
  Tick();
  // Drawing is off until the flag below is set, so a step with colliders present leaves no lines.
  EXPECT_TRUE(engine.debug().Lines().empty());
  engine.debug().enabled = true;
  Tick();
  // The inactive box would add four more lines if it were drawn.
  EXPECT_EQ(engine.debug().Lines().size(), 4u + 16u) << "a box, and a circle as 16 segments";
}

// --- bodies ------------------------------------------------------------------

// Sends its body on the first tick and notes the position it reads each time.
class MoveProbe : public Component {
  NB_COMPONENT(MoveProbe)
 public:
  // The first tick adds two entries, before and after the call, and later ticks one each, so two
  // ticks give three.
  std::vector<Vec3> seen;
  void OnPhysicsTick() override {
    seen.push_back(gameObject().Position());
    // True in the first tick alone: the second entry is added at once, and the size never comes
    // back to 1.
    if (seen.size() == 1) {
      gameObject().GetComponent<KinematicBody2D>()->MovePosition({5, 2});
      seen.push_back(gameObject().Position());
    }
  }
};

TEST_F(PhysicsTest, MovePositionArrivesOnlyWhenTheStepRuns) {
  GameObject& o = engine.CreateObject("mover");
  // A z other than 0 shows whether a move given as a 2D target leaves depth alone.
  o.transform.localPosition = {1, 1, 7};
  auto& body = o.AddComponent<KinematicBody2D>();
  auto& probe = o.AddComponent<MoveProbe>();
  Tick(2);
  ASSERT_EQ(probe.seen.size(), 3u);
  EXPECT_EQ(probe.seen[0], Vec3(1, 1, 7));
  EXPECT_EQ(probe.seen[1], Vec3(1, 1, 7)) << "right after the call";
  EXPECT_EQ(probe.seen[2], Vec3(5, 2, 7)) << "next tick, z kept";
  // The target is used up by the step that carries it out, so the second tick has nothing left to
  // do.
  EXPECT_FALSE(body.HasPendingMove());
}

// The factor runs from the position before the last move to the one after it: halfway from (1, 1)
// to (5, 3) is (3, 2).
TEST_F(PhysicsTest, InterpolatedPositionSpansTheLastMoveUntilATeleport) {
  GameObject& o = Body("mover", {1, 1});
  KinematicBody2D& body = BodyOf(o);
  body.MovePosition({5, 3});
  Tick();
  EXPECT_EQ(body.InterpolatedPosition(0.0f), Vec3(1, 1, 0));
  EXPECT_EQ(body.InterpolatedPosition(0.5f), Vec3(3, 2, 0));
  EXPECT_EQ(body.InterpolatedPosition(1.0f), Vec3(5, 3, 0));
  // A teleport pulls both ends of the span to the new place at once, before any step, so nothing
  // is drawn sliding across the gap.
  o.SetPosition({9, 9, 0});
  EXPECT_EQ(body.InterpolatedPosition(0.5f), Vec3(9, 9, 0));
  Tick();
  EXPECT_EQ(body.InterpolatedPosition(0.0f), Vec3(9, 9, 0)) << "a step without a move";
}

TEST_F(PhysicsTest, ChildBodyMovedWithItsParentLandsOnItsOwnTarget) {
  GameObject& parent = engine.CreateObject("parent");
  GameObject& child = engine.CreateObject("child", &parent);
  child.transform.localPosition = {1, 0, 0};
  // The child's body registers first, yet the parent must move first.
  child.AddComponent<KinematicBody2D>().MovePosition({3, 3});
  // Targets are world positions. If the child moved first, the parent's move by 10 would then
  // carry it on to (13, 3).
  parent.AddComponent<KinematicBody2D>().MovePosition({10, 0});
  Tick();
  EXPECT_EQ(parent.Position(), Vec3(10, 0, 0));
  EXPECT_EQ(child.Position(), Vec3(3, 3, 0));
}

// --- contacts ------------------------------------------------------------------

TEST_F(PhysicsTest, ContactBeginsOnceOnEntryAndAgainOnlyAfterLeaving) {
  Circle("dot", {5, 0}, 0.2f, true);
  GameObject& player = Body("player", {0, 0});
  struct Move {
    float x;
    // Uses SetPosition in place of MovePosition, so a contact must also be found for a body that
    // did not travel through a step.
    bool teleport;
    size_t contactsSoFar;  // log lines: two per contact
  };
  // The radii add up to 0.6. At x = 4.4 the distance is exactly that and counts as touching; at
  // 4.5 it is 0.5 and the contact begins. It lasts through 5.3 without new lines, ends at 7.0, and
  // the jump back to 5.0 begins a second one.
  const Move path[] = {
      {4.0f, false, 0}, {4.4f, false, 0},  // touching is not overlapping
      {4.5f, false, 2}, {5.0f, false, 2}, {5.3f, false, 2},
      {7.0f, false, 2}, {5.0f, true, 4},  {5.1f, false, 4},
  };
  for (const Move& m : path) {
    SCOPED_TRACE(m.x);
    if (m.teleport)
      player.SetPosition({m.x, 0, 0});
    else
      BodyOf(player).MovePosition({m.x, 0});
    Tick();
    EXPECT_EQ(log.size(), m.contactsSoFar);
  }
  EXPECT_EQ(log,
            (std::vector<std::string>{"dot<-player", "player<-dot", "dot<-player", "player<-dot"}));
}

TEST(PhysicsContacts, OnlyTriggerPairsWithABodyTouch) {
  struct Case {
    const char* what;
    // Fills a fresh world; the loop then runs the steps and compares the log.
    std::function<void(World&)> build;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"wall and dot, no body",
       [](World& t) {
         t.Box("wall", {0, 0});
         t.Circle("dot", {0, 0}, 0.2f, true);
       },
       {}},
      {"body and wall, neither a trigger",
       [](World& t) {
         t.Box("wall", {0, 0});
         t.Body("body", {0, 0});
       },
       {}},
      {"two colliders of one body",
       [](World& t) {
         GameObject& body = t.Body("body", {0, 0}, 0.4f, true);
         // A child of the body's object without a body of its own, so its box belongs to the same
         // body as the trigger circle and the two cannot touch each other.
         GameObject& part = t.Object("part", {0, 0}, &body);
         part.AddComponent<BoxCollider2D>();
       },
       {}},
      {"trigger body and another body",
       [](World& t) {
         t.Body("ghost", {0, 0});
         t.Body("player", {0.5f, 0}, 0.4f, true);
       },
       {"ghost<-player", "player<-ghost"}},
      {"a trigger area too large for the grid",
       [](World& t) {
         // Spans -20 to 20 on both axes. Being kept out of the grid must not keep it out of the
         // contacts.
         t.Box("zone", {0, 0}, {40, 40}, true);
         t.Body("player", {10, 10});
       },
       {"zone<-player", "player<-zone"}},
      {"a child collider speaks for its object, counted for the parent's body",
       [](World& t) {
         t.Circle("dot", {0, 0}, 0.2f, true);
         GameObject& body = t.Body("player", {5, 5});
         // The local offset cancels the player's position and puts the hand on the dot at the
         // origin, while the player's own circle is about 7 units away. The lines therefore name
         // the hand, although the body sits on its parent.
         t.Object("hand", {-5, -5}, &body).AddComponent<BoxCollider2D>();
       },
       {"dot<-hand", "hand<-dot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World t;
    c.build(t);
    // Three steps on an unchanged scene: a contact that goes on must not be logged again.
    t.Tick(3);
    EXPECT_EQ(t.log, c.expected);
  }
}

TEST_F(PhysicsTest, ABodyAddedLaterClaimsTheCollidersBelowIt) {
  Circle("dot", {0, 0}, 0.2f, true);
  GameObject& holder = Object("holder", {0, 0});
  Object("hand", {0, 0}, &holder).AddComponent<BoxCollider2D>();
  Tick();
  // Dot and hand overlap and the dot is a trigger, but without a body neither side can start a
  // contact.
  EXPECT_TRUE(log.empty());
  // Neither the hand nor its collider is touched here; the step must find the new body above it by
  // itself.
  holder.AddComponent<KinematicBody2D>();
  Tick();
  EXPECT_EQ(log, (std::vector<std::string>{"dot<-hand", "hand<-dot"}));
}

TEST(PhysicsContacts, SwitchingAColliderOffAndOnForAStepBeginsAgain) {
  struct Case {
    const char* what;
    std::function<void(GameObject& dot, GameObject& player, bool on)> toggle;
    // A contact ends when a step sees the collider switched off. If it is back on before the next
    // step, the contact simply goes on.
    bool stepWhileOff;
    size_t contactsAfter;
  };
  auto dotCollider = [](GameObject& dot, GameObject&, bool on) {
    dot.GetComponent<CircleCollider2D>()->enabled = on;
  };
  const Case cases[] = {
      {"dot collider", dotCollider, true, 4},
      {"dot object", [](GameObject& dot, GameObject&, bool on) { dot.SetActive(on); }, true, 4},
      {"player object", [](GameObject&, GameObject& player, bool on) { player.SetActive(on); },
       true, 4},
      {"off and on between two steps", dotCollider, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World t;
    GameObject& dot = t.Circle("dot", {0, 0}, 0.2f, true);
    GameObject& player = t.Body("player", {0, 0});
    t.Tick();
    // The first contact gives two lines, so a total of 4 later means one new beginning and 2 means
    // none.
    EXPECT_EQ(t.log.size(), 2u);
    c.toggle(dot, player, false);
    if (c.stepWhileOff) t.Tick();
    c.toggle(dot, player, true);
    t.Tick(2);
    EXPECT_EQ(t.log.size(), c.contactsAfter);
  }
}

TEST(PhysicsContacts, HandlersMayDestroyDisableOrCreateDuringDelivery) {
  struct Case {
    const char* what;
    std::function<void(World&)> build;
    std::vector<std::string> expected;
  };
  // These two show how delivery treats a destroyed object: it no longer hears of contacts itself,
  // but others that were due to hear of it still do and receive it as a valid reference.
  auto destroySelf = [](GameObject& self, GameObject&) { self.engine().Destroy(self); };
  auto destroyOther = [](GameObject&, GameObject& other) { other.engine().Destroy(other); };
  const Case cases[] = {
      {"the dot destroys itself; the player still hears of it",
       [=](World& t) {
         t.Circle("dot", {0, 0}, 0.2f, true).GetComponent<ContactProbe>()->onContact = destroySelf;
         t.Body("player", {0, 0});
       },
       {"dot<-player", "player<-dot"}},
      {"the player destroys the dot before it hears",
       [=](World& t) {
         // The player is registered before the dot and so hears first, which lets its handler
         // destroy the dot before the dot's turn.
         t.Body("player", {0, 0}).GetComponent<ContactProbe>()->onContact = destroyOther;
         t.Circle("dot", {0, 0}, 0.2f, true);
       },
       {"player<-dot"}},
      {"the first dot destroys the player; later dots still hear",
       [=](World& t) {
         t.Circle("dot1", {0, 0}, 0.2f, true).GetComponent<ContactProbe>()->onContact =
             destroyOther;
         t.Circle("dot2", {0, 0}, 0.2f, true);
         t.Circle("dot3", {0, 0}, 0.2f, true);
         t.Body("player", {0, 0});
       },
       {"dot1<-player", "dot2<-player", "dot3<-player"}},
      {"the dot switches its own collider off and moves the player",
       [](World& t) {
         t.Circle("dot", {0, 0}, 0.2f, true).GetComponent<ContactProbe>()->onContact =
             [](GameObject& self, GameObject& other) {
               self.GetComponent<CircleCollider2D>()->enabled = false;
               // The pair under delivery is already settled, so neither the switched-off collider
               // nor the moved player takes away the player's own line.
               other.GetComponent<KinematicBody2D>()->MovePosition({9, 9});
               other.SetPosition({8, 8, 0});
             };
         t.Body("player", {0, 0});
       },
       {"dot<-player", "player<-dot"}},
      {"the player spawns many dots on itself; they begin at the next step",
       [](World& t) {
         t.Circle("dot", {0, 0}, 0.2f, true);
         t.Body("player", {0, 0}).GetComponent<ContactProbe>()->onContact =
             [&t](GameObject& self, GameObject& other) {
               // Each spawned dot touches the player as well; without this check every such
               // contact would spawn forty more.
               if (other.name != "dot") return;
               for (int i = 0; i < 40; ++i) t.Circle("spawn", self.Position().xy(), 0.2f, true);
               // A query asked in the middle of a delivery, with forty colliders just added, must
               // still give an answer.
               EXPECT_TRUE(self.engine().physics().Linecast({-1, 0}, {1, 0}));
             };
       },
       [] {
         // Lines follow registration order within a pair: the dot came before the player, and the
         // spawns after, so there the player hears first.
         std::vector<std::string> expected{"dot<-player", "player<-dot"};
         for (int i = 0; i < 40; ++i) {
           expected.push_back("player<-spawn");
           expected.push_back("spawn<-player");
         }
         return expected;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World t;
    c.build(t);
    // Four steps leave room for contacts that begin late and show that none of them repeats.
    t.Tick(4);
    EXPECT_EQ(t.log, c.expected);
  }
}

// --- scale -------------------------------------------------------------------

// Deactivates itself when the player comes by.
class Dot : public Component {
  NB_COMPONENT(Dot)
 public:
  explicit Dot(int* eaten) : eaten_(eaten) {}
  void OnTriggerContact(GameObject& other) override {
    // Ghosts pass over dots too, and their contacts must not count as eaten.
    if (other.name != "player") return;
    ++*eaten_;
    // Switched off from within the delivery, the dot takes no part in later steps, so the player's
    // way back cannot count it twice.
    gameObject().SetActive(false);
  }

 private:
  int* eaten_;
};

TEST(PhysicsScale, AMazeOfAThousandStaticsStepsQuickly) {
  Engine engine;
  GameObject& maze = engine.CreateObject("maze");
  int walls = 0;
  int dots = 0;
  int eaten = 0;
  int dotsOnPath = 0;
  for (int y = 0; y < 31; ++y) {
    for (int x = 0; x < 48; ++x) {
      // Every third row and every fourth column is open, which leaves 756 wall tiles in the 48 by
      // 31 field.
      bool corridor = y % 3 == 1 || x % 4 == 1;
      GameObject& tile = engine.CreateObject(corridor ? "dot" : "wall", &maze);
      tile.transform.localPosition = {static_cast<float>(x), static_cast<float>(y), 0};
      if (!corridor) {
        tile.AddComponent<BoxCollider2D>();
        ++walls;
        continue;
      }
      // Past 500 dots, open tiles stay bare objects without a collider, while walls go on being
      // built. Row 1 is filled long before the limit.
      if (dots == 500) continue;
      auto& c = tile.AddComponent<CircleCollider2D>();
      c.radius = 0.1f;
      c.isTrigger = true;
      tile.AddComponent<Dot>(&eaten);
      ++dots;
      // The player's centre runs from x = 1 to 46, and its reach with a dot is 0.4 + 0.1 = 0.5, so
      // the dots at 0 and 47 stay out of range and 46 are counted.
      if (y == 1 && x >= 1 && x <= 46) ++dotsOnPath;
    }
  }
  // 756 walls and 500 dots make 1256 colliders; changing the layout must not shrink the load
  // unnoticed.
  ASSERT_GT(walls + dots, 1200);

  // Returns the body by reference, and the ghosts are later kept as pointers, so bodies must stay
  // in place while others are added.
  auto makeBody = [&](const char* name, Vec2 at) -> KinematicBody2D& {
    GameObject& o = engine.CreateObject(name);
    o.transform.localPosition = at;
    o.AddComponent<CircleCollider2D>().radius = 0.4f;
    return o.AddComponent<KinematicBody2D>();
  };
  KinematicBody2D& player = makeBody("player", {1, 1});
  std::vector<KinematicBody2D*> ghosts;
  for (int i = 0; i < 4; ++i)
    ghosts.push_back(&makeBody("ghost", {1, 4.0f + 3.0f * static_cast<float>(i)}));

  // Started after the scene is built, so the limit covers steps and casts but not the setup.
  auto started = std::chrono::steady_clock::now();
  int hits = 0;
  for (int step = 0; step <= 900; ++step) {
    // Along row 1 and back; the ghosts sweep their own rows.
    float along = static_cast<float>(step <= 450 ? step : 900 - step) * 0.1f;
    // The distance grows by 0.1 per step up to 45 at step 450, then falls back to 0.
    player.MovePosition({1 + along, 1});
    // The ghosts run against the player, from x = 46 down to 1 and back. Their rows, 4, 7, 10 and
    // 13, are read from their positions and so never change.
    for (KinematicBody2D* g : ghosts) g->MovePosition({46 - along, g->gameObject().Position().y});
    engine.RunFrame(engine.clock().fixedDeltaTime);
    for (KinematicBody2D* g : ghosts)
      if (engine.physics().Linecast(player.gameObject().Position().xy(),
                                    g->gameObject().Position().xy()))
        ++hits;
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(eaten, dotsOnPath) << "every dot on the row once, none twice";
  // Shows that the timed casts met colliders and were not all misses.
  EXPECT_GT(hits, 0);
  // Generous enough for a debug sanitizer build; a cost that grew with the
  // square of the collider count would blow through it.
  EXPECT_LT(seconds, 10.0) << "900 steps and 3600 casts";
}

}  // namespace
}  // namespace engine
