# Synthetic stacks shared by the whole-fit benchmarks. Sourced by the
# benchmark scripts.

# K sample covariances (n observations each) from a sparse precision matrix
# whose entries drift over the stack: a shared pattern, unit variances.
synthetic_stack <- function(p, K, n = 4 * p, seed = 1, density = 2 / p) {
  set.seed(seed)
  base <- matrix(0, p, p)
  m <- p * (p - 1) / 2
  base[lower.tri(base)] <- (stats::runif(m) < density) *
    sample(c(-1, 1), m, TRUE) * stats::runif(m, 0.2, 0.5)
  base <- base + t(base)
  S <- array(0, c(p, p, K))
  for (k in seq_len(K)) {
    Th <- base * (0.6 + 0.8 * k / K)
    diag(Th) <- 0
    diag(Th) <- rowSums(abs(Th)) + 0.5
    Sigma <- solve(Th)
    Sigma <- Sigma / sqrt(outer(diag(Sigma), diag(Sigma)))
    X <- matrix(stats::rnorm(n * p), n, p) %*% chol(Sigma)
    S[, , k] <- crossprod(scale(X, scale = FALSE)) / n
  }
  S
}

# The largest group norm off the diagonal: above it every block is a single
# variable.
lambda_max <- function(S) {
  G <- sqrt(apply(S^2, c(1, 2), sum))
  max(G[lower.tri(G)])
}
