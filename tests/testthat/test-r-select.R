path_graph <- function(path, u) shared_graph(tolvex:::.path_fit(path, u))

test_that("eBIC equals a hand computation from the data rows, for each method", {
  set.seed(31)
  sets <- list(matrix(rnorm(60 * 4), 60, 4), matrix(rnorm(90 * 4), 90, 4))
  sets[[1]][, 2] <- sets[[1]][, 2] + sets[[1]][, 1]
  sets[[2]][, 4] <- sets[[2]][, 4] - 0.5 * sets[[2]][, 3]
  S <- sample_covariance(sets)
  n <- c(60, 90)
  centred <- lapply(sets, function(x) sweep(x, 2, colMeans(x)))
  # log-likelihood of data set k, up to the constant the criterion drops
  by_hand <- list(
    ggl = function(Z, k) {
      x <- centred[[k]]
      n[k] / 2 * c(determinant(Z)$modulus) - sum((x %*% Z) * x) / 2
    },
    pseudo = function(B, k) {
      rss <- colMeans((centred[[k]] - centred[[k]] %*% B)^2)
      -n[k] / 2 * sum(log(rss) + 1)
    },
    # the SPACE coefficients b(i) = rho(i, j) sqrt(d(i) / d(j)), at the
    # diagonal terms of the fit
    space = function(R, k, d) {
      d <- d[, k]
      B <- R * sqrt(outer(d, 1 / d))
      rss <- colMeans((centred[[k]] - centred[[k]] %*% B)^2)
      -n[k] / 2 * sum(log(rss) + 1)
    })
  for (m in names(by_hand)) {
    path <- do.call(tolvex_path, c(list(S, c(0.01, 0.08, 0.3), method = m), tight))
    sel <- suppressWarnings(tolvex_select(path, "ebic"))   # a 3-penalty grid: its ends warn
    for (u in 1:3) {
      Z <- coef(path, u)
      E <- sum(path_graph(path, u)) / 2
      ll <- if (m == "space") {
        d <- tolvex:::.path_fit(path, u)$diagonal
        by_hand$space(Z[, , 1], 1, d) + by_hand$space(Z[, , 2], 2, d)
      } else {
        by_hand[[m]](Z[, , 1], 1) + by_hand[[m]](Z[, , 2], 2)
      }
      expect_equal(sel$value[u], -2 * ll + E * (log(60) + log(90)) + 2 * E * log(4),
                   tolerance = 1e-10, info = sprintf("%s, penalty %d", m, u))
    }
    expect_identical(sel$index, which.min(sel$value))
    expect_identical(path_fit(sel)$lambda, path$lambda[sel$index])
    # the graph term counts the shared edges once, whatever K is
    g0 <- suppressWarnings(tolvex_select(path, "ebic", gamma = 0))
    E <- vapply(1:3, function(u) sum(path_graph(path, u)) / 2, numeric(1))
    expect_equal(sel$value - g0$value, 2 * E * log(4))
  }
  # an explicit n replaces the sizes the stack carries
  path <- tolvex_path(S, c(0.05, 0.2))
  ebic <- function(...) suppressWarnings(tolvex_select(path, "ebic", ...))
  expect_identical(ebic(n = c(60, 90))$value, ebic()$value)
  ll1 <- ebic(n = 1)$loglik
  expect_equal(ebic(n = 50)$loglik, 50 * ll1)
})

test_that("StARS instability grows as the penalty falls and the choice follows beta", {
  # Independent variables: every edge is noise, and on this grid selected
  # more and more often, but less than half the time, as the penalty falls.
  set.seed(1)
  X <- matrix(rnorm(300 * 6), 300, 6)
  path <- tolvex_path(sample_covariance(X), nlambda = 8, lambda_min_ratio = 0.6)
  set.seed(2)
  sel <- tolvex_select(path, "stars", X = X, subsamples = 20, beta = 0.2)
  set.seed(2)
  whole <- tolvex_select(path, "stars", X = X, subsamples = 20, beta = 0.2,
                         whole_grid = TRUE)
  expect_false(is.unsorted(whole$value))
  expect_identical(whole$monotone, cummax(whole$value))
  expect_identical(whole$index, max(which(whole$monotone <= 0.2)))
  expect_gt(whole$index, 1L)
  # without the whole grid the curve stops at its first value above beta
  known <- seq_len(whole$index + 1L)
  expect_identical(sel$value[known], whole$value[known])
  expect_true(all(is.na(sel$value[-known])))
  expect_identical(sel$index, whole$index)
  expect_true(all(sel$stability >= 0 & sel$stability <= 1))
  expect_identical(sel$stability, t(sel$stability))
  # nothing is stable at a small beta: the largest penalty, with a warning
  set.seed(2)
  expect_warning(strict <- tolvex_select(path, "stars", X = X, subsamples = 20, beta = 0.05),
                 "no penalty of the grid has instability at most beta")
  expect_identical(strict$index, 1L)
  expect_identical(strict$value[1], sel$value[1])
})

