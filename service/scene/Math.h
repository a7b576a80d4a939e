#pragma once

#include <array>
#include <cmath>

namespace Service {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline double Dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(Vec3 a) {
  return std::sqrt(Dot(a, a));
}
// The zero vector stays zero.
inline Vec3 Normalized(Vec3 a) {
  const double length = Length(a);
  return length > 0 ? a * (1.0 / length) : a;
}

// Column-major, as OpenGL takes it: element (row r, column c) is m[c * 4 + r].
using Mat4 = std::array<double, 16>;

Mat4 Identity();
Mat4 Multiply(const Mat4& a, const Mat4& b);
// False when m is singular.
bool Invert(const Mat4& m, Mat4& inverse);
// m × (p, 1), divided by w.
Vec3 TransformPoint(const Mat4& m, Vec3 p);
// m × (p, 1) without the division: x, y, z, w.
std::array<double, 4> TransformHomogeneous(const Mat4& m, Vec3 p);
// The upper 3 × 3 of m applied to d (no translation).
Vec3 TransformDirection(const Mat4& m, Vec3 d);
// m, then a move by offset: what m places, placed offset further.
inline Mat4 Translated(Mat4 m, Vec3 offset) {
  m[12] += offset.x * m[15];
  m[13] += offset.y * m[15];
  m[14] += offset.z * m[15];
  return m;
}

// An axis-aligned box; empty until something is added.
struct Box {
  Vec3 min{INFINITY, INFINITY, INFINITY};
  Vec3 max{-INFINITY, -INFINITY, -INFINITY};

  bool IsEmpty() const { return min.x > max.x; }
  void Add(Vec3 p);
  void Add(const Box& other);
  Vec3 Center() const { return (min + max) * 0.5; }
  double Radius() const { return IsEmpty() ? 0.0 : Length(max - min) * 0.5; }
};

}  // namespace Service
