# Standardised fits (standardize = TRUE, the default) and what reads them:
# partial correlations, the likelihood and the selection criteria.

# The stack divided by its pooled scales, as the default rule does it.
pooled <- function(S) {
  v <- apply(apply(S, 3, diag), 1, mean)
  out <- S
  for (k in seq_len(dim(S)[3])) out[, , k] <- S[, , k] / sqrt(outer(v, v))
  out
}

rescale <- function(S, d) {
  out <- S
  for (k in seq_len(dim(S)[3])) out[, , k] <- S[, , k] * outer(d, d)
  out
}

test_that("standardised fits give the graph of D S D for any D and estimates that scale back", {
  S <- make_stack(p = 6, K = 3, seed = 21)
  d <- c(1, 10, 0.1, 3, 0.5, 2)
  DSD <- rescale(S, d)
  lam <- 0.12
  ctl <- tolvex_control(eps_abs = 1e-10, eps_rel = 1e-10, max_step = 50000L)
  # how each method's estimate moves when variable j is multiplied by d_j
  law <- list(ggl = function(E) E / outer(d, d),
              pseudo = function(E) E * outer(1 / d, d),
              space = function(E) E)
  for (m in names(law)) {
    a <- tolvex_fit(S, lam, method = m, control = ctl)
    b <- tolvex_fit(DSD, lam, method = m, control = ctl)
    expect_identical(shared_graph(b), shared_graph(a), info = m)
    expect_gt(edge_count(a), 0L)
    expect_identical(a$standardize, "pooled")
    for (k in 1:3) {
      expect_equal(coef(b)[, , k], law[[m]](coef(a)[, , k]), tolerance = 1e-7,
                   info = m)
      expect_equal(precision(b)[, , k], precision(a)[, , k] / outer(d, d),
                   tolerance = 1e-7, info = m)
    }
    expect_equal(partial_correlation(b), partial_correlation(a), tolerance = 1e-7)
    if (m != "pseudo")
      expect_identical(unname(coef(b)[, , 2]), unname(t(coef(b)[, , 2])), info = m)
    # the fit is the raw-scale fit of the standardised stack, mapped back:
    # for "ggl" Theta = D^-1/2 Theta_std D^-1/2
    raw <- tolvex_fit(pooled(S), lam, method = m, control = ctl, standardize = FALSE)
    v <- apply(apply(S, 3, diag), 1, mean)
    back <- list(ggl = function(E) E / sqrt(outer(v, v)),
                 pseudo = function(E) E * sqrt(outer(1 / v, v)),
                 space = function(E) E)[[m]]
    expect_identical(shared_graph(raw), shared_graph(a), info = m)
    for (k in 1:3)
      expect_equal(coef(a)[, , k], back(coef(raw)[, , k]), tolerance = 1e-7, info = m)
    expect_equal(precision(a), precision(raw) / rep(sqrt(outer(v, v)), 3),
                 tolerance = 1e-7, info = m)
  }
  # "correlation" puts up with a different D in every matrix
  D2 <- DSD
  D2[, , 2] <- D2[, , 2] * outer(1 / d^2, 1 / d^2)
  expect_identical(shared_graph(tolvex_fit(D2, lam, standardize = "correlation")),
                   shared_graph(tolvex_fit(S, lam, standardize = "correlation")))
  # lambda_max and the grid are on the standardised scale
  expect_equal(lambda_max(DSD), lambda_max(pooled(S), standardize = FALSE))
  expect_equal(tolvex_path(DSD, nlambda = 4)$lambda,
               tolvex_path(pooled(S), nlambda = 4, standardize = FALSE)$lambda)
  # the default partition is the screening of the standardised stack
  expect_identical(screen_blocks(DSD, 0.3), tolvex_fit(DSD, 0.3)$blocks)
  expect_identical(screen_blocks(DSD, 0.3), screen_blocks(pooled(S), 0.3, standardize = FALSE))
  expect_output(print(tolvex_fit(S, lam)), "standardised \\(each variable by its pooled scale")
  expect_error(tolvex_fit(S, lam, standardize = "yes"), "'standardize' must be TRUE, FALSE")
  expect_error(tolvex_fit(S, lam, standardize = NA), "'standardize' must be")
})

test_that("the fit of a path equals the single fit, both on the user's scale", {
  S <- rescale(make_stack(p = 6, K = 3, seed = 4), c(5, 1, 0.2, 1, 3, 1))
  ctl <- tolvex_control(eps_abs = 1e-10, eps_rel = 1e-10, max_step = 50000L)
  for (m in c("ggl", "pseudo", "space")) {
    path <- tolvex_path(S, c(0.3, 0.1), method = m, control = ctl)
    single <- tolvex_fit(S, path$lambda[2], method = m, control = ctl)
    expect_equal(coef(path, 2), coef(single), tolerance = 1e-6, info = m)
    expect_equal(path_fit(path, lambda = path$lambda[2])$diagonal, single$diagonal,
                 tolerance = 1e-6, info = m)
  }
})

