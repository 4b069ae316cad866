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
        expect_identical(f$graph, f1$graph, info = info)
      }
    }
  }
})

test_that("screening an extreme stack gives the partition of the stack at unit scale", {
  lam_split <- 0.15
  ref <- screen_blocks(S, lam_split)
  expect_gt(length(ref), 1L)
  for (a in c(1e-200, 1e200)) {
    expect_identical(screen_blocks(S * a, lam_split * a), ref)
    expect_identical(tolvex_fit(S * a, lam_split * a)$blocks, ref)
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
  f <- tolvex_fit(S * a, lam * a)
  expect_identical(f$scale, 1)
  expect_equal(f$rho, exp(mean(log(apply(S * a, 3, diag))))^2)
})

test_that("a rho given for an extreme stack is rescaled with it, or refused", {
  a <- 1e120   # inside double range for rho under ggl: about s^2 = 1e240
  f <- do.call(tolvex_fit, c(list(S * a, lam * a, rho = 2 * a^2), tight))
  f1 <- do.call(tolvex_fit, c(list(S, lam, rho = 2), tight))
  expect_equal(coef(f) * a, coef(f1), tolerance = 1e-5)
  expect_error(tolvex_fit(S * 1e200, lam * 1e200, control = tolvex_control(rho = 1)),
               "'rho' = 1 is too small for the scale of 'S'")
  # variances near 1e300 and 1e-300: no single scale keeps them finite
  d <- c(1e150, rep(1e-150, 5))
  wide <- S * as.vector(outer(d, d))
  expect_error(tolvex_fit(wide, 0.1), "'S': the entries span too many orders of magnitude")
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
