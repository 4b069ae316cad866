# Inputs that cannot be fitted as given must say why in the user's terms:
# the scale of the data, the spread of the weights, a size that is a slip.
# None of them may surface as an error of R's internals or as the message
# of an unrelated argument.

set.seed(3)
X <- matrix(rnorm(200), 50, 4)
S <- sample_covariance(X)
S3 <- array(rep(S, 3), c(4, 4, 3))
X_const <- X
X_const[, 3] <- 2
# variable 1 at variance 1e-300 in one matrix and 1e300 in the other
S_split <- array(rep(S, 2), c(4, 4, 2))
S_split[1, , 1] <- S_split[1, , 1] * 1e-150
S_split[, 1, 1] <- S_split[, 1, 1] * 1e-150
S_split[1, , 2] <- S_split[1, , 2] * 1e150
S_split[, 1, 2] <- S_split[, 1, 2] * 1e150

causes <- list(
  list(quote(tolvex_fit(S3, 0.1, weights = c(1e200, 1e200, 1e-200))),
       "'weights' span too many orders of magnitude \\(from 1e-200 to 1e\\+200\\)"),
  list(quote(tolvex_path(S, nlambda = 2e9)),
       "'nlambda' = 2e\\+09 is too large: a grid has at most 10000 penalties"),
  list(quote(tolvex_path(S, seq(1, 0, length.out = 1e5))),
       "'lambda' holds 100000 penalties: a path has at most 10000"),
  list(quote(tolvex_select(tolvex_path(S, nlambda = 3), "stars", X = X, subsamples = 1e6)),
       "'subsamples' = 1000000 is too large"),
  list(quote(sample_covariance(X * 1e200)),
       "'X': the variance of variable 1 is about [0-9.]+e\\+399, beyond the largest double"),
  list(quote(sample_covariance(X * 1e-170)),
       "'X': the variance of variable 1 is about [0-9.]+e-34[01], below the smallest normal double"),
  list(quote(sample_covariance(list(X, X * 1e200))),
       "'X' \\(data set 2\\): the variance of variable 1 .*beyond the largest double"),
  list(quote(local_covariance(X * 1e200, at = c(10, 40), bandwidth = 5)),
       "'X' \\(at point 1 of 'at'\\): the variance of variable 1 .*beyond the largest double"),
  list(quote(tolvex_fit(sample_covariance(X_const), 0.1)),
       "non-positive diagonal entry at variable 3 \\(a variance of zero: a constant variable"),
  list(quote(tolvex_fit(array(diag(200), c(200, 200, 1)), 0.1, select = rep(1L, 60000L))),
       "'select' asks for 60000 matrices of 200 x 200: the estimate would be too large"),
  list(quote(local_covariance(matrix(rnorm(5e4), 5e4), at = seq_len(5e4), bandwidth = 5)),
       "the kernel weights would be too large"),
  list(quote(tolvex_fit(array(c(1e-310, 0, 0, 1), c(2, 2, 1)), 0.1)),
       "'S': matrix 1 has the variance 1e-310 at variable 1, below the smallest normal double"),
  # variances of 1e-300 and 1e250 around a geometric mean of 1e-162: no
  # one scale keeps them all finite
  # (on the raw scale: standardised, each variable is brought to 1)
  list(quote(screen_blocks(array(diag(c(1e-300, 1e-300, 1e-300, 1e250)), c(4, 4, 1)), 0,
                           standardize = FALSE)),
       "'S': the entries span too many orders of magnitude"),
  list(quote(lambda_max(array(diag(c(1e-300, 1e-300, 1e-300, 1e250)), c(4, 4, 1)),
                        standardize = FALSE)),
       "'S': the entries span too many orders of magnitude"),
  list(quote(tolvex_fit(S_split, 0.1, method = "space", standardize = FALSE)),
       "the variances of variable 1 span too many orders of magnitude over the matrices \\(from [0-9.]+e-301 to [0-9.]+e\\+299\\) for method \"space\"")
)

test_that("each input that cannot be fitted gives an error that names the real cause", {
  for (case in causes)
    expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("inputs once refused for the wrong cause are fitted", {
  # the default grid of a stack at 1e160 is finite ('lambda' must be finite)
  expect_identical(edge_count(tolvex_path(S * 1e160, nlambda = 4)),
                   edge_count(tolvex_path(S, nlambda = 4)))
  # weights that are representable relative to each other, however large
  expect_equal(tolvex_fit(S3, 0.1, weights = c(1e300, 1e300, 1e290))$weights,
               c(1.5, 1.5, 1.5e-10))
  # "space" with one variance of 1e-300 ('rho' must be positive) or of
  # 1e-160 (S must be positive semi-definite), and far above: the same
  # partial correlations as the stack at unit scale, the diagonal terms in
  # the units of S
  ref <- do.call(tolvex_fit, c(list(S, 0.1, method = "space"), tight))
  for (a in c(1e-150, 1e-80, 1e80, 1e150)) {
    Sa <- S
    Sa[1, , ] <- Sa[1, , ] * a
    Sa[, 1, ] <- Sa[, 1, ] * a
    f <- expect_silent(do.call(tolvex_fit, c(list(Sa, 0.1, method = "space"), tight)))
    expect_equal(coef(f), coef(ref), tolerance = 1e-6, info = format(a))
    expect_equal(f$diagonal[, 1] * c(a^2, 1, 1, 1), ref$diagonal[, 1],
                 tolerance = 1e-6, info = format(a))
    expect_equal(precision(f)[2:4, 2:4, 1], precision(ref)[2:4, 2:4, 1],
                 tolerance = 1e-6, info = format(a))
  }
  # and the eBIC of such a "space" path, variances from 2^-800 to 2^1000:
  # the same choice as at unit scale
  G <- sample_covariance(X, group = rep(1:2, 25))
  d <- c(2^500, 2^-400, 1, 2^300)
  Gd <- G * as.vector(outer(d, d))
  a <- tolvex_select(tolvex_path(G, method = "space", nlambda = 5))
  b <- expect_silent(tolvex_select(tolvex_path(Gd, method = "space", nlambda = 5)))
  expect_identical(b$index, a$index)
  expect_equal(coef(b), coef(a))
  # "ggl" by ADMM at a variance of 1e160 fails as it should, with the scale
  # named, not with an error from R's internals
  Sb <- S
  Sb[1, , ] <- Sb[1, , ] * 1e80
  Sb[, 1, ] <- Sb[, 1, ] * 1e80
  w <- capture_warnings(tolvex_fit(Sb, 0.1, standardize = FALSE,
                                   control = tolvex_control(solver = "admm")))
  expect_match(w, "variances span many orders of magnitude", all = FALSE)
})
