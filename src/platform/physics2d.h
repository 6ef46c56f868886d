#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"

// A small 2D world for a tile maze: axis-aligned boxes and circles, bodies
// that are placed (never pushed), trigger contacts and line casts. There is
// no collision response; a body goes exactly where it is sent.
//
// Shapes and contact rules:
// - Two areas overlap when they penetrate by more than kPhysicsTouchSlop, i.e.
//   they would have to move apart by more than that to merely touch. Boxes on
//   neighbouring tiles touch but do not overlap; a zero-sized shape well inside
//   another does overlap.
// - Points and segments are tested against closed shapes: a point on an edge
//   is inside, a segment that grazes an edge hits it.
// - Rotation is ignored everywhere.
//
// Colliders without a body are "static": they are bucketed in a grid, and
// queries and contacts see them where they were at the last Step (with their
// live enabled and active state). A Step reads a static again only when its
// object or one above it was placed through SetPosition or SetParent since;
// after writing a transform's fields or a collider's offset or size directly,
// call SyncTransforms() (which reads everything again). Call it too after
// moving one if a query in the same tick must see the new place. Colliders
// that belong to a body, and colliders created since the last Step, are
// always read live.
namespace engine {

class Engine;
class Physics2D;
class KinematicBody2D;

inline constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
inline constexpr float kPhysicsTouchSlop = 1e-4f;

namespace detail {
struct Aabb2D {
  Vec2 min;
  Vec2 max;
};
// A collider in world units; a circle keeps its radius in both halves.
struct Shape2D {
  Vec2 centre;
  Vec2 half;
  bool circle = false;
  bool operator==(const Shape2D&) const = default;
  Aabb2D Bounds() const { return {centre - half, centre + half}; }
};
}  // namespace detail

// Takes part while enabled and its object is active in the hierarchy and not
// destroyed. Its world centre is the object's position plus `offset` scaled by
// the object's lossy scale.
class Collider2D : public Component {
 public:
  ~Collider2D() override;
  Collider2D(const Collider2D&) = delete;
  Collider2D& operator=(const Collider2D&) = delete;

  Vec2 offset;
  bool isTrigger = false;

 protected:
  enum class Shape : uint8_t { kBox, kCircle };
  explicit Collider2D(Shape shape) : shape_(shape) {}
  void OnAttached() override;

 private:
  friend class Physics2D;
  Shape shape_;
  Physics2D* world_ = nullptr;
  uint32_t slot_ = 0;
};

// Axis-aligned; `size` is scaled by the object's lossy scale.
class BoxCollider2D : public Collider2D {
  NB_COMPONENT(BoxCollider2D)
 public:
  BoxCollider2D() : Collider2D(Shape::kBox) {}
  Vec2 size{1.0f, 1.0f};
};

// `radius` is scaled by the larger of the object's |scale.x| and |scale.y|.
class CircleCollider2D : public Collider2D {
  NB_COMPONENT(CircleCollider2D)
 public:
  CircleCollider2D() : Collider2D(Shape::kCircle) {}
  float radius = 0.5f;
};

// Owns the colliders on its object and on descendants that have no nearer
// body. It is moved only by MovePosition (or by its transform directly, which
// is a teleport); its enabled flag does not matter, and a destroyed object is
// not moved.
class KinematicBody2D : public Component {
  NB_COMPONENT(KinematicBody2D)
 public:
  KinematicBody2D() = default;
  ~KinematicBody2D() override;
  KinematicBody2D(const KinematicBody2D&) = delete;
  KinematicBody2D& operator=(const KinematicBody2D&) = delete;

  // The object's world x and y become `target` at the next Step (z is kept);
  // until then its position reads as before. A later call in the same tick
  // replaces the target.
  void MovePosition(Vec2 target);
  bool HasPendingMove() const { return pending_; }
  // For drawing between physics ticks: from where the last Step found the
  // object to where it left it, by `alpha` (0..1). If the object was placed
  // some other way since, the current position.
  Vec3 InterpolatedPosition(float alpha) const;

 protected:
  void OnAttached() override;

 private:
  friend class Physics2D;
  Physics2D* world_ = nullptr;
  uint32_t slot_ = 0;
  Vec2 target_;
  bool pending_ = false;
  bool stepped_ = false;
  Vec3 from_;
  Vec3 to_;
};

struct RaycastHit2D {
  Collider2D* collider = nullptr;
  Vec2 point;
  float fraction = 0.0f;  // along the segment, 0..1
  float distance = 0.0f;  // from the start, in world units
  explicit operator bool() const { return collider != nullptr; }
};

class Physics2D {
 public:
  explicit Physics2D(Engine& engine);
  ~Physics2D();
  Physics2D(const Physics2D&) = delete;
  Physics2D& operator=(const Physics2D&) = delete;

