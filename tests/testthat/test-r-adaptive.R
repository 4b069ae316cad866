# Adaptive rho through the R functions.

test_that("raw-scale data converge under every method without reaching max_step", {
  # returns-like variances near 1e-4, where a fixed rho of the old rule
  # capped most runs of "pseudo" and "space"
  S <- make_stack(p = 8, K = 3, seed = 12) * 1e-4
  lam <- 0.3 * lambda_max(S, "ggl")
  for (m in c("ggl", "pseudo", "space")) {
    f <- expect_silent(tolvex_fit(S, lam, m, blocks = list(1:8)))
    expect_identical(capped_runs(f), 0L, info = m)
    expect_true(all(f$info$status == "converged"), info = m)
  }
  path <- expect_silent(tolvex_path(S, method = "pseudo", nlambda = 8L))
  expect_identical(sum(capped_runs(path), na.rm = TRUE), 0L)
})

test_that("adaptive and fixed rho reach the same optimum", {
  S <- make_stack(p = 7, K = 2, seed = 2)
  for (m in c("ggl", "pseudo", "space")) {
    a <- do.call(tolvex_fit, c(list(S, 0.05, m, blocks = list(1:7)), tight))
    f <- do.call(tolvex_fit, c(list(S, 0.05, m, blocks = list(1:7), rho = 1), tight))
    expect_true(identical(a$control$rho, "adaptive") && is.numeric(f$control$rho))
    expect_equal(coef(a), coef(f), tolerance = 1e-6, info = m)
    expect_identical(shared_graph(a), shared_graph(f), info = m)
  }
})

test_that("every returned ggl matrix is positive definite", {
  S <- make_stack(p = 10, K = 3, seed = 4)
  path <- tolvex_path(S, nlambda = 10L, lambda_min_ratio = 0.02)
  for (u in which(path$fitted)) {
    Z <- coef(path, u)
    for (k in seq_len(dim(Z)[3L]))
      expect_false(inherits(try(chol(Z[, , k]), silent = TRUE), "try-error"))
  }
})

test_that("weights weigh each matrix's loss: the weighted optimality conditions hold", {
  S <- make_stack(p = 6, K = 3, seed = 9)
  w <- c(3, 1, 2)
  lam <- 0.08
  f <- do.call(tolvex_fit, c(list(S, lam, blocks = list(1:6), weights = w), tight))
  expect_equal(f$weights, w / mean(w))
  W <- f$weights
  G <- array(0, dim(S))
  for (k in 1:3) G[, , k] <- W[k] * (S[, , k] - solve(coef(f)[, , k]))
  Z <- coef(f)
  for (i in 1:6) for (j in 1:6) {
    if (i == j) {
      expect_equal(G[i, i, ], rep(0, 3), tolerance = 1e-6)
      next
    }
    z <- Z[i, j, ]
    if (any(z != 0)) {
      expect_equal(G[i, j, ], -lam * z / sqrt(sum(z^2)), tolerance = 1e-5)
    } else {
      expect_lte(sqrt(sum(G[i, j, ]^2)), lam * (1 + 1e-6))
    }
  }
  # equal weights are the unweighted problem, exactly
  expect_identical(coef(tolvex_fit(S, lam, weights = c(2, 2, 2), standardize = FALSE)), coef(tolvex_fit(S, lam, standardize = FALSE)))
  expect_error(tolvex_fit(S, lam, weights = c(1, -1, 1), standardize = FALSE), "'weights' must be")
  expect_error(tolvex_fit(S, lam, weights = "sample_size", standardize = FALSE), "needs the sample sizes")
})
