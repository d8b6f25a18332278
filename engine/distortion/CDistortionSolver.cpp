#include "engine/distortion/CDistortionSolver.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/solver/NewtonKernels.h"
#include "foundation/solver/NumericArrays.h"

namespace {

constexpr int kSystemSize = 2;
constexpr float kAcceptedMiss = 1.0f;  // pixels, |dx| + |dy| of the global method's point
constexpr int kSimpleTrials = 80;
constexpr float kSimpleTolerance = 0.001f;

// The brake's argument in the band, as DistortionBrake forms it.
inline double BrakeArgument(float s, float k) {
    return static_cast<double>(s - 1.0f) * kDistortionBrakePi / k;
}

// DistortionBrake(s, k) == 0, without the cosine where the answer is plain: in the band
// psi = (1 - cos x) / 2 rounds to 0 only when cos x rounds to 1, far below x = 1e-4.
bool BrakeIsZero(float s, float k) {
    if (s <= 1.0f)
        return true;
    if (s >= k + 1.0f || BrakeArgument(s, k) > 1e-4)
        return false;
    return DistortionBrake(s, k) == 0.0f;
}

// DistortionBrake(s, k) == 1, likewise: below x = 3, psi < (1 - cos 3) / 2 < 0.995.
bool BrakeIsOne(float s, float k) {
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

SFloatPoint CDistortionSolver::Inverse(const SFloatPoint& goal, const SDistortionParams& d,
                                       const SFloatPoint& start) {
    // Close-contact region: nothing moves.
    if (BrakeIsZero(ShapeValue(d, goal), d.k))
        return goal;
    // Rigidly moved skin: the rigid motion alone explains the target.
    const SFloatPoint q = RigidTransformPoint(d, goal, true);
    if (BrakeIsOne(ShapeValue(d, q), d.k))
        return q;

    target = goal;
    params = &d;
    // The last point evaluated and its image: the global method mostly ends on it.
    SFloatPoint lastX{0.0f, 0.0f};
    SFloatPoint lastQ{0.0f, 0.0f};
    auto residuals = [&](const float* x, float* f) {
        lastX = SFloatPoint{x[1], x[2]};
        lastQ = DistortPoint(lastX, d);
        f[1] = lastQ.x - goal.x;
        f[2] = lastQ.y - goal.y;
    };
    solution[1] = start.x;
    solution[2] = start.y;
    int check = 0;
    newton_kernels::NewtonGlobal<kSystemSize>(workspace, solution, kSystemSize, &check, residuals);
    SFloatPoint r{solution[1], solution[2]};
    const SFloatPoint dr = r.x == lastX.x && r.y == lastX.y ? lastQ : DistortPoint(r, d);
    if (std::fabs(goal.x - dr.x) + std::fabs(goal.y - dr.y) > kAcceptedMiss) {
        solution[1] = start.x;
        solution[2] = start.y;
        auto residualsAndJacobian = [&](float* x, float* f, float** J) {
            residuals(x, f);
            double jd[4];
            DistortionJacobian(d, SFloatPoint{x[1], x[2]}, jd);
            J[1][1] = static_cast<float>(jd[0]);
            J[1][2] = static_cast<float>(jd[1]);
            J[2][1] = static_cast<float>(jd[2]);
            J[2][2] = static_cast<float>(jd[3]);
        };
        if (newton_kernels::NewtonSimple<kSystemSize>(workspace, kSimpleTrials, solution, kSystemSize,
                                                      kSimpleTolerance, kSimpleTolerance,
                                                      residualsAndJacobian) == 1)
            r = SFloatPoint{solution[1], solution[2]};
    }
    return r;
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
    SFloatPoint rowStart{0.0f, 0.0f};
    for (int y = 0; y < height; ++y) {
        SFloatPoint* out = field_.data() + static_cast<ptrdiff_t>(y) * width;
        const float fy = static_cast<float>(y);
        SFloatPoint src = rowStart;
        for (int x = 0; x < width; ++x) {
            src = Inverse(SFloatPoint{static_cast<float>(x), fy}, d, src);
            out[x] = src;
        }
        if (width > 0)
            rowStart = out[0];
    }
    if (keyed) {
        fieldKey_ = key;
        fieldValid_ = true;
    }
    return field_;
}