test_that("under \"space\" standardize changes neither the graph nor the partial correlations", {
  S <- rescale(make_stack(p = 8, K = 3, seed = 6), c(1, 20, 0.05, 1, 4, 1, 0.3, 2))
  for (lam in c(0.05, 0.15)) {
    a <- tolvex_fit(S, lam, method = "space")
    b <- tolvex_fit(S, lam, method = "space", standardize = FALSE)
    expect_identical(shared_graph(a), shared_graph(b))
    expect_equal(partial_correlation(a), partial_correlation(b), tolerance = 1e-6)
    expect_equal(precision(a), precision(b), tolerance = 1e-5)
  }
})

test_that("partial_correlation is -Theta_ij / sqrt(Theta_ii Theta_jj) of precision() for every method, and edges, plots and igraph read it", {
  d <- timevarying_series(p = 8, n = 400, seed = 3)
  S <- local_covariance(d$X, at = c(100, 300), bandwidth = 60)
  for (m in c("ggl", "pseudo", "space")) {
    fit <- tolvex_fit(S, 0.1, method = m)
    O <- precision(fit)
    P <- partial_correlation(fit)
    for (k in 1:2) {
      want <- -cov2cor(O[, , k])
      diag(want) <- 1
      expect_equal(P[, , k], want, tolerance = 1e-12, ignore_attr = TRUE, info = m)
    }
    expect_equal(diag(P[, , 1]), rep(1, 8))
    e <- edges(fit, partial = TRUE)
    expect_equal(unname(as.matrix(e[, 5:6])),
                 cbind(P[, , 1][cbind(e$i, e$j)], P[, , 2][cbind(e$i, e$j)]))
    V <- tolvex:::.edge_strength(fit)
    expect_equal(V[cbind(e$i, e$j, 1)], P[cbind(e$i, e$j, 1)])
    if (requireNamespace("igraph", quietly = TRUE)) {
      g <- as_igraph(fit)
      expect_equal(igraph::E(g)$weight, rowMeans(abs(as.matrix(e[, 5:6]))))
      expect_equal(igraph::edge_attr(g, "100"), e[["100"]])
    }
    path <- tolvex_path(S, c(0.3, 0.1), method = m)
    expect_equal(partial_correlation(path, lambda = path$lambda[2]),
                 partial_correlation(path_fit(path, 2)))
  }
  # the regressions of a pair enter once: one rule, symmetric
  fit <- tolvex_fit(S, 0.05, method = "pseudo")
  P <- partial_correlation(fit)
  expect_equal(P[, , 1], t(P[, , 1]))
})

test_that("logLik, AIC, BIC and nobs of a fit match a hand computation for each method", {
  set.seed(8)
  sets <- list(matrix(rnorm(50 * 4), 50, 4), matrix(rnorm(80 * 4), 80, 4))
  sets[[1]][, 2] <- 3 * (sets[[1]][, 2] + sets[[1]][, 1])
  sets[[2]][, 4] <- sets[[2]][, 4] - 0.5 * sets[[2]][, 3]
  S <- sample_covariance(sets)
  n <- c(50, 80)
  for (m in c("ggl", "pseudo", "space")) {
    fit <- tolvex_fit(S, 0.1, method = m)
    ll <- 0
    for (k in 1:2) {
      x <- sweep(sets[[k]], 2, colMeans(sets[[k]]))
      if (m == "ggl") {
        Z <- coef(fit)[, , k]
        ll <- ll + n[k] / 2 * c(determinant(Z)$modulus) - sum((x %*% Z) * x) / 2 -
          n[k] * 4 / 2 * log(2 * pi)
      } else {
        B <- coef(fit)[, , k]
        if (m == "space") {
          dk <- fit$diagonal[, k]
          B <- B * sqrt(outer(dk, 1 / dk))
        }
        diag(B) <- 0
        rss <- colMeans((x - x %*% B)^2)
        ll <- ll - n[k] / 2 * sum(log(2 * pi * rss) + 1)
      }
    }
    L <- logLik(fit)
    E <- sum(shared_graph(fit)) / 2
    expect_equal(as.numeric(L), ll, tolerance = 1e-10, info = m)
    expect_identical(attr(L, "df"), 2 * (E + 4))
    expect_identical(nobs(fit), 130)
    expect_equal(AIC(fit), -2 * ll + 2 * 2 * (E + 4), tolerance = 1e-10)
    expect_equal(BIC(fit), -2 * ll + (E + 4) * (log(50) + log(80)), tolerance = 1e-10)
  }
  # BIC and eBIC at gamma = 0 rank a path alike
  path <- tolvex_path(S, nlambda = 6)
  b <- vapply(1:6, function(u) BIC(path_fit(path, u)), numeric(1))
  e <- suppressWarnings(tolvex_select(path, "ebic", gamma = 0))$value
  expect_equal(b - e, rep(b[1] - e[1], 6), tolerance = 1e-8)
  bare <- S
  attributes(bare) <- list(dim = dim(S))
  expect_error(logLik(tolvex_fit(bare, 0.1)), "carries no sample sizes")
  expect_error(logLik(tolvex_fit(S, 0.1, select = 1)), "needs all of them")
})

