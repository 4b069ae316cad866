# Stacks far from unit scale: the core works in plain double arithmetic, so
# the R layer rescales them and checks symmetry relative to each pair's
# variances.

S <- make_stack(p = 6, K = 3, seed = 4)
lam <- 0.1

# ggl and pseudo follow exact scaling laws (S a with lambda a gives Z / a
# and the same coefficients); space is fitted at the same lambda.
scaled_lambda <- function(method, a) if (method == "space") lam else lam * a
back <- function(method, a) if (method == "ggl") a else 1

test_that("stacks at 1e+-160 and 1e+-200 fit as the rescaled stack the core is given", {
  for (a in c(1e-200, 1e-160, 1e160, 1e200)) {
    for (m in c("ggl", "pseudo", "space")) {
      info <- sprintf("%s, S * %g", m, a)
      f <- expect_silent(do.call(tolvex_fit,
                                 c(list(S * a, scaled_lambda(m, a), method = m), tight)))
      expect_true(is.finite(f$rho) && f$rho > 0, info = info)
      expect_true(all(is.finite(coef(f))), info = info)
      expect_identical(f$problems, character(0), info = info)
      # the scale is a power of two near the geometric mean variance
      expect_identical(log2(f$scale), round(log2(f$scale)), info = info)
      expect_lt(abs(log2(f$scale / a)), 2)
      # the same fit as the rescaled stack handed over by hand
      c0 <- f$scale
      g <- do.call(tolvex_fit, c(list(S * a / c0, scaled_lambda(m, a / c0),
                                      method = m), tight))
      expect_identical(g$scale, 1, info = info)
      expect_identical(f$rho, g$rho, info = info)
      expect_identical(coef(f), coef(g) / back(m, c0), info = info)
      if (m != "space") {
        # and, by the scaling laws, the fit of S itself
        f1 <- do.call(tolvex_fit, c(list(S, lam, method = m), tight))
        expect_equal(coef(f) * back(m, a), coef(f1), tolerance = 1e-5, info = info)
        expect_identical(shared_graph(f), shared_graph(f1), info = info)
      }
    }
  }
})

test_that("screening an extreme stack gives the partition of the stack at unit scale", {
  lam_split <- 0.15
  ref <- screen_blocks(S, lam_split, standardize = FALSE)
  expect_gt(length(ref), 1L)
  for (a in c(1e-200, 1e200)) {
    expect_identical(screen_blocks(S * a, lam_split * a, standardize = FALSE), ref)
    expect_identical(tolvex_fit(S * a, lam_split * a, standardize = FALSE)$blocks, ref)
  }
})

test_that("a path of an extreme stack is finite and matches its single fits", {
  for (a in c(1e-200, 1e200)) {
    path <- do.call(tolvex_path, c(list(S * a, c(0.05, 0.2) * a), tight))
    expect_true(all(path$fitted))
    expect_true(all(is.finite(as.array(path))))
    expect_identical(path$scale, .path_fit(path, 1)$scale)
    for (u in 1:2) {
      single <- do.call(tolvex_fit, c(list(S * a, path$lambda[u]), tight))
      expect_equal(coef(path, u), coef(single), tolerance = 1e-5)
    }
  }
})

test_that("stacks inside the safe range are handed over untouched", {
  a <- 1e50
  f <- tolvex_fit(S * a, lam * a, standardize = FALSE)
  expect_identical(f$scale, 1)
  expect_equal(f$rho, exp(mean(log(apply(S * a, 3, diag))))^2)
})

test_that("a rho given for an extreme stack is rescaled with it, or refused", {
  a <- 1e120   # inside double range for rho under ggl: about s^2 = 1e240
  f <- do.call(tolvex_fit, c(list(S * a, lam * a, rho = 2 * a^2), tight))
  f1 <- do.call(tolvex_fit, c(list(S, lam, rho = 2), tight))
  expect_equal(coef(f) * a, coef(f1), tolerance = 1e-5)
  expect_error(tolvex_fit(S * 1e200, lam * 1e200, control = tolvex_control(rho = 1), standardize = FALSE),
               "'rho' = 1 is too small for the scale of 'S'")
  # variances near 1e300 and 1e-300: no single scale keeps them finite
  d <- c(1e150, rep(1e-150, 5))
  wide <- S * as.vector(outer(d, d))
  expect_error(tolvex_fit(wide, 0.1, standardize = FALSE), "'S': the entries span too many orders of magnitude")
})

