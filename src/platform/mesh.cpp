#include "platform/mesh.h"

#include <cmath>

#include "platform/engine.h"

namespace engine {

namespace {

constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;

Vec3 Turn(Vec3 v, float degrees) {
  if (degrees == 0.0f) return v;
  const float r = degrees * kRadiansPerDegree;
  const float c = std::cos(r);
  const float s = std::sin(r);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

Vec3 FromLocal(Vec3 origin, const GameObject& o, Vec3 local) {
  const Vec3 s = o.LossyScale();
  return origin + Turn({local.x * s.x, local.y * s.y, local.z * s.z}, o.transform.rotation);
}

}  // namespace

Vec3 LocalToWorld(const GameObject& object, Vec3 local) {
  return FromLocal(object.Position(), object, local);
}

Vec3 WorldToLocal(const GameObject& object, Vec3 world) {
  const Vec3 v = Turn(world - object.Position(), -object.transform.rotation);
  const Vec3 s = object.LossyScale();
  const auto div = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
  return {div(v.x, s.x), div(v.y, s.y), div(v.z, s.z)};
}

void MeshRenderer::Draw(DrawContext& dc) {
  if (!drawnByLightMap_) DrawMesh(dc);
}

void MeshRenderer::DrawMesh(DrawContext& dc) {
  const GameObject& o = gameObject();
  const MeshFilter* filter = o.GetComponent<MeshFilter>();
  if (filter == nullptr || filter->mesh.triangles.empty()) return;
  const Mesh& m = filter->mesh;
  // Where the object is, not where its sprite is drawn between physics
  // steps: a mesh worked out against the walls (a light) must meet them
  // where they are.
  const Vec3 origin = o.Position();
  points_.resize(m.vertices.size());
  for (size_t i = 0; i < m.vertices.size(); ++i)
    points_[i] = FromLocal(origin, o, m.vertices[i]).xy();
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
    if (light != nullptr && light->IsActiveAndEnabled()) light->DrawMesh(dc);
  }
  dc.EndLayer(BlendMode::kMultiply);
}

}  // namespace engine