test_that("selection on standardised paths rebuilds and standardises each subsample", {
  d <- unequal_series(p = 10, n = 500, seed = 2)
  S <- local_covariance(d$X, at = c(100, 250, 400), bandwidth = 60)
  path <- tolvex_path(S, nlambda = 10)
  set.seed(3)
  st <- tolvex_select(path, "stars", X = d$X, subsamples = 6, beta = 0.1)
  # the same subsamples give the same refits, and these differ from the
  # refits of the raw-scale path: the rule travels into every refit
  set.seed(3)
  again <- suppressWarnings(tolvex_select(path, "stars", X = d$X, subsamples = 6, beta = 0.1))
  expect_identical(st$value, again$value)
  expect_identical(path_fit(st)$standardize, "pooled")
  raw <- tolvex_path(S, path$lambda, standardize = FALSE)
  set.seed(3)
  st_raw <- suppressWarnings(tolvex_select(raw, "stars", X = d$X, subsamples = 6, beta = 0.1))
  expect_false(identical(st$value, st_raw$value))
  set.seed(4)
  cv <- suppressWarnings(tolvex_select(path, "cv", X = d$X, folds = 3))
  expect_true(cv$path$fitted[cv$index])
  one <- suppressWarnings(tolvex_select(path, "cv", X = d$X, folds = 3, rule = "1se"))
  expect_lte(one$index, one$best)
  expect_gte(one$value[one$index], one$value[one$best] - one$diff_se[one$index])
  # the next larger penalty is outside the band, or there is none
  up <- one$index - 1L
  if (up >= 1L && is.finite(one$value[up]))
    expect_lt(one$value[up], one$value[one$best] - one$diff_se[up])
  eb <- suppressWarnings(tolvex_select(path, "ebic"))
  expect_identical(eb$n, attr(S, "n"))
  # a list of data sets
  sets <- list(d$X[1:250, ], d$X[251:500, ] * 4)
  L <- sample_covariance(sets)
  lp <- tolvex_path(L, nlambda = 8)
  for (crit in c("ebic", "stars", "cv")) {
    set.seed(5)
    sel <- suppressWarnings(tolvex_select(lp, crit, X = sets, subsamples = 5, folds = 3))
    expect_true(lp$fitted[sel$index], info = crit)
  }
  # a stack standardised by hand: eBIC with n, and a StARS error that says what to do
  H <- S
  for (k in 1:3) H[, , k] <- cov2cor(S[, , k])
  hp <- tolvex_path(H, nlambda = 8)
  expect_error(tolvex_select(hp, "stars", X = d$X),
               "rescaled after it was built.*standardize = TRUE")
  expect_error(tolvex_select(hp, "cv", X = d$X), "rescaled after it was built")
  bare <- tolvex_path(array(apply(H, 3, identity), dim(H)), nlambda = 8)
  expect_error(tolvex_select(bare, "stars", X = d$X), "does not carry.*standardize = TRUE")
  expect_error(tolvex_select(bare, "ebic"), "'n' is needed")
  expect_true(bare$fitted[suppressWarnings(tolvex_select(bare, "ebic", n = attr(S, "n")))$index])
})

test_that("a standardised default path chooses the graphs of hand-standardised data", {
  d <- unequal_series(p = 20, n = 800, seed = 1)
  n <- nrow(d$X)
  at <- round(seq(0.15, 0.85, length.out = 4) * n)
  S <- local_covariance(d$X, at = at, bandwidth = n / 8)
  H <- local_covariance(scale(d$X), at = at, bandwidth = n / 8)
  auto <- tolvex_path(S)
  hand <- tolvex_path(H, standardize = FALSE)
  raw <- tolvex_path(S, standardize = FALSE)
  f1 <- function(sel) f1_score(shared_graph(sel), d$truth)
  pick <- function(path, crit, X) {
    set.seed(11)
    suppressWarnings(tolvex_select(path, crit, X = X, subsamples = 8))
  }
  for (crit in c("ebic", "stars")) {
    a <- f1(pick(auto, crit, d$X))
    h <- f1(pick(hand, crit, scale(d$X)))
    expect_lte(abs(a - h), 0.05, label = crit)
    # the fixture tells the scales apart
    expect_gt(h - f1(pick(raw, crit, d$X)), 0.2, label = crit)
  }
})

