#include "foundation/solver/NewtonSolver.h"

#include <cmath>

#include "foundation/solver/NumericArrays.h"

namespace {

constexpr float kTinyPivot = 1e-20f;
constexpr double kFdStep = 1e-4;
// line_search
constexpr double kSufficientDecrease = 1e-4;
constexpr double kStepTolerance = 1e-7;
constexpr float kNegativeDiscriminant = 1e-5f;
// newton_global
constexpr double kResidualTolerance = 1e-4;
constexpr double kFirstResidualTest = 1.0000000000000002e-6;  // 0.01 x the residual tolerance
constexpr float kMaxStepScale = 100.0f;
constexpr double kGradientTolerance = 1e-6;
constexpr int kMaxIterations = 400;

// The larger of a and b; b when a is NaN, so a NaN never survives a clamp.
inline float Larger(float a, float b) {
    return a > b ? a : b;
}

float LargestAbs(const float v[], int n) {
    float largest = 0.0f;
    for (int i = 1; i <= n; ++i)
        largest = Larger(std::fabs(v[i]), largest);
    return largest;
}

}  // namespace

CNewtonWorkspace::~CNewtonWorkspace() {
    jacobian_fd_free(*this, fdSize);
    lu_decompose_free(*this, luSize);
    newton_simple_free(*this, simpleSize);
    newton_global_free(*this, globalSize);
}

void jacobian_fd_alloc(CNewtonWorkspace& ws, int n) {
    jacobian_fd_free(ws, ws.fdSize);
    ws.fdResiduals = vector(1, n);
    ws.fdSize = n;
}

void jacobian_fd_free(CNewtonWorkspace& ws, int) {
    vector_free(ws.fdResiduals, 1, ws.fdSize);
    ws.fdResiduals = nullptr;
    ws.fdSize = 0;
}

void lu_decompose_alloc(CNewtonWorkspace& ws, int n) {
    lu_decompose_free(ws, ws.luSize);
    ws.luScale = vector(1, n);
    ws.luSize = n;
}

void lu_decompose_free(CNewtonWorkspace& ws, int) {
    vector_free(ws.luScale, 1, ws.luSize);
    ws.luScale = nullptr;
    ws.luSize = 0;
}

void newton_simple_alloc(CNewtonWorkspace& ws, int n) {
    newton_simple_free(ws, ws.simpleSize);
    ws.simpleIndex = ivector(1, n);
    ws.simpleStep = vector(1, n);
    ws.simpleResiduals = vector(1, n);
    ws.simpleJacobian = matrix(1, n, 1, n);
    ws.simpleSize = n;
}

void newton_simple_free(CNewtonWorkspace& ws, int) {
    const int n = ws.simpleSize;
    matrix_free(ws.simpleJacobian, 1, n, 1, n);
    vector_free(ws.simpleResiduals, 1, n);
    vector_free(ws.simpleStep, 1, n);
    ivector_free(ws.simpleIndex, 1, n);
    ws.simpleJacobian = nullptr;
    ws.simpleResiduals = ws.simpleStep = nullptr;
    ws.simpleIndex = nullptr;
    ws.simpleSize = 0;
}

void newton_global_alloc(CNewtonWorkspace& ws, int n) {
    newton_global_free(ws, ws.globalSize);
    ws.globalIndex = ivector(1, n);
    ws.globalJacobian = matrix(1, n, 1, n);
    ws.globalGradient = vector(1, n);
    ws.globalStep = vector(1, n);
    ws.globalPrevious = vector(1, n);
    ws.globalResiduals = vector(1, n);
    ws.globalSize = n;
}

void newton_global_free(CNewtonWorkspace& ws, int) {
    const int n = ws.globalSize;
    vector_free(ws.globalResiduals, 1, n);
    vector_free(ws.globalPrevious, 1, n);
    vector_free(ws.globalStep, 1, n);
    vector_free(ws.globalGradient, 1, n);
    matrix_free(ws.globalJacobian, 1, n, 1, n);
    ivector_free(ws.globalIndex, 1, n);
    ws.globalResiduals = ws.globalPrevious = ws.globalStep = ws.globalGradient = nullptr;
    ws.globalJacobian = nullptr;
    ws.globalIndex = nullptr;
    ws.globalSize = 0;
}

