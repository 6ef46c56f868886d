#pragma once

#include <cmath>
#include <cstdint>

namespace engine {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  Vec2& operator+=(Vec2 o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  Vec2& operator-=(Vec2 o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  constexpr bool operator==(const Vec2&) const = default;

  float Length() const { return std::sqrt(x * x + y * y); }
  constexpr float SqrLength() const { return x * x + y * y; }
  // A vector too short to have a direction normalises to zero.
  Vec2 Normalized() const {
    float len = Length();
    return len > 1e-5f ? Vec2{x / len, y / len} : Vec2{};
  }
  static float Distance(Vec2 a, Vec2 b) { return (a - b).Length(); }
  static constexpr float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
  // Moves from `current` toward `target` by at most `maxDelta`, never past it.
  static Vec2 MoveTowards(Vec2 current, Vec2 target, float maxDelta) {
    Vec2 d = target - current;
    float dist = d.Length();
    if (dist <= maxDelta || dist == 0.0f) return target;
    return current + d / dist * maxDelta;
  }
};

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_ = 0.0f) : x(x_), y(y_), z(z_) {}
  constexpr Vec3(Vec2 v) : x(v.x), y(v.y), z(0.0f) {}

  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr bool operator==(const Vec3&) const = default;
  constexpr Vec2 xy() const { return {x, y}; }
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  // A vector too short to have a direction normalises to zero.
  Vec3 Normalized() const {
    float len = Length();
    return len > 1e-5f ? Vec3{x / len, y / len, z / len} : Vec3{};
  }
};

struct Color {
  uint8_t r = 255;
  uint8_t g = 255;
  uint8_t b = 255;
  uint8_t a = 255;
  constexpr bool operator==(const Color&) const = default;
};

// A rectangle in logical view pixels (origin top left, y down).
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  constexpr bool Contains(Vec2 p) const {
    return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h;
  }
};

// The sine and cosine of an angle in degrees, from additions and
// multiplications alone. The C libraries' std::sin and std::cos round their
// last bit each their own way, and whatever moves in the game must come out
// the same in every build that checks a play. Exact at multiples of 90
// degrees; within a few float steps elsewhere.
struct Turn {
  float sin = 0.0f;
  float cos = 1.0f;
};
inline Turn TurnDegrees(float degrees) {
  if (!std::isfinite(degrees)) return {};
  // Whole quarter turns out first, exactly: a float in degrees reduces
  // without error by fmod (an exact operation everywhere).
  double d = std::fmod(static_cast<double>(degrees), 360.0);
  if (d < 0.0) d += 360.0;
  const int quarter = static_cast<int>(d / 90.0 + 0.5);
  const double r = (d - 90.0 * quarter) * 0.017453292519943295;  // |r| <= pi/4
  const double r2 = r * r;
  const double s =
      r * (1.0 + r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880)))));
  const double c =
      1.0 + r2 * (-0.5 +
                  r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800)))));
  switch (quarter & 3) {
    case 0:
      return {static_cast<float>(s), static_cast<float>(c)};
    case 1:
      return {static_cast<float>(c), static_cast<float>(-s)};
    case 2:
      return {static_cast<float>(-s), static_cast<float>(-c)};
    default:
      return {static_cast<float>(-c), static_cast<float>(s)};
  }
}

}  // namespace engine
