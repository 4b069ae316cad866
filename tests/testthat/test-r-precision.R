# The SPACE estimator, units, the diagonal terms of a fit and the precision
# matrices they give.

very_tight <- list(eps_abs = 1e-12, eps_rel = 1e-12, max_step = 100000L,
                   standardize = FALSE)

fit_tight <- function(S, lambda, method, ...)
  do.call(tolvex_fit, c(list(S, lambda, method = method, ...), very_tight))

# The same covariances with variable j in other units.
rescale_variable <- function(S, j, a) {
  S[j, , ] <- S[j, , ] * a
  S[, j, ] <- S[, j, ] * a
  S
}

# p x g matrix of the diagonals of a p x p x g array.
diag_of <- function(A) {
  d <- apply(A, 3L, diag)
  dimnames(d) <- dimnames(A)[2:3]
  d
}

# A stack of condition number about 1e12: a random rotation of a spectrum
# from 1 down to 1e-12.
ill_conditioned_stack <- function(p = 8, K = 3, seed = 1) {
  set.seed(seed)
  S <- array(0, c(p, p, K))
  for (k in seq_len(K)) {
    Q <- qr.Q(qr(matrix(rnorm(p * p), p)))
    A <- Q %*% diag(exp(seq(0, log(1e-12), length.out = p))) %*% t(Q)
    S[, , k] <- (A + t(A)) / 2
  }
  S
}

# The SPACE objective of ?tolvex_fit for fixed d, by proximal gradient: the
# gradient in rho_k(i,j) is M(i,j) + M(j,i) with M = W_k (rho_k - I), and the
# group penalty 2 lambda per pair.
space_fixed_d <- function(S, d, lambda, start, steps = 50000L) {
  p <- dim(S)[1L]
  K <- dim(S)[3L]
  W <- S
  for (k in seq_len(K)) W[, , k] <- S[, , k] * outer(sqrt(d[, k]), sqrt(d[, k]))
  L <- 2 * max(apply(W, 3L, function(w) max(eigen(w, only.values = TRUE)$values)))
  rho <- start
  for (step in seq_len(steps)) {
    G <- rho
    for (k in seq_len(K)) {
      M <- W[, , k] %*% (rho[, , k] - diag(p))
      G[, , k] <- M + t(M)
    }
    X <- rho - G / L
    f <- pmax(0, 1 - (2 * lambda / L) / sqrt(apply(X^2, c(1, 2), sum)))
    f[!is.finite(f)] <- 0
    new <- X * as.vector(f)
    for (k in seq_len(K)) diag(new[, , k]) <- 0
    done <- max(abs(new - rho)) < 1e-15
    rho <- new
    if (done) break
  }
  rho
}

test_that("SPACE is the published estimator: three fits, two residual-variance updates", {
  S <- rescale_variable(make_stack(6, 3, 200, 5), 1, 30)
  d <- 1 / diag_of(S)
  rho <- array(0, dim(S))
  for (pass in 1:3) {
    rho <- space_fixed_d(S, d, 0.15, rho)
    if (pass < 3) for (k in 1:3) {
      M <- diag(6) - rho[, , k] * outer(sqrt(d[, k]), 1 / sqrt(d[, k]))
      d[, k] <- 1 / colSums(M * (S[, , k] %*% M))
    }
  }
  f <- fit_tight(S, 0.15, "space", blocks = list(1:6))
  expect_gt(edge_count(f), 3)
  expect_lt(edge_count(f), 15)
  expect_equal(coef(f), rho, tolerance = 1e-10, ignore_attr = TRUE)
})

test_that("SPACE is free of units: one variable or the whole stack rescaled", {
  S <- make_stack(8, 3, 200, 1)
  # Default blocks and rho: the screening and the default rho are free of
  # units too.
  base <- fit_tight(S, 0.15, "space")
  expect_gt(edge_count(base), 3)
  expect_lt(edge_count(base), 28)
  cases <- list(list(name = "variable 1 times 1000",
                     S = rescale_variable(S, 1, 1000), a = c(1000, rep(1, 7))),
                list(name = "stack times 100", S = S * 100, a = rep(10, 8)))
  for (case in cases) {
    f <- fit_tight(case$S, 0.15, "space")
    expect_identical(shared_graph(f), shared_graph(base), label = case$name)
    expect_identical(f$blocks, base$blocks, label = case$name)
    expect_equal(coef(f), coef(base), tolerance = 1e-8, label = case$name)
    # Variable j in units a_j: Omega(i, j) / (a_i a_j).
    expect_equal(precision(f) * as.vector(outer(case$a, case$a)), precision(base),
                 tolerance = 1e-8, label = case$name)
  }
})

