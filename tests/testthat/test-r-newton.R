# The Newton solver of "ggl" through the R layer: the optimum of glasso and
# of tight ADMM, positive definite estimates without refinement, paths.

newton <- function(...) tolvex_control(solver = "newton", ...)

test_that("Newton at K = 1 gives glasso's estimate", {
  skip_if_not_installed("glasso")
  S <- make_stack(p = 8, K = 1, seed = 5)[, , 1]
  for (lambda in c(0.02, 0.1)) {
    f <- tolvex_fit(S, lambda, standardize = FALSE, control = newton(eps_rel = 1e-9))
    g <- glasso::glasso(S, rho = lambda, penalize.diagonal = FALSE, thr = 1e-12,
                        maxit = 10000)
    expect_equal(coef(f)[, , 1], g$wi, tolerance = 1e-6, ignore_attr = TRUE)
    expect_true(all(is.nan(f$info$rho)))
  }
})

test_that("Newton and tight ADMM reach one optimum, with weights and blocks", {
  S <- make_two_group_stack(K = 3)
  for (w in list("equal", "sample_size")) {
    n <- if (identical(w, "sample_size")) c(50, 100, 200) else NULL
    if (!is.null(n)) attr(S, "n") <- n
    for (lambda in c(0.02, 0.2)) {
      fn <- tolvex_fit(S, lambda, weights = w, standardize = FALSE, control = newton())
      fa <- tolvex_fit(S, lambda, weights = w, standardize = FALSE,
                       control = tolvex_control(solver = "admm", eps_abs = 1e-10,
                                                eps_rel = 1e-10, max_step = 50000L))
      expect_identical(shared_graph(fn), shared_graph(fa))
      expect_equal(coef(fn), coef(fa), tolerance = 1e-6)
      expect_identical(fn$refinements, 0L)
      expect_length(fn$problems, 0L)
    }
  }
})

test_that("a Newton path equals its penalties fitted one by one", {
  S <- make_stack(p = 7, K = 3, seed = 3)
  lam <- c(0.3, 0.1, 0.03)
  # At the default subgradient tolerance (eps_rel / 100 = 1e-5) and at a
  # tight one (1e-8): the two starts agree to what the tolerance leaves open.
  for (case in list(list(eps_rel = 1e-3, tol = 1e-5, agree = 1e-4),
                    list(eps_rel = 1e-6, tol = 1e-8, agree = 1e-7))) {
    control <- newton(eps_rel = case$eps_rel)
    path <- tolvex_path(S, lam, standardize = FALSE, control = control)
    for (u in seq_along(lam)) {
      single <- tolvex_fit(S, path$lambda[u], standardize = FALSE, control = control)
      expect_true(all(single$info$primal_tolerance == case$tol))
      expect_true(all(single$info$primal_residual <= case$tol))
      expect_equal(coef(path, u), coef(single), tolerance = case$agree)
      for (k in 1:3) expect_false(inherits(try(chol(coef(path, u)[, , k]), silent = TRUE), "try-error"))
    }
  }
})
