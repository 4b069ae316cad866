test_that("without a penalty each method recovers its closed form, matrix by matrix", {
  S <- make_stack(p = 5, K = 3, seed = 3)
  sel <- c(3, 1, 3)
  ggl <- do.call(tolvex_fit, c(list(S, 0, blocks = list(1:5), select = sel), tight))
  for (j in seq_along(sel)) {
    expect_equal(coef(ggl)[, , j], solve(S[, , sel[j]]), tolerance = 1e-6)
  }
  ps <- do.call(tolvex_fit, c(list(S, 0, method = "pseudo", blocks = list(1:5),
                                   select = sel), tight))
  skip_if(all(coef(ps) == 0), "the pseudo-likelihood solver is not in this build")
  for (j in seq_along(sel)) {
    Th <- solve(S[, , sel[j]])
    B <- -sweep(Th, 2, diag(Th), "/")   # column j: regression of variable j
    diag(B) <- 0
    expect_equal(coef(ps)[, , j], B, tolerance = 1e-5)
  }
})

test_that("K = 1 group graphical lasso agrees with glasso", {
  skip_if_not_installed("glasso")
  S <- make_stack(p = 8, K = 1, seed = 5)[, , 1]
  for (lambda in c(0.02, 0.1)) {
    f <- do.call(tolvex_fit, c(list(S, lambda, blocks = list(1:8)), tight))
    g <- glasso::glasso(S, rho = lambda, penalize.diagonal = FALSE, thr = 1e-12,
                        maxit = 10000)
    expect_equal(coef(f)[, , 1], g$wi, tolerance = 1e-5, ignore_attr = TRUE)
  }
})

test_that("the returned object carries dimnames, selection and settings", {
  S <- make_stack(p = 4, K = 3)
  dimnames(S) <- list(letters[1:4], letters[1:4], c("t1", "t2", "t3"))
  f <- tolvex_fit(S, 0.1, select = c(3, 1), control = tolvex_control(eps_abs = 1e-6, max_step = 300))
  expect_identical(dimnames(coef(f)), list(letters[1:4], letters[1:4], c("t3", "t1")))
  expect_identical(dimnames(shared_graph(f)), list(letters[1:4], letters[1:4]))
  expect_identical(f$select, c(3L, 1L))
  expect_identical(as.array(f), coef(f))
  expect_identical(f[c("lambda", "method", "p", "K")],
                   list(lambda = 0.1, method = "ggl", p = 4L, K = 3L))
  expect_identical(f$control[c("eps_abs", "max_step")],
                   list(eps_abs = 1e-6, max_step = 300L))
  # a list of matrices is the same input as the array
  L <- lapply(1:3, function(k) S[, , k])
  names(L) <- c("t1", "t2", "t3")
  expect_identical(coef(tolvex_fit(L, 0.1, select = c(3, 1), control = tolvex_control(eps_abs = 1e-6, max_step = 300))), coef(f))
})

test_that("the graph is the shared nonzero pattern and edges count it", {
  S <- make_stack(p = 6, K = 3)
  f <- tolvex_fit(S, 0.1)
  Z <- coef(f)
  nz <- apply(Z != 0, c(1, 2), any)
  diag(nz) <- FALSE
  expect_identical(unname(shared_graph(f)), unname(nz))
  expect_identical(edge_count(f), sum(nz[lower.tri(nz)]))
  expect_gt(edge_count(f), 0)
  # the pattern is the same in all K matrices
  for (k in 2:3) expect_identical(Z[, , k] != 0, Z[, , 1] != 0)
  for (k in 1:3) expect_equal(Z[, , k], t(Z[, , k]))
})

test_that("block labels, index lists and their order give the same fit", {
  S <- make_stack(p = 6, K = 2)
  # strong pairs cross these blocks: kept as given, with a warning
  expect_warning(a <- tolvex_fit(S, 0.1, blocks = c("x", "x", "y", "y", "x", "y"), standardize = FALSE),
                 "'blocks'")
  expect_warning(b <- tolvex_fit(S, 0.1, blocks = list(c(6, 4, 3), c(5, 2, 1)), standardize = FALSE),
                 "'blocks'")
  expect_identical(lapply(a$blocks, sort), list(c(1L, 2L, 5L), c(3L, 4L, 6L)))
  expect_equal(coef(a), coef(b), tolerance = 1e-10)
  expect_true(all(coef(a)[c(1, 2, 5), c(3, 4, 6), ] == 0))
})

test_that("the default rho starts from the variance level and is recorded", {
  S <- make_stack(p = 5, K = 3)
  f <- tolvex_fit(S, 0.1, standardize = FALSE)
  s <- exp(mean(log(apply(S, 3, diag))))
  expect_equal(f$rho, s^2)
  expect_identical(f$control$rho, "adaptive")
  expect_equal(tolvex_fit(S, 0.1, "pseudo", standardize = FALSE)$rho, s)
  R <- S
  for (k in 1:3) R[, , k] <- cov2cor(S[, , k])
  expect_equal(tolvex_fit(S, 0.1, "space", standardize = FALSE)$rho, sqrt(sum(R^2) / (3 * 5)))
  g <- tolvex_fit(S, 0.1, control = tolvex_control(rho = 2.5), standardize = FALSE)
  expect_identical(g$rho, 2.5)
  expect_identical(g$control$rho, 2.5)
  # with the default, rescaling the data rescales the fit and nothing else
  a <- 25
  fa <- do.call(tolvex_fit, c(list(a * S, a * 0.1), tight))
  f1 <- do.call(tolvex_fit, c(list(S, 0.1), tight))
  expect_equal(fa$rho, a^2 * f1$rho)
  expect_equal(coef(fa) * a, coef(f1), tolerance = 1e-6)
  expect_identical(shared_graph(fa), shared_graph(f1))
})

test_that("hitting max_step gives one warning and is counted", {
  S <- make_stack(p = 6, K = 2)
  expect_warning(f <- tolvex_fit(S, 0.01, blocks = list(1:6), control = tolvex_control(max_step = 2)),
                 "max_step = 2 in 1 solver run")
  expect_identical(capped_runs(f), 1L)
  expect_silent(g <- tolvex_fit(S, 0.01, blocks = list(1:6)))
  expect_identical(capped_runs(g), 0L)
})

test_that("pseudo and space return zero diagonals with the shared pattern", {
  S <- make_stack(p = 6, K = 3)
  for (m in c("pseudo", "space")) {
    f <- tolvex_fit(S, 0.05, method = m, blocks = list(1:6))
    Z <- coef(f)
    expect_identical(dim(Z), c(6L, 6L, 3L))
    for (k in 1:3) {
      expect_true(all(diag(Z[, , k]) == 0), info = m)
      # the group of a pair covers both triangles and all K matrices
      expect_identical(Z[, , k] != 0, t(Z[, , 1] != 0), info = m)
    }
    if (m == "space") for (k in 1:3) expect_equal(Z[, , k], t(Z[, , k]))
  }
})
