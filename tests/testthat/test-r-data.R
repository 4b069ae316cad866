test_that("sample_covariance gives ML covariances with the sample sizes, from a list or a grouping", {
  set.seed(21)
  sets <- list(a = matrix(rnorm(40 * 3), 40, 3), b = matrix(rnorm(25 * 3, 2), 25, 3))
  for (s in seq_along(sets)) colnames(sets[[s]]) <- c("x", "y", "z")
  S <- sample_covariance(sets)
  expect_identical(dim(S), c(3L, 3L, 2L))
  expect_identical(dimnames(S), list(c("x", "y", "z"), c("x", "y", "z"), c("a", "b")))
  expect_identical(attr(S, "n"), c(40, 25))
  for (k in 1:2) {
    n <- nrow(sets[[k]])
    expect_equal(S[, , k], cov(sets[[k]]) * (n - 1) / n, ignore_attr = TRUE)
  }
  expect_equal(sample_covariance(sets, center = FALSE)[, , 2],
               crossprod(sets[[2]]) / 25, ignore_attr = TRUE)
  # one matrix with a grouping factor: groups in the order of its levels
  o <- sample(65)
  X <- rbind(sets$a, sets$b)[o, ]
  g <- rep(c("a", "b"), c(40, 25))[o]
  G <- sample_covariance(X, group = g)
  expect_equal(unclass(G)[, , ], unclass(S)[, , ], ignore_attr = TRUE)
  expect_identical(dimnames(G)[[3]], c("a", "b"))
  expect_identical(attr(G, "n"), c(40, 25))
  # a data frame without groups is one data set
  one <- sample_covariance(as.data.frame(sets$a))
  expect_identical(dim(one), c(3L, 3L, 1L))
  expect_identical(attr(one, "n"), 40)
  # the stack is accepted as it is and its sizes travel with the fit
  fit <- tolvex_fit(S, 0.05)
  expect_identical(fit$n, c(40, 25))
})

test_that("local_covariance attaches the effective sample size of each point", {
  set.seed(22)
  X <- matrix(rnorm(200), 100, 2)
  tm <- sort(runif(100, 0, 10))
  S <- local_covariance(X, at = c(1, 5, 1000), bandwidth = c(0.5, 2, 1), time = tm)
  for (k in 1:2) {
    w <- dnorm(tm, c(1, 5)[k], c(0.5, 2)[k])
    expect_equal(attr(S, "n")[k], sum(w)^2 / sum(w^2), tolerance = 1e-10)
  }
  # a point far from the data rests on the nearest observation alone
  expect_equal(attr(S, "n")[3], 1, tolerance = 1e-6)
  # a very wide kernel weighs every row alike
  expect_equal(attr(local_covariance(X, 50, 1e8), "n"), 100, tolerance = 1e-8)
  expect_identical(tolvex_path(S[, , 1:2], 0.1)$n, NULL)   # subsetting drops them
})

test_that("data given where a stack is expected, and bad data, are stopped with a hint", {
  X <- matrix(rnorm(50 * 4), 50, 4)
  bad <- list(
    list(quote(tolvex_fit(X, 0.1)), "not square; for data .* sample_covariance\\(\\) or local_covariance\\(\\)"),
    list(quote(tolvex_path(list(X, X))), "matrix 1 is 50 x 4, not square; for data"),
    list(quote(sample_covariance(list(X, X[, 1:3]))), "'X'.*X\\[\\[1\\]\\] has 4 columns but X\\[\\[2\\]\\] has 3"),
    list(quote(sample_covariance(list(X, X[1, , drop = FALSE]))), "'X': data set 2 has 1 row"),
    list(quote(sample_covariance(list(X, "a"))), "'X\\[\\[2\\]\\]' must be a numeric matrix"),
    list(quote(sample_covariance(list())), "'X' is an empty list"),
    list(quote(sample_covariance(list(X, replace(X, 3, NA)))), "'X\\[\\[2\\]\\]' has a missing"),
    list(quote(sample_covariance(list(X, X), group = 1:50)), "'group' must be NULL when 'X' is a list"),
    list(quote(sample_covariance(X, group = 1:3)), "'group' must be NULL or a vector of 50 group labels"),
    list(quote(sample_covariance(X, group = c(NA, rep(1, 49)))), "'group': row 1 has a missing"),
    list(quote(sample_covariance(X, group = c(1, rep(2, 49)))), "'X': data set 1 has 1 row"),
    list(quote(sample_covariance(X, center = NA)), "'center' must be TRUE or FALSE"),
    list(quote(sample_covariance(list(`colnames<-`(X, letters[1:4]), `colnames<-`(X, letters[2:5])))),
         "column names of X\\[\\[2\\]\\] differ")
  )
  for (case in bad) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})
