#pragma once

#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/render.h"

namespace engine {

class GameObject;

// Points between an object's own space and the world: scaled by the
// object's lossy scale, turned by its own rotation about z, then moved to
// its world position (parents' rotations are not inherited, as everywhere in
// this engine).
Vec3 LocalToWorld(const GameObject& object, Vec3 local);
Vec3 WorldToLocal(const GameObject& object, Vec3 world);

// The same mapping read once from an object, for many points.
class Placement {
 public:
  explicit Placement(const GameObject& object);
  Placement(Vec3 origin, const GameObject& object);  // at another origin
  Vec3 ToWorld(Vec3 local) const;
  Vec3 ToLocal(Vec3 world) const;

 private:
  Vec3 origin_;
  Vec3 scale_;
  float cos_ = 1.0f;
  float sin_ = 0.0f;
};

// Triangles in an object's own space. Triangles index `vertices`; `uv`, when
// present, runs parallel to `vertices`.
struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<Vec2> uv;
  std::vector<int> triangles;

  void Clear() {
    vertices.clear();
    uv.clear();
    triangles.clear();
  }
};

class MeshFilter;

// A component that fills another object's mesh only when the mesh is read:
// the work waits for a frame that is drawn (a headless run draws almost
// none). It says its mesh is out of date with MeshFilter::Outdated and
// builds it in BuildMesh from what it noted then.
class MeshBuilder : public Component {
 public:
  virtual void BuildMesh() = 0;
};

// Holds an object's mesh: the shape a renderer draws, or the corners a light
// aims at.
class MeshFilter : public Component {
  NB_COMPONENT(MeshFilter)

 public:
  // Read as it stands: a builder's work may be pending (see Read).
  Mesh mesh;

  // The mesh, built first if a builder said it is out of date.
  const Mesh& Read() {
    if (MeshBuilder* b = builder_.Get()) {
      builder_ = {};
      b->BuildMesh();
    }
    return mesh;
  }
  void Outdated(MeshBuilder& builder) { builder_ = &builder; }
  void UpToDate() { builder_ = {}; }
  bool IsOutdated() const { return builder_.Get() != nullptr; }

 private:
  Ref<MeshBuilder> builder_;
};

class LightMap;

// Draws the mesh of the MeshFilter on its object, in the object's space (at
// its position, not interpolated between physics steps). Triangles with an index out of range
// are skipped. Textured, the texture spans texture coordinates 0..1 once
// and is not repeated: what lies beyond it is cut away.
class MeshRenderer : public WorldDrawable {
  NB_COMPONENT(MeshRenderer)

 public:
  std::string texture;      // sprite name; empty: flat colour
  int texturePixels = 256;  // the sprite is rasterised at this square size
  Color color;              // tint and alpha
  BlendMode blend = BlendMode::kBlend;

  void Draw(DrawContext& dc) override;
  bool InFrame() const override { return !drawnByLightMap_; }
  // What Draw does, for a light map to call into its own picture.
  void DrawMesh(DrawContext& dc);

 private:
  friend class LightMap;
  bool drawnByLightMap_ = false;
  std::vector<Vec2> points_;  // kept, so that a steady frame does not allocate
};

// Darkens the world drawn before it (lower sorting orders) to `ambient`,
// except where its lights shine: each frame it clears an offscreen picture
// to `ambient`, adds its lights' meshes into it and multiplies the frame by
// the result. Sprites drawn after it and the UI stay as they are.
class LightMap : public WorldDrawable {
  NB_COMPONENT(LightMap)

 public:
  Color ambient{90, 90, 110, 255};

  // The renderer draws into this map from now on, not into the frame.
  void Add(MeshRenderer& light);
  void Draw(DrawContext& dc) override;

 private:
  std::vector<Ref<MeshRenderer>> lights_;
};

}  // namespace engine
