# One variable (p = 1) is a stack of K variances: every function that works
# at p = 2 works there, with no edge anywhere, and no slice of the stack may
# drop to a number on the way.

set.seed(11)
X1 <- matrix(rnorm(90, sd = 2), 90, 1, dimnames = list(NULL, "x"))
S1 <- sample_covariance(X1, group = rep(c("a", "b", "c"), 30))
v <- S1[1, 1, ]

test_that("every function runs on a one-variable stack, silently, for every method", {
  pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  calls <- alist(
    fit = tolvex_fit(S1, 0.1, method = m),
    fit_select = tolvex_fit(S1, 0.1, method = m, select = c(3, 1)),
    fit_blocks = tolvex_fit(S1, 0.1, method = m, blocks = list(1)),
    fit_weighted = tolvex_fit(S1, 0.1, method = m, weights = "sample_size"),
    fit_zero = tolvex_fit(S1, 0, method = m),
    path = tolvex_path(S1, method = m, nlambda = 3),
    print_fit = capture.output(print(f), print(summary(f))),
    print_path = capture.output(print(pa), print(summary(pa))),
    precision = precision(f),
    precision_path = precision(pa),
    edges = edges(f),
    edges_partial = edges(f, partial = TRUE),
    edges_path = edges(pa, 2, partial = TRUE),
    graph = as_igraph(f),
    plot_adjacency = plot(f, type = "adjacency"),
    plot_network = plot(f, type = "network"),
    plot_network_k = plot(f, type = "network", k = 2),
    plot_time = plot(f, type = "time"),
    plot_path = plot(pa),
    coef_path = coef(pa, lambda = pa$lambda[2]),
    path_fit = path_fit(pa, 3),
    ebic = tolvex_select(pa),
    stars = tolvex_select(pa, "stars", X = X1, subsamples = 3),
    plot_ebic = plot(tolvex_select(pa)),
    screen = screen_blocks(S1, 0.1, method = m),
    lambda_max = lambda_max(S1, method = m))
  for (m in c("ggl", "pseudo", "space")) {
    f <- tolvex_fit(S1, 0.1, method = m)
    pa <- tolvex_path(S1, c(0.3, 0.1, 0), method = m)
    for (nm in names(calls)) {
      if (nm %in% c("graph", "plot_network", "plot_network_k") &&
          !requireNamespace("igraph", quietly = TRUE)) next
      expect_silent(eval(calls[[nm]]))
    }
    # the values of one variable: no coefficient, the precision is 1 / S
    expect_identical(edge_count(f), 0L, info = m)
    expect_equal(as.vector(precision(f)), 1 / unname(v), info = m)
    expect_identical(nrow(edges(f)), 0L, info = m)
    expect_identical(lambda_max(S1, method = m), 0, info = m)
    expect_identical(dimnames(coef(f)), list("x", "x", c("a", "b", "c")), info = m)
  }
  # cross-validation is for "ggl"; on a series too
  pa <- tolvex_path(S1, c(0.3, 0.1))
  expect_silent(cv <- tolvex_select(pa, "cv", X = X1, folds = 3))
  expect_identical(cv$index, 1L)
  L <- local_covariance(X1, at = c(20, 70), bandwidth = 10)
  pl <- tolvex_path(L, c(0.3, 0.1))
  expect_silent(tolvex_select(pl, "cv", X = X1, folds = 3))
  expect_silent(tolvex_select(pl, "stars", X = X1, subsamples = 3))
})

test_that("a variance given as a number, not a 1 x 1 matrix, is refused with the fix", {
  expect_error(tolvex_fit(S1[, , 1], 0.1), "not a vector of 1 number.*S\\[, , k, drop = FALSE\\]")
  expect_s3_class(tolvex_fit(S1[, , 1, drop = FALSE], 0.1), "tolvex_fit")
})

test_that("an empty graph gives an empty edge table and graph, without warnings", {
  S <- make_stack(p = 5, K = 3)
  dimnames(S) <- list(letters[1:5], letters[1:5], c("t1", "t2", "t3"))
  f <- tolvex_fit(S, 10)
  expect_identical(edge_count(f), 0L)
  for (partial in c(FALSE, TRUE)) {
    e <- expect_silent(edges(f, partial = partial))
    expect_identical(dim(e), c(0L, 7L))
    expect_identical(names(e), c("i", "j", "name_i", "name_j", "t1", "t2", "t3"))
    expect_type(e$t2, "double")
  }
  skip_if_not_installed("igraph")
  g <- expect_silent(as_igraph(f))
  expect_identical(igraph::ecount(g), 0)
  expect_identical(igraph::V(g)$name, letters[1:5])
})
