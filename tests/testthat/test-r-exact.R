# Exact fits from the screening blocks: the gradients between blocks, the
# merges, and fits at blocks given by the user.

# Screening misses {1, 3} at lambda = 0.25: 2 and 3 are nearly collinear,
# and 1 follows their difference.
collinear_triple <- matrix(c(1, .2, -.2, .2, 1, .9, -.2, .9, 1), 3)

# Two such triples among 8 variables, with small noise and a random
# numbering, in K correlation matrices.
triple_stack <- function(seed, p = 8, K = 2) {
  set.seed(seed)
  S <- array(0, c(p, p, K))
  for (k in seq_len(K)) {
    M <- diag(p)
    for (t in list(1:3, 4:6)) {
      r <- runif(1, 0.15, 0.25)
      c23 <- runif(1, 0.85, 0.93)
      M[t, t] <- matrix(c(1, r, -r, r, 1, c23, -r, c23, 1), 3)
    }
    E <- matrix(runif(p * p, -0.04, 0.04), p)
    M <- M + (E + t(E)) / 2
    diag(M) <- 1
    ev <- min(eigen(M, symmetric = TRUE, only.values = TRUE)$values)
    if (ev < 0.05) M <- cov2cor(M + diag(0.05 - ev, p))
    S[, , k] <- M
  }
  perm <- sample(p)
  S[perm, perm, , drop = FALSE]
}

# Correlation matrices of few draws from a random sparse linear model.
sparse_model_stack <- function(seed, p = 8, K = 3, n = 25) {
  set.seed(seed)
  A <- matrix(rnorm(p * p), p) * (runif(p * p) < 0.3)
  S <- array(0, c(p, p, K))
  for (k in seq_len(K)) {
    X <- matrix(rnorm(n * p), n) %*% (diag(p) + A * (0.8 + 0.4 * k / K))
    S[, , k] <- cov2cor(crossprod(scale(X, scale = FALSE)) / n)
  }
  S
}

test_that("the collinear triple gets all three edges by default", {
  S <- collinear_triple
  expect_identical(screen_blocks(S, 0.25), list(1L, 2:3))
  for (m in c("pseudo", "space")) {
    expect_silent(f <- tolvex_fit(S, 0.25, method = m))
    one <- tolvex_fit(S, 0.25, method = m, blocks = list(1:3))
    expect_identical(edge_count(f), 3L, info = m)
    expect_identical(f$blocks, list(1:3), info = m)
    expect_identical(f$screening[c("rounds", "merged_pairs", "exact")],
                     list(rounds = 2L, merged_pairs = 2L, exact = TRUE), info = m)
    # the merged block is refitted warm, the one-block fit cold: they agree
    # to the accuracy of the stopping rule
    expect_equal(coef(f), coef(one), tolerance = 1e-3, info = m)
    expect_output(print(summary(f)), "2 violated between-block pairs merged, 2 fits")
  }
  # matrices outside `select` are fitted for the check all the same
  S3 <- array(c(collinear_triple, diag(3), collinear_triple), c(3, 3, 3))
  f <- tolvex_fit(S3, 0.3, method = "pseudo", select = 3)
  expect_equal(coef(f)[, , 1], coef(tolvex_fit(S3, 0.3, method = "pseudo"))[, , 3])
  expect_identical(f$screening$rounds, 2L)
})

test_that("default fits equal one-block fits on small random problems", {
  cases <- rbind(
    data.frame(family = "triples", seed = 1:12, fraction = 0.9),
    data.frame(family = "sparse model", seed = 1:24,
               fraction = c(0.3, 0.5, 0.7)[1:24 %% 3 + 1]))
  merged <- c(ggl = 0, pseudo = 0, space = 0)
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    if (cs$family == "triples") {
      S <- triple_stack(cs$seed)
      lam <- cs$fraction * 0.25 * sqrt(2)
    } else {
      S <- sparse_model_stack(cs$seed)
      G <- sqrt(apply(S^2, 1:2, sum))
      lam <- cs$fraction * max(G[lower.tri(G)])
    }
    for (m in names(merged)) {
      info <- sprintf("%s, seed %d, %s", cs$family, cs$seed, m)
      a <- do.call(tolvex_fit, c(list(S, lam, method = m), tight))
      b <- do.call(tolvex_fit, c(list(S, lam, method = m, blocks = list(1:8)), tight))
      expect_identical(shared_graph(a), shared_graph(b), info = info)
      expect_equal(coef(a), coef(b), tolerance = 1e-6, info = info)
      expect_true(a$screening$exact, info = info)
      merged[m] <- merged[m] + (a$screening$rounds > 1)
      if (m == "ggl") {
        # exact screening: not one between-block pair at its threshold
        v <- .violated_pairs(S, coef(a), a$blocks, "ggl", lam, tol = 0)
        expect_identical(nrow(v), 0L, info = info)
        expect_identical(a$screening$rounds, 1L, info = info)
      }
    }
  }
  # the table reaches the merges it is about
  expect_identical(merged[["ggl"]], 0)
  expect_gt(merged[["pseudo"]], 5)
  expect_gt(merged[["space"]], 10)
})

