# Method 2 (SPACE) through the registered single-penalty routine.

space_call <- function(..., eps_abs = 1e-8, eps_rel = 1e-8, max_step = 20000L)
  simple_call(..., method = 2L, eps_abs = eps_abs, eps_rel = eps_rel,
              max_step = max_step)

test_that("blocks come back as symmetric partial correlations, one graph", {
  p <- 7; K <- 3
  S <- chain_stack(p, K, 60, 5)
  # blocks {0, 1, 2, 3} and {6, 4}, singleton {5} (0-based)
  members <- c(0, 1, 2, 3, 6, 4, 5)
  boundaries <- c(0, 4, 6, 7)
  out <- array(space_call(S, p, K, 0:(K - 1), members, boundaries, 0.2,
                          eps_abs = 1e-6, eps_rel = 1e-5,
                          Z_out = rep(-3, p * p * K)), c(p, p, K))
  blocks <- list(1:4, c(7, 5))
  inside <- matrix(FALSE, p, p)
  for (b in blocks) inside[b, b] <- TRUE
  for (k in 1:K) {
    Z <- out[, , k]
    expect_true(all(is.finite(Z)))
    expect_identical(Z, t(Z))
    expect_true(all(Z[!inside] == -3))           # between blocks, singleton
    for (b in blocks) {
      expect_true(all(diag(Z[b, b, drop = FALSE]) == 0))
      expect_true(all(abs(Z[b, b]) < 1))
    }
  }
  # an edge is present in every matrix or in none
  nonzero <- out != 0 & rep(inside, K)
  expect_true(all(nonzero[, , 1] == nonzero[, , 2]))
  expect_true(all(nonzero[, , 1] == nonzero[, , 3]))
  expect_gt(sum(nonzero[, , 1]), 0)
  expect_lt(sum(nonzero[, , 1]), sum(inside) - 6)

  # A block is fitted on its own sub-stack: the same variables passed as the
  # whole problem give the same numbers, and a repeated call is identical.
  alone <- array(space_call(S[c(7, 5), c(7, 5), ], 2, K, 0:(K - 1), 0:1,
                            c(0, 2), 0.2, eps_abs = 1e-6, eps_rel = 1e-5),
                 c(2, 2, K))
  expect_identical(alone, out[c(7, 5), c(7, 5), ])
  again <- space_call(S, p, K, 0:(K - 1), members, boundaries, 0.2,
                      eps_abs = 1e-6, eps_rel = 1e-5,
                      Z_out = rep(-3, p * p * K))
  expect_identical(again, as.vector(out))
})

test_that("singletons are left alone and a large penalty leaves no edge", {
  p <- 4; K <- 2
  S <- chain_stack(p, K, 40, 8)
  untouched <- space_call(S, p, K, c(1, 0), c(3, 2, 1, 0), 0:4, 0.1,
                          Z_out = rep(7, p * p * 2))
  expect_identical(untouched, rep(7, p * p * 2))
  empty <- space_call(S, p, K, c(1, 0), 0:3, c(0, 4), 1e6,
                      Z_out = rep(7, p * p * 2))
  expect_identical(empty, double(p * p * 2))
})

test_that("two variables on different scales give their partial correlation", {
  # Correlation 0.6 and variances 1 and 4, no penalty: the fit is the sample
  # partial correlation, whatever the units of either variable.
  for (a in c(1, 1000)) {
    S <- matrix(c(1, 1.2 * a, 1.2 * a, 4 * a^2), 2)
    Z <- matrix(space_call(S, 2, 1, 0, 0:1, c(0, 2), 0, eps_abs = 1e-12,
                           eps_rel = 1e-12), 2)
    expect_identical(Z[1, 2], Z[2, 1])
    expect_equal(Z[1, 2], 0.6, tolerance = 1e-10)
  }
})

test_that("a system that cannot be factorised is an R error", {
  S <- matrix(c(1, 3, 0, 3, 1, 0, 0, 0, 1), 3)
  Z_out <- rep(5, 9)
  expect_error(space_call(S, 3, 1, 0, 0:2, c(0, 3), 0.1, Z_out = Z_out),
               "not positive definite")
})
