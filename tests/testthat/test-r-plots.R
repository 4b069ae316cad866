with_pdf <- function(code) {
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  force(code)
}

test_that("edge strengths are partial correlations under ggl and pseudo alike", {
  S <- make_stack(p = 5, K = 2, seed = 12)
  truth <- array(0, dim(S))
  for (k in 1:2) {
    truth[, , k] <- -cov2cor(solve(S[, , k]))
    diag(truth[, , k]) <- 0
  }
  for (m in c("ggl", "pseudo")) {
    fit <- do.call(tolvex_fit, c(list(S, 0, method = m), tight))
    expect_equal(tolvex:::.edge_strength(fit), truth, tolerance = 1e-6,
                 ignore_attr = TRUE, info = m)
  }
})

test_that("time, network and path plots draw, and their arguments are checked", {
  d <- timevarying_series(p = 10, n = 400, seed = 8)
  S <- local_covariance(d$X, at = c(80, 200, 320), bandwidth = 50)
  path <- tolvex_path(S, nlambda = 12, edge_fraction = 1)
  fit <- tolvex_fit(S, path$lambda[6])
  empty <- tolvex_fit(S, lambda_max(S))
  with_pdf({
    expect_invisible(plot(fit, type = "time"))
    expect_invisible(plot(fit, type = "time", max_edges = 2))
    expect_invisible(plot(empty, type = "time"))
    expect_invisible(plot(path))
    expect_invisible(plot(tolvex_path(S, nlambda = 3)))     # nothing cut
    expect_invisible(plot(suppressWarnings(tolvex_select(path, "ebic"))))
    if (requireNamespace("igraph", quietly = TRUE)) {
      expect_invisible(plot(fit, type = "network", k = 2, drop_isolated = TRUE))
      expect_invisible(plot(fit, type = "network", k = "320"))
      expect_invisible(plot(fit, type = "network", layout = matrix(runif(20), 10)))
    }
  })
  bad <- list(
    list(quote(plot(fit, type = "network", k = 4)), "'k' must be one matrix number in 1..3"),
    list(quote(plot(fit, type = "network", k = "999")), "'k': no returned matrix is named \"999\""),
    list(quote(plot(tolvex_fit(S, 0.1, select = 1), type = "network", k = 2)), "'k': matrix 2 was not returned"),
    list(quote(plot(fit, type = "network", layout = matrix(0, 3, 2))), "'layout' must be NULL or a 10 x 2"),
    list(quote(plot(fit, type = "adjacency", k = 1)), "'k' is for type = \"network\""),
    list(quote(plot(fit, type = "time", max_edges = 0)), "'max_edges'"),
    list(quote(plot(fit, drop_isolated = NA)), "'drop_isolated' must be TRUE or FALSE")
  )
  if (requireNamespace("igraph", quietly = TRUE)) with_pdf(
    for (case in bad) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]])))
  # the layout leaves the user's random numbers alone
  if (requireNamespace("igraph", quietly = TRUE)) {
    set.seed(5)
    with_pdf(plot(fit, type = "network"))
    after <- runif(1)
    set.seed(5)
    expect_identical(after, runif(1))
  }
})