test_that("between-block gradients match finite differences of each loss", {
  S <- make_stack(p = 5, K = 2, seed = 6)
  blocks <- list(c(1L, 3L), c(2L, 4L, 5L))
  lam <- 0.05
  w <- c(0.7, 1.6)
  d <- cbind(c(1.2, 0.8, 1.5, 1, 2), c(0.9, 1.1, 1.3, 0.7, 1.4))
  p <- 5
  loo <- function(M, X, j) {   # regression loss of column j, zero diagonal
    x <- X[-j, j]
    0.5 * sum(x * (M[-j, -j] %*% x)) - sum(x * M[-j, j])
  }
  loss <- list(
    ggl = function(Z) sum(vapply(1:2, function(k)
      w[k] * (sum(S[, , k] * Z[, , k]) -
              as.numeric(determinant(Z[, , k])$modulus)), 0)),
    pseudo = function(Z) sum(vapply(1:2, function(k)
      w[k] * sum(vapply(1:p, function(j) loo(S[, , k], Z[, , k], j), 0)), 0)),
    space = function(Z) sum(vapply(1:2, function(k) {
      W <- S[, , k] * sqrt(outer(d[, k], d[, k]))
      w[k] * sum(vapply(1:p, function(j) loo(W, Z[, , k], j), 0))
    }, 0)))
  h <- 1e-5
  for (m in names(loss)) {
    est <- coef(suppressWarnings(
      do.call(tolvex_fit, c(list(S, lam, method = m, blocks = blocks), tight))))
    G <- .between_block_gradient(S, est, blocks, m, lam, d = d,
                                          weights = w)
    expect_identical(attr(G, "threshold"),
                     c(ggl = 1, pseudo = sqrt(2), space = 2)[[m]] * lam)
    expect_true(all(is.na(G[1:5 %in% blocks[[1]], 1:5 %in% blocks[[1]]])))
    # one entry at a time for "pseudo"; both triangles together for the
    # symmetric fits, whose derivative counts the pair twice under "ggl"
    num <- matrix(NA_real_, p, p)
    for (t in 1:p) for (l in 1:p) {
      if (t == l || any(vapply(blocks, function(b) all(c(t, l) %in% b), NA)))
        next
      dk <- vapply(1:2, function(k) {
        step <- array(0, dim(est))
        step[t, l, k] <- h
        if (m != "pseudo") step[l, t, k] <- h
        (loss[[m]](est + step) - loss[[m]](est - step)) / (2 * h)
      }, 0)
      num[t, l] <- if (m == "ggl") sqrt(sum(dk^2)) / 2 else sqrt(sum(dk^2))
    }
    if (m == "pseudo") num <- sqrt(num^2 + t(num)^2)
    expect_equal(c(G), c(num), tolerance = 1e-6, info = m)
    expect_gt(max(G, na.rm = TRUE), attr(G, "threshold"))
  }
})

test_that("given blocks are kept, with one warning and a note when they violate", {
  S <- collinear_triple
  warnings <- character()
  f <- withCallingHandlers(
    tolvex_fit(S, 0.25, method = "pseudo", blocks = list(1, 2:3)),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect_length(warnings, 1L)
  expect_match(warnings, "'blocks': 2 pairs between blocks violate the optimality conditions")
  expect_identical(f$blocks, list(1L, 2:3))
  expect_identical(edge_count(f), 1L)
  expect_false(f$screening$exact)
  expect_equal(f$screening$worst, sqrt(0.2^2 + (0.2 * coef(f)[2, 3, 1] + 0.2)^2) /
                 (sqrt(2) * 0.25), tolerance = 1e-6)
  expect_output(print(summary(f)), "note: the given blocks violate")
  # blocks that hold: silent, under every method
  for (m in c("ggl", "pseudo", "space"))
    expect_silent(tolvex_fit(make_two_group_stack(), 0.5, method = m,
                             blocks = list(1:3, 4:6)))
  # a path warns once for all its penalties
  expect_warning(p <- tolvex_path(S, c(0.25, 0.22), method = "space",
                                  blocks = list(1, 2:3)),
                 "at 2 of 2 penalties")
  expect_identical(lapply(p$steps, `[[`, "blocks"), rep(list(list(1L, 2:3)), 2))
  expect_output(print(summary(p)), "note: at 2 penalties")
})

test_that("a path merges per penalty and stops on the exact edge counts", {
  S <- collinear_triple
  lam <- c(0.5, 0.25, 0.1)
  # (under "space" the triple has all three edges from lambda = 0.5 on,
  # found by a merge there, so its early stop comes first)
  space <- tolvex_path(S, lam, method = "space")
  expect_identical(edge_count(space), c(3L, 3L, 3L))
  expect_identical(space$steps[[1]]$screening$rounds, 2L)
  for (m in "pseudo") {
    path <- tolvex_path(S, lam, method = m)
    expect_identical(edge_count(path), c(1L, 3L, 3L), info = m)
    expect_identical(vapply(path$steps, function(f) f$screening$rounds, 1L),
                     c(1L, 2L, 1L), info = m)
    expect_identical(summary(path)$table$fits, c(1L, 2L, 1L), info = m)
    # the screened fit at 0.25 has one edge, the exact one three: with a
    # limit of two edges the walk stops after 0.25
    cut <- tolvex_path(S, lam, method = m, edge_fraction = 2 / 3)
    expect_identical(cut$fitted, c(TRUE, TRUE, FALSE), info = m)
    expect_identical(coef(cut, 2), coef(path, 2), info = m)
  }
})

test_that("a violation at a zero penalty is named without a ratio", {
  expect_warning(tolvex_fit(collinear_triple, 0, "pseudo", blocks = list(1, 2:3)),
                 "a nonzero gradient where the penalty is zero")
})
