/*
 * Answers ray and sphere queries against axis-aligned boxes read from the colliders' objects. A
 * query first calls Refresh, which does its work on the first query of a frame, or again after a
 * registration: it drops dead records, re-reads the boxes and rebuilds the x/y grid if something
 * changed. Raycast then walks the grid cell by cell, while OverlapSphere and RaycastBruteForce
 * walk the records. A slot is an index into the records that the colliders, grid entries and
 * stamps share, so slots are renumbered only just before a rebuild. The const queries write these
 * caches and must not run concurrently.
 */
#include "platform/physics3d.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/engine.h"

namespace engine {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A ray of unit direction with what every box test needs worked out once.
struct Ray {
  Vec3 o;
  Vec3 dir;
  Vec3 inv;  // 1 / dir, infinite along an axis the ray does not move on
  explicit Ray(Vec3 origin, Vec3 d) : o(origin), dir(d) {
    const auto invert = [](float v) { return v != 0.0f ? 1.0f / v : kInf; };
    inv = {invert(d.x), invert(d.y), invert(d.z)};
  }
};

// One axis of the slab test; false when the ray, not moving on this axis,
// lies outside the slab.
inline bool Slab(float o, float d, float inv, float lo, float hi, float& t0, float& t1) {
  // Has to come before the multiplications: with an infinite inv, an origin exactly on a face
  // would give 0 * infinity, which is NaN.
  if (d == 0.0f) return o >= lo && o <= hi;
  float n = (lo - o) * inv;
  float f = (hi - o) * inv;
  // A ray moving down the axis meets hi first. With o = 10, d = -1 and a slab of 2..4, n = 8 and f
  // = 6, swapped to enter at 6 and leave at 8.
  if (n > f) std::swap(n, f);
  t0 = std::max(t0, n);
  t1 = std::min(t1, f);
  return true;
}

// Where the ray enters the box, in [0, maxT]; false when it misses, starts
// inside, or enters only beyond maxT.
inline bool EnterBox(const Aabb3D& b, const Ray& r, float maxT, float& tEnter) {
  float t0 = -kInf;
  float t1 = kInf;
  if (!Slab(r.o.x, r.dir.x, r.inv.x, b.min.x, b.max.x, t0, t1) ||
      !Slab(r.o.y, r.dir.y, r.inv.y, b.min.y, b.max.y, t0, t1) ||
      !Slab(r.o.z, r.dir.z, r.inv.z, b.min.z, b.max.z, t0, t1))
    return false;
  // A negative t0 means the ray starts inside the box or has it behind. Starting exactly on a face
  // and heading in gives t0 = 0, which counts as a hit.
  if (t0 > t1 || t0 < 0.0f || t0 > maxT) return false;
  tEnter = t0;
  return true;
}

// Adds up the squared gap on each axis, zero where p lies within the box's range. A point 3 beyond
// in x and 4 beyond in y gives 25, so a sphere of radius 5 just touches.
float SqrDistanceToBox(const Aabb3D& b, Vec3 p) {
  const auto d = [](float v, float lo, float hi) {
    if (v < lo) return lo - v;
    if (v > hi) return v - hi;
    return 0.0f;
  };
  const float dx = d(p.x, b.min.x, b.max.x);
  const float dy = d(p.y, b.min.y, b.max.y);
  const float dz = d(p.z, b.min.z, b.max.z);
  return dx * dx + dy * dy + dz * dz;
}

// The absolute value keeps min <= max under a mirrored scale: position 10, center 0.5, size 1 and
// scale -2 give a centre of 9, a half of 1 and a box of 8..10.
Aabb3D LiveBox(const BoxCollider& c) {
  const GameObject& o = c.gameObject();
  const Vec3 p = o.Position();
  const Vec3 s = o.LossyScale();
  const Vec3 centre{p.x + c.center.x * s.x, p.y + c.center.y * s.y, p.z + c.center.z * s.z};
  const Vec3 half{std::abs(c.size.x * s.x) * 0.5f, std::abs(c.size.y * s.y) * 0.5f,
                  std::abs(c.size.z * s.z) * 0.5f};
  return {centre - half, centre + half};
}

bool SameBox(const Aabb3D& a, const Aabb3D& b) {
  return a.min == b.min && a.max == b.max;
}

}  // namespace

// world_ is null if the collider was never attached or the world was destroyed first; there is
// then nothing to unregister from.
BoxCollider::~BoxCollider() {
  if (world_ != nullptr) world_->Unregister(*this);
}

void BoxCollider::OnAttached() {
  engine().physics3d().Register(*this);
}