test_that("symmetry is judged relative to the variances of each pair", {
  big <- S[1:4, 1:4, ]
  big[4, , ] <- big[4, , ] * 1e4
  big[, 4, ] <- big[, 4, ] * 1e4      # variable 4 has variance about 1e8
  planted <- big
  planted[1, 2, 2] <- planted[1, 2, 2] + 0.5
  expect_error(tolvex_fit(planted, 0.1),
               "'S': matrix 2 is not symmetric: entries \\[1, 2\\] and \\[2, 1\\] differ by 0.5")
  expect_error(tolvex_fit(planted * 1e-200, 0.1), "'S': matrix 2 is not symmetric")
  # rounding-level differences, at the large variable too, are accepted
  near <- big
  near[4, 1, 1] <- near[4, 1, 1] * (1 + 1e-12)
  near[2, 3, 3] <- near[2, 3, 3] * (1 - 1e-12)
  expect_type(screen_blocks(near, 0.1), "list")
})

test_that("lambda_max, the default grid and the screening follow the scale of S over the whole double range", {
  # on the raw scale; standardised, they do not depend on it at all
  ref <- vapply(c("ggl", "pseudo", "space"), function(m) lambda_max(S, m, standardize = FALSE), 0)
  grid <- tolvex_path(S, nlambda = 4, standardize = FALSE)
  for (a in c(1e-300, 1e-200, 1e-170, 1e-120, 1e120, 1e170, 1e200, 1e300)) {
    info <- format(a)
    for (m in c("ggl", "pseudo"))
      expect_equal(lambda_max(S * a, m, standardize = FALSE) / a, ref[[m]], tolerance = 1e-14, info = info)
    expect_equal(lambda_max(S * a, "space", standardize = FALSE), ref[["space"]], tolerance = 1e-14, info = info)
    path <- tolvex_path(S * a, nlambda = 4, standardize = FALSE)
    expect_equal(path$lambda / a, grid$lambda, tolerance = 1e-14, info = info)
    # the top of the grid is the first penalty with an empty graph
    expect_identical(edge_count(path), edge_count(grid), info = info)
    expect_identical(edge_count(path)[1], 0L, info = info)
    expect_gt(edge_count(tolvex_fit(S * a, 0.999 * path$lambda[1], standardize = FALSE)), 0L)
  }
  # a pair whose entries are too small to square, in a stack whose level
  # is not rescaled: variables 1 and 2 near 1e-180, variable 3 near 1e100
  # and independent of them
  A <- matrix(c(1, 0.5, 0, 0.5, 1, 0, 0, 0, 1), 3)
  d <- c(1e-90, 1e-90, 1e50)
  tiny <- array(A * outer(d, d), c(3, 3, 2))
  expect_equal(lambda_max(tiny, standardize = FALSE) / 0.5e-180, sqrt(2), tolerance = 1e-14)
  expect_identical(screen_blocks(tiny, 1e-181, standardize = FALSE), list(1:2, 3L))
})

test_that("sample_covariance() and local_covariance() are exact at any scale of the data", {
  set.seed(9)
  X <- matrix(rnorm(120), 30, 4)
  C <- sample_covariance(X)
  L <- local_covariance(X, at = c(5, 25), bandwidth = 6)
  # (at 2^510 the variances are near 1e307, and their sums of squares
  # over the 30 rows would overflow)
  for (a in c(1e-150, 1e-120, 1e120, 1e150, 2^510)) {
    expect_equal(unclass(sample_covariance(X * a)) / a^2, unclass(C),
                 tolerance = 1e-14, info = format(a))
    expect_equal(unclass(local_covariance(X * a, at = c(5, 25), bandwidth = 6)) / a^2,
                 unclass(L), tolerance = 1e-14, info = format(a))
  }
  # columns at different extremes: D C D for D the column scales
  d <- c(1e-150, 1, 1e150, 1e-100)
  Cd <- sample_covariance(X * rep(d, each = 30))
  expect_equal(Cd[, , 1] / outer(d, d), C[, , 1], tolerance = 1e-14)
  # and a stack at unit scale is computed as before, bit for bit
  expect_identical(C[, , 1], crossprod(scale(X, scale = FALSE)) / 30)
  # beyond the double range the error gives the size, not a stack of NaN
  # or zeros (see test-r-causes.R)
  expect_error(sample_covariance(X * 1e160), "beyond the largest double")
  expect_error(local_covariance(X * 1e-160, at = 5, bandwidth = 6),
               "below the smallest normal double")
})
