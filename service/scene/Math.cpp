/*
 * Column-major matrix arithmetic and box growth for the camera and scene code. Multiply composes
 * transforms, Invert undoes them for unprojection, and TransformPoint divides by w so projected
 * points land in normalized device space. Box::Add widens min and max one component at a time, and
 * the infinite defaults let the first point set both corners.
 */
#include "Math.h"

#include <algorithm>

namespace Service {

Mat4 Identity() {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 product{};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      // Element (row, k) of a is a[k * 4 + row] and element (k, column) of b is b[column * 4 + k].
      // The product applies b first, so Multiply(projection, view) maps the world to clip space.
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
      product[column * 4 + row] = sum;
    }
  }
  return product;
}

bool Invert(const Mat4& m, Mat4& inverse) {
  // Cofactors of the 2 × 2 minors of the upper and lower halves (Laplace expansion).
  const double s0 = m[0] * m[5] - m[4] * m[1];
  const double s1 = m[0] * m[9] - m[8] * m[1];
  const double s2 = m[0] * m[13] - m[12] * m[1];
  const double s3 = m[4] * m[9] - m[8] * m[5];
  const double s4 = m[4] * m[13] - m[12] * m[5];
  const double s5 = m[8] * m[13] - m[12] * m[9];
  const double c5 = m[10] * m[15] - m[14] * m[11];
  const double c4 = m[6] * m[15] - m[14] * m[7];
  const double c3 = m[6] * m[11] - m[10] * m[7];
  const double c2 = m[2] * m[15] - m[14] * m[3];
  const double c1 = m[2] * m[11] - m[10] * m[3];
  const double c0 = m[2] * m[7] - m[6] * m[3];
  const double determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // A zero or non-finite determinant returns false and leaves inverse untouched. Unproject then
  // answers the zero vector.
  if (determinant == 0 || !std::isfinite(determinant)) return false;
  const double f = 1.0 / determinant;
  inverse = {
      (m[5] * c5 - m[9] * c4 + m[13] * c3) * f,   (-m[1] * c5 + m[9] * c2 - m[13] * c1) * f,
      (m[1] * c4 - m[5] * c2 + m[13] * c0) * f,   (-m[1] * c3 + m[5] * c1 - m[9] * c0) * f,
      (-m[4] * c5 + m[8] * c4 - m[12] * c3) * f,  (m[0] * c5 - m[8] * c2 + m[12] * c1) * f,
      (-m[0] * c4 + m[4] * c2 - m[12] * c0) * f,  (m[0] * c3 - m[4] * c1 + m[8] * c0) * f,
      (m[7] * s5 - m[11] * s4 + m[15] * s3) * f,  (-m[3] * s5 + m[11] * s2 - m[15] * s1) * f,
      (m[3] * s4 - m[7] * s2 + m[15] * s0) * f,   (-m[3] * s3 + m[7] * s1 - m[11] * s0) * f,
      (-m[6] * s5 + m[10] * s4 - m[14] * s3) * f, (m[2] * s5 - m[10] * s2 + m[14] * s1) * f,
      (-m[2] * s4 + m[6] * s2 - m[14] * s0) * f,  (m[2] * s3 - m[6] * s1 + m[10] * s0) * f,
  };
  return true;
}

std::array<double, 4> TransformHomogeneous(const Mat4& m, Vec3 p) {
  std::array<double, 4> result{};
  for (int row = 0; row < 4; ++row) {
    result[row] = m[row] * p.x + m[4 + row] * p.y + m[8 + row] * p.z + m[12 + row];
  }
  return result;
}

Vec3 TransformPoint(const Mat4& m, Vec3 p) {
  const std::array<double, 4> h = TransformHomogeneous(m, p);
  // A w of zero, a point on the eye plane under perspective, is left undivided instead of becoming
  // infinite.
  const double w = h[3] != 0 ? h[3] : 1;
  return {h[0] / w, h[1] / w, h[2] / w};
}

Vec3 TransformDirection(const Mat4& m, Vec3 d) {
  return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
          m[2] * d.x + m[6] * d.y + m[10] * d.z};
}

void Box::Add(Vec3 p) {
  // On an empty box, adding (1, 2, 3) makes min and max both (1, 2, 3).
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

void Box::Add(const Box& other) {
  // Adding an empty box's corners would push max to infinity, so it is skipped.
  if (other.IsEmpty()) return;
  Add(other.min);
  Add(other.max);
}

}  // namespace Service
