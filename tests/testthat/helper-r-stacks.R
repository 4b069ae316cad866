# Small stacks for the R-layer tests.

# K covariance matrices of p variables with a few strong pairs, from
# Gaussian data, so that the graph has a visible structure.
make_stack <- function(p = 6, K = 3, n = 200, seed = 1) {
  set.seed(seed)
  out <- array(0, c(p, p, K))
  for (k in seq_len(K)) {
    X <- matrix(rnorm(n * p), n, p)
    X[, 2] <- X[, 1] + 0.7 * X[, 2]
    if (p >= 4) X[, 4] <- X[, 3] - 0.5 * X[, 4]
    out[, , k] <- crossprod(scale(X, scale = FALSE)) / n
  }
  out
}

# Two independent groups of variables: {1..3} and {4..6} are uncorrelated
# in every matrix, and the cross entries are small but nonzero.
make_two_group_stack <- function(K = 3, seed = 2) {
  set.seed(seed)
  out <- array(0, c(6, 6, K))
  for (k in seq_len(K)) {
    A <- crossprod(matrix(rnorm(30), 10, 3)) / 10 + diag(3)
    B <- crossprod(matrix(rnorm(30), 10, 3)) / 10 + diag(3)
    M <- matrix(0.01 * rnorm(9), 3, 3)
    out[, , k] <- rbind(cbind(A, M), cbind(t(M), B))
  }
  out
}

tight <- list(control = tolvex_control(eps_abs = 1e-9, eps_rel = 1e-9, max_step = 20000L))
