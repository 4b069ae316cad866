# Coordinate descent for "pseudo" and "space": the optimum of tight ADMM and
# of independent references, the optimality conditions at every pair, warm
# paths, the automatic choice and interrupts.

cd_control <- tolvex_control(solver = "cd")
admm_tight <- tolvex_control(solver = "admm", eps_abs = 1e-12, eps_rel = 1e-12,
                             max_step = 100000L)

# The objectives of ?tolvex_fit, "space" at fixed diagonal terms d (p x K).
objective <- function(S, est, method, lambda, w = NULL, d = NULL) {
  K <- dim(S)[3L]
  if (is.null(w)) w <- rep(1, K)
  loss <- 0
  sq <- 0
  for (k in seq_len(K)) {
    B <- est[, , k]
    diag(B) <- 0
    A <- if (method == "space") S[, , k] * outer(sqrt(d[, k]), sqrt(d[, k])) else S[, , k]
    loss <- loss + w[k] * sum(0.5 * colSums(B * (A %*% B)) - colSums(B * A))
    sq <- sq + B^2 + if (method == "pseudo") t(B)^2 else 0
  }
  thr <- c(pseudo = sqrt(2), space = 2)[[method]] * lambda
  loss + thr * sum(sqrt(sq[upper.tri(sq)]))
}

# The gradient of the loss at every coefficient, K matrices, and the group
# norm of each pair (p x p, symmetric).
loss_gradient <- function(S, est, method, w, d) {
  K <- dim(S)[3L]
  G <- est
  for (k in seq_len(K)) {
    B <- est[, , k]
    diag(B) <- 0
    G[, , k] <- if (method == "pseudo") {
      w[k] * (S[, , k] %*% B - S[, , k])
    } else {
      W <- S[, , k] * outer(sqrt(d[, k]), sqrt(d[, k]))
      M <- W %*% B - W
      w[k] * (M + t(M))
    }
  }
  G
}

# Largest violation of the optimality conditions over all pairs, relative
# to the pair threshold: a zero group needs a gradient norm <= threshold, a
# nonzero one gradient = -threshold z / ||z||.
kkt_violation <- function(S, est, method, lambda, w = NULL, d = NULL) {
  p <- dim(S)[1L]
  K <- dim(S)[3L]
  if (is.null(w)) w <- rep(1, K)
  thr <- c(pseudo = sqrt(2), space = 2)[[method]] * lambda
  G <- loss_gradient(S, est, method, w, d)
  worst <- 0
  for (l in 2:p) for (t in 1:(l - 1)) {
    if (method == "pseudo") {
      z <- c(est[t, l, ], est[l, t, ])
      g <- c(G[t, l, ], G[l, t, ])
    } else {
      z <- est[t, l, ]
      g <- G[t, l, ]
    }
    v <- if (all(z == 0)) max(0, sqrt(sum(g^2)) - thr) else
      sqrt(sum((g + thr * z / sqrt(sum(z^2)))^2))
    worst <- max(worst, v / thr)
  }
  worst
}

# The stacks of the comparison: one matrix, three weighted ones, several
# blocks (two uncorrelated groups), and the suppressor triple that the
# between-block check must merge (screening misses {1, 3}).
descent_cases <- function() {
  set.seed(2)
  two_groups <- array(0, c(8, 8, 3))
  for (k in 1:3) {
    X <- matrix(rnorm(300 * 8), 300)
    X[, 2] <- X[, 1] + 0.6 * X[, 2]
    X[, 7] <- X[, 6] - 0.5 * X[, 7]
    two_groups[, , k] <- cov(X)
    two_groups[1:4, 5:8, k] <- two_groups[5:8, 1:4, k] <- 0
  }
  list(
    list(name = "K = 1", S = make_stack(7, 1, 60, 4), lambda = 0.05),
    list(name = "K = 3, weights", S = make_stack(7, 3, 80, 5), lambda = 0.04,
         weights = c(0.5, 1, 2)),
    list(name = "several blocks", S = two_groups, lambda = 0.03),
    list(name = "suppressor", S = array(collinear_triple, c(3, 3, 1)),
         lambda = 0.25, merges = TRUE))
}

