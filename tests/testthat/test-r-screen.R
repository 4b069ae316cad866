# Reference components by breadth-first search on the dense adjacency:
# slow but obviously right, for checking the vectorised version.
bfs_components <- function(A) {
  p <- nrow(A)
  lab <- rep(0L, p)
  nxt <- 0L
  for (s in seq_len(p)) {
    if (lab[s]) next
    nxt <- nxt + 1L
    queue <- s
    lab[s] <- nxt
    while (length(queue)) {
      v <- queue[1L]
      queue <- queue[-1L]
      nb <- which(A[v, ] & lab == 0L)
      lab[nb] <- nxt
      queue <- c(queue, nb)
    }
  }
  unname(split(seq_len(p), lab))
}

test_that("screen_blocks finds the connected components of the thresholded norms", {
  set.seed(10)
  for (p in c(1, 2, 7, 40, 120)) {
    K <- 2
    S <- array(0, c(p, p, K))
    for (k in seq_len(K)) {
      # sparse random graph with long chains, so components have a large
      # diameter and many label updates are needed
      M <- matrix(0, p, p)
      M[sample(p * p, 2 * p, replace = TRUE)] <- runif(2 * p)
      M <- (M + t(M)) / 2
      diag(M) <- 1
      S[, , k] <- M
    }
    for (lambda in c(0, 0.2, 0.5, 2)) {
      G <- sqrt(apply(S^2, c(1, 2), sum))
      A <- G > lambda
      diag(A) <- FALSE
      expect_identical(screen_blocks(S, lambda), bfs_components(A),
                       info = sprintf("p = %d, lambda = %g", p, lambda))
    }
  }
})

test_that("a chain needs no per-pair loop and comes out as one block", {
  p <- 300
  S <- diag(p)
  S[cbind(2:p, 1:(p - 1))] <- S[cbind(1:(p - 1), 2:p)] <- 0.5
  # reverse the numbering so that small labels have to travel far
  S <- S[p:1, p:1]
  expect_identical(screen_blocks(S, 0.4), list(seq_len(p)))
  expect_identical(screen_blocks(S, 0.6), as.list(seq_len(p)))
})

test_that("the threshold is strict and uses the norm across the stack", {
  S <- array(diag(3), c(3, 3, 2))
  S[1, 2, ] <- S[2, 1, ] <- c(0.3, 0.4)   # norm 0.5
  expect_identical(screen_blocks(S, 0.5), list(1L, 2L, 3L))
  expect_identical(screen_blocks(S, 0.49), list(1:2, 3L))
  expect_identical(screen_blocks(list(S[, , 1], S[, , 2]), 0.49), list(1:2, 3L))
})

test_that("fitting the ggl screening blocks separately equals one joint fit", {
  S <- make_two_group_stack()
  lambda <- 0.05
  blocks <- screen_blocks(S, lambda)
  expect_identical(blocks, list(1:3, 4:6))
  split_fit <- do.call(tolvex_fit, c(list(S, lambda), tight))
  joint_fit <- do.call(tolvex_fit, c(list(S, lambda, blocks = list(1:6)), tight))
  expect_identical(split_fit$blocks, blocks)
  expect_equal(coef(split_fit), coef(joint_fit), tolerance = 1e-6)
  expect_true(all(coef(joint_fit)[1:3, 4:6, ] == 0))
  # a larger random stack with several blocks and singletons
  S2 <- make_stack(p = 10, K = 3, seed = 4)
  lam2 <- 0.15
  b2 <- screen_blocks(S2, lam2)
  expect_gt(length(b2), 2)
  f_split <- do.call(tolvex_fit, c(list(S2, lam2), tight))
  f_joint <- do.call(tolvex_fit, c(list(S2, lam2, blocks = list(1:10)), tight))
  expect_equal(coef(f_split), coef(f_joint), tolerance = 1e-6)
  expect_identical(shared_graph(f_split), shared_graph(f_joint))
})

test_that("one-variable blocks get 1 / S_ii under ggl and 0 otherwise", {
  S <- make_stack(p = 5, K = 3)
  one <- as.list(1:5)
  g <- suppressWarnings(tolvex_fit(S, 0.1, blocks = one, select = c(3, 1)))
  for (j in 1:2) {
    k <- c(3, 1)[j]
    expect_equal(coef(g)[, , j], diag(1 / diag(S[, , k])))
  }
  for (m in c("pseudo", "space")) {
    f <- suppressWarnings(tolvex_fit(S, 0.1, method = m, blocks = one))
    expect_true(all(coef(f) == 0))
  }
})

