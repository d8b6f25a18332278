#include "engine/distortion/CDistortionSolver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/distortion/TwoUnknownNewton.h"
#include "foundation/solver/NumericArrays.h"
#include "platform/math/Elementary.h"

namespace {

constexpr int kSystemSize = 2;
constexpr float kAcceptedMiss = 1.0f;  // pixels, |dx| + |dy| of the global method's point
constexpr int kSimpleTrials = 80;
constexpr float kSimpleTolerance = 0.001f;
constexpr float kQuickResidual = 1e-4f;  // pixels, each coordinate, as the global method's test
constexpr int kQuickIterations = 6;
constexpr float kQuickSettled = 0.02f;             // pixels, |dx| + |dy| of the start's residual
constexpr float kQuickReach = 2.0f;                // pixels from the start, |dx| + |dy|
constexpr double kQuickMinDeterminant = 0.3;       // keeps the quick iteration off folds
constexpr float kFoldStep = 3.0f;                  // pixels between the fold test's points
constexpr float kFoldMargin = 8.0f;                // pixels beyond the grid's reach
constexpr float kFoldThinBand = 4.0f * kFoldStep;  // pixels across the band

// The brake's argument in the band, as DistortionBrake forms it.
inline double BrakeArgument(float s, float k) {
    return static_cast<double>(s - 1.0f) * kDistortionBrakePi / k;
}

// DistortionBrake(s, k) == 0, without the cosine where the answer is plain: in the band
// psi = (1 - cos x) / 2 rounds to 0 only when cos x rounds to 1, far below x = 1e-4.
inline bool BrakeIsZero(float s, float k) {
    if (s <= 1.0f)
        return true;
    if (s >= k + 1.0f || BrakeArgument(s, k) > 1e-4)
        return false;
    return DistortionBrake(s, k) == 0.0f;
}

// DistortionBrake(s, k) == 1, likewise: below x = 3, psi < (1 - cos 3) / 2 < 0.995.
inline bool BrakeIsOne(float s, float k) {
    if (s <= 1.0f)
        return false;
    if (s >= k + 1.0f)
        return true;
    if (BrakeArgument(s, k) < 3.0)
        return false;
    return DistortionBrake(s, k) == 1.0f;
}

}  // namespace

CDistortionSolver::CDistortionSolver() {
    solution = vector(1, kSystemSize);
    newton_simple_alloc(workspace, kSystemSize);
    newton_global_alloc(workspace, kSystemSize);
    jacobian_fd_alloc(workspace, kSystemSize);
    lu_decompose_alloc(workspace, kSystemSize);
}

CDistortionSolver::~CDistortionSolver() {
    vector_free(solution, 1, kSystemSize);
    newton_simple_free(workspace, kSystemSize);
    newton_global_free(workspace, kSystemSize);
    jacobian_fd_free(workspace, kSystemSize);
    lu_decompose_free(workspace, kSystemSize);
}

void DistortionNewtonFunc(int, float x[], float f[], void* userData) {
    const CDistortionSolver& solver = *static_cast<const CDistortionSolver*>(userData);
    const SFloatPoint q = DistortPoint(SFloatPoint{x[1], x[2]}, *solver.params);
    f[1] = q.x - solver.target.x;
    f[2] = q.y - solver.target.y;
}

void DistortionNewtonFuncJac(float x[], int n, float f[], float** J, void* userData) {
    DistortionNewtonFunc(n, x, f, userData);
    const CDistortionSolver& solver = *static_cast<const CDistortionSolver*>(userData);
    double jd[4];
    DistortionJacobian(*solver.params, SFloatPoint{x[1], x[2]}, jd);
    J[1][1] = static_cast<float>(jd[0]);
    J[1][2] = static_cast<float>(jd[1]);
    J[2][1] = static_cast<float>(jd[2]);
    J[2][2] = static_cast<float>(jd[3]);
}