collinear_triple <- matrix(c(1, .2, -.2, .2, 1, .9, -.2, .9, 1), 3)

# Fits with numeric weights: the stack carries sample sizes proportional to
# them.
fit_case <- function(cs, method, control) {
  S <- cs$S
  if (!is.null(cs$weights)) {
    attr(S, "n") <- cs$weights * 100
    return(tolvex_fit(S, cs$lambda, method, weights = "sample_size",
                      control = control, standardize = FALSE))
  }
  tolvex_fit(S, cs$lambda, method, control = control, standardize = FALSE)
}

test_that("coordinate descent reaches the optimum of tight ADMM", {
  for (cs in descent_cases()) for (m in c("pseudo", "space")) {
    label <- paste(cs$name, m)
    a <- fit_case(cs, m, admm_tight)
    f <- fit_case(cs, m, cd_control)
    expect_identical(shared_graph(f), shared_graph(a), label = label)
    expect_identical(f$blocks, a$blocks, label = label)
    expect_true(all(f$info$status == "converged"), label = label)
    if (isTRUE(cs$merges))
      expect_gt(f$screening$rounds, 1L, label = label)
    w <- f$weights
    d <- if (m == "space") a$diagonal
    oa <- objective(cs$S, coef(a), m, cs$lambda, w, d)
    of <- objective(cs$S, coef(f), m, cs$lambda, w, d)
    expect_lt(abs(of - oa), 1e-9 * abs(oa), label = label)
    # the default stopping rule: coefficients within about 1e-5 of theirs
    expect_equal(coef(f), coef(a), tolerance = 1e-4, label = label)
    if (m == "space")
      expect_equal(f$diagonal, a$diagonal, tolerance = 1e-4, label = label)
    # every pair, zero or not, inside blocks or between them, within the
    # tolerance the between-block check allows at the default eps_rel
    expect_lt(kkt_violation(cs$S, coef(f), m, cs$lambda, w, f$diagonal), 1e-3,
              label = label)
    tight <- fit_case(cs, m, tolvex_control(solver = "cd", eps_rel = 1e-10))
    expect_lt(kkt_violation(cs$S, coef(tight), m, cs$lambda, w, tight$diagonal),
              1e-8, label = label)
  }
})

# Proximal gradient on the whole objective, one matrix: a reference that
# shares nothing with either solver.
proximal_gradient <- function(S, lambda, method, d = NULL, steps = 200000L) {
  p <- nrow(S)
  A <- if (method == "space") S * outer(sqrt(d), sqrt(d)) else S
  L <- (if (method == "space") 2 else 1) * max(eigen(A, only.values = TRUE)$values)
  thr <- c(pseudo = sqrt(2), space = 2)[[method]] * lambda
  B <- matrix(0, p, p)
  for (step in seq_len(steps)) {
    M <- A %*% B - A
    G <- if (method == "space") M + t(M) else M
    X <- B - G / L
    n2 <- if (method == "pseudo") X^2 + t(X)^2 else X^2
    f <- pmax(0, 1 - (thr / L) / sqrt(n2))
    f[!is.finite(f)] <- 0
    new <- X * f
    diag(new) <- 0
    done <- max(abs(new - B)) < 1e-14
    B <- new
    if (done) break
  }
  B
}

test_that("one matrix: the optimum of an independent proximal-gradient solver", {
  S <- make_stack(6, 1, 50, 8)
  lambda <- 0.04
  # a tight eps_rel tightens the descent's own rule
  cd_tight <- tolvex_control(solver = "cd", eps_rel = 1e-10)
  f <- tolvex_fit(S, lambda, "pseudo", blocks = list(1:6), control = cd_tight, standardize = FALSE)
  expect_gt(edge_count(f), 3L)
  expect_equal(coef(f)[, , 1], proximal_gradient(S[, , 1], lambda, "pseudo"),
               tolerance = 1e-7)
  # "space": the last of its three fits, at the diagonal terms it returns
  g <- tolvex_fit(S, lambda, "space", blocks = list(1:6), control = cd_tight, standardize = FALSE)
  expect_gt(edge_count(g), 3L)
  expect_equal(coef(g)[, , 1],
               proximal_gradient(S[, , 1], lambda, "space", d = g$diagonal[, 1]),
               tolerance = 1e-7)
})

