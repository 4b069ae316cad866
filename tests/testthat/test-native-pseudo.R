# Method 1 (pseudo-likelihood regressions) through the registered routines.

pseudo_call <- function(..., max_step = 50000L)
  simple_call(..., method = 1L, max_step = max_step)

# Column j: the coefficients of the regression of variable j on the others.
regression_coefficients <- function(S) {
  p <- nrow(S)
  B <- matrix(0, p, p)
  for (j in 1:p) B[-j, j] <- solve(S[-j, -j], S[-j, j])
  B
}

test_that("without a penalty the fit is the regression coefficients", {
  p <- 5; K <- 2
  S <- chain_stack(p, K, 40, 1)
  out <- array(pseudo_call(S, p, K, c(1, 0), 0:(p - 1), c(0, p), 0),
               c(p, p, 2))
  expect_equal(out[, , 1], regression_coefficients(S[, , 2]), tolerance = 1e-7)
  expect_equal(out[, , 2], regression_coefficients(S[, , 1]), tolerance = 1e-7)
})

test_that("a pair is in both regressions of all matrices or in none", {
  p <- 7; K <- 3
  S <- chain_stack(p, K, 50, 2)
  # blocks {0, 1, 2, 3} and {6, 4}, singleton {5} (0-based)
  out <- array(pseudo_call(S, p, K, 0:(K - 1), c(0, 1, 2, 3, 6, 4, 5),
                           c(0, 4, 6, 7), 0.15, Z_out = rep(-3, p * p * K)),
               c(p, p, K))
  inside <- matrix(FALSE, p, p)
  inside[1:4, 1:4] <- TRUE
  inside[c(7, 5), c(7, 5)] <- TRUE
  off <- inside & row(inside) != col(inside)
  zero <- apply(out == 0, c(1, 2), all)
  for (k in 1:K) {
    Z <- out[, , k]
    expect_true(all(Z[!inside] == -3))      # between blocks and the singleton
    expect_true(all(diag(Z)[-6] == 0))
    expect_equal(Z == 0 & off, zero & off)  # one pattern for all k
  }
  expect_equal(zero & off, t(zero & off))   # both regressions of a pair
  expect_true(any(zero & off) && any(!zero & off))
  Z <- out[, , 1]
  expect_false(isTRUE(all.equal(Z[off], t(Z)[off])))  # not symmetric
})

test_that("a path with method 1 ends where a cold single fit does", {
  p <- 5; K <- 2; N <- 3
  S <- chain_stack(p, K, 40, 3)
  lambda <- c(0.02, 0.1, 0.3)
  out <- .C("ADMM_lambda", as.double(S), Z = double(p * p * K * N),
            as.integer(p), as.integer(K), 0:1, 2L, rep(0:(p - 1), N),
            as.integer(rep(c(0, p), N)), rep(1L, N), as.double(lambda), as.integer(N),
            1L, as.double(p), rep(1, N), 1e-10, 1e-10, 50000L,
            PACKAGE = "tolvex")$Z
  out <- array(out, c(p, p, K, N))
  for (l in 1:N) {
    cold <- array(pseudo_call(S, p, K, 0:1, 0:(p - 1), c(0, p), lambda[l]),
                  c(p, p, K))
    expect_equal(out[, , , l], cold, tolerance = 1e-6)
  }
})

test_that("a matrix that is not positive definite is an R error", {
  p <- 3; K <- 2
  S <- array(diag(p), c(p, p, K))
  S[1, 3, 2] <- S[3, 1, 2] <- 5   # S + I is indefinite in matrix 2
  expect_error(pseudo_call(S, p, K, 0:1, 0:2, c(0, 3), 0.1),
               "matrix 2 .*not positive definite.*variable 3")
  # .C lets a NaN through only when asked to.
  S[3, 3, 1] <- NaN
  expect_error(pseudo_call(S, p, K, 0:1, 0:2, c(0, 3), 0.1, NAOK = TRUE),
               "matrix 1 .*not positive definite or not finite")
  # R is still alive and the routine still works.
  expect_length(pseudo_call(diag(p), p, 1, 0, 0:2, c(0, 3), 0.1), p * p)
})

test_that("the step-limit warning goes to the console", {
  p <- 4
  S <- chain_stack(p, 1, 30, 4)
  expect_output(pseudo_call(S, p, 1, 0, 0:3, c(0, 4), 0.1, max_step = 3L),
                "Warning: algorithm does not converge at max step = 3!",
                fixed = TRUE)
})
