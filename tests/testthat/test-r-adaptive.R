# Adaptive rho through the R functions.

test_that("raw-scale data converge under every method without reaching max_step", {
  # returns-like variances near 1e-4, where a fixed rho of the old rule
  # capped most runs of "pseudo" and "space"
  S <- make_stack(p = 8, K = 3, seed = 12) * 1e-4
  lam <- 0.3 * .lambda_max(.as_stack(S), "ggl")
  for (m in c("ggl", "pseudo", "space")) {
    f <- expect_silent(tolvex_fit(S, lam, m, blocks = list(1:8)))
    expect_identical(f$capped, 0L, info = m)
    expect_true(all(f$info$status == "converged"), info = m)
  }
  path <- expect_silent(tolvex_path(S, method = "pseudo", nlambda = 8L))
  expect_identical(path$capped, 0L)
})

test_that("adaptive and fixed rho reach the same optimum", {
  S <- make_stack(p = 7, K = 2, seed = 2)
  for (m in c("ggl", "pseudo", "space")) {
    a <- do.call(tolvex_fit, c(list(S, 0.05, m, blocks = list(1:7)), tight))
    f <- do.call(tolvex_fit, c(list(S, 0.05, m, blocks = list(1:7), rho = 1), tight))
    expect_true(a$adaptive && !f$adaptive)
    expect_equal(coef(a), coef(f), tolerance = 1e-6, info = m)
    expect_identical(a$graph, f$graph, info = m)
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
