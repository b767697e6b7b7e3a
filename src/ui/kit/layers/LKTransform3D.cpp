/*
 * Implements 4 x 4 transforms for row vectors: a point is multiplied from the left, translation
 * sits in the fourth row and perspective in the fourth column. Named fields are copied into an
 * array matrix for the general arithmetic and copied back afterwards. Interpolation splits both
 * ends into translation, scale, skew, rotation and perspective, blends each part and builds a
 * matrix again, so decomposed and recomposed must agree on the order and meaning of the parts.
 * Operations that may have no answer return an empty optional.
 */
#include "ui/kit/layers/LKTransform3D.h"

#include <cmath>

namespace lk {

namespace {

using Matrix = std::array<std::array<double, 4>, 4>;
using Vec3 = std::array<double, 3>;

Matrix toMatrix(const LKTransform3D &t)
{
    return {{{t.m11, t.m12, t.m13, t.m14},
             {t.m21, t.m22, t.m23, t.m24},
             {t.m31, t.m32, t.m33, t.m34},
             {t.m41, t.m42, t.m43, t.m44}}};
}

LKTransform3D fromMatrix(const Matrix &m)
{
    LKTransform3D t;
    t.m11 = m[0][0], t.m12 = m[0][1], t.m13 = m[0][2], t.m14 = m[0][3];
    t.m21 = m[1][0], t.m22 = m[1][1], t.m23 = m[1][2], t.m24 = m[1][3];
    t.m31 = m[2][0], t.m32 = m[2][1], t.m33 = m[2][2], t.m34 = m[2][3];
    t.m41 = m[3][0], t.m42 = m[3][1], t.m43 = m[3][2], t.m44 = m[3][3];
    return t;
}

// For row vectors the product applies a first, then b.
Matrix multiply(const Matrix &a, const Matrix &b)
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Gauss-Jordan with partial pivoting; empty when singular.
std::optional<Matrix> invert(Matrix a)
{
    Matrix inv{};
    for (int i = 0; i < 4; ++i)
        inv[i][i] = 1;
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::abs(a[row][col]) > std::abs(a[pivot][col]))
                pivot = row;
        // The limit is absolute, so a matrix that scales one axis by 1e-13 counts as singular.
        if (std::abs(a[pivot][col]) < 1e-12)
            return std::nullopt;
        // Every row operation is done on both matrices; when a has become the identity, inv holds
        // the inverse.
        std::swap(a[pivot], a[col]);
        std::swap(inv[pivot], inv[col]);
        // Copied because the loop overwrites a[col][col] on its way; f below is copied for the
        // same reason.
        const double d = a[col][col];
        for (int j = 0; j < 4; ++j) {
            a[col][j] /= d;
            inv[col][j] /= d;
        }
        for (int row = 0; row < 4; ++row) {
            if (row == col)
                continue;
            const double f = a[row][col];
            if (f == 0)
                continue;
            for (int j = 0; j < 4; ++j) {
                a[row][j] -= f * a[col][j];
                inv[row][j] -= f * inv[col][j];
            }
        }
    }
    return inv;
}

