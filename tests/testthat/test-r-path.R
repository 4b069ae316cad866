test_that("the path does not depend on the order the penalties are given in", {
  S <- make_stack(p = 6, K = 3)
  lam <- c(0.05, 0.3, 0.1, 0.02)
  a <- tolvex_path(S, lam, control = tolvex_control(rho = c(1, 2, 3, 4), max_step = 5000), standardize = FALSE)
  b <- tolvex_path(S, rev(lam), control = tolvex_control(rho = rev(c(1, 2, 3, 4)), max_step = 5000), standardize = FALSE)
  expect_identical(a$lambda, c(0.3, 0.1, 0.05, 0.02))
  expect_identical(a$rho, c(2, 3, 1, 4))
  expect_identical(a$input_order, c(2L, 3L, 1L, 4L))
  expect_identical(as.array(a), as.array(b))
  expect_identical(edge_count(a), edge_count(b))
  # the default rho serves every penalty
  d <- tolvex_path(S, lam, standardize = FALSE)
  expect_identical(d$rho, rep(exp(mean(log(apply(S, 3, diag))))^2, 4))
  expect_identical(d$control$rho, "adaptive")
})

test_that("warm-started path fits equal cold single fits", {
  S <- make_stack(p = 7, K = 3, seed = 7)
  lam <- c(0.2, 0.08, 0.03)
  for (m in c("ggl", "pseudo", "space")) {
    path <- do.call(tolvex_path, c(list(S, lam, method = m), tight))
    expect_true(all(path$fitted))
    for (u in seq_along(lam)) {
      single <- do.call(tolvex_fit, c(list(S, path$lambda[u], method = m), tight))
      expect_equal(coef(path, u), coef(single), tolerance = 1e-5,
                   info = sprintf("%s, lambda = %g", m, path$lambda[u]))
      expect_identical(.path_fit(path, u)$blocks, single$blocks)
      expect_identical(edge_count(path)[u], edge_count(single))
    }
  }
})

test_that("the early stop keeps the fit that crossed the limit and reports the rest as stopped", {
  S <- make_stack(p = 8, K = 2, seed = 8)
  lam <- c(0.02, 0.04, 0.08, 0.15, 0.3, 0.6)
  full <- tolvex_path(S, lam)
  e <- edge_count(full)          # largest penalty first
  expect_false(is.unsorted(e))
  expect_gt(e[6], e[1])
  # a limit between two of the counts: the first fit above it is the last
  cross <- which(e > e[1] + 0.5)[1]
  frac <- (e[cross] - 0.5) / 8
  cut <- tolvex_path(S, lam, edge_fraction = frac)
  expect_identical(cut$fitted, seq_along(lam) <= cross)
  expect_identical(edge_count(cut), ifelse(cut$fitted, e, NA_integer_))
  expect_true(all(vapply(cut$steps[!cut$fitted], is.null, logical(1))))
  for (u in seq_len(cross)) expect_identical(coef(cut, u), coef(full, u))
  arr <- as.array(cut)
  expect_true(all(is.na(arr[, , , !cut$fitted])))
  expect_false(anyNA(arr[, , , cut$fitted]))
  expect_error(coef(cut, cross + 1), "'index': penalty .* cut off by the early stop")
  expect_error(coef(cut, 99), "'index' must be a single whole number in 1..6")
  # a zero limit keeps only the largest penalty once it has an edge
  zero <- tolvex_path(S, c(0.01, 0.05), edge_fraction = 0)
  expect_identical(zero$fitted, c(TRUE, FALSE))
  # no fitted matrix ever shows the marker value
  expect_false(any(arr[, , , cut$fitted] == -1))
})

test_that("an early stop under pseudo and space is reported the same way", {
  S <- make_stack(p = 6, K = 2, seed = 9)
  for (m in c("pseudo", "space")) {
    path <- tolvex_path(S, c(0.5, 0.1, 0.01), method = m, edge_fraction = 0)
    n_fit <- sum(path$fitted)
    expect_true(path$fitted[1], info = m)
    expect_identical(path$fitted, seq_len(3) <= n_fit, info = m)
    # cut only after a fit with an edge
    if (n_fit < 3) expect_gt(edge_count(path)[n_fit], 0)
    if (n_fit == 3) expect_identical(edge_count(path)[1:2], c(0L, 0L))
  }
})

test_that("given partitions are used per penalty and cross-block pairs are zero", {
  S <- make_two_group_stack()
  lam <- c(0.01, 0.5)
  parts <- list(list(1:3, 4:6), list(1:6))   # in the order of lam
  # the small cross entries exceed the smaller penalty
  expect_warning(path <- do.call(tolvex_path, c(list(S, lam, blocks = parts), tight)),
                 "at 1 of 2 penalties")
  expect_identical(.path_fit(path, 1)$blocks, list(1:6))
  expect_identical(.path_fit(path, 2)$blocks, list(1:3, 4:6))
  Z <- coef(path, 2)
  expect_true(all(Z[1:3, 4:6, ] == 0) && all(Z[4:6, 1:3, ] == 0))
  single <- suppressWarnings(
    do.call(tolvex_fit, c(list(S, 0.01, blocks = list(1:3, 4:6)), tight)))
  expect_equal(Z, coef(single), tolerance = 1e-6)
  # one partition for every penalty
  same <- suppressWarnings(tolvex_path(S, lam, blocks = rep(1:2, each = 3)))
  expect_identical(lapply(same$steps, `[[`, "blocks"), rep(list(list(1:3, 4:6)), 2))
})

test_that("select picks the returned matrices along the path", {
  S <- make_stack(p = 5, K = 3)
  dimnames(S)[[3]] <- c("a", "b", "c")
  path <- tolvex_path(S, c(0.1, 0.3), select = c(3, 1))
  full <- tolvex_path(S, c(0.1, 0.3))
  expect_identical(dim(as.array(path)), c(5L, 5L, 2L, 2L))
  expect_identical(dimnames(as.array(path))[[3]], c("c", "a"))
  expect_identical(as.array(path), as.array(full)[, , c(3, 1), , drop = FALSE])
})

test_that("partitions that are not nested leave no stale values between blocks", {
  S <- make_stack(p = 6, K = 3)
  blocks <- list(list(1:3, 4, 5, 6), list(1, 2, 3, 4:6), list(1:6))
  path <- suppressWarnings(tolvex_path(S, c(0.05, 0.04, 0.01), blocks = blocks,
                                       edge_fraction = 0.5))
  # no fit of the first two penalties has more than 3 edges, so the third is
  # fitted
  expect_true(all(edge_count(path)[1:2] <= 3L))
  expect_true(path$fitted[3])
  # between the blocks of each penalty the fit is zero
  Z2 <- coef(path, 2)
  expect_true(all(Z2[1:3, 1:3, ][row(Z2[1:3, 1:3, 1]) != col(Z2[1:3, 1:3, 1])] == 0))
  expect_true(all(Z2[1:3, 4:6, ] == 0))
  Z1 <- coef(path, 1)
  expect_true(all(Z1[4:6, , ][, 1:3, ] == 0))
})