test_that("accessors: penalties by value, edges in long form, sparse coefficients, times as dates", {
  d <- timevarying_series(p = 6, n = 300, seed = 5)
  days <- as.Date("2008-01-01") + 0:299
  at <- as.Date(c("2008-03-31", "2008-08-01"))
  S <- local_covariance(d$X, at = at, bandwidth = 40, time = days)
  expect_identical(dimnames(S)[[3]], c("2008-03-31", "2008-08-01"))
  num <- local_covariance(d$X, at = as.numeric(at), bandwidth = 40, time = as.numeric(days))
  expect_equal(unclass(S), unclass(num), ignore_attr = TRUE)
  secs <- as.POSIXct("2008-01-01", tz = "UTC") + 86400 * (0:299)
  P <- local_covariance(d$X, at = as.POSIXct(at), bandwidth = as.difftime(40, units = "days"),
                        time = secs)
  expect_equal(unclass(P), unclass(num), ignore_attr = TRUE)
  expect_error(local_covariance(d$X, at = 100, bandwidth = 40, time = days),
               "'at' must be of the same kind as 'time' \\(Date\\)")
  path <- tolvex_path(S, nlambda = 5)
  lam <- path$lambda[3]
  expect_identical(edges(path, lambda = lam), edges(path, 3))
  expect_identical(path_fit(path, lambda = lam)$estimate, path_fit(path, 3)$estimate)
  expect_error(edges(path, lambda = 123), "'lambda' = 123 is not a penalty of the path")
  expect_error(path_fit(path), "give the penalty by 'index'")
  fit <- path_fit(path, 4)
  for (partial in c(FALSE, TRUE)) {
    w <- edges(fit, partial = partial)
    l <- edges(fit, partial = partial, format = "long")
    expect_identical(nrow(l), 2L * nrow(w))
    expect_identical(l$value, c(w[["2008-03-31"]], w[["2008-08-01"]]))
    expect_identical(unique(l$matrix), c("2008-03-31", "2008-08-01"))
  }
  sp <- coef(fit, sparse = TRUE)
  expect_s4_class(sp[[1]], "dsCMatrix")
  expect_equal(as.matrix(sp[["2008-08-01"]]), coef(fit)[, , 2], ignore_attr = TRUE)
  expect_equal(as.matrix(coef(path, lambda = lam, sparse = TRUE)[[1]]), coef(path, 3)[, , 1],
               ignore_attr = TRUE)
  expect_s4_class(coef(tolvex_fit(S, lam, method = "pseudo"), sparse = TRUE)[[2]], "dgCMatrix")
  expect_match(tolvex:::.matrix_title(fit, 1), "^t = 2008-03-31$")
})

test_that("selection warns at an end of the grid and names refit warnings as such", {
  d <- timevarying_series(p = 8, n = 400, seed = 9)
  S <- local_covariance(d$X, at = c(100, 300), bandwidth = 60)
  short <- tolvex_path(S, nlambda = 4, lambda_min_ratio = 0.8)
  expect_warning(tolvex_select(short, "ebic"),
                 "smallest penalty of the grid .*smaller lambda_min_ratio")
  top <- tolvex_path(S, lambda_max(S) * c(0.6, 0.2))
  expect_gt(edge_count(top)[1], 0)
  expect_warning(tolvex_select(top, "ebic", gamma = 50), "largest penalty of the grid")
  # an empty graph at the top is a choice: a larger penalty gives it too
  empty_top <- tolvex_path(S, lambda_max(S) * c(1, 0.95))
  expect_warning(tolvex_select(empty_top, "ebic", gamma = 50), NA)
  capped_path <- suppressWarnings(tolvex_path(S, nlambda = 4,
                                              control = tolvex_control(max_step = 1L)))
  set.seed(2)
  w <- character()
  withCallingHandlers(tolvex_select(capped_path, "stars", X = d$X, subsamples = 4),
                      warning = function(c) {
                        w <<- c(w, conditionMessage(c))
                        invokeRestart("muffleWarning")
                      })
  # (a run stopped at max_step also misses the optimality conditions)
  expect_match(w, "^in [0-9]+ of the 4 refits on subsamples \\(StARS\\): (The solver reached max_step|.*optimality conditions)|grid",
               all = TRUE)
  expect_true(any(grepl("refits on subsamples", w)))
})
