// Whole-stack passes that the R layer needs before any fit: the group norms
// that screen the pairs, the exact symmetry test and the scaling of a stack.
// In one pass each, so that no temporary of a matrix's size is made.
#ifndef TOLVEX_CORE_STACK_H
#define TOLVEX_CORE_STACK_H

namespace tolvex {

// G (p x p) := the norm over k of weights[k] S_k(i, j) (weights may be
// null), or under method 2 of the correlations S_k(i, j) /
// sqrt(S_k(i, i) S_k(j, j)). Pairs whose sum of squares over- or
// underflows take the norm relative to their largest term instead.
void screen_norms(const double *S, int p, int K, int method,
                  const double *weights, double *G);

// label[i] := the smallest member (0-based) of the connected component of
// variable i in the graph of the pairs i != j with G(i, j) > lambda; G is
// read below its diagonal.
void screen_labels(const double *G, int p, double lambda, int *label);

// symmetric[k] := whether matrix k equals its transpose entry for entry
// (NaN equal to NaN).
void symmetric_slices(const double *S, int p, int K, int *symmetric);

// out_k(i, j) := S_k(i, j) / (sd_k(i) sd_k(j)), sd p x K.
void scale_stack(const double *S, const double *sd, int p, int K,
                 double *out);

}  // namespace tolvex

#endif