int lu_decompose(CNewtonWorkspace& ws, float** a, int n, int indx[], float* d) {
    float* scale = ws.luScale;
    *d = 1.0f;
    for (int i = 1; i <= n; ++i) {
        float big = 0.0f;
        for (int j = 1; j <= n; ++j) {
            const float v = std::fabs(a[i][j]);
            if (v > big)
                big = v;
        }
        if (big == 0.0f)
            return 0;
        scale[i] = 1.0f / big;
    }
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            float sum = a[i][j];
            for (int k = 1; k < i; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        float big = 0.0f;
        int pivot = j;  // stays j when every candidate is NaN
        for (int i = j; i <= n; ++i) {
            float sum = a[i][j];
            for (int k = 1; k < j; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const float v = scale[i] * std::fabs(sum);
            if (v >= big) {  // a later row wins a tie
                big = v;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (int k = 1; k <= n; ++k) {
                const float t = a[pivot][k];
                a[pivot][k] = a[j][k];
                a[j][k] = t;
            }
            *d = -*d;
            scale[pivot] = scale[j];
        }
        indx[j] = pivot;
        if (a[j][j] == 0.0f)
            a[j][j] = kTinyPivot;
        if (j != n) {
            const float inv = 1.0f / a[j][j];
            for (int i = j + 1; i <= n; ++i)
                a[i][j] *= inv;
        }
    }
    return 1;
}

void lu_solve(float** a, int n, const int indx[], float b[]) {
    int first = 0;  // first row with a nonzero right-hand side; the sums start there
    for (int i = 1; i <= n; ++i) {
        const int ip = indx[i];
        float sum = b[ip];
        b[ip] = b[i];
        if (first != 0) {
            for (int j = first; j < i; ++j)
                sum -= a[i][j] * b[j];
        } else if (sum != 0.0f) {
            first = i;
        }
        b[i] = sum;
    }
    for (int i = n; i >= 1; --i) {
        float sum = b[i];
        for (int j = i + 1; j <= n; ++j)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

void jacobian_fd(CNewtonWorkspace& ws, int n, float x[], const float f[], float** J,
                 NewtonVectorFunction func, void* userData) {
    float* g = ws.fdResiduals;
    for (int j = 1; j <= n; ++j) {
        const float t = x[j];
        float h = static_cast<float>(std::fabs(t) * kFdStep);
        if (h == 0.0f)
            h = static_cast<float>(kFdStep);
        x[j] = t + h;
        h = x[j] - t;  // the step actually taken
        func(n, x, g, userData);
        x[j] = t;
        const float inv = 1.0f / h;
        for (int i = 1; i <= n; ++i)
            J[i][j] = (g[i] - f[i]) * inv;
    }
}

float half_norm_sq(float x[], void* workspace) {
    CNewtonWorkspace& ws = *static_cast<CNewtonWorkspace*>(workspace);
    float* f = ws.globalResiduals;
    ws.systemFunction(ws.systemSize, x, f, ws.systemUserData);
    float sum = 0.0f;
    for (int i = 1; i <= ws.systemSize; ++i)
        sum += f[i] * f[i];
    return 0.5f * sum;
}

void line_search(int n, const float xold[], float fold, const float g[], float p[], float x[], float* f,
                 float stpmax, int* check, NewtonScalarFunction func, void* userData) {
    *check = 0;
    float sum = 0.0f;
    for (int i = 1; i <= n; ++i)
        sum += p[i] * p[i];
    sum = std::sqrt(sum);
    if (sum > stpmax) {
        const float shrink = stpmax / sum;
        for (int i = 1; i <= n; ++i)
            p[i] *= shrink;
    }
    float slope = 0.0f;
    for (int i = 1; i <= n; ++i)
        slope += g[i] * p[i];
    float test = 0.0f;
    for (int i = 1; i <= n; ++i)
        test = Larger(std::fabs(p[i]) / Larger(std::fabs(xold[i]), 1.0f), test);
    const float lambdaMin = static_cast<float>(static_cast<double>(1.0f / test) * kStepTolerance);
    float lambda = 1.0f;
    float lambda2 = 0.0f;
    float f2 = 0.0f;
    for (;;) {
        for (int i = 1; i <= n; ++i)
            x[i] = xold[i] + lambda * p[i];
        *f = func(x, userData);
        // Written so that a NaN lambdaMin also ends the search.
        if (!(lambda >= lambdaMin)) {
            for (int i = 1; i <= n; ++i)
                x[i] = xold[i];
            *check = 1;
            return;
        }
        if (static_cast<double>(fold) + static_cast<double>(lambda) * slope * kSufficientDecrease >= *f)
            return;
        float next;
        if (lambda == 1.0f) {
            next = -slope / (2.0f * (*f - fold - slope));
        } else {
            const float r1 = *f - fold - lambda * slope;
            const float r2 = f2 - fold - lambda2 * slope;
            const float a = (r1 / (lambda * lambda) - r2 / (lambda2 * lambda2)) / (lambda - lambda2);
            const float b =
                (lambda * r2 / (lambda2 * lambda2) - lambda2 * r1 / (lambda * lambda)) / (lambda - lambda2);
            if (a == 0.0f) {
                next = -slope / (2.0f * b);
            } else {
                float disc =
                    static_cast<float>(static_cast<double>(b) * b - 3.0 * a * static_cast<double>(slope));
                if (disc < 0.0f)
                    disc = kNegativeDiscriminant;
                next = (std::sqrt(disc) - b) / (3.0f * a);
            }
            const float half = 0.5f * lambda;
            if (next > half)
                next = half;
        }
        // An infinite trial step would never shrink again; treat it like a NaN one.
        if (std::isinf(next))
            next = 0.0f;
        lambda2 = lambda;
        f2 = *f;
        lambda = Larger(next, static_cast<float>(0.1 * lambda));
    }
}

void newton_global(CNewtonWorkspace& ws, float x[], int n, int* check, NewtonVectorFunction func,
                   void* userData) {
    ws.systemSize = n;
    ws.systemFunction = func;
    ws.systemUserData = userData;
    int* indx = ws.globalIndex;
    float** J = ws.globalJacobian;
    float* g = ws.globalGradient;
    float* p = ws.globalStep;
    float* xold = ws.globalPrevious;
    float* residuals = ws.globalResiduals;

    float f = half_norm_sq(x, &ws);
    if (LargestAbs(residuals, n) < kFirstResidualTest) {
        *check = 0;
        return;
    }
    float sum = 0.0f;
    for (int i = 1; i <= n; ++i)
        sum += x[i] * x[i];
    const float stpmax = kMaxStepScale * Larger(std::sqrt(sum), static_cast<float>(n));

    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        jacobian_fd(ws, n, x, residuals, J, func, userData);
        for (int i = 1; i <= n; ++i) {
            float gi = 0.0f;
            for (int j = 1; j <= n; ++j)
                gi += J[j][i] * residuals[j];
            g[i] = gi;
        }
        for (int i = 1; i <= n; ++i)
            xold[i] = x[i];
        const float fold = f;
        for (int i = 1; i <= n; ++i)
            p[i] = -residuals[i];
        float d;
        if (lu_decompose(ws, J, n, indx, &d) == 0)
            return;
        lu_solve(J, n, indx, p);
        line_search(n, xold, fold, g, p, x, &f, stpmax, check, half_norm_sq, &ws);
        if (LargestAbs(residuals, n) < kResidualTolerance) {
            *check = 0;
            return;
        }
        if (*check != 0) {
            const float den = Larger(f, 0.5f * static_cast<float>(n));
            float test = 0.0f;
            for (int i = 1; i <= n; ++i)
                test = Larger(std::fabs(g[i]) * Larger(std::fabs(x[i]), 1.0f) / den, test);
            *check = test < kGradientTolerance ? 1 : 0;
            return;
        }
        float test = 0.0f;
        for (int i = 1; i <= n; ++i)
            test = Larger(std::fabs(x[i] - xold[i]) / Larger(std::fabs(x[i]), 1.0f), test);
        if (test < kStepTolerance)
            return;
    }
}

int newton_simple(CNewtonWorkspace& ws, int ntrial, float x[], int n, float tolx, float tolf,
                  NewtonJacobianFunction func, void* userData) {
    int* indx = ws.simpleIndex;
    float* p = ws.simpleStep;
    float* f = ws.simpleResiduals;
    float** J = ws.simpleJacobian;
    for (int k = 0; k < ntrial; ++k) {
        func(x, n, f, J, userData);
        float errf = 0.0f;
        for (int i = 1; i <= n; ++i)
            errf += std::fabs(f[i]);
        if (errf <= tolf)
            return 0;
        for (int i = 1; i <= n; ++i)
            p[i] = -f[i];
        float d;
        if (lu_decompose(ws, J, n, indx, &d) == 0)
            return -1;
        lu_solve(J, n, indx, p);
        float errx = 0.0f;
        for (int i = 1; i <= n; ++i) {
            errx += std::fabs(p[i]);
            x[i] += p[i];
        }
        if (errx <= tolx)
            return 1;
    }
    return -1;
}