namespace {

// What D at a point leaves for the Jacobian at the same point.
struct SPointState {
    float s = 0;       // shape value
    float psi = 0;     // brake
    double arg = 0.0;  // the brake's argument, in the band
    SFloatPoint t{};   // the rigid motion of the point
};

// D of any shape, through the parameters' functions.
struct SGeneralModel {
    static constexpr bool kPure = false;  // a caller's shape function may count its calls
    const SDistortionParams& d;
    float Shape(const SFloatPoint& p) const { return ShapeValue(d, p); }
    SFloatPoint Rigid(const SFloatPoint& p, bool inverse) const { return RigidTransformPoint(d, p, inverse); }
    SFloatPoint Distort(const SFloatPoint& p) const { return DistortPoint(p, d); }
    SFloatPoint Distort(const SFloatPoint& p, SPointState*) const { return DistortPoint(p, d); }
    void Jacobian(const SFloatPoint& p, const SPointState&, double J[4]) const {
        DistortionJacobian(d, p, J);
    }
};

// D over the contact ellipse with the call's constants loaded once: the expressions of
// EllipseShapeValue, DistortionBrake, RigidTransformPoint and DistortPoint in their order,
// so every value is the same.
struct SEllipseModel {
    static constexpr bool kPure = true;  // D of a point is always the same: known images are reused
    explicit SEllipseModel(const SDistortionParams& params)
        : d(params), e(*static_cast<const SContactEllipse*>(params.userData)), bandEnd(params.k + 1.0f) {}
    const SDistortionParams& d;
    const SContactEllipse e;
    const float bandEnd;  // k + 1, where the brake reaches 1

    float Shape(const SFloatPoint& p) const {
        const double u = (static_cast<double>(p.x) - e.x) / e.a;
        const double v = (static_cast<double>(p.y) - e.y) / e.b;
        return static_cast<float>(std::sqrt(u * u + v * v));
    }
    SFloatPoint Rigid(const SFloatPoint& p, bool inverse) const { return RigidTransformPoint(d, p, inverse); }
    float Brake(float s) const {
        if (s <= 1.0f)
            return 0.0f;
        if (s >= bandEnd)
            return 1.0f;
        return static_cast<float>((1.0 - corvel::math::Cos(BrakeArgument(s, d.k))) * 0.5);
    }
    // D alone, for the global method's many evaluations (keeping no state is measurably faster).
    SFloatPoint Distort(const SFloatPoint& p) const {
        const float psi = Brake(Shape(p));
        const SFloatPoint t = RigidTransformPoint(d, p, false);
        return SFloatPoint{p.x + psi * (t.x - p.x), p.y + psi * (t.y - p.y)};
    }
    // Distort, keeping what the Jacobian at p takes from it.
    SFloatPoint Distort(const SFloatPoint& p, SPointState* state) const {
        const float s = Shape(p);
        float psi = 0.0f;
        if (s <= 1.0f) {
            psi = 0.0f;
        } else if (s >= bandEnd) {
            psi = 1.0f;
        } else {
            state->arg = BrakeArgument(s, d.k);
            psi = static_cast<float>((1.0 - corvel::math::Cos(state->arg)) * 0.5);
        }
        const SFloatPoint t = RigidTransformPoint(d, p, false);
        state->s = s;
        state->psi = psi;
        state->t = t;
        return SFloatPoint{p.x + psi * (t.x - p.x), p.y + psi * (t.y - p.y)};
    }
    // The columns [*lo, *hi] of row y beyond which every pixel is plainly rigid: it lies outside
    // the band's outer ellipse and so does its rigid preimage (the ellipse widened a little, and
    // two pixels to spare, so that the rounded tests agree). False when the whole row is.
    bool NearBand(double y, double* lo, double* hi) const {
        constexpr double kSpare = 2.0;   // pixels
        constexpr double kWiden = 1e-4;  // of the preimage's ellipse
        double l = HUGE_VAL;
        double h = -HUGE_VAL;
        const double outer = bandEnd * (1.0 + kWiden);
        const double v = (y - e.y) / e.b;
        if (const double w2 = outer * outer - v * v; w2 > 0.0) {
            const double half = e.a * std::sqrt(w2);
            l = e.x - half;
            h = e.x + half;
        }
        // The preimage (qx, qy) = (u a + e.x, v b + e.y), u = alpha x + beta, v = gamma x + delta.
        const double c = d.cos;
        const double sn = d.sin;
        const double dy = y - d.cy - d.ty;
        const double alpha = c / e.a;
        const double beta = (d.cx - e.x - c * (static_cast<double>(d.cx) + d.tx) + sn * dy) / e.a;
        const double gamma = -sn / e.b;
        const double delta = (d.cy - e.y + c * dy + sn * (static_cast<double>(d.cx) + d.tx)) / e.b;
        const double r = outer;
        const double qa = alpha * alpha + gamma * gamma;
        const double qb = 2.0 * (alpha * beta + gamma * delta);
        const double qc = beta * beta + delta * delta - r * r;
        if (const double disc = qb * qb - 4.0 * qa * qc; disc > 0.0 && qa > 0.0) {
            const double root = std::sqrt(disc);
            l = std::min(l, (-qb - root) / (2.0 * qa));
            h = std::max(h, (-qb + root) / (2.0 * qa));
        }
        if (!(l <= h))
            return false;
        *lo = l - kSpare;
        *hi = h + kSpare;
        return true;
    }
    // DistortionJacobian at the point of state, in its expressions.
    void Jacobian(const SFloatPoint& p, const SPointState& state, double J[4]) const {
        const float s = state.s;
        double psi = 0.0;
        double dpsi = 0.0;
        if (s >= bandEnd) {
            psi = 1.0;
        } else if (s > 1.0f) {
            psi = state.psi;
            dpsi =
                static_cast<float>(corvel::math::Sin(state.arg) * (1.0 / (2.0 * d.k)) * kDistortionBrakePi);
        }
        const SFloatPoint g = d.shapeGradient(p, d.userData, s);
        const double ex = state.t.x - p.x;
        const double ey = state.t.y - p.y;
        JacobianFromBrake(d, g, ex, ey, psi, dpsi, J);
    }
};

bool IsEllipse(const SDistortionParams& d) {
    return d.shapeFunction == EllipseShapeFunction && d.userData != nullptr;
}

bool SameBits(const SFloatPoint& a, const SFloatPoint& b) {
    return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
           std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y);
}

}  // namespace

