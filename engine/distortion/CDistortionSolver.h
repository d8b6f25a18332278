#pragma once

#include <vector>

#include "engine/distortion/SkinDistortion.h"
#include "foundation/solver/NewtonSolver.h"

// Workspace of the inverse distortion map: the point being solved for, the target and the
// distortion of the current solve, and the Newton workspaces for two unknowns. Construction
// allocates everything (AllocDistortionSolver), destruction releases it (FreeDistortionSolver);
// each owner (one per engine) has its own, so none is released twice. Inverse itself solves on
// the two-unknown copies of the solvers (TwoUnknownNewton.h), whose vectors live in locals.
class CDistortionSolver {
  public:
    CDistortionSolver();
    ~CDistortionSolver();
    CDistortionSolver(const CDistortionSolver&) = delete;
    CDistortionSolver& operator=(const CDistortionSolver&) = delete;

    // InverseDistortPoint on this workspace.
    SFloatPoint Inverse(const SFloatPoint& target, const SDistortionParams& params, const SFloatPoint& start);

    // The source position of every pixel (x, y) of a width x height grid, element y x width + x:
    // its inverse searched from the solution of the pixel to its left (extrapolated along the
    // row where the two before were quick solves), or for a row's first pixel from that of the
    // first pixel above ((0, 0) starts from itself); equal to InverseDistortPoint's within its
    // residual test. The field of an
    // ellipse distortion is kept and handed out again for the same distortion and grid, so the
    // images of one impression share the solves. Valid until the next call.
    const std::vector<SFloatPoint>& SourceField(const SDistortionParams& params, int width, int height);
    // The columns [lo, hi] of a row of the field near the band (none unless any): beyond them
    // every pixel holds its rigid preimage, whose shape value lies past the band's end.
    struct SNearBand {
        bool any = true;
        double lo = 0.0;
        double hi = 0.0;
    };
    // One per row of the last SourceField, valid with it.
    const std::vector<SNearBand>& NearBandRows() const { return nearRows_; }
    // The source of the centre of every cell of a cols x rows lattice of step-pixel cells (cell
    // (c, r) centred at ((c + 0.5) step, (r + 0.5) step)), element r x cols + c: where D does not
    // fold, Newton's method from the root extrapolated from the cells to the left; else, or where
    // that does not settle, InverseDistortPoint from the root to the left (a row's first cell:
    // from the first root above). Valid until the next call.
    const std::vector<SFloatPoint>& CellSources(const SDistortionParams& params, int cols, int rows,
                                                float step);

    float* solution;  // [1..2]
    SFloatPoint target{};
    const SDistortionParams* params = nullptr;
    CNewtonWorkspace workspace;

  private:
    // A point and its image under D, from an earlier solve of the same distortion.
    struct SKnownImage {
        bool valid = false;
        SFloatPoint x{};
        SFloatPoint image{};
    };
    template <class Model>
    SFloatPoint Solve(const Model& model, const SFloatPoint& target, const SDistortionParams& params,
                      const SFloatPoint& start, SKnownImage* known);
    // Newton's method with the model's Jacobian from start: false unless it settles within the
    // global method's residual test near start, on a part of D that does not fold.
    template <class Model>
    bool QuickSolve(const Model& model, const SFloatPoint& target, const SFloatPoint& start,
                    SFloatPoint* root);
    // A point of a field: the quick solve from predicted where allowed and it settles, else Solve
    // from start.
    template <class Model>
    SFloatPoint FieldSolve(const Model& model, const SFloatPoint& target, const SDistortionParams& params,
                           const SFloatPoint& start, const SFloatPoint& predicted, SKnownImage* known,
                           bool quickAllowed, bool* quick);
    template <class Model>
    void SolveField(const Model& model, const SDistortionParams& params, int width, int height,
                    bool quickAllowed);
    template <class Model>
    void SolveCells(const Model& model, const SDistortionParams& params, int cols, int rows, float step,
                    bool quickAllowed);

    // Everything the field depends on, compared bit for bit.
    struct SFieldKey {
        float k, tx, ty, cx, cy, angle, cos, sin;
        SContactEllipse ellipse;
        int width, height;
    };
    static bool MakeFieldKey(const SDistortionParams& params, int width, int height, SFieldKey* key);

    // Whether the Jacobian's determinant falls to kQuickMinDeterminant somewhere in the band near
    // a width x height grid: there the inverse is not unique or missing, and only the global
    // method's points are taken.
    static bool MayFold(const SDistortionParams& params, int width, int height);
    // MayFold, kept for the last ellipse distortion and grid asked about.
    bool MayFoldKept(const SDistortionParams& params, int width, int height);

    std::vector<SFloatPoint> field_;
    SFieldKey fieldKey_{};
    bool fieldValid_ = false;
    SFieldKey foldKey_{};
    bool foldKnown_ = false;
    bool folds_ = false;
    std::vector<SFloatPoint> cells_;
    std::vector<SNearBand> nearRows_;
};

// f = D(x) - target, for newton_global; userData is the CDistortionSolver.
void DistortionNewtonFunc(int n, float x[], float f[], void* userData);
// f = D(x) - target and J = the Jacobian of D, for newton_simple.
void DistortionNewtonFuncJac(float x[], int n, float f[], float** J, void* userData);
