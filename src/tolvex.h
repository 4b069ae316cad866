/* tolvex: joint sparse graphical models over a stack of covariance matrices.
 *
 * Every routine takes all of its arguments by address (the calling
 * convention of R's .C interface) and returns nothing. Matrices are
 * column-major with 0-based indices; a stack of K matrices of order p holds
 * entry (i, j) of matrix k at element k*p*p + j*p + i.
 *
 * Method codes: 0 group graphical lasso, 1 pseudo-likelihood group lasso,
 * 2 SPACE; any other code fits nothing.
 */
#ifndef TOLVEX_H
#define TOLVEX_H

#ifdef __cplusplus
extern "C" {
#endif

struct _DllInfo;

/* Called by R when it loads the library: registers "ADMM_lambda" and
 * "ADMM_simple" and switches dynamic symbol lookup off. */
void R_init_tolvex(struct _DllInfo *dll);

/* Fits every block of a partition at one penalty from a cold start and
 * writes the fitted matrices out_index[0..out_count-1] into Z_out. */
void ADMM_simple(const double *S, double *Z_out, const int *p, const int *K,
                 const int *out_index, const int *out_count,
                 const int *members, const int *boundaries,
                 const int *block_count, const double *lambda,
                 const int *method, const double *rho,
                 const double *epsilon_abs, const double *epsilon_rel,
                 const int *max_step);

/* Refits every block of a partition starting from Z and U, and writes the
 * fitted Z and the dual U back for all K matrices. */
void ADMM_cluster(const double *S, double *Z, double *U, const int *p,
                  const int *K, const int *members, const int *boundaries,
                  const int *block_count, const double *lambda,
                  const int *method, const double *rho,
                  const double *epsilon_abs, const double *epsilon_rel,
                  const int *max_step);

/* Fits a warm-started penalty path from entry lambda_count-1 down to 0 with
 * an early stop once the first selected graph has more than
 * edge_fraction * p edges. */
void ADMM_lambda(const double *S, double *Z_out, const int *p, const int *K,
                 const int *out_index, const int *out_count,
                 const int *members, const int *boundaries,
                 const int *block_count, const double *lambda,
                 const int *lambda_count, const int *method,
                 const double *edge_fraction, const double *rho,
                 const double *epsilon_abs, const double *epsilon_rel,
                 const int *max_step);

/* Group graphical lasso on one block (method 0). */
void ADMM_local_glasso(const double *S, double *Z, double *U, const int *p,
                       const int *K, const double *lambda, const double *rho,
                       const double *epsilon_abs, const double *epsilon_rel,
                       const int *max_step);

/* Lower Cholesky factor of A without row and column j, from the factor L of
 * A; one call of the deletion sequence j = 0, 1, ..., p-1 on one L_sub. */
void Givens_rotation(double *L_sub, const double *L, const int *p,
                     const int *j);

/* Pseudo-likelihood group lasso on one block (method 1). S is overwritten:
 * its lower triangles receive the Cholesky factors of S_k + rho*I. */
void ADMM_pseudo_glasso(double *S, double *Z, double *U, const int *p,
                        const int *K, const double *lambda, const double *rho,
                        const double *epsilon_abs, const double *epsilon_rel,
                        const int *max_step);

/* SPACE partial correlations on one block for fixed diagonal terms d. */
void ADMM_SPACE_rho(const double *S, const double *d, double *Z, double *U,
                    const int *p, const int *K, const double *lambda,
                    const double *rho, const double *epsilon_abs,
                    const double *epsilon_rel, const int *max_step);

/* SPACE update of the diagonal terms d from the current fit Z. */
void ADMM_SPACE_d(const double *S, double *d, const double *Z, const int *p,
                  const int *K);

#ifdef __cplusplus
}
#endif

#endif /* TOLVEX_H */
