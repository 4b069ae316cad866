test_that("lambda_max is the smallest penalty with an empty graph, per method", {
  S <- make_stack(p = 6, K = 3, seed = 3)
  S[, , 2] <- 3 * S[, , 2]               # matrices on different scales
  # SPACE starts from the variances in the native code, so its empty point
  # matches the correlation-scale formula on a standardised stack only.
  R <- S
  for (k in 1:3) R[, , k] <- cov2cor(S[, , k])
  cases <- list(list("ggl", S), list("pseudo", S), list("space", R))
  for (case in cases) {
    m <- case[[1]]
    top <- lambda_max(case[[2]], m, standardize = FALSE)
    at <- function(f) do.call(tolvex_fit, c(list(case[[2]], f * top, method = m), tight))
    expect_identical(edge_count(at(1)), 0L, label = m)
    expect_gt(edge_count(at(0.99)), 0L, label = m)
  }
  # "ggl" and "pseudo" share the group norm of S; "space" reads correlations
  expect_identical(lambda_max(S, "pseudo"), lambda_max(S, "ggl"))
  expect_equal(lambda_max(S, "space"), lambda_max(R, "ggl"))
  D <- diag(c(1, 10, 0.1, 2, 3, 0.5))
  scaled <- array(apply(S, 3, function(s) D %*% s %*% D), dim(S))
  expect_equal(lambda_max(scaled, "space"), lambda_max(S, "space"))
  # one variable has no pair
  expect_identical(lambda_max(S[1, 1, , drop = FALSE]), 0)
})

test_that("weights scale each matrix in lambda_max", {
  S <- make_stack(p = 5, K = 3, seed = 4)
  attr(S, "n") <- c(100, 200, 300)
  w <- c(100, 200, 300) / 200
  Sw <- S * rep(w, each = 25)
  expect_equal(lambda_max(S, weights = "sample_size", standardize = FALSE), lambda_max(Sw, standardize = FALSE))
  Rw <- S
  for (k in 1:3) Rw[, , k] <- cov2cor(S[, , k]) * k / 2
  expect_equal(lambda_max(S, "space", weights = c(1, 2, 3), standardize = FALSE), lambda_max(Rw, standardize = FALSE))
  expect_identical(lambda_max(S, weights = c(2, 2, 2), standardize = FALSE), lambda_max(S, standardize = FALSE))
})

test_that("tolvex_path without lambda walks a log-spaced grid from lambda_max", {
  S <- make_stack(p = 6, K = 2, seed = 5)
  R <- S
  for (k in 1:2) R[, , k] <- cov2cor(S[, , k])
  for (case in list(list("pseudo", S), list("space", R))) {
    m <- case[[1]]
    path <- tolvex_path(case[[2]], method = m)
    top <- lambda_max(case[[2]], m)
    expect_length(path$lambda, 30L)
    expect_equal(path$lambda, top * 10^(-seq(0, 1, length.out = 30)))
    expect_identical(edge_count(path)[1], 0L)
  }
  short <- tolvex_path(S, nlambda = 4, lambda_min_ratio = 0.5)
  expect_equal(short$lambda, lambda_max(S) * 0.5^(0:3 / 3))
  expect_identical(tolvex_path(S, nlambda = 1)$lambda, lambda_max(S))
  # a given grid wins over the grid arguments
  expect_identical(tolvex_path(S, c(0.1, 0.2), nlambda = 50)$lambda, c(0.2, 0.1))
})

test_that("weights resolve to equal weights or fail clearly", {
  S <- sample_covariance(lapply(c(50, 50, 80), function(n) matrix(rnorm(n * 4), n, 4)))
  ref <- tolvex_path(S, c(0.05, 0.2))
  expect_identical(ref$weights, c(1, 1, 1))
  expect_identical(ref$n, c(50, 50, 80))
  expect_identical(as.array(tolvex_path(S, c(0.05, 0.2), weights = c(3, 3, 3))),
                   as.array(ref))
  equal_n <- S
  attr(equal_n, "n") <- c(60, 60, 60)
  expect_identical(tolvex_fit(equal_n, 0.1, weights = "sample_size")$weights, c(1, 1, 1))
  # sample-size weights are the sample sizes scaled to mean 1
  expect_identical(coef(tolvex_fit(S, 0.1, weights = "sample_size")),
                   coef(tolvex_fit(S, 0.1, weights = c(50, 50, 80))))
  bad <- list(
    list(quote(tolvex_fit(make_stack(p = 4, K = 2), 0.1, weights = "sample_size")), "'weights' = \"sample_size\" needs the sample sizes"),
    list(quote(tolvex_fit(S, 0.1, weights = c(1, 2))), "'weights' must hold one positive number per matrix \\(3\\), got 2"),
    list(quote(tolvex_fit(S, 0.1, weights = c(1, 0, 1))), "'weights' must be positive"),
    list(quote(tolvex_fit(S, 0.1, weights = c(1, NA, 1))), "'weights' has a missing"),
    list(quote(tolvex_fit(S, 0.1, weights = "size")), "'weights' must be \"equal\""),
    list(quote(tolvex_path(S, nlambda = 0)), "'nlambda' must be greater than 0"),
    list(quote(tolvex_path(S, nlambda = 2.5)), "'nlambda' must be a whole number"),
    list(quote(tolvex_path(S, lambda_min_ratio = 0)), "'lambda_min_ratio' must be greater than 0"),
    list(quote(tolvex_path(S, lambda_min_ratio = 2)), "'lambda_min_ratio' must not be greater than 1"),
    list(quote(tolvex_fit(S)), "'lambda' is missing; lambda_max\\(S\\)")
  )
  for (case in bad) {
    expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  }
})