test_that("scaling the stack and the penalty as each objective says keeps the graph", {
  S <- make_stack(7, 3, 200, 4)
  a <- 50
  # lambda and the estimate under S -> a S: "ggl" fits a S at a lambda with
  # Theta / a, "pseudo" keeps its coefficients at a lambda, "space" keeps its
  # partial correlations at the same lambda.
  cases <- data.frame(method = c("ggl", "pseudo", "space"),
                      lambda = c(0.12, 0.1, 0.2),
                      lambda_factor = c(a, a, 1),
                      estimate_factor = c(1 / a, 1, 1))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    base <- fit_tight(S, cs$lambda, cs$method)
    f <- fit_tight(S * a, cs$lambda * cs$lambda_factor, cs$method)
    expect_gt(edge_count(base), 0)
    expect_lt(edge_count(base), 21)
    expect_identical(shared_graph(f), shared_graph(base), label = cs$method)
    expect_equal(coef(f), coef(base) * cs$estimate_factor, tolerance = 1e-8,
                 label = cs$method)
    # Every precision matrix scales as the inverse covariance.
    expect_equal(precision(f), precision(base) / a, tolerance = 1e-8,
                 label = cs$method)
  }
})

test_that("without a penalty the precision matrices are the inverse covariances", {
  S <- make_stack(6, 3, 200, 1)
  # "ggl" and the least-squares regressions of "pseudo" give the inverse
  # itself; SPACE gets close in its two updates of the diagonal terms.
  tolerance <- c(ggl = 1e-8, pseudo = 1e-8, space = 1e-3)
  for (m in names(tolerance)) {
    f <- fit_tight(S, 0, m, blocks = list(1:6), select = c(3, 1))
    P <- precision(f)
    expect_identical(dim(P), c(6L, 6L, 2L))
    for (g in 1:2) {
      expect_true(isSymmetric(P[, , g]), label = m)
      expect_equal(P[, , g], solve(S[, , f$select[g]]),
                   tolerance = tolerance[[m]], label = m)
    }
  }
})

test_that("the diagonal terms of each method", {
  S <- make_stack(6, 3, 200, 2)
  dimnames(S) <- list(letters[1:6], letters[1:6], c("x", "y", "z"))
  fits <- lapply(c(ggl = "ggl", pseudo = "pseudo", space = "space"),
                 function(m) fit_tight(S, 0.1, m, select = c(2, 2, 3)))
  for (f in fits) {
    expect_identical(dimnames(f$diagonal), list(letters[1:6], c("y", "y", "z")))
    expect_true(all(is.finite(f$diagonal) & f$diagonal > 0))
    # summary: the mean diagonal of the precision matrices
    expect_equal(summary(f)$per_matrix$mean_diag,
                 unname(colMeans(diag_of(precision(f)))))
  }
  expect_identical(fits$ggl$diagonal, diag_of(coef(fits$ggl)))
  # A shrunk regression explains less than least squares: its residual
  # variance is at least 1 / Omega(j, j), and at most the variance.
  for (g in 1:3) {
    Sk <- S[, , fits$pseudo$select[g]]
    expect_true(all(fits$pseudo$diagonal[, g] >= 1 / diag(solve(Sk)) - 1e-12))
    expect_true(all(fits$pseudo$diagonal[, g] <= diag(Sk) + 1e-12))
  }
  # A variable alone in its block: the precision diagonal is 1 / S(j, j) and
  # its row is zero (the given blocks are not the joint solution here, and
  # are warned about).
  lone <- lapply(c("pseudo", "space"), function(m) {
    expect_warning(f <- fit_tight(S, 0.1, m, blocks = list(1:5, 6)),
                   "violate the optimality conditions")
    f
  })
  for (f in lone) {
    P <- precision(f)
    expect_equal(P[6, 6, ], 1 / S[6, 6, ])
    expect_true(all(P[6, -6, ] == 0))
  }
})