Physics3D::Physics3D(Engine& engine) : engine_(engine) {}

// Colliders may outlive the world, so their back pointers are cleared to keep their destructors
// from calling into it.
Physics3D::~Physics3D() {
  for (Record& r : records_)
    if (r.collider != nullptr) r.collider->world_ = nullptr;
}

// The new record starts inactive with an empty box. Resetting refreshedFrame_ makes the next query
// refresh even if one already ran this frame, so the collider is seen at once, and the other boxes
// are re-read with it.
void Physics3D::Register(BoxCollider& c) {
  c.world_ = this;
  c.slot_ = static_cast<uint32_t>(records_.size());
  Record r;
  r.collider = &c;
  records_.push_back(r);
  dirty_ = true;
  refreshedFrame_ = UINT64_MAX;
}

void Physics3D::Unregister(BoxCollider& c) {
  // The slot stays until the next refresh, so the grid never points at a
  // moved record.
  records_[c.slot_].collider = nullptr;
  // Walks over the records skip inactive ones, so the null collider is not handed out before the
  // record is erased.
  records_[c.slot_].active = false;
  ++dead_;
  c.world_ = nullptr;
}

size_t Physics3D::ColliderCount() const {
  return records_.size() - dead_;
}

Aabb3D Physics3D::Bounds(const BoxCollider& c) const {
  Refresh();
  // The slot is read after Refresh because compaction there may have changed it. The collider must
  // be registered with this world.
  return records_[c.slot_].box;
}

void Physics3D::Refresh() const {
  if (refreshedFrame_ == engine_.Frame()) return;
  refreshedFrame_ = engine_.Frame();
  if (dead_ > 0) {
    // erase_if keeps the remaining order, so record order stays registration order, on which the
    // tie rules and result order depend. It also leaves no null collider for the loop below to
    // dereference.
    std::erase_if(records_, [](const Record& r) { return r.collider == nullptr; });
    for (size_t i = 0; i < records_.size(); ++i)
      records_[i].collider->slot_ = static_cast<uint32_t>(i);
    dead_ = 0;
    dirty_ = true;
  }
  for (Record& r : records_) {
    const BoxCollider& c = *r.collider;
    const GameObject& o = c.gameObject();
    const bool active = c.enabled && !o.IsDestroyed() && o.ActiveInHierarchy();
    // A layer outside 0..31 gets no bit, so no mask matches it, and the shift stays within the
    // width of the type.
    const uint32_t bit = o.layer >= 0 && o.layer < 32 ? 1u << static_cast<uint32_t>(o.layer) : 0u;
    const Aabb3D box = LiveBox(c);
    if (active != r.active || bit != r.layerBit || !SameBox(box, r.box)) {
      r.active = active;
      r.layerBit = bit;
      r.box = box;
      dirty_ = true;
    }
  }
  if (dirty_) RebuildGrid();
}

// Depends on slots being final, since the entries store them. With no active box it leaves gridW_
// at 0, which Raycast checks before touching the cell arrays.
void Physics3D::RebuildGrid() const {
  dirty_ = false;
  gridW_ = 0;
  gridH_ = 0;
  cellStart_.clear();
  cellEntries_.clear();
  stamps_.assign(records_.size(), 0);
  stamp_ = 0;
  Vec2 lo{kInf, kInf};
  Vec2 hi{-kInf, -kInf};
  for (const Record& r : records_) {
    if (!r.active) continue;
    lo = {std::min(lo.x, r.box.min.x), std::min(lo.y, r.box.min.y)};
    hi = {std::max(hi.x, r.box.max.x), std::max(hi.y, r.box.max.y)};
  }
  if (lo.x > hi.x) return;  // nothing takes part
  // Cells of about two maze tiles; a far-flung world gets bigger cells
  // rather than a huge grid.
  cellSize_ = 2.0f;
  // A world of 1000 by 1000 would need 501 * 501 = 251001 cells at size 2; at size 4 it needs 251
  // * 251 = 63001, which fits.
  while (((hi.x - lo.x) / cellSize_ + 1.0f) * ((hi.y - lo.y) / cellSize_ + 1.0f) > 65536.0f)
    cellSize_ *= 2.0f;
  gridMin_ = lo;
  // The extra cell holds boxes that end exactly on the upper bound: a width of 8 with cells of 2
  // gives 5 columns, and an edge at 8 falls in column 4.
  gridW_ = static_cast<int>((hi.x - lo.x) / cellSize_) + 1;
  gridH_ = static_cast<int>((hi.y - lo.y) / cellSize_) + 1;
  const auto cellOf = [&](float v, float origin, int count) {
    return std::clamp(static_cast<int>(std::floor((v - origin) / cellSize_)), 0, count - 1);
  };
  // Two passes: count, then fill (a compressed layout that queries walk
  // without chasing pointers).
  const size_t cells = static_cast<size_t>(gridW_) * static_cast<size_t>(gridH_);
  cellStart_.assign(cells + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<uint32_t> cursor;
    if (pass == 1) {
      // Counts were stored one place up, so a running sum turns them into starts: counts 2, 0, 3
      // are held as 0, 2, 0, 3 and become 0, 2, 2, 5. The cursors are a copy because filling
      // advances them while the starts must stay.
      for (size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
      cellEntries_.assign(cellStart_[cells], 0);
      cursor.assign(cellStart_.begin(), cellStart_.end() - 1);
    }
    for (uint32_t slot = 0; slot < records_.size(); ++slot) {
      const Record& r = records_[slot];
      if (!r.active) continue;
      const int x0 = cellOf(r.box.min.x, gridMin_.x, gridW_);
      const int x1 = cellOf(r.box.max.x, gridMin_.x, gridW_);
      const int y0 = cellOf(r.box.min.y, gridMin_.y, gridH_);
      const int y1 = cellOf(r.box.max.y, gridMin_.y, gridH_);
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          const size_t c =
              static_cast<size_t>(y) * static_cast<size_t>(gridW_) + static_cast<size_t>(x);
          if (pass == 0)
            ++cellStart_[c + 1];
          else
            cellEntries_[cursor[c]++] = slot;
        }
      }
    }
  }
}