double dot(const Vec3 &a, const Vec3 &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double length(const Vec3 &a)
{
    return std::sqrt(dot(a, a));
}
Vec3 cross(const Vec3 &a, const Vec3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Returns a * sa + b * sb. Callers that only want to scale pass the same or another vector with a
// factor of 0.
Vec3 combine(const Vec3 &a, const Vec3 &b, double sa, double sb)
{
    return {a[0] * sa + b[0] * sb, a[1] * sa + b[1] * sb, a[2] * sa + b[2] * sb};
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

std::array<double, 4> slerp(std::array<double, 4> a, std::array<double, 4> b, double t)
{
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A quaternion and its negative are the same rotation; flipping one takes the shorter way
    // round.
    if (d < 0) {
        for (double &v : b)
            v = -v;
        d = -d;
    }
    std::array<double, 4> r{};
    // Close to parallel, sin(theta) nears 0 and the division below loses precision. Above 0.9995
    // (theta under about 1.8 degrees) a straight blend brought back to unit length is used.
    if (d > 0.9995) {
        double n = 0;
        for (int i = 0; i < 4; ++i) {
            r[i] = lerp(a[i], b[i], t);
            n += r[i] * r[i];
        }
        n = std::sqrt(n);
        for (double &v : r)
            v /= n;
        return r;
    }
    const double theta = std::acos(std::min(d, 1.0));
    const double s = std::sin(theta);
    const double wa = std::sin((1 - t) * theta) / s;
    const double wb = std::sin(t * theta) / s;
    for (int i = 0; i < 4; ++i)
        r[i] = a[i] * wa + b[i] * wb;
    return r;
}

} // namespace

LKTransform3D LKTransform3D::translation(double tx, double ty, double tz)
{
    LKTransform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}

LKTransform3D LKTransform3D::scaling(double sx, double sy, double sz)
{
    LKTransform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}

LKTransform3D LKTransform3D::rotation(double angle, double x, double y, double z)
{
    const double n = std::sqrt(x * x + y * y + z * z);
    // An axis without a direction, or whose length is not finite, gives the identity.
    if (n == 0 || !std::isfinite(n))
        return {};
    x /= n, y /= n, z /= n;
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    LKTransform3D t;
    // The transpose of the usual column-vector rotation matrix. A quarter turn about z has m12 = 1
    // and m21 = -1, so (1, 0) goes to (0, 1), clockwise on a y-down screen.
    t.m11 = x * x * k + c, t.m12 = x * y * k + z * s, t.m13 = x * z * k - y * s;
    t.m21 = x * y * k - z * s, t.m22 = y * y * k + c, t.m23 = y * z * k + x * s;
    t.m31 = x * z * k + y * s, t.m32 = y * z * k - x * s, t.m33 = z * z * k + c;
    return t;
}

LKTransform3D LKTransform3D::fromAffine(const QTransform &q)
{
    LKTransform3D t;
    // The third row and column of the 3 x 3 matrix become the fourth here, perspective terms
    // included; z keeps its identity values.
    t.m11 = q.m11(), t.m12 = q.m12(), t.m14 = q.m13();
    t.m21 = q.m21(), t.m22 = q.m22(), t.m24 = q.m23();
    t.m41 = q.m31(), t.m42 = q.m32(), t.m44 = q.m33();
    return t;
}

// This transform acts first, then other: scaling by 2 followed by concat with a translation by 10
// takes x = 1 to 12.
LKTransform3D LKTransform3D::concat(const LKTransform3D &other) const
{
    return fromMatrix(multiply(toMatrix(*this), toMatrix(other)));
}

LKTransform3D LKTransform3D::rotated(double angle, double x, double y, double z) const
{
    // The new rotation goes in front, so it acts before the existing transform; scaled and
    // translated work the same way. Scaling by 2 and then calling translated(10, 0, 0) takes x = 1
    // to 11 and then 22.
    return rotation(angle, x, y, z).concat(*this);
}

LKTransform3D LKTransform3D::scaled(double sx, double sy, double sz) const
{
    return scaling(sx, sy, sz).concat(*this);
}

LKTransform3D LKTransform3D::translated(double tx, double ty, double tz) const
{
    return translation(tx, ty, tz).concat(*this);
}

bool LKTransform3D::isIdentity() const
{
    return *this == LKTransform3D{};
}

bool LKTransform3D::isFinite() const
{
    for (const auto &row : toMatrix(*this))
        for (double v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

std::optional<LKTransform3D> LKTransform3D::inverted() const
{
    // A NaN would pass the pivot test in invert, since comparisons with it are false.
    if (!isFinite())
        return std::nullopt;
    const auto inv = invert(toMatrix(*this));
    if (!inv)
        return std::nullopt;
    return fromMatrix(*inv);
}

// Reduces the matrix to upper triangular form and multiplies the pivots. Only an exact zero pivot
// ends it early, so a scale of 1e-13 has a nonzero determinant although inverted() finds no
// inverse.
double LKTransform3D::determinant() const
{
    Matrix a = toMatrix(*this);
    double det = 1;
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::abs(a[row][col]) > std::abs(a[pivot][col]))
                pivot = row;
        if (a[pivot][col] == 0)
            return 0;
        if (pivot != col) {
            std::swap(a[pivot], a[col]);
            // Each exchange of two rows changes the determinant's sign.
            det = -det;
        }
        det *= a[col][col];
        for (int row = col + 1; row < 4; ++row) {
            const double f = a[row][col] / a[col][col];
            for (int j = col; j < 4; ++j)
                a[row][j] -= f * a[col][j];
        }
    }
    return det;
}

QTransform LKTransform3D::toQTransform() const
{
    // Flattens onto the plane z = 0: the third row would only multiply a z of 0, and the third
    // column only yields the resulting z. A turn of 60 degrees about y keeps m11 = 0.5, so the
    // layer appears half as wide.
    return QTransform(m11, m12, m14, m21, m22, m24, m41, m42, m44);
}

// Indexes count from 0 and must lie in 0 to 3, as they are not checked: at(3, 0) is m41. The
// reference allows writing to the field itself.
double &LKTransform3D::at(int row, int column)
{
    double *rows[4][4] = {{&m11, &m12, &m13, &m14},
                          {&m21, &m22, &m23, &m24},
                          {&m31, &m32, &m33, &m34},
                          {&m41, &m42, &m43, &m44}};
    return *rows[row][column];
}

double LKTransform3D::at(int row, int column) const
{
    return toMatrix(*this)[size_t(row)][size_t(column)];
}

std::optional<LKTransform3D::Decomposed> LKTransform3D::decomposed() const
{
    if (!isFinite() || m44 == 0)
        return std::nullopt;
    Matrix m = toMatrix(*this);
    // Scaling all sixteen entries by one factor moves no point, since the result is divided by its
    // fourth coordinate. The parts therefore describe the matrix with m44 = 1, and recomposing
    // gives that form.
    for (auto &row : m)
        for (double &v : row)
            v /= m44;

    // M = A * Q(p): A the affine part (fourth column 0, 0, 0, 1), Q the
    // identity whose fourth column is p; so A p is M's fourth column.
    Matrix affine = m;
    for (int i = 0; i < 3; ++i)
        affine[i][3] = 0;
    affine[3][3] = 1;
    const auto affineInverse = invert(affine);
    if (!affineInverse)
        return std::nullopt;
    Decomposed parts;
    // Without perspective the default of the parts stays. With an otherwise identity matrix and
    // m34 = -0.002, the solution is (0, 0, -0.002, 1).
    if (m[0][3] != 0 || m[1][3] != 0 || m[2][3] != 0) {
        for (int i = 0; i < 4; ++i) {
            double v = 0;
            for (int k = 0; k < 4; ++k)
                v += (*affineInverse)[i][k] * m[k][3];
            parts.perspective[i] = v;
        }
    }
    for (int i = 0; i < 3; ++i)
        parts.translate[i] = m[3][i];

    // Rows of the linear part: r0 = s0 n0, r1 = s1 (n1 + k0 n0),
    // r2 = s2 (n2 + k1 n0 + k2 n1), the n orthonormal.
    std::array<Vec3, 3> row;
    for (int i = 0; i < 3; ++i)
        row[i] = {m[i][0], m[i][1], m[i][2]};
    // Gram-Schmidt, one row after another: each row loses its share along the earlier axes, and
    // what is left gives its scale and axis. Rows (2, 0, 0) and (3, 4, 0) give scale 2, then a
    // share of 3, a rest of length 4 and a skew of 3 / 4 = 0.75.
    parts.scale[0] = length(row[0]);
    row[0] = combine(row[0], row[0], 1 / parts.scale[0], 0);
    parts.skew[0] = dot(row[0], row[1]);
    row[1] = combine(row[1], row[0], 1, -parts.skew[0]);
    parts.scale[1] = length(row[1]);
    row[1] = combine(row[1], row[1], 1 / parts.scale[1], 0);
    // The share was measured in the unscaled row; dividing by that row's scale puts it inside the
    // bracket of the formula above. The scale must be known first.
    parts.skew[0] /= parts.scale[1];
    parts.skew[1] = dot(row[0], row[2]);
    row[2] = combine(row[2], row[0], 1, -parts.skew[1]);
    parts.skew[2] = dot(row[1], row[2]);
    row[2] = combine(row[2], row[1], 1, -parts.skew[2]);
    parts.scale[2] = length(row[2]);
    row[2] = combine(row[2], row[2], 1 / parts.scale[2], 0);
    parts.skew[1] /= parts.scale[2];
    parts.skew[2] /= parts.scale[2];
    // A negative triple product means the axes are mirrored, which no quaternion can express.
    // Negating all axes and scales leaves the product unchanged: scaling(-1, 1, 1) becomes scales
    // of -1 with a half turn about x.
    if (dot(row[0], cross(row[1], row[2])) < 0) {
        for (int i = 0; i < 3; ++i) {
            parts.scale[i] = -parts.scale[i];
            row[i] = combine(row[i], row[i], -1, 0);
        }
    }

    // The rotation as a column-vector matrix R (R[i][j] = row j, entry i).
    auto r = [&](int i, int j) { return row[size_t(j)][size_t(i)]; };
    double x, y, z, w;
    const double trace = r(0, 0) + r(1, 1) + r(2, 2);
    // Each branch divides by a component that is large enough in its case, because w is near 0 for
    // half turns. The identity has trace 3, so s = 0.25 and w = 1; a half turn about z has trace
    // -1 and reaches the last branch with s = 4, z = 1 and w = 0.
    if (trace > 0) {
        const double s = 0.5 / std::sqrt(trace + 1);
        w = 0.25 / s;
        x = (r(2, 1) - r(1, 2)) * s;
        y = (r(0, 2) - r(2, 0)) * s;
        z = (r(1, 0) - r(0, 1)) * s;
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        // Rounding could push the sum slightly below 0, hence the max before the root.
        const double s = 2 * std::sqrt(std::max(0.0, 1 + r(0, 0) - r(1, 1) - r(2, 2)));
        w = (r(2, 1) - r(1, 2)) / s;
        x = 0.25 * s;
        y = (r(0, 1) + r(1, 0)) / s;
        z = (r(0, 2) + r(2, 0)) / s;
    } else if (r(1, 1) > r(2, 2)) {
        const double s = 2 * std::sqrt(std::max(0.0, 1 + r(1, 1) - r(0, 0) - r(2, 2)));
        w = (r(0, 2) - r(2, 0)) / s;
        x = (r(0, 1) + r(1, 0)) / s;
        y = 0.25 * s;
        z = (r(1, 2) + r(2, 1)) / s;
    } else {
        const double s = 2 * std::sqrt(std::max(0.0, 1 + r(2, 2) - r(0, 0) - r(1, 1)));
        w = (r(1, 0) - r(0, 1)) / s;
        x = (r(0, 2) + r(2, 0)) / s;
        y = (r(1, 2) + r(2, 1)) / s;
        z = 0.25 * s;
    }
    parts.quaternion = {x, y, z, w};
    // Catches a division by a vanished length or an overflow on the way, so callers get no parts
    // instead of NaN.
    for (double v : parts.quaternion)
        if (!std::isfinite(v))
            return std::nullopt;
    return parts;
}

LKTransform3D LKTransform3D::recomposed(const Decomposed &parts)
{
    const auto [x, y, z, w] = parts.quaternion;
    // The rotation for column vectors, assuming a unit quaternion. Its columns are the axes n that
    // decomposed found as rows.
    const double rc[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    std::array<Vec3, 3> n;
    for (int j = 0; j < 3; ++j)
        n[size_t(j)] = {rc[0][j], rc[1][j], rc[2][j]};
    const auto &s = parts.scale;
    const auto &k = parts.skew;
    std::array<Vec3, 3> row;
    row[0] = combine(n[0], n[0], s[0], 0);
    // Skew is added before scaling, the reverse of how decomposed took them off. The outer combine
    // only scales, as its second factor is 0.
    row[1] = combine(combine(n[1], n[0], 1, k[0]), n[0], s[1], 0);
    row[2] = combine(combine(combine(n[2], n[0], 1, k[1]), n[1], 1, k[2]), n[0], s[2], 0);

    Matrix affine{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            affine[size_t(i)][size_t(j)] = row[size_t(i)][size_t(j)];
    for (int j = 0; j < 3; ++j)
        affine[3][size_t(j)] = parts.translate[size_t(j)];
    affine[3][3] = 1;
    Matrix q{};
    for (int i = 0; i < 4; ++i) {
        q[size_t(i)][size_t(i)] = 1;
        // The perspective fills the fourth column of an identity, and the affine part is
        // multiplied from the left, matching M = A * Q in decomposed.
        q[size_t(i)][3] = parts.perspective[size_t(i)];
    }
    return fromMatrix(multiply(affine, q));
}

LKTransform3D LKTransform3D::interpolated(const LKTransform3D &from, const LKTransform3D &to, double t)
{
    // The ends are returned as given, without rounding or division by m44.
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    const auto a = from.decomposed();
    const auto b = to.decomposed();
    // An end that cannot be split makes the result jump at the halfway point; a scale of 0 is such
    // a case because it has no inverse.
    if (!a || !b)
        return t < 0.5 ? from : to;
    Decomposed r;
    for (size_t i = 0; i < 3; ++i) {
        r.translate[i] = lerp(a->translate[i], b->translate[i], t);
        r.scale[i] = lerp(a->scale[i], b->scale[i], t);
        r.skew[i] = lerp(a->skew[i], b->skew[i], t);
    }
    for (size_t i = 0; i < 4; ++i)
        r.perspective[i] = lerp(a->perspective[i], b->perspective[i], t);
    // Rotation is blended apart from scale so that sizes hold: halfway from 0 to 90 degrees about
    // z is a true 45 degree turn, whereas averaging the matrix entries would shrink the layer to
    // 0.707.
    r.quaternion = slerp(a->quaternion, b->quaternion, t);
    return recomposed(r);
}

} // namespace lk