SFloatPoint CDistortionSolver::Inverse(const SFloatPoint& goal, const SDistortionParams& d,
                                       const SFloatPoint& start) {
    SKnownImage none;
    if (IsEllipse(d))
        return Solve(SEllipseModel(d), goal, d, start, &none);
    return Solve(SGeneralModel{d}, goal, d, start, &none);
}

template <class Model>
SFloatPoint CDistortionSolver::Solve(const Model& model, const SFloatPoint& goal, const SDistortionParams& d,
                                     const SFloatPoint& start, SKnownImage* known) {
    // Close-contact region: nothing moves.
    if (BrakeIsZero(model.Shape(goal), d.k))
        return goal;
    // Rigidly moved skin: the rigid motion alone explains the target.
    const SFloatPoint q = model.Rigid(goal, true);
    if (BrakeIsOne(model.Shape(q), d.k))
        return q;

    target = goal;
    params = &d;
    // The last point evaluated and its image: the global method mostly ends on it. D of the
    // known point (the last solve's end, where this one starts) is not evaluated again.
    SFloatPoint lastX{0.0f, 0.0f};
    SFloatPoint lastQ{0.0f, 0.0f};
    using two_unknown_newton::SMat2;
    using two_unknown_newton::SVec2;
    // In line at every call of the solvers: an outlined call per evaluation costs more than its body.
    auto residuals = [&](const SVec2& x, SVec2& f) __attribute__((always_inline)) {
        lastX = SFloatPoint{x.a, x.b};
        lastQ =
            Model::kPure && known->valid && SameBits(lastX, known->x) ? known->image : model.Distort(lastX);
        f.a = lastQ.x - goal.x;
        f.b = lastQ.y - goal.y;
    };
    SVec2 x{start.x, start.y};
    int check = 0;
    two_unknown_newton::NewtonGlobal(x, &check, residuals);
    SFloatPoint r{x.a, x.b};
    const SFloatPoint dr = r.x == lastX.x && r.y == lastX.y ? lastQ : model.Distort(r);
    if (std::fabs(goal.x - dr.x) + std::fabs(goal.y - dr.y) > kAcceptedMiss) {
        x = SVec2{start.x, start.y};
        auto residualsAndJacobian = [&](const SVec2& at, SVec2& f, SMat2& J) {
            residuals(at, f);
            double jd[4];
            DistortionJacobian(d, SFloatPoint{at.a, at.b}, jd);
            J.m11 = static_cast<float>(jd[0]);
            J.m12 = static_cast<float>(jd[1]);
            J.m21 = static_cast<float>(jd[2]);
            J.m22 = static_cast<float>(jd[3]);
        };
        if (two_unknown_newton::NewtonSimple(kSimpleTrials, x, kSimpleTolerance, kSimpleTolerance,
                                             residualsAndJacobian) == 1)
            r = SFloatPoint{x.a, x.b};
    }
    // Mostly D(r), for the next solve, which starts at r.
    known->valid = true;
    known->x = lastX;
    known->image = lastQ;
    return r;
}