size_t Physics3D::OverlapSphere(Vec3 centre, float radius, std::vector<BoxCollider*>& results,
                                uint32_t layerMask) const {
  Refresh();
  results.clear();
  // Written as a negation so that a NaN radius is refused along with a negative one. A zero radius
  // still works as a point test.
  if (!(radius >= 0.0f)) return 0;
  // Registration order is record order, so a plain walk gives it; the walls
  // of a maze are a few hundred boxes at most.
  const float r2 = radius * radius;
  for (const Record& r : records_) {
    if (!r.active || (r.layerBit & layerMask) == 0) continue;
    if (SqrDistanceToBox(r.box, centre) <= r2) results.push_back(r.collider);
  }
  return results.size();
}

bool Physics3D::RaycastBruteForce(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance,
                                  uint32_t layerMask) const {
  Refresh();
  hit = {};
  const Vec3 dir = direction.Normalized();
  if (dir == Vec3{} || !(maxDistance >= 0.0f)) return false;
  const Ray ray(origin, dir);
  float best = kInf;
  for (const Record& r : records_) {
    if (!r.active || (r.layerBit & layerMask) == 0) continue;
    float t = 0.0f;
    // The strict comparison leaves a tie with the earlier record, the one registered first.
    if (EnterBox(r.box, ray, maxDistance, t) && t < best) {
      best = t;
      hit.collider = r.collider;
    }
  }
  if (hit.collider == nullptr) return false;
  hit.distance = best;
  hit.point = origin + dir * best;
  return true;
}

bool Physics3D::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance,
                        uint32_t layerMask) const {
  Refresh();
  hit = {};
  const Vec3 dir = direction.Normalized();
  // An infinite maxDistance is allowed; a negative or NaN one is not. From here on dir has unit
  // length, so ray parameters are distances.
  if (dir == Vec3{} || !(maxDistance >= 0.0f) || gridW_ == 0) return false;
  // A ray along z alone crosses no cells; it is tested against every box.
  if (std::abs(dir.x) < 1e-6f && std::abs(dir.y) < 1e-6f)
    return RaycastBruteForce(origin, direction, hit, maxDistance, layerMask);
  return CastThroughGrid(origin, dir, maxDistance, hit, layerMask);
}

