# The registered single-penalty routine, called the raw way.

test_that("one matrix agrees with an ordinary graphical lasso", {
  skip_if_not_installed("glasso")
  p <- 8
  S <- chain_stack(p, 1, 60, 1)[, , 1]
  for (lambda in c(0.05, 0.2)) {
    Z <- matrix(simple_call(S, p, 1, 0, 0:(p - 1), c(0, p), lambda), p)
    ref <- glasso::glasso(S, rho = lambda, penalize.diagonal = FALSE,
                          thr = 1e-12, maxit = 1e5)$wi
    expect_equal(Z, (ref + t(ref)) / 2, tolerance = 1e-6)
    expect_equal(Z == 0, abs(ref) < 1e-8)
  }
})

test_that("blocks, selection and singletons land where they belong", {
  p <- 5; K <- 3
  S <- chain_stack(p, K, 40, 2)
  # block {3, 1} (0-based), singleton {4}; variables 0 and 2 are in no block
  out <- simple_call(S, p, K, c(2, 0), c(9, 3, 1, 4), c(1, 3, 4), 0.1,
                     Z_out = rep(-5, p * p * 2))
  out <- array(out, c(p, p, 2))
  expect_equal(out[5, 5, ], 1 / c(S[5, 5, 3], S[5, 5, 1]))
  expect_true(all(out[c(1, 3), , ] == -5))
  expect_true(all(out[c(2, 4), c(2, 4), ] != -5))
  expect_equal(out[2, 4, 1], out[4, 2, 1])
})

test_that("an index outside the stack is an R error, not a stray write", {
  p <- 4
  S <- chain_stack(p, 1, 30, 5)[, , 1]
  expect_error(simple_call(S, p, 1, 0, c(0, 1, 2, 7), c(0, 4), 0.1),
               "members\\[3\\] = 7 is outside 0\\.\\.3")
  expect_error(simple_call(S, p, 1, 1, 0:3, c(0, 4), 0.1),
               "out_index\\[0\\] = 1 is outside 0\\.\\.0")
  expect_error(simple_call(S, p, 1, 0, 0:3, c(0, 3, 2), 0.1),
               "negative size")
  # R is still alive and the routine still works.
  expect_length(simple_call(S, p, 1, 0, 0:3, c(0, 4), 0.1), p * p)
})

test_that("the step-limit warning goes to the console", {
  p <- 4
  S <- chain_stack(p, 1, 30, 6)[, , 1]
  expect_output(simple_call(S, p, 1, 0, 0:3, c(0, 4), 0.1, max_step = 2L),
                "Warning: algorithm does not converge at max step = 2!",
                fixed = TRUE)
})
