# At max_step = 0 a "ggl" block is not handed to a solver: it keeps a warm
# start with a positive diagonal, or takes the diagonal start 1 / S_ii, and
# counts as one capped run. The estimate stays a precision matrix (no fault
# is found in it; only the missed optimality conditions are reported), at
# one penalty and along a path.
test_that("a ggl fit at max_step = 0 is the diagonal start, capped and positive definite", {
  set.seed(3)
  p <- 6
  X <- matrix(rnorm(200 * p), 200, p)
  X[, 2] <- X[, 1] + 0.5 * X[, 2]
  X[, 4] <- X[, 3] - 0.5 * X[, 4]
  S <- array(c(cov(X), cov(X[1:120, ])), c(p, p, 2))
  ctl <- tolvex_control(max_step = 0L)
  # one warning: the step limit, with the conditions it left missed
  warned <- function(expr) {
    w <- character()
    value <- withCallingHandlers(expr, warning = function(x) {
      w <<- c(w, conditionMessage(x))
      invokeRestart("muffleWarning")
    })
    expect_length(w, 1L)
    expect_match(w, "max_step = 0.*optimality conditions are missed by up to")
    value
  }
  fit <- warned(tolvex_fit(S, 0.05, standardize = FALSE, control = ctl))
  # Some block of two or more variables starts from an all-zero state.
  expect_true(any(fit$info$size > 1L))
  expect_true(all(fit$info$iterations == 0L))
  expect_true(all(fit$info$capped_runs == 1L))
  for (k in 1:2)
    expect_equal(fit$estimate[, , k], diag(1 / diag(S[, , k])), ignore_attr = TRUE)
  expect_length(fit$problems, 1L)
  expect_match(fit$problems, "optimality conditions are missed")

  path <- warned(tolvex_path(S, lambda = c(0.3, 0.1, 0.05), standardize = FALSE,
                             control = ctl))
  for (u in 1:3) {
    expect_true(isTRUE(path$steps[[u]]$positive_definite))
    expect_length(path$steps[[u]]$problems, 1L)
    expect_match(path$steps[[u]]$problems, "optimality conditions are missed")
    expect_equal(coef(path, u)[, , 2], diag(1 / diag(S[, , 2])), ignore_attr = TRUE)
  }
})