bool Physics3D::CastThroughGrid(Vec3 o, Vec3 dir, float maxT, RaycastHit& hit,
                                uint32_t layerMask) const {
  // The part of the ray over the grid, in x and y.
  const Vec2 gmax{gridMin_.x + static_cast<float>(gridW_) * cellSize_,
                  gridMin_.y + static_cast<float>(gridH_) * cellSize_};
  // Clips the ray to the grid's rectangle, one axis at a time. A ray along +x from x = -4 over a
  // grid spanning 0..8 keeps the stretch 4..12, cut short by maxT.
  float tStart = 0.0f;
  float tEnd = maxT;
  const float os[2] = {o.x, o.y};
  const float ds[2] = {dir.x, dir.y};
  const float lo[2] = {gridMin_.x, gridMin_.y};
  const float hi[2] = {gmax.x, gmax.y};
  for (int a = 0; a < 2; ++a) {
    if (ds[a] == 0.0f) {
      if (os[a] < lo[a] || os[a] > hi[a]) return false;
      continue;
    }
    float n = (lo[a] - os[a]) / ds[a];
    float f = (hi[a] - os[a]) / ds[a];
    if (n > f) std::swap(n, f);
    tStart = std::max(tStart, n);
    tEnd = std::min(tEnd, f);
  }
  if (tStart > tEnd) return false;

  // Cells in the order the ray crosses them.
  const Vec3 p = o + dir * tStart;
  // Clamped because a ray coming in through the upper edge lands one past the last cell: at x = 8
  // with four columns of 2, floor gives 4 and the clamp 3. Rounding can also put p slightly
  // outside.
  int cx = std::clamp(static_cast<int>(std::floor((p.x - gridMin_.x) / cellSize_)), 0, gridW_ - 1);
  int cy = std::clamp(static_cast<int>(std::floor((p.y - gridMin_.y) / cellSize_)), 0, gridH_ - 1);
  const int stepX = dir.x > 0.0f ? 1 : (dir.x < 0.0f ? -1 : 0);
  const int stepY = dir.y > 0.0f ? 1 : (dir.y < 0.0f ? -1 : 0);
  const auto boundary = [&](int cell, int step, float origin) {
    return origin + static_cast<float>(step > 0 ? cell + 1 : cell) * cellSize_;
  };
  // Measured from o rather than from the entry point p, so that it compares directly with best and
  // tEnd. With cells of 2 from 0, o.x = 1 and dir.x = 0.5, the first crossing is at 2 and later
  // ones follow every 4.
  float nextX = stepX != 0 ? (boundary(cx, stepX, gridMin_.x) - o.x) / dir.x : kInf;
  float nextY = stepY != 0 ? (boundary(cy, stepY, gridMin_.y) - o.y) / dir.y : kInf;
  const float deltaX = stepX != 0 ? cellSize_ / std::abs(dir.x) : kInf;
  const float deltaY = stepY != 0 ? cellSize_ / std::abs(dir.y) : kInf;

  // A box spanning several cells is tested once per cast, when its stamp differs from this cast's
  // number. On wraparound old stamps could match again, so they are cleared and numbering restarts
  // at 1.
  if (++stamp_ == 0) {
    std::fill(stamps_.begin(), stamps_.end(), 0u);
    stamp_ = 1;
  }
  const Ray ray(o, dir);
  float best = kInf;
  uint32_t bestSlot = UINT32_MAX;
  for (;;) {
    const size_t c =
        static_cast<size_t>(cy) * static_cast<size_t>(gridW_) + static_cast<size_t>(cx);
    for (uint32_t i = cellStart_[c]; i < cellStart_[c + 1]; ++i) {
      const uint32_t slot = cellEntries_[i];
      if (stamps_[slot] == stamp_) continue;
      stamps_[slot] = stamp_;
      const Record& r = records_[slot];
      // The grid may still list a collider unregistered since the last refresh.
      if (r.collider == nullptr || (r.layerBit & layerMask) == 0) continue;
      float t = 0.0f;
      // Tested against maxT, not the end of this cell: the stamp prevents a second test, so an
      // entry point in a later cell must be remembered now.
      if (!EnterBox(r.box, ray, maxT, t)) continue;
      // Cells come in ray order, not registration order, so equal distances need the explicit slot
      // comparison.
      if (t < best || (t == best && slot < bestSlot)) {
        best = t;
        bestSlot = slot;
      }
    }
    const float cellExit = std::min(nextX, nextY);
    // A box met exactly on the way out may share that point with a box of
    // the next cell registered earlier: look there too before settling.
    if (best < cellExit || cellExit > tEnd) break;
    // At a corner, where both crossings are equal, y steps first and x follows on the next pass,
    // so the walk changes one cell index at a time.
    if (nextX < nextY) {
      cx += stepX;
      nextX += deltaX;
      if (cx < 0 || cx >= gridW_) break;
    } else {
      cy += stepY;
      nextY += deltaY;
      if (cy < 0 || cy >= gridH_) break;
    }
  }
  if (bestSlot == UINT32_MAX) return false;
  hit.collider = records_[bestSlot].collider;
  hit.distance = best;
  hit.point = o + dir * best;
  return true;
}

}  // namespace engine
