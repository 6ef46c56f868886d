/*
 * Maps mesh vertices into the world and draws them, straight into the frame or through a light
 * map. A Placement reads an object's position, scale and rotation once, then converts any number
 * of points. Once LightMap::Add has taken a renderer, its own Draw does nothing and the map calls
 * DrawMesh while its layer is open.
 */
#include "platform/mesh.h"

#include <cmath>

#include "platform/engine.h"

namespace engine {

namespace {

constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;

}  // namespace

Placement::Placement(const GameObject& object) : Placement(object.Position(), object) {}

Placement::Placement(Vec3 origin, const GameObject& object)
    : origin_(origin), scale_(object.LossyScale()) {
  if (const float deg = object.transform.rotation; deg != 0.0f) {
    cos_ = std::cos(deg * kRadiansPerDegree);
    sin_ = std::sin(deg * kRadiansPerDegree);
  }
}

Vec3 Placement::ToWorld(Vec3 local) const {
  const Vec3 v{local.x * scale_.x, local.y * scale_.y, local.z * scale_.z};
  return origin_ + Vec3{v.x * cos_ - v.y * sin_, v.x * sin_ + v.y * cos_, v.z};
}

// Undoes ToWorld in reverse order: origin, turn, scale. With origin (10, 0), scale 2 and 90
// degrees, local (1, 0) becomes world (10, 2) and comes back as (1, 0).
Vec3 Placement::ToLocal(Vec3 world) const {
  const Vec3 d = world - origin_;
  const Vec3 v{d.x * cos_ + d.y * sin_, -d.x * sin_ + d.y * cos_, d.z};
  // An axis scaled to zero cannot be undone; it gives 0 instead of infinity or NaN.
  const auto div = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
  return {div(v.x, scale_.x), div(v.y, scale_.y), div(v.z, scale_.z)};
}

Vec3 LocalToWorld(const GameObject& object, Vec3 local) {
  return Placement(object).ToWorld(local);
}

Vec3 WorldToLocal(const GameObject& object, Vec3 world) {
  return Placement(object).ToLocal(world);
}

void MeshRenderer::Draw(DrawContext& dc) {
  if (!drawnByLightMap_) DrawMesh(dc);
}

void MeshRenderer::DrawMesh(DrawContext& dc) {
  const GameObject& o = gameObject();
  MeshFilter* filter = o.GetComponent<MeshFilter>();
  if (filter == nullptr) return;
  // Read may run a pending builder, so the emptiness test has to follow it.
  const Mesh& m = filter->Read();
  if (m.triangles.empty()) return;
  // Where the object is, not where its sprite is drawn between physics
  // steps: a mesh worked out against the walls (a light) must meet them
  // where they are.
  const Placement place(o);
  points_.resize(m.vertices.size());
  for (size_t i = 0; i < m.vertices.size(); ++i) points_[i] = place.ToWorld(m.vertices[i]).xy();
  dc.Geometry(points_, m.uv, m.triangles, texture, texturePixels, color, blend);
}

void LightMap::Add(MeshRenderer& light) {
  light.drawnByLightMap_ = true;
  lights_.emplace_back(&light);
}

void LightMap::Draw(DrawContext& dc) {
  const bool layered = dc.BeginLayer(ambient);
  // Without an offscreen picture the scene is simply drawn unlit.
  if (!layered) return;
  for (const Ref<MeshRenderer>& ref : lights_) {
    MeshRenderer* light = ref.Get();
    // A destroyed light resolves to null; its entry stays listed and is skipped.
    if (light != nullptr && light->IsActiveAndEnabled()) light->DrawMesh(dc);
  }
  // An ambient red of 90 keeps 90/255, about 35%, of the frame's red where no light adds to it.
  dc.EndLayer(BlendMode::kMultiply);
}

}  // namespace engine
