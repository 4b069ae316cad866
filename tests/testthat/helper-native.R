# Raw calls of the registered routines, for the tests of the native layer.

# .C("ADMM_simple") with every argument converted as the routine expects.
simple_call <- function(S, p, K, out_index, members, boundaries, lambda,
                        method = 0L, rho = 1, eps_abs = 1e-10,
                        eps_rel = 1e-10, max_step = 10000L, Z_out = NULL,
                        NAOK = FALSE) {
  if (is.null(Z_out)) Z_out <- double(p * p * length(out_index))
  .C("ADMM_simple", as.double(S), Z = as.double(Z_out), as.integer(p),
     as.integer(K), as.integer(out_index), as.integer(length(out_index)),
     as.integer(members), as.integer(boundaries),
     as.integer(length(boundaries) - 1L), as.double(lambda),
     as.integer(method), as.double(rho), as.double(eps_abs),
     as.double(eps_rel), as.integer(max_step), NAOK = NAOK,
     PACKAGE = "tolvex")$Z
}

# K sample covariances of n draws of a chain of p dependent variables.
chain_stack <- function(p, K, n, seed) {
  set.seed(seed)
  S <- array(0, c(p, p, K))
  for (k in seq_len(K)) {
    X <- matrix(rnorm(n * p), n, p)
    for (j in 2:p) X[, j] <- X[, j] + 0.6 * X[, j - 1]
    S[, , k] <- cov(X)
  }
  S
}
