# What a fit, a path and a selection report without storing it: every
# accessor against an independent computation from the returned matrices,
# the fit of a path's penalty against tolvex_fit(), and the fields of
# earlier releases through `$`.

# The graph an estimate shows: a nonzero (or NaN) in either triangle of any
# returned matrix.
graph_of_estimate <- function(est) {
  nz <- apply(est != 0 | is.na(est), c(1, 2), any)
  nz <- nz | t(nz)
  diag(nz) <- FALSE
  nz
}

lower_nonzeros <- function(M) sum(M[lower.tri(M)] != 0)

accessor_fixtures <- local({
  S <- make_stack(p = 7, K = 3, seed = 8)
  dimnames(S) <- list(paste0("v", 1:7), paste0("v", 1:7), c("a", "b", "c"))
  d <- timevarying_series(p = 8, n = 300, seed = 4)
  L <- local_covariance(d$X, at = c(75, 150, 225), bandwidth = 40)
  q <- function(expr) suppressWarnings(expr)
  list(S = S, L = L, X = d$X,
       fits = list(
         ggl = tolvex_fit(S, 0.1),
         ggl_raw = tolvex_fit(S, 0.05, standardize = FALSE),
         pseudo_select = tolvex_fit(S, 0.1, "pseudo", select = c(3, 1)),
         space = tolvex_fit(L, 0.1, "space"),
         # ADMM on one block, stopped after 3 iterations in every run
         capped = q(tolvex_fit(S, 0.01, blocks = list(1:7),
                               control = tolvex_control(solver = "admm", max_step = 3L)))),
       paths = list(
         ggl = tolvex_path(L, nlambda = 6),
         pseudo_cut = tolvex_path(S, nlambda = 8, method = "pseudo", edge_fraction = 0.25),
         space_select = tolvex_path(L, nlambda = 5, method = "space", select = 2)))
})

test_that("the accessors of a fit agree with its estimate and block records", {
  for (name in names(accessor_fixtures$fits)) {
    f <- accessor_fixtures$fits[[name]]
    est <- coef(f)
    A <- shared_graph(f)
    expect_identical(unname(A), unname(graph_of_estimate(est)), label = name)
    expect_identical(dimnames(A), dimnames(est)[c(2, 2)], label = name)
    expect_identical(edge_count(f), lower_nonzeros(est[, , 1]), label = name)
    expect_identical(iterations(f), sum(f$info$iterations), label = name)
    expect_identical(capped_runs(f), sum(f$info$capped_runs), label = name)
    expect_equal(nrow(edges(f)), sum(A) / 2, label = name)
    expect_output(print(f), sprintf(" %d edge", edge_count(f)), info = name)
    s <- summary(f)
    expect_identical(s[c("edges", "iterations", "capped")],
                     list(edges = edge_count(f), iterations = iterations(f),
                          capped = capped_runs(f)), label = name)
  }
  # Every ADMM run of the one block stopped at max_step = 3: one capped run
  # and three iterations per record.
  capped <- accessor_fixtures$fits$capped
  runs <- sum(capped$info$status == "max_step")
  expect_gt(runs, 0L)
  expect_identical(capped_runs(capped), runs)
  expect_identical(iterations(capped), 3L * runs)
  expect_output(print(capped), sprintf("%d solver runs? reached max_step = 3", runs))
  expect_identical(capped_runs(accessor_fixtures$fits$ggl), 0L)
})

test_that("a path reports per penalty what the fit of each penalty reports", {
  for (name in names(accessor_fixtures$paths)) {
    path <- accessor_fixtures$paths[[name]]
    N <- length(path$lambda)
    e <- edge_count(path)
    it <- iterations(path)
    cr <- capped_runs(path)
    for (v in list(e, it, cr)) {
      expect_length(v, N)
      expect_identical(is.na(v), !path$fitted, label = name)
    }
    for (u in which(path$fitted)) {
      f <- path_fit(path, u)
      lab <- sprintf("%s, penalty %d", name, u)
      expect_identical(e[u], edge_count(f), label = lab)
      expect_identical(e[u], lower_nonzeros(coef(path, u)[, , 1]), label = lab)
      expect_identical(it[u], iterations(f), label = lab)
      expect_identical(cr[u], capped_runs(f), label = lab)
      # the graph of the sparse pairs is the one the dense estimate shows
      expect_identical(shared_graph(path, u), shared_graph(f), label = lab)
      expect_identical(shared_graph(path, lambda = path$lambda[u]), shared_graph(f),
                       label = lab)
    }
    tab <- summary(path)$table
    expect_identical(tab$edges, e, label = name)
    expect_identical(tab$iterations, it, label = name)
    expect_identical(tab$kkt, vapply(seq_len(N), function(u)
      if (path$fitted[u]) path$steps[[u]]$kkt else NA_real_, numeric(1)), label = name)
    expect_output(print(path), paste("edges:", paste(e[path$fitted], collapse = " ")),
                  fixed = TRUE)
  }
  # The early stop reads the same count: the last fit is the first above
  # the limit.
  cut <- accessor_fixtures$paths$pseudo_cut
  last <- max(which(cut$fitted))
  expect_lt(last, length(cut$lambda))
  expect_gt(edge_count(cut)[last], 0.25 * cut$p)
  expect_true(all(edge_count(cut)[seq_len(last - 1L)] <= 0.25 * cut$p))
  expect_error(shared_graph(cut, last + 1L), "cut off by the early stop")
})

