test_that("local_covariance matches a direct weighted covariance", {
  set.seed(11)
  n <- 60
  X <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("u", "v", "w")))
  tm <- sort(runif(n, 0, 5))
  at <- c(0.5, 2.5, 4.9)
  h <- c(0.4, 1, 2)
  S <- local_covariance(X, at, h, time = tm)
  expect_identical(dim(S), c(3L, 3L, 3L))
  expect_identical(dimnames(S), list(c("u", "v", "w"), c("u", "v", "w"),
                                     c("0.5", "2.5", "4.9")))
  for (k in seq_along(at)) {
    w <- dnorm(tm, at[k], h[k])
    ref <- cov.wt(X, wt = w / sum(w), method = "ML")$cov
    expect_equal(S[, , k], ref, tolerance = 1e-12, ignore_attr = TRUE)
    expect_identical(S[, , k], t(S[, , k]))
    ref0 <- crossprod(X * sqrt(w / sum(w)))
    expect_equal(local_covariance(X, at[k], h[k], time = tm, center = FALSE)[, , 1],
                 ref0, tolerance = 1e-12, ignore_attr = TRUE)
  }
})

test_that("rows are equally spaced by default and far points stay finite", {
  set.seed(12)
  X <- matrix(rnorm(40), 20, 2)
  expect_identical(local_covariance(X, 7, 3), local_covariance(X, 7, 3, time = 1:20))
  # every weight underflows in a naive computation here
  far <- local_covariance(X, 500, 5)
  expect_true(all(is.finite(far)))
  d2 <- (1:20 - 500)^2
  w <- exp(-(d2 - min(d2)) / 50)
  expect_equal(far[, , 1], cov.wt(X, wt = w / sum(w), method = "ML")$cov,
               tolerance = 1e-12, ignore_attr = TRUE)
  # a huge bandwidth gives the plain ML covariance
  wide <- local_covariance(X, 10, 1e8)[, , 1]
  expect_equal(wide, cov(X) * 19 / 20, tolerance = 1e-8, ignore_attr = TRUE)
  # named points name the matrices; data frames are accepted
  named <- local_covariance(as.data.frame(X), c(early = 3, late = 17), 2)
  expect_identical(dimnames(named)[[3]], c("early", "late"))
})
