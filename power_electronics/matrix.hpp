#pragma once
// Dense matrix routines shared by the component models: inversion into a
// second array, inversion in place, and a scaled product. Matrices are
// arrays of reals stored by columns (element (i, j) of an array with R rows
// at position (j - 1) R + i, counted from 1). The caller supplies every work
// area; nothing here allocates, reports or stops the run.

#include <cstdint>

namespace kalvo {

// Determinant of the matrix that MATINV inverted last: 0 when a pivot was
// exactly zero (the inverse is then only partly reduced), 1 when N < 1.
inline double MATDET = 1.0;

// Gauss-Jordan elimination with full pivoting of the N x N matrix A in
// place: A becomes its inverse and DET its determinant. A pivot exactly
// zero ends the elimination with DET = 0 and A partly reduced. NW (the
// element count of A) is neither read nor written; IP and JP (N integers
// each) receive the pivot row and column of every stage.
void MATINV_INPL(double* A, const std::int32_t& NW, const std::int32_t& N, double& DET, std::int32_t* IP,
                 std::int32_t* JP);

// The inverse of the N x N matrix A into AINV, A unchanged; W is a work
// matrix of at least N x N reals, IP and JP pivot records of N integers.
// The determinant is left in MATDET. N < 1 touches neither AINV nor W.
void MATINV(const double* A, double* AINV, const std::int32_t& N, const std::int32_t& NW, double* W,
            std::int32_t* IP, std::int32_t* JP);

// C = (A ALPHA) B for A of M x K, B of K x N, C of M x N; C shares no
// storage with A or B. M < 1 or N < 1 leaves C untouched.
void MATMULT(const double* A, const double* B, const std::int32_t& M, const std::int32_t& K,
             const std::int32_t& N, double* C, const double& ALPHA);

}  // namespace kalvo
