#pragma once

// A 4x4 transform of a layer, in row-vector convention: a point (x, y, z, 1)
// is multiplied on the left, x' = x*m11 + y*m21 + z*m31 + m41, and
// a.concat(b) applies a first, then b. Perspective lives in the fourth
// column (m34 = -1/d puts the eye at distance d in front of the layer).
//
// toQTransform() drops z: QTransform(m11, m12, m14, m21, m22, m24, m41, m42,
// m44), which is exact for points of a flat layer (z = 0). The scene is
// y-down, like Qt's, so the matrices of a y-down grid apply unchanged.
//
// Animated transforms are interpolated by decomposition (translation,
// scale, skew, perspective, rotation as a quaternion), not entry by entry,
// so that a turn stays a turn half-way through.

#include <QMetaType>
#include <QTransform>

#include <array>
#include <optional>

namespace lk {

class LKTransform3D
{
public:
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

    static LKTransform3D identity() { return {}; }
    static LKTransform3D translation(double tx, double ty, double tz = 0);
    static LKTransform3D scaling(double sx, double sy, double sz = 1);
    // A turn by angle radians about the axis (x, y, z); a null axis gives
    // the identity.
    static LKTransform3D rotation(double angle, double x, double y, double z);
    static LKTransform3D fromAffine(const QTransform &transform);

    // this, then other.
    LKTransform3D concat(const LKTransform3D &other) const;
    // The turn, scale or shift first, then this (as a layer's own
    // transform is usually built: perspective set once, turns added).
    LKTransform3D rotated(double angle, double x, double y, double z) const;
    LKTransform3D scaled(double sx, double sy, double sz = 1) const;
    LKTransform3D translated(double tx, double ty, double tz = 0) const;

    bool isIdentity() const;
    bool isFinite() const;
    std::optional<LKTransform3D> inverted() const;
    double determinant() const;

    QTransform toQTransform() const;

    double &at(int row, int column);
    double at(int row, int column) const;

    // The parts a transform is interpolated by. recomposed() of
    // decomposed() gives the matrix back (up to rounding).
    struct Decomposed
    {
        std::array<double, 3> translate{0, 0, 0};
        std::array<double, 3> scale{1, 1, 1};
        std::array<double, 3> skew{0, 0, 0}; // xy, xz, yz
        std::array<double, 4> perspective{0, 0, 0, 1};
        std::array<double, 4> quaternion{0, 0, 0, 1}; // x, y, z, w
    };
    // Empty when the matrix is singular or m44 is 0.
    std::optional<Decomposed> decomposed() const;
    static LKTransform3D recomposed(const Decomposed &parts);
    // from at t = 0, to at t = 1; when either cannot be decomposed, the
    // nearer end.
    static LKTransform3D interpolated(const LKTransform3D &from, const LKTransform3D &to, double t);

    bool operator==(const LKTransform3D &other) const = default;
};

} // namespace lk

Q_DECLARE_METATYPE(lk::LKTransform3D)
