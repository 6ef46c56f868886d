#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/math.h"
#include "platform/mesh.h"
#include "platform/object.h"
#include "platform/physics3d.h"

namespace nibbo {

// Lights the region its object can see: every frame it casts rays just past
// both sides of every corner of the walls around it and joins the hit points
// into a fan of triangles, written into the mesh of `lightRays`. Walls thus
// cast hard shadows that follow the caster.
//
// The fan is cast when its mesh is read (drawn), from where the caster and
// `lightRays` stood at the last frame step: the same fan as if it were cast
// in that step, but a run that draws no picture casts none. With the debug
// view on, the rays' lines are wanted in the frame, so the fan is cast in
// the step itself.
class lightcaster : public engine::MeshBuilder {
  NB_COMPONENT(lightcaster)

 public:
  // One per cast ray.
  struct angledVerts {
    engine::Vec3 vert;  // the hit point in lightRays' space
    float angle = 0.0f;
    engine::Vec2 uv;
  };

  uint32_t ignoreMe = 0;  // layers rays pass through
  float getRadius = 16.0f;
  uint32_t wallMask = 0;  // layers that count as walls for the gathering
  std::vector<engine::BoxCollider*> sceneObjects;
  engine::Mesh* mesh = nullptr;  // taken from lightRays at the start
  engine::ObjectRef lightRays;
  float offset = 0.0001f;
  bool showRed = false;
  bool showGreen = false;
  // Every ray against every wall, without the physics grid: the same fan
  // more slowly, to check and time the grid against.
  bool referenceQueries = false;

  // How far a ray looks for a wall.
  static constexpr float kRayLength = 100.0f;

  void OnStart() override;
  void OnFrame() override;
  void BuildMesh() override;
  void GetWalls();
  // The fan of the last frame step, cast now if it has not been yet; null
  // without a mesh.
  const engine::Mesh* Fan();

  static std::vector<engine::Vec3> ConcatArrays(const std::vector<engine::Vec3>& first,
                                                const std::vector<engine::Vec3>& second);
  static std::vector<int> AddItemsToArray(const std::vector<int>& items, int a, int b, int c);

  // -1, 0 or 1 by angle; a NaN angle is below every number and equal to
  // another NaN.
  struct Comparison {
    int operator()(const angledVerts& a, const angledVerts& b) const;
  };
  // Made on first use and kept.
  const Comparison& SortComparison();

 private:
  void Cast(engine::Vec3 c, const engine::Placement& local);

  std::optional<Comparison> comparison_;
  // Where the caster and its rays' object stood at the last frame step.
  engine::Vec3 castFrom_;
  std::optional<engine::Placement> castSpace_;
  // Kept between frames so that a steady frame does not allocate; each is
  // rebuilt from scratch every frame.
  std::vector<engine::Vec3> wallVerts_;
  std::vector<angledVerts> rays_;
};

}  // namespace nibbo
