test_that("print and summary describe fits and paths", {
  S <- make_stack(p = 6, K = 2)
  f <- tolvex_fit(S, 0.1)
  expect_output(print(f), "6 variables, 2 of 2 matrices")
  expect_output(print(f), sprintf("%d edges", edge_count(f)))
  # "ggl" fits go to Newton, which has no rho; ADMM's rho is the default
  expect_output(print(f), "rho not used \\(Newton\\)")
  expect_output(print(tolvex_fit(S, 0.1, control = tolvex_control(solver = "admm"))),
                "default")
  sf <- summary(f)
  expect_s3_class(sf, "summary.tolvex_fit")
  expect_identical(nrow(sf$per_matrix), 2L)
  expect_identical(sum(sf$block_sizes), length(f$blocks))
  expect_output(print(sf), "shared graph")

  path <- tolvex_path(S, c(0.01, 0.1, 0.5), edge_fraction = 0)
  expect_output(print(path), "cut by the early stop")
  sp <- summary(path)
  expect_identical(sp$table$status, ifelse(path$fitted, "fitted", "stopped"))
  expect_identical(sp$table$edges, edge_count(path))
  expect_identical(sp$table$lambda, c(0.5, 0.1, 0.01))
  expect_output(print(sp), "stopped")
})

test_that("plots draw without error", {
  S <- make_stack(p = 6, K = 2)
  f <- tolvex_fit(S, 0.1)
  path <- tolvex_path(S, c(0.01, 0.1, 0.5), edge_fraction = 0)
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  expect_invisible(plot(f, type = "adjacency"))
  expect_invisible(plot(path))
  if (requireNamespace("igraph", quietly = TRUE)) {
    expect_invisible(plot(f, type = "network"))
  }
})