test_that("StARS refits stopped early and run again choose as refits on the whole grid", {
  # At beta = 0.3 some refits pass 4p edges before every penalty they all
  # reached turns unstable, so those run again on a shorter grid (with the
  # matching part of a per-penalty rho).
  d <- timevarying_series(p = 30, n = 1200, seed = 1)
  S <- local_covariance(d$X, at = seq(100, 1100, length.out = 6), bandwidth = 100)
  path <- tolvex_path(S, edge_fraction = Inf,
                      control = tolvex_control(rho = seq(1, 2, length.out = 30)))
  run <- function(...) {
    set.seed(3)
    tolvex_select(path, "stars", X = d$X, subsamples = 10, beta = 0.3, ...)
  }
  staged <- run()
  whole <- run(whole_grid = TRUE)
  expect_gt(staged$rounds, 1L)
  expect_identical(whole$rounds, 1L)
  known <- !is.na(staged$value)
  expect_identical(which(known), seq_len(staged$index + 1L))
  expect_identical(staged$value[known], whole$value[known])
  expect_false(anyNA(whole$value))
  expect_identical(staged$index, whole$index)
  expect_identical(staged$stability, whole$stability)
  # refits stopped by the path's own limit are not run again
  short <- tolvex_path(S, edge_fraction = 1)
  set.seed(3)
  cut <- tolvex_select(short, "stars", X = d$X, subsamples = 10, beta = 0.3)
  expect_identical(cut$rounds, 1L)
  expect_lte(cut$index, sum(short$fitted))
})

test_that("refits give the same selection bit for bit under sequential and multisession plans", {
  # Under valgrind only this process is emulated, the workers run natively,
  # and valgrind's floating point differs from the processor's in the last
  # bit of some library functions.
  skip_if(nzchar(Sys.getenv("TOLVEX_VALGRIND")), "the workers run outside valgrind")
  d <- timevarying_series(p = 8, n = 300, seed = 5)
  S <- local_covariance(d$X, at = c(75, 150, 225), bandwidth = 40)
  path <- tolvex_path(S, nlambda = 10)
  run <- function() {
    set.seed(7)
    list(stars = tolvex_select(path, "stars", X = d$X, subsamples = 6),
         cv = tolvex_select(path, "cv", X = d$X, folds = 3))
  }
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  a <- run()
  future::plan(future::multisession, workers = 2)
  b <- run()
  expect_identical(b$stars$workers, 2L)
  for (what in c("value", "index")) {
    expect_identical(b$stars[[what]], a$stars[[what]], label = what)
    expect_identical(b$cv[[what]], a$cv[[what]], label = what)
  }
  expect_identical(coef(b$stars), coef(a$stars))
  expect_identical(coef(b$cv), coef(a$cv))
  expect_identical(b$stars$stability, a$stars$stability)
  expect_identical(b$cv$heldout, a$cv$heldout)
})

test_that("eBIC and StARS choose nearly the best graph of the path on a known time-varying network", {
  d <- timevarying_series(p = 30, n = 1200, seed = 1)
  S <- local_covariance(d$X, at = seq(100, 1100, length.out = 6), bandwidth = 100)
  path <- tolvex_path(S)
  f1 <- vapply(seq_along(path$lambda), function(u)
    f1_score(path_graph(path, u), d$truth), numeric(1))
  set.seed(3)
  for (crit in c("ebic", "stars")) {
    sel <- tolvex_select(path, crit, X = d$X, subsamples = 10)
    expect_gte(f1_score(shared_graph(sel), d$truth), 0.8 * max(f1), label = crit)
  }
})

