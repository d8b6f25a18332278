#pragma once

#include "engine/models/SDirMapParams.h"

class CDirMat;

// Orientation field of a class record (step 2): a closed formula for arches; otherwise every
// core and delta contributes the angle under which a cell sees it, bent by a piecewise-linear
// correction of that singularity. Angles in radians; pi is the truncated constant below.

inline constexpr double kPi = 3.14159265;
inline constexpr double kTwoPi = 6.2831853;
inline constexpr double kFourOverPi = 1.273239546190051;
inline constexpr int kCorrectionNodeCount = 9;

// node[i] = (i - 4) x pi / 4, i = 0 .. 8.
extern double g_CorrectionNodes[kCorrectionNodeCount];
// Correction tables of core 1, core 2, delta 1, delta 2: entry i is the correction g at node i.
extern double g_CorrectionTables[4][kCorrectionNodeCount];

// map = the field of rec on the current grid (reallocated). Throws std::invalid_argument for a
// class outside 0 .. 4 or more than two cores or deltas. No draws.
void ComputeOrientationField(const SDirMapParams& rec, CDirMat* map);
// map = the arch field of curvature curv on the current grid.
void ComputeArchOrientation(int curv, CDirMat* map);

void InitCorrectionNodes();
void BuildCorrectionTables(const SDirMapParams& rec);
void BuildCorrectionTable(double* table, int lc1, double A1, int lc2, double A2);
// trunc((a + pi) x 4 / pi), 8 taken as 0.
int CorrectionNodeIndex(double a);
// 8 becomes 0, -1 becomes 7.
int WrapNodeIndex(int k);
// g(a) of a table, linear between the nodes around a (a in [-pi, pi]).
double EvalCorrection(const double* table, double a);
double EvalCorrectionCore1(double a);
double EvalCorrectionCore2(double a);
double EvalCorrectionDelta1(double a);
double EvalCorrectionDelta2(double a);
// The correction of core or delta index (0 or 1) with the tables of the last field computed.
double EvalSingularityCorrection(double a, int index, bool isCore);

// n random changes of up to +-2 pi / 30 to random cells; undefined cells stay undefined.
// Draws 4 RandUniform per change. Throws std::invalid_argument when the map is smaller than
// the current grid.
void PerturbOrientationField(int n, CDirMat* map);