  // Once per fixed tick, after that tick's hooks: moves the bodies, then
  // tells both sides of every collider pair that began to overlap since the
  // last Step. A pair counts when at least one collider is a trigger and the
  // two belong to different bodies (or one to none). Contacts go to the
  // colliders' own objects (not the body's), the pairs in the order their
  // colliders registered, the earlier-registered side first; objects marked
  // for destruction hear no more.
  void Step();
  // Re-reads every collider's transform now; Step does this itself.
  void SyncTransforms();

  // When true, a collider that contains the start of a cast is hit at
  // fraction 0; when false, such colliders are ignored by the cast.
  bool queriesStartInColliders = true;

  // The collider the segment meets first (triggers included), among those
  // whose object's layer bit is set in `layerMask`. Equal distances go to
  // the collider registered first.
  RaycastHit2D Linecast(Vec2 start, Vec2 end, uint32_t layerMask = kAllLayers) const;
  // Fill `results` (cleared first) in registration order and return the count.
  size_t OverlapPoint(Vec2 point, std::vector<Collider2D*>& results,
                      uint32_t layerMask = kAllLayers) const;
  size_t OverlapBox(Vec2 center, Vec2 size, std::vector<Collider2D*>& results,
                    uint32_t layerMask = kAllLayers) const;

  // Whether the two colliders overlap now, both taking part.
  bool Touching(const Collider2D& a, const Collider2D& b) const;

  // Registered colliders, taking part or not.
  size_t ColliderCount() const { return records_.size() - deadColliders_; }

 private:
  friend class Collider2D;
  friend class KinematicBody2D;

  struct CellRange {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  };
  enum class Bucket : uint8_t { kPending, kGrid, kOversize, kBody };
  struct Record {
    Collider2D* collider = nullptr;  // null once unregistered
    uint32_t serial = 0;             // registration order, never reused
    Bucket bucket = Bucket::kPending;
    bool active = false;  // as of the last sync (bodies only)
    KinematicBody2D* body = nullptr;
    detail::Shape2D shape;  // as of the last sync
    CellRange cells;
    bool moved = false;  // its object or one above it was placed anew
    mutable uint32_t stamp = 0;
  };
  struct Pair {
    uint64_t key = 0;  // both serials, lower first
    ObjectId a;
    ObjectId b;
  };

  void Register(Collider2D& c);
  void Unregister(Collider2D& c);
  void Register(KinematicBody2D& b);
  void Unregister(KinematicBody2D& b);

  void RefreshBodies();
  void MoveBodies();
  void Sync();
  void RebuildGrid();
  KinematicBody2D* BodyOf(const GameObject& obj) const;
  void FindPairs();
  void TestPair(uint32_t i, uint32_t j);
  void Deliver(ObjectId to, ObjectId other);
  void DrawDebug();

  static detail::Shape2D LiveShape(const Collider2D& c);
  void MarkMoved(const GameObject& o);
  static bool Active(const Record& r);
  static bool Eligible(const Record& r, uint32_t layerMask);
  uint32_t NextStamp() const;
  uint32_t BucketOf(int cx, int cy) const;
  // fn(slot) once for every static collider bucketed in a cell `box` touches.
  template <class Fn>
  void VisitGrid(const detail::Aabb2D& box, uint32_t stamp, Fn&& fn) const;
  // fn(record, shape) once for every collider that may touch `box`: statics
  // with the shape of the last sync, the rest with their live shape.
  template <class Fn>
  void ForEachNear(const detail::Aabb2D& box, Fn&& fn) const;

  Engine& engine_;

  std::vector<Record> records_;
  size_t deadColliders_ = 0;
  size_t syncedCount_ = 0;  // records beyond this were created since the last sync
  uint32_t nextSerial_ = 1;

  std::vector<KinematicBody2D*> bodies_;
  size_t deadBodies_ = 0;
  bool bodiesChanged_ = true;
  uint64_t bodyMapVersion_ = 0;
  bool readAll_ = false;
  // The body map and hierarchy that the records' owning bodies were found in.
  uint64_t ownersBodyMap_ = UINT64_MAX;
  uint64_t ownersHierarchy_ = UINT64_MAX;
  std::vector<std::pair<const GameObject*, KinematicBody2D*>> bodyByObject_;  // sorted
  std::vector<KinematicBody2D*> movers_;

  // Static colliders in a hashed uniform grid, compressed: bucket b holds
  // gridEntries_[gridStart_[b] .. gridStart_[b + 1]).
  bool gridDirty_ = true;
  uint32_t gridMask_ = 0;
  std::vector<uint32_t> gridStart_;
  std::vector<uint32_t> gridCursor_;
  std::vector<uint32_t> gridEntries_;
  std::vector<uint32_t> gridSlots_;
  std::vector<uint32_t> oversizeSlots_;
  std::vector<uint32_t> bodySlots_;
  detail::Aabb2D gridBounds_;
  mutable uint32_t stamp_ = 0;

  std::vector<Pair> pairs_;
  std::vector<uint64_t> previousKeys_;
  std::vector<Pair> contacts_;
  uint64_t lastDebugFrame_ = UINT64_MAX;
};

}  // namespace engine