test_that("refits rebuild the stack by its recipe: groups and lists of data sets agree", {
  set.seed(41)
  sets <- lapply(c(80, 60, 70), function(n) {
    x <- matrix(rnorm(n * 5), n, 5)
    x[, 2] <- x[, 2] + x[, 1]
    x
  })
  g <- rep(1:3, c(80, 60, 70))
  by_list <- tolvex_path(sample_covariance(sets), nlambda = 8)
  by_group <- tolvex_path(sample_covariance(do.call(rbind, sets), group = g), nlambda = 8)
  for (crit in c("stars", "cv")) {
    set.seed(42)
    a <- tolvex_select(by_list, crit, X = sets, subsamples = 5)
    set.seed(42)
    b <- tolvex_select(by_group, crit, X = do.call(rbind, sets), subsamples = 5)
    expect_equal(a$value, b$value, tolerance = 1e-12, label = crit)
    expect_identical(a$index, b$index)
  }
  # a time series is cut into blocks of rows, data sets into single rows
  expect_identical(a$block_length, 1L)
})

test_that("selection arguments and data are checked", {
  d <- timevarying_series(p = 6, n = 200, seed = 6)
  S <- local_covariance(d$X, at = c(50, 150), bandwidth = 30)
  path <- tolvex_path(S, nlambda = 5)
  bare <- tolvex_path(unclass(S)[, , ], nlambda = 5)
  pseudo <- tolvex_path(S, nlambda = 5, method = "pseudo")
  part <- tolvex_path(S, nlambda = 5, select = 2)
  other <- d$X
  other[1, 1] <- other[1, 1] + 1
  bad <- list(
    list(quote(tolvex_select(S)), "'path' must be a \"tolvex_path\""),
    list(quote(tolvex_select(path, "aic")), "'criterion' must be one of \"ebic\", \"stars\", \"cv\""),
    list(quote(tolvex_select(bare)), "'n' is needed: the stack carries no sample sizes"),
    list(quote(tolvex_select(path, n = c(1, 2, 3))), "'n' must be one sample size or one per matrix \\(2\\)"),
    list(quote(tolvex_select(path, n = -1)), "'n' must be positive"),
    list(quote(tolvex_select(path, gamma = -1)), "'gamma' must not be negative"),
    list(quote(tolvex_select(part)), "'path' returns 1 of the 2 matrices; the eBIC needs all"),
    list(quote(tolvex_select(path, "stars")), "'X' is needed for criterion = \"stars\""),
    list(quote(tolvex_select(bare, "stars", X = d$X)), "needs the stack's recipe"),
    list(quote(tolvex_select(path, "stars", X = d$X[-1, ])), "'X' has 199 rows but the stack was built from 200"),
    list(quote(tolvex_select(path, "stars", X = d$X[, -1])), "'X' must have 6 columns"),
    list(quote(tolvex_select(path, "stars", X = other)), "'X' does not give back the stack"),
    list(quote(tolvex_select(path, "stars", X = d$X, subsamples = 1)), "'subsamples' must be greater than 1"),
    list(quote(tolvex_select(path, "stars", X = d$X, beta = 0.5)), "'beta' must be below 0.5"),
    list(quote(tolvex_select(path, "stars", X = d$X, subsample_ratio = 1)), "'subsample_ratio' must be below 1"),
    list(quote(tolvex_select(path, "stars", X = d$X, block_length = 0)), "'block_length' must be greater than 0"),
    list(quote(tolvex_select(path, "stars", X = d$X, block_length = 200)), "'block_length', 'subsample_ratio': with blocks of 200 rows"),
    list(quote(tolvex_select(pseudo, "cv", X = d$X)), "criterion = \"cv\" is for method \"ggl\""),
    list(quote(tolvex_select(path, "cv", X = d$X, folds = 1)), "'folds' must be greater than 1"),
    list(quote(tolvex_select(path, "cv", X = d$X, block_length = 50)), "'folds': the series has only 4 blocks of rows, fewer than the 5 folds")
  )
  for (case in bad) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  # a subset of the matrices is enough for StARS, which only counts edges
  set.seed(1)
  expect_s3_class(suppressWarnings(tolvex_select(part, "stars", X = d$X, subsamples = 3)),
                  "tolvex_selection")
})
