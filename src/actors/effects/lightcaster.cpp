#include "actors/effects/lightcaster.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"

namespace nibbo {

namespace {

constexpr engine::Color kRed{255, 0, 0, 255};
constexpr engine::Color kGreen{0, 255, 0, 255};

}  // namespace

int lightcaster::Comparison::operator()(const angledVerts& a, const angledVerts& b) const {
  const bool na = std::isnan(a.angle);
  const bool nb = std::isnan(b.angle);
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  if (a.angle < b.angle) return -1;
  if (a.angle > b.angle) return 1;
  return 0;
}

std::vector<engine::Vec3> lightcaster::ConcatArrays(const std::vector<engine::Vec3>& first,
                                                    const std::vector<engine::Vec3>& second) {
  std::vector<engine::Vec3> out;
  out.reserve(first.size() + second.size());
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

std::vector<int> lightcaster::AddItemsToArray(const std::vector<int>& items, int a, int b, int c) {
  std::vector<int> out;
  out.reserve(items.size() + 3);
  out.insert(out.end(), items.begin(), items.end());
  out.push_back(a);
  out.push_back(b);
  out.push_back(c);
  return out;
}

const lightcaster::Comparison& lightcaster::SortComparison() {
  if (!comparison_) comparison_.emplace();
  return *comparison_;
}

void lightcaster::OnStart() {
  if (engine::GameObject* rays = lightRays.Get())
    if (auto* holder = rays->GetComponent<engine::MeshFilter>()) mesh = &holder->mesh;
}

void lightcaster::GetWalls() {
  engine().physics3d().OverlapSphere(gameObject().Position(), getRadius, sceneObjects, wallMask);
}

void lightcaster::OnFrame() {
  engine::GameObject* rays = lightRays.Get();
  if (mesh == nullptr || rays == nullptr) {
    // Nothing to fill: the walls are still gathered, as ever.
    GetWalls();
    return;
  }
  castFrom_ = gameObject().Position();
  castSpace_.emplace(*rays);
  auto* filter = rays->GetComponent<engine::MeshFilter>();
  const bool lines = engine().debug().enabled && (showRed || showGreen);
  if (lines || filter == nullptr || &filter->mesh != mesh) {
    if (filter != nullptr) filter->UpToDate();
    BuildMesh();
    return;
  }
  filter->Outdated(*this);
}

const engine::Mesh* lightcaster::Fan() {
  engine::GameObject* rays = lightRays.Get();
  auto* filter = rays != nullptr ? rays->GetComponent<engine::MeshFilter>() : nullptr;
  if (filter == nullptr) return mesh;
  return &filter->Read();
}

void lightcaster::BuildMesh() {
  // The rays' object may be gone since the frame step; its mesh went with it.
  if (!castSpace_ || lightRays.Get() == nullptr || mesh == nullptr) return;
  Cast(castFrom_, *castSpace_);
}

void lightcaster::Cast(engine::Vec3 c, const engine::Placement& local) {
  engine().physics3d().OverlapSphere(c, getRadius, sceneObjects, wallMask);
  mesh->Clear();

  // The corners of every gathered wall, in gathering order. Appended into a
  // kept array rather than concatenated afresh per wall: the same order
  // without a copy per wall every frame.
  wallVerts_.clear();
  for (engine::BoxCollider* wall : sceneObjects) {
    if (const auto* shape = wall->gameObject().GetComponent<engine::MeshFilter>())
      wallVerts_.insert(wallVerts_.end(), shape->mesh.vertices.begin(), shape->mesh.vertices.end());
  }
  const size_t n = wallVerts_.size();
  // Walls without corners leave nothing to aim at: a fan of the centre
  // alone would name a rim vertex that does not exist.
  if (n == 0) return;

  const uint32_t hitMask = ~ignoreMe;
  engine::Physics3D& physics = engine().physics3d();
  engine::DebugDraw& debug = engine().debug();
  rays_.resize(2 * n);
  size_t base = 0;
  for (engine::BoxCollider* wall : sceneObjects) {
    const auto* shape = wall->gameObject().GetComponent<engine::MeshFilter>();
    const size_t count = shape != nullptr ? shape->mesh.vertices.size() : 0;
    const engine::Placement place(wall->gameObject());
    for (size_t k = 0; k < count; ++k) {
      const engine::Vec3 w = place.ToWorld(wallVerts_[base + k]);
      const float dx = w.x - c.x;
      const float dy = w.y - c.y;
      // The shift goes onto both parts of the direction (not a turn by an
      // angle), so the two rays pass either side of the corner.
      const engine::Vec3 dirA{dx - offset, dy - offset, 0.0f};
      const engine::Vec3 dirB{dx + offset, dy + offset, 0.0f};
      engine::RaycastHit hitA;
      engine::RaycastHit hitB;
      if (referenceQueries) {
        physics.RaycastBruteForce(c, dirA, hitA, kRayLength, hitMask);
        physics.RaycastBruteForce(c, dirB, hitB, kRayLength, hitMask);
      } else {
        physics.Raycast(c, dirA, hitA, kRayLength, hitMask);
        physics.Raycast(c, dirB, hitB, kRayLength, hitMask);
      }
      // A ray that leaves the maze (through a tunnel) lights as far as it
      // looked, not back to the world's origin.
      const engine::Vec3 endA = hitA ? hitA.point : c + dirA.Normalized() * kRayLength;
      const engine::Vec3 endB = hitB ? hitB.point : c + dirB.Normalized() * kRayLength;
      const engine::Vec3 localA = local.ToLocal(endA);
      const engine::Vec3 localB = local.ToLocal(endB);
      rays_[2 * (base + k)] = {localA, std::atan2(dy - offset, dx - offset), localA.xy()};
      rays_[2 * (base + k) + 1] = {localB, std::atan2(dy + offset, dx + offset), localB.xy()};
      if (showRed && hitA) debug.Line(c, endA, kRed);
      if (showGreen) debug.Line(c, endB, kGreen);
    }
    base += count;
  }

  const Comparison& compare = SortComparison();
  std::sort(rays_.begin(), rays_.end(),
            [&compare](const angledVerts& a, const angledVerts& b) { return compare(a, b) < 0; });

  const engine::Vec3 centre = local.ToLocal(c);
  const engine::Vec2 half{0.5f, 0.5f};
  mesh->vertices.push_back(centre);
  mesh->uv.push_back(centre.xy() + half);
  for (const angledVerts& r : rays_) {
    mesh->vertices.push_back(r.vert);
    mesh->uv.push_back(r.uv + half);
  }
  // The first triangle closes the fan across the seam between the largest
  // and the smallest angle; each runs centre, larger angle, smaller angle.
  const int v = static_cast<int>(mesh->vertices.size());
  mesh->triangles.insert(mesh->triangles.end(), {0, 1, v - 1});
  for (int i = v - 1; i >= 2; --i) mesh->triangles.insert(mesh->triangles.end(), {0, i, i - 1});
}

}  // namespace nibbo
