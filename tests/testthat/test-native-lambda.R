# The registered path routine, called the raw way.

test_that("a short path is walked from its last entry with an early stop", {
  p <- 4; K <- 2; N <- 3
  set.seed(11)
  S <- array(0, c(p, p, K))
  for (k in 1:K) {
    X <- matrix(rnorm(50 * p), 50, p)
    X[, 2] <- X[, 2] + X[, 1]
    X[, 4] <- X[, 4] + X[, 3]
    S[, , k] <- cov(X)
  }
  big <- max(sqrt(apply(S^2, c(1, 2), sum))[lower.tri(S[, , 1])])
  lambda <- c(0.001, 0.01, 2 * big)   # entry 3 (walked first) has no edges
  out <- .C("ADMM_lambda", as.double(S), Z = rep(9, p * p * N),
            as.integer(p), as.integer(K), 1L, 1L, as.integer(rep(0:(p - 1), N)),
            as.integer(rep(c(0, p), N)), rep(1L, N), as.double(lambda),
            as.integer(N), 0L, 0.5, rep(1, N), 1e-8, 1e-8, 5000L,
            PACKAGE = "tolvex")$Z
  out <- array(out, c(p, p, N))
  fit <- out[, , 3]
  expect_true(all(fit[lower.tri(fit)] == 0))
  expect_equal(diag(fit), 1 / diag(S[, , 2]), tolerance = 1e-6)
  dense <- out[, , 2]
  expect_gt(sum(dense[lower.tri(dense)] != 0), 0.5 * p)
  # entry 1 is never fitted: only its last element carries the marker
  expect_equal(out[p, p, 1], -1)
  expect_true(all(out[, , 1][-(p * p)] == 9))
})

test_that("a path without a selected matrix is refused", {
  expect_error(.C("ADMM_lambda", 1, Z = 0, 1L, 1L, integer(0), 0L, 0L,
                  c(0L, 1L), 1L, 0.1, 1L, 0L, 1, 1, 1e-4, 1e-4, 10L,
                  PACKAGE = "tolvex"),
               "out_count = 0")
})