test_that("a warm-started path equals cold fits at its blocks", {
  S <- make_stack(8, 3, 100, 9)
  lam <- c(0.2, 0.08, 0.03, 0.01)
  for (m in c("pseudo", "space")) {
    path <- tolvex_path(S, lam, m, control = cd_control, standardize = FALSE)
    for (u in seq_along(lam)) {
      single <- tolvex_fit(S, path$lambda[u], m, control = cd_control,
                           blocks = tolvex:::.path_fit(path, u)$blocks, standardize = FALSE)
      expect_identical(shared_graph(tolvex:::.path_fit(path, u)), shared_graph(single),
                       label = paste(m, u))
      expect_equal(coef(path, u), coef(single), tolerance = 1e-4,
                   label = paste(m, u))
    }
  }
})

test_that("the automatic choice is coordinate descent, and ADMM past its step limit", {
  S <- make_stack(7, 2, 80, 3)
  for (m in c("pseudo", "space")) {
    auto <- tolvex_fit(S, 0.05, m, blocks = list(1:7), standardize = FALSE)
    cd <- tolvex_fit(S, 0.05, m, blocks = list(1:7), control = cd_control, standardize = FALSE)
    expect_identical(coef(auto), coef(cd), label = m)
    # No rho and no factorisation: the ADMM fields stay empty.
    expect_true(all(is.na(auto$info$rho)), label = m)
    expect_identical(auto$info$factorisations, 0L, label = m)
    # Two sweeps are not enough: "cd" says so, "auto" goes on by ADMM.
    expect_warning(capped <- tolvex_fit(S, 0.05, m, blocks = list(1:7),
                                        control = tolvex_control(solver = "cd", max_step = 2L), standardize = FALSE),
                   "max_step = 2", label = m)
    expect_gt(capped_runs(capped), 0L, label = m)
    fallback <- tolvex_fit(S, 0.05, m, blocks = list(1:7),
                           control = tolvex_control(max_step = 2000L, eps_rel = 1e-6), standardize = FALSE)
    expect_identical(shared_graph(fallback), shared_graph(cd), label = m)
  }
  # along a path, a block whose warm start is dense goes to ADMM
  path <- tolvex_path(S, c(0.01, 0.001), "pseudo", blocks = list(1:7),
                      edge_fraction = Inf, standardize = FALSE)
  expect_gt(edge_count(path)[1], 0.2 * 21)
  info <- lapply(1:2, function(u) tolvex:::.path_fit(path, u)$info)
  expect_identical(info[[1]]$factorisations, 0L)  # a cold start: descent
  expect_gt(info[[2]]$factorisations, 0L)
  # a stack so ill-conditioned that 500 sweeps do not settle it
  set.seed(1)
  Q <- qr.Q(qr(matrix(rnorm(64), 8)))
  A <- Q %*% diag(exp(seq(0, log(1e-12), length.out = 8))) %*% t(Q)
  hard <- array((A + t(A)) / 2, c(8, 8, 1))
  w <- character()
  f <- withCallingHandlers(tolvex_fit(hard, 0.05, "space", blocks = list(1:8), standardize = FALSE),
                           warning = function(c) {
                             w <<- c(w, conditionMessage(c))
                             invokeRestart("muffleWarning")
                           })
  # the first fit: the capped descent hands its point to ADMM, which
  # factorises and converges
  expect_gt(f$info$factorisations[1], 0L)
  expect_identical(f$info$capped_runs[1], 0L)
  # (what the certificate then finds on so singular a stack is said, not
  # hidden: its refinements may stop at max_step)
  expect_true(all(grepl("max_step|optimality conditions|outside \\[-1, 1\\]", w)))
})
