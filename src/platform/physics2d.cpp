/*
 * Moves kinematic bodies to their requested targets and reports which trigger colliders began
 * touching, and answers point, box and line queries on the same data. A step moves the bodies,
 * syncs every collider's record, collects touching pairs, then hands the new ones to the
 * components of both objects. Colliders with a body above them are read afresh at each sync, while
 * the rest are statics kept in a hashed grid or, when too large, a plain list. Records are
 * addressed by slot, and slots shift only in the sync. Queries read body colliders and those
 * registered since the last sync live, but take statics as last synced.
 */
#include "platform/physics2d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/engine.h"

namespace engine {

using detail::Aabb2D;
using detail::Shape2D;

namespace {

// Cells are 2 units wide, so world x from 4 up to but not including 6 is cell 2.
constexpr float kCellSize = 2.0f;
constexpr float kInvCellSize = 1.0f / kCellSize;
// Statics are bucketed a little wider than they are, so that a cast whose
// cell walk rounds across an edge or a corner still meets them.
constexpr float kBucketMargin = 1e-3f;
// Colliders covering more cells than this (the maze merges wall runs into
// long strips, which still fit), or lying far out, are checked one by one
// instead of bucketed.
constexpr int64_t kMaxCellsPerCollider = 64;
// Keeps cell numbers within about half a million either way, which an int holds, so the float to
// int cast in CellOf stays defined.
constexpr float kGridLimit = 1e6f;
// Serves as the empty bounds before any static is added and as the time of a hit not found yet.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Floor, not a plain cast, so cells keep their width across zero: -0.5 scales to -0.25 and lands
// in cell -1, where a cast would give 0 and make that cell twice as wide.
int CellOf(float v) {
  return static_cast<int>(std::floor(v * kInvCellSize));
}

bool Finite(Vec2 v) {
  return std::isfinite(v.x) && std::isfinite(v.y);
}

// The range test comes before the shift, because shifting a 32-bit value by a negative count or by
// 32 and more is undefined. An object on such a layer matches no mask.
bool InLayerMask(const GameObject& o, uint32_t mask) {
  return o.layer >= 0 && o.layer < 32 && ((mask >> o.layer) & 1u) != 0;
}

// Boxes overlap when they sink into each other by more than the slop on both axes. With half
// widths of 0.5 each and centres 0.8 apart in x, the x penetration is 0.2.
bool BoxBox(const Shape2D& a, const Shape2D& b) {
  return a.half.x + b.half.x - std::fabs(a.centre.x - b.centre.x) > kPhysicsTouchSlop &&
         a.half.y + b.half.y - std::fabs(a.centre.y - b.centre.y) > kPhysicsTouchSlop;
}

bool CircleCircle(const Shape2D& a, const Shape2D& b) {
  // The slop is taken off the reach before squaring, and the sign is checked first, since squaring
  // a negative reach would turn it into a positive distance and report false overlaps.
  float reach = a.half.x + b.half.x - kPhysicsTouchSlop;
  return reach > 0.0f && (a.centre - b.centre).SqrLength() < reach * reach;
}

bool BoxCircle(const Shape2D& box, const Shape2D& circle) {
  Vec2 d = circle.centre - box.centre;
  // How far the centre is inside the box along each axis (negative: outside).
  float ix = box.half.x - std::fabs(d.x);
  float iy = box.half.y - std::fabs(d.y);
  float r = circle.half.x;
  // With the centre inside the box, the way out is through the nearest side, so the penetration is
  // the radius plus the smaller inner distance.
  if (ix >= 0.0f && iy >= 0.0f) return r + std::min(ix, iy) > kPhysicsTouchSlop;
  // With the centre outside, only the axes it is outside on count: beside a face one of the two is
  // zero and the test is along one axis, past a corner both count and the distance is to the
  // corner itself.
  float ox = std::max(-ix, 0.0f);
  float oy = std::max(-iy, 0.0f);
  float reach = r - kPhysicsTouchSlop;
  return reach > 0.0f && ox * ox + oy * oy < reach * reach;
}

// The order of the arguments does not change the answer. BoxCircle wants the box first, so a mixed
// pair is swapped when needed.
bool Overlaps(const Shape2D& a, const Shape2D& b) {
  if (!a.circle && !b.circle) return BoxBox(a, b);
  if (a.circle && b.circle) return CircleCircle(a, b);
  return a.circle ? BoxCircle(b, a) : BoxCircle(a, b);
}

// The edge counts as inside and no slop applies, unlike in Overlaps.
bool Contains(const Shape2D& s, Vec2 p) {
  Vec2 d = p - s.centre;
  if (s.circle) return d.SqrLength() <= s.half.x * s.half.x;
  return std::fabs(d.x) <= s.half.x && std::fabs(d.y) <= s.half.y;
}

// Narrows [t0, t1] of a + d·t to the part inside the closed box; false when
// nothing is left.
bool ClipToBox(const Aabb2D& box, Vec2 a, Vec2 d, float& t0, float& t1) {
  const float starts[2] = {a.x, a.y};
  const float dirs[2] = {d.x, d.y};
  const float mins[2] = {box.min.x, box.min.y};
  const float maxs[2] = {box.max.x, box.max.y};
  for (int axis = 0; axis < 2; ++axis) {
    // A direction this close to zero cannot be divided by. The segment is then parallel to the two
    // sides, so it either starts between them and this axis cuts nothing, or misses the box.
    if (std::fabs(dirs[axis]) < 1e-12f) {
      if (starts[axis] < mins[axis] || starts[axis] > maxs[axis]) return false;
      continue;
    }
    // Times at which the line crosses the two sides of this axis. From x = 0 with d.x = 10 and a
    // box from 4 to 6, they are 0.4 and 0.6. A negative direction gives them in reverse, hence the
    // swap.
    float inv = 1.0f / dirs[axis];
    float near = (mins[axis] - starts[axis]) * inv;
    float far = (maxs[axis] - starts[axis]) * inv;
    if (near > far) std::swap(near, far);
    // t0 and t1 carry over from axis to axis, so what remains is the part inside both ranges at
    // once. Callers must set them to the range they want clipped, here 0 to 1.
    t0 = std::max(t0, near);
    t1 = std::min(t1, far);
    if (t0 > t1) return false;
  }
  return true;
}

// Where a + d·t (t in 0..1) first meets the shape, or -1.
float SegmentEntry(const Shape2D& s, Vec2 a, Vec2 d) {
  if (!s.circle) {
    float t0 = 0.0f;
    float t1 = 1.0f;
    return ClipToBox(s.Bounds(), a, d, t0, t1) ? t0 : -1.0f;
  }
  // Doubles: the quadratic loses too much in floats for grazing casts.
  double fx = static_cast<double>(a.x) - s.centre.x;
  double fy = static_cast<double>(a.y) - s.centre.y;
  double dx = d.x;
  double dy = d.y;
  double r = s.half.x;
  // Solves |f + d·t|² = r² for t, with f the start relative to the centre. A start at (0, 0), d =
  // (10, 0) and a circle of radius 1 at (5, 0) give qa = 100, qb = -100, qc = 24, a discriminant
  // of 400 and t = (100 - 20) / 200 = 0.4.
  double qa = dx * dx + dy * dy;
  double qb = 2.0 * (fx * dx + fy * dy);
  double qc = fx * fx + fy * fy - r * r;
  // A start on or in the circle hits at once. This must come before the test for a segment without
  // length, which otherwise counts as a miss.
  if (qc <= 0.0) return 0.0f;
  if (qa <= 0.0) return -1.0f;
  double disc = qb * qb - 4.0 * qa * qc;
  if (disc < 0.0) return -1.0f;
  // The smaller root is where the line enters. The larger one, where it leaves, is not needed
  // because starts inside were answered above.
  double t = (-qb - std::sqrt(disc)) / (2.0 * qa);
  if (t < 0.0 || t > 1.0) return -1.0f;
  return static_cast<float>(t);
}

// Number of ancestors, 0 for a root. MoveBodies sorts by it to place parents before children.
int Depth(const GameObject& o) {
  int depth = 0;
  for (const GameObject* p = o.Parent(); p != nullptr; p = p->Parent()) ++depth;
  return depth;
}

}  // namespace

// ---------------------------------------------------------------------------
// Components

Collider2D::~Collider2D() {
  // world_ is null when the collider was never registered or the physics world went first, and
  // then there is no record to clear.
  if (world_ != nullptr) world_->Unregister(*this);
}

void Collider2D::OnAttached() {
  engine().physics().Register(*this);
}

KinematicBody2D::~KinematicBody2D() {
  if (world_ != nullptr) world_->Unregister(*this);
}

void KinematicBody2D::OnAttached() {
  engine().physics().Register(*this);
}

// Only notes the target: the object moves in the next MoveBodies, and a second call before that
// replaces the first. The z of the object is left as it is.
void KinematicBody2D::MovePosition(Vec2 target) {
  target_ = target;
  pending_ = true;
}

// Blends between the positions before and after the last step, for drawing between steps: from x =
// 0 to x = 4 with alpha 0.25 gives 1. If the object was placed elsewhere since that step, or no
// step has run yet, its real position is returned, so a teleport is not smeared.
Vec3 KinematicBody2D::InterpolatedPosition(float alpha) const {
  Vec3 now = gameObject().Position();
  if (!stepped_ || !(now == to_)) return now;
  alpha = std::clamp(alpha, 0.0f, 1.0f);
  return from_ + (to_ - from_) * alpha;
}

// ---------------------------------------------------------------------------
// Registration

Physics2D::Physics2D(Engine& engine) : engine_(engine) {}

// Colliders and bodies may outlive the world, so their back pointers are cleared and their
// destructors then skip Unregister.
Physics2D::~Physics2D() {
  for (Record& r : records_)
    if (r.collider != nullptr) r.collider->world_ = nullptr;
  for (KinematicBody2D* b : bodies_)
    if (b != nullptr) b->world_ = nullptr;
}

// The slot is the index in records_ and may change at a sync. The serial stays with the collider
// and orders pairs and ties. Until the next sync the record lies past syncedCount_, where queries
// read it live.
void Physics2D::Register(Collider2D& c) {
  c.world_ = this;
  c.slot_ = static_cast<uint32_t>(records_.size());
  Record r;
  r.collider = &c;
  r.serial = nextSerial_++;
  records_.push_back(r);
}

void Physics2D::Unregister(Collider2D& c) {
  // Slots stay put until the next sync, so nothing that holds one (a grid
  // cell, a list being walked) is disturbed.
  records_[c.slot_].collider = nullptr;
  ++deadColliders_;
  c.world_ = nullptr;
}

void Physics2D::Register(KinematicBody2D& b) {
  b.world_ = this;
  b.slot_ = static_cast<uint32_t>(bodies_.size());
  bodies_.push_back(&b);
  bodiesChanged_ = true;
}

// Leaves a hole instead of erasing, so the slots of the other bodies stay right until
// RefreshBodies closes the gaps.
void Physics2D::Unregister(KinematicBody2D& b) {
  bodies_[b.slot_] = nullptr;
  ++deadBodies_;
  bodiesChanged_ = true;
  b.world_ = nullptr;
}

// Closes the gaps left by removed bodies, keeping their order, and rebuilds the sorted object to
// body table that BodyOf searches. It must run before Sync whenever bodies were added or removed,
// since Sync looks up owners in this table.
void Physics2D::RefreshBodies() {
  if (!bodiesChanged_) return;
  bodiesChanged_ = false;
  if (deadBodies_ > 0) {
    std::erase(bodies_, nullptr);
    for (size_t i = 0; i < bodies_.size(); ++i) bodies_[i]->slot_ = static_cast<uint32_t>(i);
    deadBodies_ = 0;
  }
  // Tells the next Sync that the stored owners may be out of date.
  ++bodyMapVersion_;
  bodyByObject_.clear();
  for (KinematicBody2D* b : bodies_) bodyByObject_.emplace_back(&b->gameObject(), b);
  // Stable: with two bodies on one object, the first registered owns it.
  std::stable_sort(bodyByObject_.begin(), bodyByObject_.end(), [](const auto& x, const auto& y) {
    // std::less gives a total order even for pointers to unrelated objects, which a bare < does
    // not promise. BodyOf must search with the same order.
    return std::less<const GameObject*>()(x.first, y.first);
  });
}

// Walks up from the object itself to the nearest ancestor with a body, so a child's own body wins
// over its parent's. Null means the collider is a static.
KinematicBody2D* Physics2D::BodyOf(const GameObject& obj) const {
  if (bodyByObject_.empty()) return nullptr;
  const auto byObject = [](const auto& entry, const GameObject* key) {
    return std::less<const GameObject*>()(entry.first, key);
  };
  for (const GameObject* o = &obj; o != nullptr; o = o->Parent()) {
    // Every collider asks at every step, and there are only a handful of
    // bodies: a plain scan beats the search until there are many.
    if (bodyByObject_.size() <= 16) {
      for (const auto& [owner, body] : bodyByObject_)
        if (owner == o) return body;
      // Nothing found on this object, so go on to its parent without the binary search.
      continue;
    }
    auto it = std::lower_bound(bodyByObject_.begin(), bodyByObject_.end(), o, byObject);
    if (it != bodyByObject_.end() && it->first == o) return it->second;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The step

void Physics2D::Step() {
  // The order matters: Sync must see the bodies at their new places, and FindPairs works on the
  // shapes and slot lists that Sync leaves.
  MoveBodies();
  Sync();
  FindPairs();

  // Pairs are sorted by key, so the ones that began are a merge away.
  contacts_.clear();
  // Both lists ascend, so k only moves forward. With previous keys 2, 5, 9 and pairs 5, 7, 9, only
  // 7 is new.
  size_t k = 0;
  for (const Pair& p : pairs_) {
    while (k < previousKeys_.size() && previousKeys_[k] < p.key) ++k;
    if (k == previousKeys_.size() || previousKeys_[k] != p.key) contacts_.push_back(p);
  }
  // All touching pairs are kept, not just the new ones, so a lasting contact is reported once and
  // again only after a step in which the two were apart.
  previousKeys_.clear();
  for (const Pair& p : pairs_) previousKeys_.push_back(p.key);

  DrawDebug();

  // Handlers may destroy, move, toggle or create anything; contacts_ holds
  // ids only, and nothing below walks the collider lists.
  for (size_t i = 0; i < contacts_.size(); ++i) {
    Pair p = contacts_[i];
    Deliver(p.a, p.b);
    Deliver(p.b, p.a);
  }
}

void Physics2D::MoveBodies() {
  RefreshBodies();
  movers_.clear();
  for (KinematicBody2D* b : bodies_) {
    if (b == nullptr) continue;
    // Taken for every body before any of them moves, since moving a parent later would shift the
    // start of its children.
    b->from_ = b->gameObject().Position();
    if (!b->pending_) continue;
    // Cleared even for a destroyed object, so its target is dropped rather than kept for a later
    // step.
    b->pending_ = false;
    if (!b->gameObject().IsDestroyed()) movers_.push_back(b);
  }
  // Parents first: moving a parent carries its children, which then still
  // land on their own targets.
  std::sort(movers_.begin(), movers_.end(), [](const KinematicBody2D* x, const KinematicBody2D* y) {
    int dx = Depth(x->gameObject());
    int dy = Depth(y->gameObject());
    // Equal depths fall back to the slot, which follows registration, so the order of moves is the
    // same from run to run.
    return dx != dy ? dx < dy : x->slot_ < y->slot_;
  });
  for (KinematicBody2D* b : movers_) {
    GameObject& o = b->gameObject();
    o.SetPosition({b->target_.x, b->target_.y, o.Position().z});
  }
  for (KinematicBody2D* b : bodies_) {
    if (b == nullptr) continue;
    // Read only after all moves, so a body without a target of its own still records how far a
    // moving parent carried it.
    b->to_ = b->gameObject().Position();
    b->stepped_ = true;
  }
}

// Brings all shapes up to date outside a step, reading every static again and not just those
// reported as moved. It finds no pairs and delivers no contacts.
void Physics2D::SyncTransforms() {
  RefreshBodies();
  readAll_ = true;
  Sync();
}

// The collider's shape in world space as its object stands now. The offset is scaled but not
// turned, and the box stays aligned to the axes.
Shape2D Physics2D::LiveShape(const Collider2D& c) {
  const GameObject& o = c.gameObject();
  Vec3 p = o.Position();
  Vec3 s = o.LossyScale();
  Shape2D out;
  out.centre = {p.x + c.offset.x * s.x, p.y + c.offset.y * s.y};
  if (c.shape_ == Collider2D::Shape::kBox) {
    const auto& box = static_cast<const BoxCollider2D&>(c);
    out.half = {std::fabs(box.size.x * s.x) * 0.5f, std::fabs(box.size.y * s.y) * 0.5f};
  } else {
    const auto& circle = static_cast<const CircleCollider2D&>(c);
    // A circle stays a circle under uneven scale by taking the larger factor: radius 0.5 with
    // scale (2, 3) becomes 1.5.
    float r = std::fabs(circle.radius) * std::max(std::fabs(s.x), std::fabs(s.y));
    out.half = {r, r};
    out.circle = true;
  }
  return out;
}

// Closes gaps in records_, refreshes owners and shapes, and sorts each record into the body list,
// the oversize list or the grid. Statics that did not move are skipped, and the grid is rebuilt
// only when its contents changed.
void Physics2D::Sync() {
  if (deadColliders_ > 0) {
    size_t w = 0;
    for (size_t r = 0; r < records_.size(); ++r) {
      if (records_[r].collider == nullptr) continue;
      // Moves live records down over the dead ones in their old order, so slot order remains
      // registration order. The grid stores slots and has to be rebuilt after this.
      if (w != r) records_[w] = records_[r];
      records_[w].collider->slot_ = static_cast<uint32_t>(w);
      ++w;
    }
    records_.resize(w);
    deadColliders_ = 0;
    gridDirty_ = true;
  }

  // Which body owns a collider changes only with the hierarchy or the bodies.
  const bool owners =
      bodyMapVersion_ != ownersBodyMap_ || engine_.HierarchyVersion() != ownersHierarchy_;
  ownersBodyMap_ = bodyMapVersion_;
  ownersHierarchy_ = engine_.HierarchyVersion();
  // Statics are read again only when their object or one above it was
  // placed anew, or when everything is asked for.
  engine_.TakeMovedObjects([this](GameObject& o) { MarkMoved(o); });
  const bool all = readAll_;
  readAll_ = false;

  bodySlots_.clear();
  oversizeSlots_.clear();
  for (size_t slot = 0; slot < records_.size(); ++slot) {
    Record& r = records_[slot];
    // A pending record has not been through a sync, so it needs its owner looked up even when
    // neither the hierarchy nor the bodies changed.
    if (owners || r.bucket == Bucket::kPending) r.body = BodyOf(r.collider->gameObject());
    const bool wasStatic = r.bucket == Bucket::kGrid || r.bucket == Bucket::kOversize;
    if (r.body == nullptr && wasStatic && !r.moved && !all) {
      // Where it was: its shape and bucket stand.
      if (r.bucket == Bucket::kOversize) oversizeSlots_.push_back(static_cast<uint32_t>(slot));
      continue;
    }
    r.moved = false;
    const Collider2D& c = *r.collider;
    r.active = c.IsActiveAndEnabled();
    Shape2D shape = LiveShape(c);
    if (r.body != nullptr) {
      // A collider that has just gained a body must leave the static buckets, or it would be met
      // both there and in the body list.
      if (r.bucket != Bucket::kBody) gridDirty_ = true;
      r.bucket = Bucket::kBody;
    } else if (!wasStatic || !(shape == r.shape)) {
      // Reached by a static that is new, has lost its body or has changed shape. A static read
      // again with the same shape keeps its bucket and spares the rebuild.
      gridDirty_ = true;
      Aabb2D b = shape.Bounds();
      Vec2 margin{kBucketMargin, kBucketMargin};
      b.min -= margin;
      b.max += margin;
      // Oversize is the default, and the grid has to be earned by finite bounds, within the limit,
      // over few enough cells.
      r.bucket = Bucket::kOversize;
      r.cells = {};
      if (Finite(b.min) && Finite(b.max) && std::fabs(b.min.x) < kGridLimit &&
          std::fabs(b.min.y) < kGridLimit && std::fabs(b.max.x) < kGridLimit &&
          std::fabs(b.max.y) < kGridLimit) {
        r.cells = {CellOf(b.min.x), CellOf(b.min.y), CellOf(b.max.x), CellOf(b.max.y)};
        // Counted in 64 bits because bounds near the limit span about a million cells each way. A
        // strip from (0.5, 0.5) to (20.5, 1.5) covers cells 0 to 10 by 0 to 0, which is 11, and
        // goes in the grid.
        int64_t covered =
            (int64_t{r.cells.x1} - r.cells.x0 + 1) * (int64_t{r.cells.y1} - r.cells.y0 + 1);
        if (covered <= kMaxCellsPerCollider) r.bucket = Bucket::kGrid;
      }
    }
    r.shape = shape;
    if (r.bucket == Bucket::kBody) bodySlots_.push_back(static_cast<uint32_t>(slot));
    if (r.bucket == Bucket::kOversize) oversizeSlots_.push_back(static_cast<uint32_t>(slot));
  }
  // Records registered after this point have no synced shape, so queries read the slots from here
  // on live.
  syncedCount_ = records_.size();
  if (gridDirty_) RebuildGrid();
}

// Flags the colliders of the object and of everything below it, as a child's place in the world
// follows its parents. Colliders not registered here are passed over because their slot means
// nothing in records_.
void Physics2D::MarkMoved(const GameObject& o) {
  for (const auto& c : o.Components())
    if (auto* col = ComponentAs<Collider2D>(c.get()); col != nullptr && col->world_ == this)
      records_[col->slot_].moved = true;
  for (const GameObject* child : o.Children()) MarkMoved(*child);
}

// Hashes a cell to a bucket. Different cells can share one, so a bucket may hold colliders from
// far away and callers must still test the shapes. The mask works only because the bucket count is
// a power of two.
uint32_t Physics2D::BucketOf(int cx, int cy) const {
  uint32_t h = static_cast<uint32_t>(cx) * 0x9E3779B1u ^ static_cast<uint32_t>(cy) * 0x85EBCA77u;
  h ^= h >> 15;
  return h & gridMask_;
}

// Packs all buckets into one array by counting first and filling after: bucket b owns gridEntries_
// from gridStart_[b] up to gridStart_[b + 1]. A collider is entered once for each cell it covers.
void Physics2D::RebuildGrid() {
  gridDirty_ = false;
  gridSlots_.clear();
  size_t entries = 0;
  gridBounds_ = {{kInfinity, kInfinity}, {-kInfinity, -kInfinity}};
  for (size_t slot = 0; slot < records_.size(); ++slot) {
    const Record& r = records_[slot];
    if (r.bucket != Bucket::kGrid) continue;
    gridSlots_.push_back(static_cast<uint32_t>(slot));
    entries += static_cast<size_t>(r.cells.x1 - r.cells.x0 + 1) *
               static_cast<size_t>(r.cells.y1 - r.cells.y0 + 1);
    Aabb2D b = r.shape.Bounds();
    gridBounds_.min.x = std::min(gridBounds_.min.x, b.min.x - kBucketMargin);
    gridBounds_.min.y = std::min(gridBounds_.min.y, b.min.y - kBucketMargin);
    gridBounds_.max.x = std::max(gridBounds_.max.x, b.max.x + kBucketMargin);
    gridBounds_.max.y = std::max(gridBounds_.max.y, b.max.y + kBucketMargin);
  }
  // At least two buckets per entry, to keep shared buckets rare: 100 entries give 256 buckets.
  size_t buckets = 64;
  while (buckets < entries * 2) buckets <<= 1;
  gridMask_ = static_cast<uint32_t>(buckets - 1);
  gridStart_.assign(buckets + 1, 0);
  for (uint32_t slot : gridSlots_) {
    const CellRange& c = records_[slot].cells;
    for (int y = c.y0; y <= c.y1; ++y)
      for (int x = c.x0; x <= c.x1; ++x) ++gridStart_[BucketOf(x, y) + 1];
  }
  // Counts were stored one place further on, so a running sum turns them into starts: counts 2, 0,
  // 3 become 0, 2, 2, 5.
  for (size_t b = 0; b < buckets; ++b) gridStart_[b + 1] += gridStart_[b];
  // A separate write position per bucket, so that filling does not disturb the starts.
  gridCursor_.assign(gridStart_.begin(), gridStart_.end() - 1);
  gridEntries_.resize(entries);
  for (uint32_t slot : gridSlots_) {
    const CellRange& c = records_[slot].cells;
    for (int y = c.y0; y <= c.y1; ++y)
      for (int x = c.x0; x <= c.x1; ++x) gridEntries_[gridCursor_[BucketOf(x, y)]++] = slot;
  }
}

// A fresh number for each walk marks the records already seen without clearing them in between.
// When the counter wraps, old marks could match new numbers, so all are reset and 0 is not handed
// out.
uint32_t Physics2D::NextStamp() const {
  if (++stamp_ == 0) {
    for (const Record& r : records_) r.stamp = 0;
    stamp_ = 1;
  }
  return stamp_;
}

template <class Fn>
void Physics2D::VisitGrid(const Aabb2D& box, uint32_t stamp, Fn&& fn) const {
  if (gridSlots_.empty()) return;
  // Clamping to the area the statics fill keeps a huge query box from walking empty cells and
  // keeps the cell numbers within range of an int.
  Aabb2D c{{std::max(box.min.x, gridBounds_.min.x), std::max(box.min.y, gridBounds_.min.y)},
           {std::min(box.max.x, gridBounds_.max.x), std::min(box.max.y, gridBounds_.max.y)}};
  if (!(c.min.x <= c.max.x && c.min.y <= c.max.y)) return;  // also NaN
  int x0 = CellOf(c.min.x);
  int y0 = CellOf(c.min.y);
  int x1 = CellOf(c.max.x);
  int y1 = CellOf(c.max.y);
  size_t cellCount = static_cast<size_t>(x1 - x0 + 1) * static_cast<size_t>(y1 - y0 + 1);
  // When the box spans more cells than there are statics, going through the statics is cheaper:
  // 100 cells against 40 colliders means 40 calls. No stamps are needed, as each slot is listed
  // once.
  if (cellCount > gridSlots_.size()) {
    for (uint32_t slot : gridSlots_) fn(slot);
    return;
  }
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      uint32_t b = BucketOf(x, y);
      for (uint32_t e = gridStart_[b]; e < gridStart_[b + 1]; ++e) {
        uint32_t slot = gridEntries_[e];
        const Record& r = records_[slot];
        if (r.stamp == stamp) continue;
        r.stamp = stamp;
        fn(slot);
      }
    }
  }
}

// Only colliders with a body start a search, so two statics are not paired. Bodies are tested
// against later ones in the list only, which meets each such pair once.
void Physics2D::FindPairs() {
  pairs_.clear();
  for (size_t n = 0; n < bodySlots_.size(); ++n) {
    uint32_t i = bodySlots_[n];
    if (!records_[i].active) continue;
    VisitGrid(records_[i].shape.Bounds(), NextStamp(), [&](uint32_t j) { TestPair(i, j); });
    for (uint32_t j : oversizeSlots_) TestPair(i, j);
    for (size_t m = n + 1; m < bodySlots_.size(); ++m) TestPair(i, bodySlots_[m]);
  }
  // Step finds the new pairs by a merge, which needs ascending keys.
  std::sort(pairs_.begin(), pairs_.end(),
            [](const Pair& x, const Pair& y) { return x.key < y.key; });
}

void Physics2D::TestPair(uint32_t i, uint32_t j) {
  const Record& a = records_[i];
  const Record& b = records_[j];
  if (b.collider == nullptr || !Active(b)) return;
  // At least one of the two must be a trigger, as nothing here pushes solids apart.
  if (!a.collider->isTrigger && !b.collider->isTrigger) return;
  if (a.body == b.body) return;  // `a` always has one
  if (!Overlaps(a.shape, b.shape)) return;
  // The lower serial goes first, so the key is the same whichever collider led the search. Serials
  // 7 and 3 give 3 in the upper half and 7 in the lower.
  const Record& first = a.serial < b.serial ? a : b;
  const Record& second = a.serial < b.serial ? b : a;
  pairs_.push_back({(static_cast<uint64_t>(first.serial) << 32) | second.serial,
                    first.collider->gameObject().Id(), second.collider->gameObject().Id()});
}

// Looks both objects up by id at each call, because an earlier handler may have removed either.
// Only the receiver is checked for being destroyed; the other is passed on as long as its id is
// found.
void Physics2D::Deliver(ObjectId to, ObjectId other) {
  GameObject* o = engine_.Get(to);
  GameObject* x = engine_.Get(other);
  if (o == nullptr || x == nullptr || o->IsDestroyed()) return;
  // Components added by a handler did not exist when the contact began.
  size_t count = o->Components().size();
  // The size is checked again on each turn because a handler may also remove components.
  for (size_t k = 0; k < count && k < o->Components().size(); ++k) {
    Component* c = o->Components()[k].get();
    if (c->IsActiveAndEnabled()) c->OnTriggerContact(*x);
  }
}

void Physics2D::DrawDebug() {
  DebugDraw& draw = engine_.debug();
  // Lines last one frame, so one picture per frame is enough.
  if (!draw.enabled || engine_.Frame() == lastDebugFrame_) return;
  lastDebugFrame_ = engine_.Frame();
  constexpr Color kSolid{80, 220, 80, 255};
  constexpr Color kTrigger{240, 210, 60, 255};
  constexpr Color kBody{80, 200, 255, 255};
  for (const Record& r : records_) {
    if (r.collider == nullptr || !Active(r)) continue;
    Color color = r.body != nullptr ? kBody : r.collider->isTrigger ? kTrigger : kSolid;
    const Shape2D& s = r.shape;
    if (!s.circle) {
      Aabb2D b = s.Bounds();
      Vec3 c00{b.min.x, b.min.y}, c10{b.max.x, b.min.y}, c11{b.max.x, b.max.y},
          c01{b.min.x, b.max.y};
      draw.Line(c00, c10, color);
      draw.Line(c10, c11, color);
      draw.Line(c11, c01, color);
      draw.Line(c01, c00, color);
      continue;
    }
    constexpr int kSegments = 16;
    Vec3 prev{s.centre.x + s.half.x, s.centre.y};
    for (int k = 1; k <= kSegments; ++k) {
      const Turn turn = TurnDegrees(360.0f * static_cast<float>(k) / kSegments);
      Vec3 next{s.centre.x + s.half.x * turn.cos, s.centre.y + s.half.x * turn.sin};
      draw.Line(prev, next, color);
      prev = next;
    }
  }
}

// ---------------------------------------------------------------------------
// Queries

template <class Fn>
void Physics2D::ForEachNear(const Aabb2D& box, Fn&& fn) const {
  // The box narrows only the grid. Oversize, body and newly registered colliders are all passed
  // on, so fn has to test the shape itself. The groups do not share a slot, so each collider comes
  // up once.
  VisitGrid(box, NextStamp(), [&](uint32_t slot) {
    const Record& r = records_[slot];
    if (r.collider != nullptr) fn(r, r.shape);
  });
  for (uint32_t slot : oversizeSlots_) {
    const Record& r = records_[slot];
    if (r.collider != nullptr) fn(r, r.shape);
  }
  for (uint32_t slot : bodySlots_) {
    const Record& r = records_[slot];
    if (r.collider != nullptr) fn(r, LiveShape(*r.collider));
  }
  for (size_t slot = syncedCount_; slot < records_.size(); ++slot) {
    const Record& r = records_[slot];
    if (r.collider != nullptr) fn(r, LiveShape(*r.collider));
  }
}

bool Physics2D::Active(const Record& r) {
  // A body's colliders are read at every sync; a static's flags live.
  return r.body != nullptr ? r.active : r.collider->IsActiveAndEnabled();
}

// Reads the flags live, so a collider disabled since the last sync is already left out of query
// results.
bool Physics2D::Eligible(const Record& r, uint32_t layerMask) {
  return r.collider->IsActiveAndEnabled() && InLayerMask(r.collider->gameObject(), layerMask);
}

size_t Physics2D::OverlapPoint(Vec2 point, std::vector<Collider2D*>& results,
                               uint32_t layerMask) const {
  results.clear();
  if (!Finite(point)) return 0;
  ForEachNear({point, point}, [&](const Record& r, const Shape2D& s) {
    if (Eligible(r, layerMask) && Contains(s, point)) results.push_back(r.collider);
  });
  // The grid yields colliders in hash order. Sorting by slot gives callers registration order
  // instead.
  std::sort(results.begin(), results.end(),
            [](const Collider2D* x, const Collider2D* y) { return x->slot_ < y->slot_; });
  return results.size();
}

size_t Physics2D::OverlapBox(Vec2 center, Vec2 size, std::vector<Collider2D*>& results,
                             uint32_t layerMask) const {
  results.clear();
  Shape2D query;
  query.centre = center;
  query.half = {std::fabs(size.x) * 0.5f, std::fabs(size.y) * 0.5f};
  if (!Finite(query.centre) || !Finite(query.half)) return 0;
  ForEachNear(query.Bounds(), [&](const Record& r, const Shape2D& s) {
    if (Eligible(r, layerMask) && Overlaps(query, s)) results.push_back(r.collider);
  });
  std::sort(results.begin(), results.end(),
            [](const Collider2D* x, const Collider2D* y) { return x->slot_ < y->slot_; });
  return results.size();
}

// Judges the two as they stand now, without a sync, and does not look at layers, triggers or
// owning bodies.
bool Physics2D::Touching(const Collider2D& a, const Collider2D& b) const {
  return a.IsActiveAndEnabled() && b.IsActiveAndEnabled() && Overlaps(LiveShape(a), LiveShape(b));
}

// Finds the first collider met on the way from start to end. The hit keeps its default state when
// there is none or an input is not finite.
RaycastHit2D Physics2D::Linecast(Vec2 start, Vec2 end, uint32_t layerMask) const {
  RaycastHit2D hit;
  if (!Finite(start) || !Finite(end)) return hit;
  const Vec2 d = end - start;
  float bestT = kInfinity;
  const Record* best = nullptr;
  auto consider = [&](const Record& r, const Shape2D& s) {
    if (!Eligible(r, layerMask)) return;
    float t = 0.0f;
    if (Contains(s, start)) {
      // A collider around the start is either skipped altogether, including its far side, or
      // counts as a hit at fraction 0.
      if (!queriesStartInColliders) return;
    } else {
      t = SegmentEntry(s, start, d);
      if (t < 0.0f) return;
    }
    // On equal times the earlier registered collider wins, so the result does not depend on the
    // order of the visits.
    if (t < bestT || (t == bestT && r.serial < best->serial)) {
      bestT = t;
      best = &r;
    }
  };

  // The few colliders read live first, so the grid walk can stop early.
  for (uint32_t slot : oversizeSlots_)
    if (records_[slot].collider != nullptr) consider(records_[slot], records_[slot].shape);
  for (uint32_t slot : bodySlots_)
    if (records_[slot].collider != nullptr)
      consider(records_[slot], LiveShape(*records_[slot].collider));
  for (size_t slot = syncedCount_; slot < records_.size(); ++slot)
    if (records_[slot].collider != nullptr)
      consider(records_[slot], LiveShape(*records_[slot].collider));

  float t0 = 0.0f;
  float t1 = 1.0f;
  // The grid is left out when the segment misses the area of the statics or a hit already found
  // comes before it gets there.
  if (!gridSlots_.empty() && ClipToBox(gridBounds_, start, d, t0, t1) && t0 <= bestT) {
    uint32_t stamp = NextStamp();
    auto visitCell = [&](int cx, int cy) {
      uint32_t b = BucketOf(cx, cy);
      for (uint32_t e = gridStart_[b]; e < gridStart_[b + 1]; ++e) {
        const Record& r = records_[gridEntries_[e]];
        if (r.stamp == stamp) continue;
        r.stamp = stamp;
        if (r.collider != nullptr) consider(r, r.shape);
      }
    };
    Vec2 p0 = start + d * t0;
    Vec2 p1 = start + d * t1;
    int cx = CellOf(p0.x);
    int cy = CellOf(p0.y);
    const int ex = CellOf(p1.x);
    const int ey = CellOf(p1.y);
    size_t cells =
        static_cast<size_t>(std::abs(ex - cx)) + static_cast<size_t>(std::abs(ey - cy)) + 1;
    // A walk longer than the number of statics costs more than testing each static once.
    if (cells > gridSlots_.size()) {
      for (uint32_t slot : gridSlots_) {
        const Record& r = records_[slot];
        if (r.collider != nullptr) consider(r, r.shape);
      }
    } else {
      // Cell by cell along the segment; any collider the segment meets
      // before leaving a cell is bucketed in a cell already seen, so the walk
      // ends once the best hit lies within the cells walked.
      const int stepX = d.x > 0.0f ? 1 : (d.x < 0.0f ? -1 : 0);
      const int stepY = d.y > 0.0f ? 1 : (d.y < 0.0f ? -1 : 0);
      const float deltaX = stepX != 0 ? kCellSize / std::fabs(d.x) : kInfinity;
      const float deltaY = stepY != 0 ? kCellSize / std::fabs(d.y) : kInfinity;
      // Times at which the segment next crosses a cell border on each axis. From x = 1 with d.x =
      // 10 the first border is at 2, so nextX is 0.1, and deltaX of 0.2 adds the later ones at 0.3
      // and 0.5.
      float nextX = stepX != 0
                        ? (static_cast<float>(cx + (stepX > 0 ? 1 : 0)) * kCellSize - start.x) / d.x
                        : kInfinity;
      float nextY = stepY != 0
                        ? (static_cast<float>(cy + (stepY > 0 ? 1 : 0)) * kCellSize - start.y) / d.y
                        : kInfinity;
      for (size_t n = 0; n < cells; ++n) {
        visitCell(cx, cy);
        if (bestT <= std::min({nextX, nextY, t1})) break;
        // An axis that has reached its end cell takes no more steps, so rounding in the times
        // cannot carry the walk past the last cell, and it ends there after exactly the counted
        // number of cells.
        bool alongX = cx == ex ? false : (cy == ey ? true : nextX < nextY);
        if (alongX) {
          cx += stepX;
          nextX += deltaX;
        } else {
          cy += stepY;
          nextY += deltaY;
        }
      }
    }
  }

  if (best == nullptr) return hit;
  hit.collider = best->collider;
  hit.fraction = bestT;
  hit.point = bestT == 0.0f ? start : start + d * bestT;
  // The fraction is of the whole segment: 0.4 along a length of 10 is a distance of 4.
  hit.distance = bestT * d.Length();
  return hit;
}

}  // namespace engine