bool CDistortionSolver::MayFold(const SDistortionParams& d, int width, int height) {
    // Every source point of the grid lies within the translation and the turn of the grid.
    const float reach = std::fabs(d.tx) + std::fabs(d.ty) +
                        std::fabs(d.sin) * static_cast<float>(width + height) + kFoldMargin;
    const float bandEnd = d.k + 1.0f;
    // A band too thin for the test's points is taken as folding.
    const SContactEllipse& e = *static_cast<const SContactEllipse*>(d.userData);
    if (d.k * std::min(e.a, e.b) < kFoldThinBand)
        return true;
    for (float y = -reach; y <= static_cast<float>(height) + reach; y += kFoldStep)
        for (float x = -reach; x <= static_cast<float>(width) + reach; x += kFoldStep) {
            const SFloatPoint p{x, y};
            const float s = ShapeValue(d, p);
            if (s <= 1.0f || s >= bandEnd)
                continue;
            double J[4];
            DistortionJacobian(d, p, J);
            if (!(J[0] * J[3] - J[1] * J[2] > kQuickMinDeterminant))
                return true;
        }
    return false;
}

template <class Model>
bool CDistortionSolver::QuickSolve(const Model& model, const SFloatPoint& goal, const SFloatPoint& start,
                                   SFloatPoint* root) {
    SFloatPoint x = start;
    for (int i = 0; i < kQuickIterations; ++i) {
        SPointState state;
        const SFloatPoint q = model.Distort(x, &state);
        const float fx = q.x - goal.x;
        const float fy = q.y - goal.y;
        if (std::fabs(fx) < kQuickResidual && std::fabs(fy) < kQuickResidual) {
            if (std::fabs(x.x - start.x) + std::fabs(x.y - start.y) > kQuickReach)
                return false;
            *root = x;
            return true;
        }
        double J[4];
        model.Jacobian(x, state, J);
        const double det = J[0] * J[3] - J[1] * J[2];
        if (!(det > kQuickMinDeterminant))
            return false;
        x.x = static_cast<float>(x.x - (J[3] * fx - J[1] * fy) / det);
        x.y = static_cast<float>(x.y - (J[0] * fy - J[2] * fx) / det);
        // From a start this close, one step leaves a residual of the order of its square times
        // D's curvature, far below the test: it is taken without evaluating D again.
        if (i == 0 && std::fabs(fx) + std::fabs(fy) < kQuickSettled) {
            if (std::fabs(x.x - start.x) + std::fabs(x.y - start.y) > kQuickReach)
                return false;
            *root = x;
            return true;
        }
    }
    return false;
}

template <class Model>
SFloatPoint CDistortionSolver::FieldSolve(const Model& model, const SFloatPoint& goal,
                                          const SDistortionParams& d, const SFloatPoint& start,
                                          const SFloatPoint& predicted, SKnownImage* known, bool quickAllowed,
                                          bool* quick) {
    *quick = false;
    if (BrakeIsZero(model.Shape(goal), d.k))
        return goal;
    const SFloatPoint q = model.Rigid(goal, true);
    if (BrakeIsOne(model.Shape(q), d.k))
        return q;
    SFloatPoint root;
    if (quickAllowed && QuickSolve(model, goal, predicted, &root)) {
        *quick = true;
        return root;
    }
    return Solve(model, goal, d, start, known);
}

template <class Model>
void CDistortionSolver::SolveField(const Model& model, const SDistortionParams& d, int width, int height,
                                   bool quickAllowed) {
    nearRows_.assign(static_cast<size_t>(height), SNearBand{});
    SFloatPoint rowStart{0.0f, 0.0f};
    SKnownImage rowStartImage;
    for (int y = 0; y < height; ++y) {
        SFloatPoint* out = field_.data() + static_cast<ptrdiff_t>(y) * width;
        const float fy = static_cast<float>(y);
        SFloatPoint src = rowStart;
        SKnownImage known = rowStartImage;
        // The last two quick roots of the row, for the start of the next.
        SFloatPoint before{0.0f, 0.0f};
        bool lastQuick = false;
        bool beforeQuick = false;
        // Beyond the row's stretch near the band a pixel's source is its rigid preimage, which
        // FieldSolve would find after its two shape tests.
        double nearLo = 0.0;
        double nearHi = static_cast<double>(width);
        bool nearAny = true;
        if constexpr (Model::kPure)
            nearAny = model.NearBand(static_cast<double>(fy), &nearLo, &nearHi);
        nearRows_[static_cast<size_t>(y)] = SNearBand{nearAny, nearLo, nearHi};
        for (int x = 0; x < width; ++x) {
            const SFloatPoint predicted =
                lastQuick && beforeQuick ? SFloatPoint{src.x + (src.x - before.x), src.y + (src.y - before.y)}
                                         : src;
            const SFloatPoint previous = src;
            bool quick = false;
            const SFloatPoint goal{static_cast<float>(x), fy};
            const double column = static_cast<double>(x);
            if (!nearAny || column < nearLo || column > nearHi)
                src = model.Rigid(goal, true);
            else
                src = FieldSolve(model, goal, d, src, predicted, &known, quickAllowed, &quick);
            before = previous;
            beforeQuick = lastQuick;
            lastQuick = quick;
            out[x] = src;
            if (x == 0)
                rowStartImage = known;
        }
        if (width > 0)
            rowStart = out[0];
    }
}

