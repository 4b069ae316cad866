# Fits that cannot be solutions are flagged by a warning that names the
# likely cause, and recorded in the fit.

S <- make_stack(p = 6, K = 3)

# S with its second matrix indefinite (positive diagonal, one negative
# eigenvalue): at a small penalty the group graphical lasso is unbounded.
indefinite <- function(S) {
  set.seed(3)
  Q <- qr.Q(qr(matrix(rnorm(36), 6)))
  A <- Q %*% diag(c(3, 2, 1, 1, 0.5, -0.8)) %*% t(Q)
  S[, , 2] <- (A + t(A)) / 2
  S
}

hostile <- list(
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(solver = "admm", rho = 1e-20))),
       "matrices 1, 2, 3 of the estimate have a non-positive diagonal.*'rho' is far from the scale"),
  list(quote(tolvex_fit(S, 0.1, method = "pseudo", control = tolvex_control(solver = "admm", rho = 1e300))),
       "the graph is empty although lambda = 0.1 is below.*'rho' is far from the scale"),
  list(quote(tolvex_fit(S, 0.1, method = "space", control = tolvex_control(solver = "admm", rho = 1e300))),
       "the graph is empty although lambda = 0.1 is below.*'rho' is far from the scale"),
  list(quote(tolvex_fit(indefinite(S), 0.01, standardize = FALSE)),
       "'S' matrix 2 is not positive semidefinite \\(smallest eigenvalue -0.8")
)

test_that("an estimate that cannot be a solution gives one warning and is recorded", {
  for (case in hostile) {
    info <- deparse(case[[1]])
    w <- character(0)
    f <- withCallingHandlers(eval(case[[1]]), warning = function(c) {
      w <<- c(w, conditionMessage(c))
      invokeRestart("muffleWarning")
    })
    mine <- grep("cannot be a solution", w, value = TRUE)
    expect_length(mine, 1L)
    expect_match(mine, case[[2]], info = info)
    expect_gt(length(f$problems), 1L)
    expect_match(f$problems[length(f$problems)], "^likely cause: ", info = info)
    expect_output(print(f), "NOT A SOLUTION", info = info)
    expect_output(print(summary(f)), "likely cause", info = info)
  }
})

test_that("a path flags its bad fits once and records them per penalty", {
  expect_warning(path <- tolvex_path(S, c(0.05, 0.2), control = tolvex_control(solver = "admm", rho = 1e-20)),
                 "2 of the 2 fits of the path cannot be solutions")
  for (u in 1:2) expect_match(.path_fit(path, u)$problems[1], "non-positive diagonal")
  expect_output(print(summary(path)), "penalty 2 .*\\n.*NOT A SOLUTION")
  expect_output(print(path), "NOT A SOLUTION at penalties 1, 2")
})

test_that("ordinary fits, and fits at the edge of an empty graph, raise nothing", {
  # the smallest penalty that empties the graph: the largest group norm of
  # the covariances ("pseudo") or correlations ("space") at a pair
  group_max <- function(A) {
    G <- sqrt(apply(A^2, c(1, 2), sum))
    max(G[lower.tri(G)])
  }
  R <- S
  for (k in 1:3) R[, , k] <- cov2cor(S[, , k])
  for (m in c("ggl", "pseudo", "space")) {
    f <- expect_silent(tolvex_fit(S, 0.1, method = m, standardize = FALSE))
    expect_identical(f$problems, character(0))
    if (m == "ggl") next
    A <- if (m == "space") R else S
    for (frac in c(0.999, 1.001)) {
      f <- expect_silent(tolvex_fit(A, frac * group_max(A), method = m, standardize = FALSE))
      expect_identical(edge_count(f) > 0, frac < 1, info = m)
      expect_identical(f$problems, character(0), info = m)
    }
  }
  # an empty graph from one-variable blocks only is no fault
  # (the given singletons do violate the optimality conditions: that warning
  # is the check of given blocks, not a problem of the estimate)
  f <- suppressWarnings(tolvex_fit(S, 0.01, method = "pseudo", blocks = 1:6, standardize = FALSE))
  expect_identical(f$problems, character(0))
})

test_that("estimates that no solver should return are named, block by block", {
  blocks <- list(c(1L, 2L, 5L), 3:4, 6L)
  ok <- array(diag(6), c(6, 6, 2))
  pair_bad <- ok
  pair_bad[3, 4, 2] <- pair_bad[4, 3, 2] <- 1.2     # det of the pair < 0
  triple_bad <- ok
  triple_bad[1, 5, 1] <- triple_bad[5, 1, 1] <- 0.8
  triple_bad[2, 5, 1] <- triple_bad[5, 2, 1] <- 0.8  # each pair fine, not all three
  nonfinite <- ok
  nonfinite[4, 3, 2] <- NaN
  cases <- list(
    list(ok, "ggl", character(0)),
    list(pair_bad, "ggl", "^matrix 3 of the estimate is not positive definite \\(among variables 3, 4\\)"),
    list(triple_bad, "ggl", "^matrix 1 of the estimate is not positive definite \\(among variables 1, 2, 5\\)"),
    list(nonfinite, "pseudo", "^matrix 3 of the estimate has non-finite entries \\(among variables 3, 4\\)")
  )
  for (case in cases) {
    found <- tolvex:::.solution_problems(case[[1]], S, case[[2]], 0.1, FALSE,
                                         blocks, c(1L, 3L), FALSE)
    if (!length(case[[3]])) {
      expect_identical(found, character(0))
      next
    }
    expect_length(found, 2L)
    expect_match(found[1], case[[3]])
    # S is positive definite here, so rho is blamed
    expect_match(found[2], "^likely cause: 'rho' is far from the scale")
  }
})
