# The typed boundary: status as data, the sparse path, errors in the user's
# terms, progress.

test_that("the R functions give the .C routines' numbers bit for bit at a fixed rho", {
  S <- make_stack(p = 6, K = 3, seed = 11)
  p <- 6L; K <- 3L
  for (m in c("ggl", "pseudo", "space")) {
    f <- tolvex_fit(S, 0.08, m, blocks = list(1:6), select = c(3, 1),
                    control = tolvex_control(solver = "admm", rho = 0.7),
                    standardize = FALSE)
    raw <- simple_call(S, p, K, c(2, 0), 0:5, c(0, 6), 0.08,
                       method = .method_codes[[m]], rho = 0.7, eps_abs = 1e-5,
                       eps_rel = 1e-3, max_step = 500L)
    expect_identical(as.vector(coef(f)), raw, info = m)
  }
})

test_that("a path is kept sparse and rebuilds the dense estimates exactly", {
  S <- make_stack(p = 7, K = 3, seed = 3)
  lam <- c(0.3, 0.1, 0.03)
  for (m in c("ggl", "pseudo")) {
    path <- do.call(tolvex_path, c(list(S, lam, m, rho = 1), tight))
    for (u in seq_along(lam)) {
      single <- do.call(tolvex_fit, c(list(S, path$lambda[u], m, rho = 1,
                                           blocks = .path_fit(path, u)$blocks),
                                      tight))
      sp <- path$steps[[u]]$sparse
      expect_identical(length(sp$i), sum(shared_graph(single)[upper.tri(shared_graph(single))]))
      expect_equal(coef(path, u), coef(single), tolerance = 1e-5)
      expect_identical(coef(path, lambda = path$lambda[u]), coef(path, u))
      expect_identical(as.vector(as.array(path)[, , , u]), as.vector(coef(path, u)))
    }
  }
})

test_that("status comes back as data: iterations, caps and the warning that names penalties", {
  S <- make_stack(p = 6, K = 2, seed = 5)
  f <- tolvex_fit(S, 0.05, blocks = list(1:6))
  expect_true(all(c("iterations", "status", "rho", "primal_residual") %in% names(f$info)))
  expect_true(all(f$info$status == "converged"))
  expect_identical(iterations(f), sum(f$info$iterations))
  expect_warning(g <- tolvex_fit(S, 0.05, blocks = list(1:6), control = tolvex_control(max_step = 2L, rho = 1)),
                 "max_step = 2 in 1 solver run")
  expect_identical(capped_runs(g), 1L)
  expect_warning(tolvex_path(S, c(0.5, 0.05, 0.01), control = tolvex_control(rho = 1, max_step = 2L)),
                 "at penalt(y|ies) [0-9, ]+")
})

test_that("verbose prints one line per fitted penalty", {
  S <- make_stack(p = 6, K = 2)
  msgs <- testthat::capture_messages(tolvex_path(S, c(0.4, 0.2, 0.1), verbose = TRUE))
  expect_length(msgs, 3L)
  expect_match(msgs[2], "penalty 2/3: lambda = 0.2, [0-9]+ blocks .* iterations, 0 capped, [0-9]+ edges")
  expect_silent(tolvex_path(S, c(0.4, 0.2)))
})

test_that("an indefinite stack under pseudo names the user's variable and matrix", {
  S <- array(diag(6), c(6, 6, 2))
  S[5, 3, 1] <- S[3, 5, 1] <- 3     # indefinite, even with rho added
  dimnames(S) <- list(letters[1:6], letters[1:6], NULL)
  expect_error(tolvex_fit(S, 0.01, "pseudo", blocks = list(1:6),
                          control = tolvex_control(solver = "admm", rho = 1)),
               "matrix 1 .*variable 5 \\(\"e\"\\)")
  # Coordinate descent solves each regression, and those of this stack are
  # bounded; where one is not (S(-6,-6) holds the indefinite block of 1 and
  # 2), its coefficients grow until the check of S names the variable.
  S[5, 3, 1] <- S[3, 5, 1] <- 0
  S[1, 2, 1] <- S[2, 1, 1] <- 3
  S[1, 6, 1] <- S[6, 1, 1] <- 0.5
  for (m in c("pseudo", "space"))
    expect_error(tolvex_fit(S, 0.01, m, blocks = list(1:6),
                            control = tolvex_control(solver = "cd")),
                 "S of matrix 1 .*variable 2 \\(\"b\"\\).*did not converge",
                 info = m)
})

test_that("edges() and as_igraph() describe the graph", {
  S <- make_stack(p = 6, K = 3)
  dimnames(S) <- list(LETTERS[1:6], LETTERS[1:6], c("t1", "t2", "t3"))
  f <- tolvex_fit(S, 0.1)
  e <- edges(f)
  expect_identical(nrow(e), edge_count(f))
  expect_identical(names(e), c("i", "j", "name_i", "name_j", "t1", "t2", "t3"))
  expect_identical(e$t2, unname(coef(f)[cbind(e$i, e$j, 2)]))
  pc <- edges(f, partial = TRUE)
  expect_true(all(abs(as.matrix(pc[, 5:7])) <= 1))
  skip_if_not_installed("igraph")
  g <- as_igraph(f)
  expect_equal(igraph::ecount(g), edge_count(f))
  expect_identical(igraph::V(g)$name, LETTERS[1:6])
})

test_that("path_fit() gives the fit of one penalty", {
  S <- make_stack(p = 6, K = 2)
  path <- tolvex_path(S, c(0.4, 0.1), edge_fraction = 0)
  f <- path_fit(path, 1)
  expect_s3_class(f, "tolvex_fit")
  expect_identical(coef(f), coef(path, 1))
  expect_error(path_fit(path, 2), "cut off by the early stop")
  expect_error(path_fit(f, 1), "'path' must be a tolvex_path")
})
