#pragma once

#include <cstdint>

// Arrays indexed over an arbitrary range nl..nh (the solvers use 1..n). A vector is one heap
// block of nh - nl + 2 elements whose second element is index nl; a matrix is a table of row
// pointers over one contiguous block, rows in order. Every allocation failure is fatal.

// Writes "Run-time error..." and the message to the standard error stream and ends the
// process with exit code 1.
[[noreturn]] void numeric_error(const char* message);

float* vector(int nl, int nh);
int* ivector(int nl, int nh);
uint8_t* cvector(int nl, int nh);
uint32_t* lvector(int nl, int nh);
double* dvector(int nl, int nh);

float** matrix(int nrl, int nrh, int ncl, int nch);
double** double_matrix(int nrl, int nrh, int ncl, int nch);
int** int_matrix(int nrl, int nrh, int ncl, int nch);

// Row table over existing storage: new row newrl + k is old row oldrl + k from column oldcl,
// columns renumbered from newcl.
float** submatrix(float** a, int oldrl, int oldrh, int oldcl, int oldch, int newrl, int newcl);
// Row table over a contiguous row-major block a of (nrh - nrl + 1) x (nch - ncl + 1) floats.
float** convert_matrix(float* a, int nrl, int nrh, int ncl, int nch);
// Three-index array t[nrl..nrh][ncl..nch][ndl..ndh] over one block.
float*** f3tensor(int nrl, int nrh, int ncl, int nch, int ndl, int ndh);

// Releases take the handle and the bounds it was made with; a null handle is ignored.
void vector_free(float* v, int nl, int nh);
void ivector_free(int* v, int nl, int nh);
void cvector_free(uint8_t* v, int nl, int nh);
void lvector_free(uint32_t* v, int nl, int nh);
void dvector_free(double* v, int nl, int nh);
void matrix_free(float** m, int nrl, int nrh, int ncl, int nch);
void double_matrix_free(double** m, int nrl, int nrh, int ncl, int nch);
void int_matrix_free(int** m, int nrl, int nrh, int ncl, int nch);
void submatrix_free(float** b, int nrl, int nrh, int ncl, int nch);
void convert_matrix_free(float** b, int nrl, int nrh, int ncl, int nch);
void f3tensor_free(float*** t, int nrl, int nrh, int ncl, int nch, int ndl, int ndh);
