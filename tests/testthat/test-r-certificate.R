# The certificate: every fit is checked against the optimality conditions
# of its objective before it is called converged.

# K stacks of p chained variables with variances spanning 10^-span..10^span.
variance_stack <- function(span, seed, K = 3, p = 20) {
  set.seed(seed)
  s <- 10^seq(-span, span, length.out = p)
  simplify2array(lapply(seq_len(K), function(k) {
    X <- matrix(rnorm(60 * p), 60)
    X[, 2:p] <- X[, 2:p] + 0.7 * X[, 1:(p - 1)]
    cov(X %*% diag(s))
  }))
}

# Eigenvalues spanning 1e-6..1e6 in a shared random basis.
eigen_stack <- function(seed, K, p = 20) {
  set.seed(seed)
  Q <- qr.Q(qr(matrix(rnorm(p * p), p)))
  simplify2array(lapply(seq_len(K), function(k)
    Q %*% diag(10^seq(-6, 6, length.out = p) * exp(rnorm(p, sd = 0.1))) %*% t(Q)))
}

test_that("at every scale the default graph is the tight fit's graph, or a warning says why not", {
  tight <- tolvex_control(eps_abs = 1e-10, eps_rel = 1e-8, max_step = 20000L)
  cases <- list(
    list("variances 1e-2..1e2", variance_stack(2, 1), 0.2),
    list("variances 1e-4..1e4", variance_stack(4, 1), 0.2),
    list("variances 1e-6..1e6", variance_stack(6, 1), 0.2),
    list("eigenvalues 1e-6..1e6, K = 1", eigen_stack(1, 1), 0.5),
    list("eigenvalues 1e-6..1e6, K = 1, another seed", eigen_stack(2, 1), 0.5),
    list("eigenvalues 1e-6..1e6, K = 3", eigen_stack(3, 3), 0.1),
    list("a small and a large variable", matrix(c(1e-8, 0, 0, 0, 1e8, 5e7, 0, 5e7, 1e8), 3), 0.1))
  for (cs in cases) {
    S <- cs[[2]]
    lam <- cs[[3]] * lambda_max(S, standardize = FALSE)
    warned <- character()
    f <- withCallingHandlers(tolvex_fit(S, lam, standardize = FALSE), warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    g <- suppressWarnings(tolvex_fit(S, lam, standardize = FALSE, control = tight))
    if (length(warned)) {
      expect_gt(length(f$problems), 0L)
    } else {
      expect_identical(shared_graph(f), shared_graph(g), info = cs[[1]])
      expect_true(f$certified, info = cs[[1]])
      expect_lte(f$kkt, 0.2)
    }
  }
  # the example where "converged" used to come with an empty graph
  S <- matrix(c(1e-8, 0, 0, 0, 1e8, 5e7, 0, 5e7, 1e8), 3)
  expect_identical(edge_count(tolvex_fit(S, 5e6, standardize = FALSE)), 1L)
})

test_that("a fit stopped early reports its violation, a warning and a problem", {
  S <- make_stack(p = 6, K = 2, seed = 5)
  for (m in c("ggl", "pseudo", "space")) {
    w <- character()
    f <- withCallingHandlers(
      tolvex_fit(S, 0.05, m, blocks = list(1:6), control = tolvex_control(max_step = 2L)),
      warning = function(x) { w <<- c(w, conditionMessage(x)); invokeRestart("muffleWarning") })
    expect_false(f$certified, info = m)
    expect_gt(f$kkt, 0.2)
    expect_true(any(grepl("optimality conditions are missed", f$problems)), info = m)
    # the step limit's warning says by how much the conditions are missed,
    # and no second warning repeats it
    expect_equal(sum(grepl("optimality conditions are missed", w)), 1L, info = m)
    expect_true(any(grepl("max_step = 2.*optimality conditions are missed", w)), info = m)
    expect_output(print(summary(f)), "optimality", info = m)
    done <- tolvex_fit(S, 0.05, m, blocks = list(1:6))
    expect_true(done$certified, info = m)
  }
  p <- suppressWarnings(tolvex_path(S, c(0.2, 0.05), control = tolvex_control(max_step = 2L)))
  expect_length(summary(p)$table$kkt, 2L)
  expect_gt(max(summary(p)$table$kkt), 0.2)
})

test_that("the native entry rejects unknown methods and partitions that do not cover the variables", {
  S <- make_stack(p = 4, K = 1, seed = 1)
  settings <- .solver_settings(1, FALSE, tolvex_control())
  call <- function(method = 0L, members = 0:3, boundaries = c(0L, 4L))
    .Call(tolvex:::C_tolvex_fit_step, .new_state(4L, 1L), as.double(S), method,
          0.1, as.integer(members), as.integer(boundaries), settings, NULL, 0L,
          FALSE)
  cases <- list(
    list(list(method = 5L), "names no method"),
    list(list(method = -1L), "names no method"),
    list(list(members = c(0, 1, 1, 3)), "appears twice"),
    list(list(members = c(0, 1, 2, 9)), "outside"),
    list(list(boundaries = c(0, 3)), "must cover"),
    list(list(boundaries = c(1, 4)), "starts at 0"),
    list(list(boundaries = c(0, 3, 2, 4)), "negative size"))
  for (cs in cases) expect_error(do.call(call, cs[[1]]), cs[[2]])
})

test_that("a foreign, reloaded or freed state pointer is a clear error, and R survives", {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "library(tolvex)",
    "f <- get('C_tolvex_fit_step', asNamespace('tolvex'))",
    "S <- as.double(diag(3)); st <- list(rho = 1, eps_abs = 1e-5, eps_rel = 1e-3, max_step = 10L, adaptive = FALSE, check_every = 5L, max_rho_changes = 50L)",
    "try1 <- function(state) tryCatch({.Call(f, state, S, 0L, 0.1, 0:2, c(0L, 3L), st, NULL, 0L, FALSE); 'no error'}, error = conditionMessage)",
    "foreign <- getNativeSymbolInfo('tolvex_state', 'tolvex')$address",
    "live <- .Call(get('C_tolvex_state', asNamespace('tolvex')), 3L, 1L)",
    "file <- tempfile(); saveRDS(live, file); reloaded <- readRDS(file)",
    "freed <- .Call(get('C_tolvex_state', asNamespace('tolvex')), 3L, 1L)",
    "invisible(.Call(get('C_tolvex_state_free', asNamespace('tolvex')), freed))",
    "cat(try1(foreign), try1(reloaded), try1(freed), try1(live), sep = '\\n')"), script)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), script,
                                  stdout = TRUE, stderr = TRUE))
  expect_identical(attr(out, "status"), NULL)
  expect_match(out[1], "not a working state of tolvex")
  expect_match(out[2], "no longer exists")
  expect_match(out[3], "no longer exists")
  expect_identical(out[4], "no error")
})