test_that("a path gives the precision matrices of its fits", {
  S <- make_stack(6, 3, 200, 3)
  lam <- c(0.02, 0.3, 0.1)
  for (m in c("ggl", "pseudo", "space")) {
    path <- tolvex_path(S, lam, method = m, edge_fraction = 1, select = 2:3, standardize = FALSE)
    cut <- which(!path$fitted)
    expect_gt(length(cut), 0L)
    all_u <- precision(path)
    expect_identical(dim(all_u), c(6L, 6L, 2L, 3L))
    expect_true(all(is.na(all_u[, , , cut])))
    for (u in which(path$fitted)) {
      fit <- tolvex_fit(S, path$lambda[u], method = m, select = 2:3, standardize = FALSE)
      # the path is warm-started, the fit cold: they agree to the accuracy
      # of the stopping rule
      expect_equal(precision(path, index = u), precision(fit),
                   tolerance = 2e-3, label = m)
      expect_equal(all_u[, , , u], precision(path, u), ignore_attr = TRUE)
      expect_identical(precision(path, lambda = path$lambda[u]), precision(path, u))
      expect_identical(dim(tolvex:::.path_fit(path, u)$diagonal), c(6L, 2L))
    }
    expect_error(precision(path, index = cut[1L]), "'index'.*early stop")
    expect_error(precision(path, index = 4), "'index' must be .* in 1..3")
    expect_error(precision(path, lambda = 0.5), "not a penalty of the path")
  }
})

test_that("a nearly singular stack gives partial correlations in [-1, 1] or says why not", {
  S <- ill_conditioned_stack()
  expect_gt(kappa(S[, , 1], exact = TRUE), 1e11)
  for (lambda in c(0.05, 0.3)) {
    warned <- NULL
    f <- withCallingHandlers(tolvex_fit(S, lambda, method = "space"),
                             warning = function(w) {
                               if (grepl("partial correlations", conditionMessage(w))) {
                                 warned <<- conditionMessage(w)
                                 invokeRestart("muffleWarning")
                               }
                             })
    expect_true(all(is.finite(coef(f))))
    if (max(abs(coef(f))) > 1) {
      expect_match(warned, "outside \\[-1, 1\\].*nearly singular")
    } else {
      expect_null(warned)
    }
  }
  # The fixture does go out of range, and a path warns once for all its fits.
  expect_warning(tolvex_path(S, c(0.05, 0.3), method = "space"),
                 "outside \\[-1, 1\\] at [12] of 2 penalties")
  # An ordinary stack does not warn.
  expect_no_warning(tolvex_fit(make_stack(6, 3), 0.1, method = "space"))
})

test_that("a precision the fit cannot give is a problem of the fit and a warning, not a silent Inf", {
  # rank one: at lambda = 0 every regression fits its variable exactly
  S <- tcrossprod(1:4)
  expect_warning(f <- tolvex_fit(S, 0, method = "pseudo"),
                 "matrix 1 of the fit has no precision matrix to trust: the regression of variable [1-4] fits it exactly")
  expect_length(f$precision_problems, 1L)
  expect_true(f$precision_problems %in% f$problems)
  expect_warning(P <- precision(f), "^precision\\(\\): matrix 1 of the fit has no precision")
  expect_warning(partial_correlation(f), "^partial_correlation\\(\\): matrix 1 of the fit has no precision")
  # the coefficients may be a solution: print does not say otherwise
  out <- capture.output(print(f), print(summary(f)))
  expect_false(any(grepl("NOT A SOLUTION", out)))
  expect_identical(sum(grepl("NO PRECISION MATRIX", out)), 2L)
  path <- tolvex_path(S, c(2, 0), method = "pseudo")
  expect_warning(precision(path), "precision\\(\\) at penalty 2 \\(lambda = 0\\)")
  expect_warning(precision(path, 2), "precision\\(\\) at penalty 2")
  expect_length(path_fit(path, 2)$precision_problems, 1L)
  # at a penalty the regressions leave a residual, and nothing is said
  expect_silent(g <- tolvex_fit(S, 2, method = "pseudo"))
  expect_length(g$precision_problems, 0L)
  expect_silent(precision(g))
  expect_silent(precision(path, 1))
  # a "ggl" estimate with non-finite entries: precision() says so too
  h <- tolvex_fit(make_stack(p = 4, K = 2), 0.1)
  h$estimate[1, 2, 1] <- h$estimate[2, 1, 1] <- NaN
  expect_warning(precision(h), "precision\\(\\): matrix 1 has non-finite entries")
  expect_warning(partial_correlation(h), "partial_correlation\\(\\): matrix 1 has non-finite entries")
})