test_that("under space the screening thresholds the correlations, as the fit does", {
  S <- array(diag(c(1, 100, 4)), c(3, 3, 2))
  # Covariance norm 5 but correlation norm 0.5 for {1, 2}; the reverse
  # ordering of sizes for {2, 3}: covariance norm sqrt(2) * 4, correlation
  # norm sqrt(2) * 0.2.
  S[1, 2, ] <- S[2, 1, ] <- c(3, 4)
  S[2, 3, ] <- S[3, 2, ] <- 4
  expect_identical(screen_blocks(S, 1, standardize = FALSE), list(1:3))
  expect_identical(screen_blocks(S, 1, method = "pseudo", standardize = FALSE), list(1:3))
  expect_identical(screen_blocks(S, 0.4, method = "space"), list(1:2, 3L))
  expect_identical(screen_blocks(S, 0.5, method = "space"), list(1L, 2L, 3L))
  # At the largest correlation norm the graph is empty; just below it the
  # pair is fitted in its own block.
  expect_identical(edge_count(tolvex_fit(S, 0.5, method = "space")), 0L)
  expect_identical(tolvex_fit(S, 0.45, method = "space")$blocks, list(1:2, 3L))
})

# The group norms in plain R, one matrix at a time: squares summed in
# order, and pairs that over- or underflow taken relative to their largest
# term.
plain_screen_norms <- function(S, p, K, method, weights = NULL) {
  dim(S) <- c(p * p, K)
  d <- S[seq.int(1L, p * p, by = p + 1L), , drop = FALSE]
  if (method == "space") {
    den <- if (all(d >= 1e-150 & d <= 1e150))
      sqrt(d[rep(seq_len(p), p), , drop = FALSE] * d[rep(seq_len(p), each = p), , drop = FALSE])
    else sqrt(d)[rep(seq_len(p), p), , drop = FALSE] * sqrt(d)[rep(seq_len(p), each = p), , drop = FALSE]
    S <- S / den
  }
  w <- if (is.null(weights)) rep(1, K) else weights
  G <- numeric(p * p)
  for (k in seq_len(K)) G <- G + (if (is.null(weights)) S[, k] else S[, k] * w[k])^2
  tiny <- any(S[seq.int(1L, p * p, by = p + 1L), ] < 1e-100)
  odd <- which(!(G <= .Machine$double.xmax) | (G < 1e-290 & (tiny | G > 0)))
  if (tiny) odd <- odd[G[odd] > 0 | !(G[odd] <= .Machine$double.xmax) |
                         rowSums(S[odd, , drop = FALSE] != 0) > 0]
  G <- sqrt(G)
  for (e in odd) {
    x <- S[e, ] * w
    top <- max(abs(x))
    G[e] <- top * sqrt(sum((x / top)^2))
  }
  matrix(G, p, p)
}

test_that("screening norms match plain R at every scale, weighted or not", {
  set.seed(11)
  stack_at <- function(p, K, scale) {
    S <- array(0, c(p, p, K))
    for (k in seq_len(K)) {
      X <- matrix(rnorm(5 * p * p), ncol = p) %*% diag(scale, p)
      S[, , k] <- crossprod(X) / nrow(X)
    }
    S
  }
  cases <- list(
    plain = stack_at(6, 3, rep(1, 6)),
    # squares of these covariances underflow
    tiny = stack_at(6, 3, c(1e-150, 1e-152, 1, 1, 1e-140, 1)),
    # and of these overflow
    huge = stack_at(5, 2, c(1e150, 1, 1e152, 1, 1)),
    mixed = stack_at(7, 4, c(1e-150, 1e150, 1, 1e-80, 1e80, 1, 1)))
  cases$zero_pair <- cases$plain
  cases$zero_pair[1, 2, ] <- cases$zero_pair[2, 1, ] <- 0
  for (nm in names(cases)) for (method in c("ggl", "space")) for (weighted in c(FALSE, TRUE)) {
    S <- cases[[nm]]
    p <- dim(S)[1L]
    K <- dim(S)[3L]
    w <- if (weighted) c(0.5, 2, 1, 3)[seq_len(K)] else NULL
    got <- tolvex:::.screen_norms(S, p, K, method, w)
    want <- plain_screen_norms(S, p, K, method, w)
    expect_true(all(is.finite(got)), info = paste(nm, method, weighted))
    # entry by entry: a norm of 1e-150 lost among norms of 1 is still wrong
    rel <- abs(got - want) / pmax(abs(want), .Machine$double.xmin)
    expect_lt(max(rel), 1e-14, label = paste(nm, method, weighted))
  }
})
