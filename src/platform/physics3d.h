#pragma once

#include <cstdint>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"

// Box colliders in 3D for what needs more than the maze's 2D world: the
// light that walls stop. Boxes are axis-aligned (rotation is ignored, as in
// the 2D world) and never move on their own; the world re-reads them at the
// first query of every frame, so a box that moved or changed layer is seen
// from the next frame on.
namespace engine {

class Engine;
class Physics3D;

// Takes part while enabled and its object is active in the hierarchy and not
// destroyed. Its world centre is the object's position plus `center` scaled
// by the object's lossy scale; `size` is scaled the same way.
class BoxCollider : public Component {
  NB_COMPONENT(BoxCollider)

 public:
  BoxCollider() = default;
  ~BoxCollider() override;
  BoxCollider(const BoxCollider&) = delete;
  BoxCollider& operator=(const BoxCollider&) = delete;

  Vec3 center;
  Vec3 size{1.0f, 1.0f, 1.0f};

 protected:
  void OnAttached() override;

 private:
  friend class Physics3D;
  Physics3D* world_ = nullptr;
  uint32_t slot_ = 0;
};

struct RaycastHit {
  BoxCollider* collider = nullptr;
  Vec3 point;
  float distance = 0.0f;
  explicit operator bool() const { return collider != nullptr; }
};

struct Aabb3D {
  Vec3 min;
  Vec3 max;
};

class Physics3D {
 public:
  explicit Physics3D(Engine& engine);
  ~Physics3D();
  Physics3D(const Physics3D&) = delete;
  Physics3D& operator=(const Physics3D&) = delete;

  // Every collider on a layer in `layerMask` that the sphere touches, in the
  // order the colliders registered. `results` is cleared first.
  size_t OverlapSphere(Vec3 centre, float radius, std::vector<BoxCollider*>& results,
                       uint32_t layerMask) const;
  // The first collider on a layer in `layerMask` that the ray meets within
  // `maxDistance` of `origin`; `direction` need not be unit length (a zero
  // one meets nothing). A box the ray starts inside is not met. Equal
  // distances go to the collider registered first. With no hit, `hit` is
  // left empty: null collider, zero point.
  bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance,
               uint32_t layerMask) const;

  // The same answers without the grid: every ray against every box. For
  // checking and timing the grid against.
  bool RaycastBruteForce(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance,
                         uint32_t layerMask) const;

  size_t ColliderCount() const;
  // A collider's box in world units as of the last refresh.
  Aabb3D Bounds(const BoxCollider& c) const;

 private:
  friend class BoxCollider;
  struct Record {
    BoxCollider* collider = nullptr;  // null once unregistered
    bool active = false;
    uint32_t layerBit = 0;
    Aabb3D box;
  };

  void Register(BoxCollider& c);
  void Unregister(BoxCollider& c);
  // Re-reads the boxes once per frame; rebuilds the grid when one changed.
  void Refresh() const;
  void RebuildGrid() const;
  bool CastThroughGrid(Vec3 origin, Vec3 dir, float maxT, RaycastHit& hit,
                       uint32_t layerMask) const;

  Engine& engine_;
  // mutable: queries refresh the cached boxes and the grid lazily.
  mutable std::vector<Record> records_;
  mutable size_t dead_ = 0;
  mutable bool dirty_ = true;
  mutable uint64_t refreshedFrame_ = UINT64_MAX;

  // A uniform grid over x and y of the boxes' bounds (z is tested exactly):
  // cell c holds cellEntries_[cellStart_[c] .. cellStart_[c + 1]).
  mutable float cellSize_ = 2.0f;
  mutable Vec2 gridMin_;
  mutable int gridW_ = 0;
  mutable int gridH_ = 0;
  mutable std::vector<uint32_t> cellStart_;
  mutable std::vector<uint32_t> cellEntries_;
  mutable std::vector<uint32_t> stamps_;
  mutable uint32_t stamp_ = 0;
};

}  // namespace engine