template <class Model>
void CDistortionSolver::SolveCells(const Model& model, const SDistortionParams& d, int cols, int rows,
                                   float step, bool quickAllowed) {
    SFloatPoint rowStart{0.5f * step, 0.5f * step};
    for (int r = 0; r < rows; ++r) {
        SFloatPoint* out = cells_.data() + static_cast<ptrdiff_t>(r) * cols;
        const float cy = (static_cast<float>(r) + 0.5f) * step;
        SFloatPoint src = rowStart;
        SFloatPoint before = rowStart;
        SKnownImage known;
        for (int c = 0; c < cols; ++c) {
            const SFloatPoint goal{(static_cast<float>(c) + 0.5f) * step, cy};
            // The two roots to the left, else the one to the left moved by a cell.
            const SFloatPoint predicted =
                c >= 2   ? SFloatPoint{src.x + (src.x - before.x), src.y + (src.y - before.y)}
                : c == 1 ? SFloatPoint{src.x + step, src.y}
                         : src;
            bool quick = false;
            const SFloatPoint root = FieldSolve(model, goal, d, src, predicted, &known, quickAllowed, &quick);
            before = src;
            src = root;
            out[c] = root;
        }
        if (cols > 0)
            rowStart = out[0];
    }
}

bool CDistortionSolver::MayFoldKept(const SDistortionParams& d, int width, int height) {
    SFieldKey key;
    if (!MakeFieldKey(d, width, height, &key))
        return MayFold(d, width, height);
    if (!foldKnown_ || std::memcmp(&key, &foldKey_, sizeof key) != 0) {
        folds_ = MayFold(d, width, height);
        foldKey_ = key;
        foldKnown_ = true;
    }
    return folds_;
}

const std::vector<SFloatPoint>& CDistortionSolver::CellSources(const SDistortionParams& d, int cols, int rows,
                                                               float step) {
    cells_.resize(static_cast<size_t>(cols) * static_cast<size_t>(rows));
    if (IsEllipse(d)) {
        const bool quick = !MayFoldKept(d, static_cast<int>(static_cast<float>(cols) * step),
                                        static_cast<int>(static_cast<float>(rows) * step));
        SolveCells(SEllipseModel(d), d, cols, rows, step, quick);
    } else {
        SolveCells(SGeneralModel{d}, d, cols, rows, step, false);
    }
    return cells_;
}

bool CDistortionSolver::MakeFieldKey(const SDistortionParams& d, int width, int height, SFieldKey* key) {
    // Another shape's user data may change behind the same pointer; only the ellipse is known.
    if (d.shapeFunction != EllipseShapeFunction || d.shapeGradient != EllipseShapeGradient ||
        d.userData == nullptr)
        return false;
    std::memset(key, 0, sizeof *key);
    key->k = d.k;
    key->tx = d.tx;
    key->ty = d.ty;
    key->cx = d.cx;
    key->cy = d.cy;
    key->angle = d.angle;
    key->cos = d.cos;
    key->sin = d.sin;
    key->ellipse = *static_cast<const SContactEllipse*>(d.userData);
    key->width = width;
    key->height = height;
    return true;
}

const std::vector<SFloatPoint>& CDistortionSolver::SourceField(const SDistortionParams& d, int width,
                                                               int height) {
    SFieldKey key;
    const bool keyed = MakeFieldKey(d, width, height, &key);
    if (keyed && fieldValid_ && std::memcmp(&key, &fieldKey_, sizeof key) == 0)
        return field_;
    fieldValid_ = false;
    field_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (IsEllipse(d)) {
        SolveField(SEllipseModel(d), d, width, height, !MayFoldKept(d, width, height));
    } else {
        SolveField(SGeneralModel{d}, d, width, height, false);
    }
    if (keyed) {
        fieldKey_ = key;
        fieldValid_ = true;
    }
    return field_;
}