test_that("tolvex_fit() and path_fit() give one class in one shape", {
  S <- accessor_fixtures$S
  L <- accessor_fixtures$L
  cases <- list(
    list(name = "ggl, a stack without sample sizes", S = S, args = list()),
    list(name = "ggl, raw scale", S = L, args = list(standardize = FALSE)),
    list(name = "pseudo, two of three matrices", S = L,
         args = list(method = "pseudo", select = c(3, 1))),
    list(name = "space", S = L, args = list(method = "space")))
  for (cs in cases) {
    path <- do.call(tolvex_path, c(list(cs$S, lambda = c(0.3, 0.1)), cs$args))
    from_path <- path_fit(path, 2)
    single <- do.call(tolvex_fit, c(list(cs$S, 0.1), cs$args))
    expect_identical(class(from_path), class(single), label = cs$name)
    expect_identical(names(from_path), names(single), label = cs$name)
    for (field in c("n", "variances", "variable_scale", "stack", "recipe"))
      expect_identical(from_path[[field]], single[[field]],
                       label = paste(cs$name, field))
  }
  removed <- c("graph", "edges", "iterations", "capped", "d", "eps_abs",
               "eps_rel", "max_step", "rho_default", "adaptive")
  expect_length(intersect(names(single), removed), 0L)
  expect_length(intersect(names(path), c("edges", "capped", "kkt", removed)), 0L)
})

test_that("a selection reads its chosen fit and grid from its path", {
  path <- accessor_fixtures$paths$ggl
  set.seed(5)
  sels <- list(ebic = tolvex_select(path, "ebic"),
               stars = suppressWarnings(tolvex_select(path, "stars", X = accessor_fixtures$X,
                                                      subsamples = 3)),
               cv = suppressWarnings(tolvex_select(path, "cv", X = accessor_fixtures$X,
                                                   folds = 3)))
  for (crit in names(sels)) {
    sel <- sels[[crit]]
    u <- sel$index
    expect_identical(sel$path, path, label = crit)
    chosen <- path_fit(path, u)
    expect_identical(path_fit(sel), chosen, label = crit)
    expect_identical(coef(sel), coef(path, u), label = crit)
    expect_identical(precision(sel), precision(path, u), label = crit)
    expect_identical(partial_correlation(sel), partial_correlation(path, u), label = crit)
    expect_identical(edges(sel), edges(path, u), label = crit)
    expect_identical(shared_graph(sel), shared_graph(path, u), label = crit)
    expect_identical(edge_count(sel), edge_count(path)[u], label = crit)
    expect_identical(iterations(sel), iterations(path)[u], label = crit)
    expect_identical(capped_runs(sel), capped_runs(path)[u], label = crit)
    expect_output(print(sel), sprintf("%d edges? in the shared graph", edge_count(path)[u]))
    expect_length(intersect(names(sel), c("fit", "lambda", "edges", "fitted", "method",
                                          "p", "K")), 0L)
  }
  expect_error(path_fit(sels$ebic, 2), "chosen penalty")
  expect_error(path_fit(list()), "tolvex_path")
})

test_that("the fields of earlier releases still read through `$`, with one message each", {
  f <- accessor_fixtures$fits$pseudo_select
  path <- accessor_fixtures$paths$pseudo_cut
  sel <- tolvex_select(accessor_fixtures$paths$ggl, "ebic")
  said <- get(".fields_said", envir = asNamespace("tolvex"))
  rm(list = ls(said), envir = said)
  cases <- list(
    list(x = f, name = "graph", value = shared_graph(f), use = "shared_graph"),
    list(x = f, name = "edges", value = edge_count(f), use = "edge_count"),
    list(x = f, name = "iterations", value = iterations(f), use = "iterations"),
    list(x = f, name = "capped", value = capped_runs(f), use = "capped_runs"),
    list(x = f, name = "max_step", value = f$control$max_step, use = "control"),
    list(x = f, name = "rho_default", value = TRUE, use = "control"),
    list(x = path, name = "edges", value = edge_count(path), use = "edge_count"),
    list(x = path, name = "capped", value = sum(capped_runs(path), na.rm = TRUE),
         use = "capped_runs"),
    list(x = path, name = "kkt", value = summary(path)$table$kkt, use = "summary"),
    list(x = sel, name = "fit", value = path_fit(sel), use = "path_fit"),
    list(x = sel, name = "lambda", value = sel$path$lambda, use = "path"),
    list(x = sel, name = "edges", value = edge_count(sel$path), use = "edge_count"))
  for (cs in cases) {
    lab <- sprintf("%s$%s", class(cs$x), cs$name)
    expect_message(v <- do.call(`$`, list(cs$x, cs$name)), cs$use, fixed = TRUE)
    expect_identical(v, cs$value, label = lab)
    # once per session
    expect_silent(do.call(`$`, list(cs$x, cs$name)))
  }
  # SPACE's d, as the core saw it, from the diagonal terms of the returned
  # matrices (NA for the others)
  s <- suppressMessages(accessor_fixtures$fits$space$d)
  fs <- accessor_fixtures$fits$space
  expect_equal(s, unname(fs$diagonal * fs$variances), tolerance = 1e-14)
  # stored fields and partial names behave as for a list
  expect_identical(f$est, f$estimate)
  expect_null(f$no_such_field)
  expect_null(suppressMessages(accessor_fixtures$fits$ggl$d))
  # other tests and the session hear of these fields afresh
  rm(list = ls(said), envir = said)
})
