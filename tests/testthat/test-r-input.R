# Every bad argument must be stopped in R, before the native code sees it,
# with an error that names the argument.

S <- make_stack(p = 4, K = 2)

asym <- S; asym[1, 2, 2] <- asym[1, 2, 2] + 0.1
nonpos <- S; nonpos[3, 3, 1] <- 0
nonfin <- S; nonfin[2, 1, 1] <- NA
infin <- S; infin[2, 2, 2] <- Inf

bad_fit <- list(
  list(quote(tolvex_fit("a", 0.1)), "'S' must be a numeric"),
  list(quote(tolvex_fit(list(), 0.1)), "'S'.*K = 0"),
  list(quote(tolvex_fit(array(0, c(4, 4, 0)), 0.1)), "'S'.*K = 0"),
  list(quote(tolvex_fit(array(1, c(4, 3, 2)), 0.1)), "'S'.*not square"),
  list(quote(tolvex_fit(array(1, c(2, 2, 2, 2)), 0.1)), "'S'.*4 dimensions"),
  list(quote(tolvex_fit(list(S[, , 1], S[1:3, 1:3, 1]), 0.1)), "'S'.*same order"),
  list(quote(tolvex_fit(list(S[, , 1], "x"), 0.1)), "'S'.*element 2"),
  list(quote(tolvex_fit(list(S[, , 1], S[1:3, , 1]), 0.1)), "'S': matrix 2 is 3 x 4"),
  list(quote(tolvex_fit(nonfin, 0.1)), "'S': matrix 1 .*non-finite"),
  list(quote(tolvex_fit(infin, 0.1)), "'S': matrix 2 .*non-finite"),
  list(quote(tolvex_fit(asym, 0.1)), "'S': matrix 2 is not symmetric"),
  list(quote(tolvex_fit(nonpos, 0.1)), "'S': matrix 1 has a non-positive diagonal"),
  list(quote(tolvex_fit(array(TRUE, c(2, 2, 1)), 0.1)), "'S' must be a numeric"),
  list(quote(tolvex_fit(matrix(numeric(0), 0, 0), 0.1)), "'S'.*p = 0"),
  list(quote(tolvex_fit(S, -0.1)), "'lambda' must not be negative"),
  list(quote(tolvex_fit(S, NA_real_)), "'lambda'.*missing"),
  list(quote(tolvex_fit(S, Inf)), "'lambda' must be finite"),
  list(quote(tolvex_fit(S, c(0.1, 0.2))), "'lambda' must be a single"),
  list(quote(tolvex_fit(S, "0.1")), "'lambda' must be"),
  list(quote(tolvex_fit(S)), "lambda"),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(rho = 0))), "'rho' must be positive"),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(rho = -1))), "'rho' must be positive"),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(rho = NA_real_))), "'rho'.*missing"),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(rho = Inf))), "'rho' must be finite"),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(rho = c(1, 2)))), "'rho' must be \"adaptive\""),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(rho = "fixed"))), "'rho' must be \"adaptive\""),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(max_step = -1))), "'max_step' must not be negative"),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(max_step = 2.5))), "'max_step' must be a whole number"),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(max_step = 1e10))), "'max_step' is too large"),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(max_step = NA))), "'max_step'"),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(eps_abs = -1e-5))), "'eps_abs' must not be negative"),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(eps_rel = -1e-3))), "'eps_rel' must not be negative"),
  list(quote(tolvex_fit(S, 0.1, control = tolvex_control(eps_rel = c(1, 2)))), "'eps_rel' must be a single"),
  list(quote(tolvex_fit(S, 0.1, select = 0)), "'select' must hold whole numbers in 1..2"),
  list(quote(tolvex_fit(S, 0.1, select = 3)), "'select' must hold whole numbers in 1..2"),
  list(quote(tolvex_fit(S, 0.1, select = 1.5)), "'select'"),
  list(quote(tolvex_fit(S, 0.1, select = c(1, NA))), "'select'.*missing"),
  list(quote(tolvex_fit(S, 0.1, select = integer(0))), "'select' must be NULL or a non-empty"),
  list(quote(tolvex_fit(S, 0.1, blocks = list(1:2, 2:4))), "'blocks'.*variable 2 is in more than one block"),
  list(quote(tolvex_fit(S, 0.1, blocks = list(1:2, 4))), "'blocks'.*variable 3 is in no block"),
  list(quote(tolvex_fit(S, 0.1, blocks = list(1:2, 3:5))), "'blocks' names an unknown variable"),
  list(quote(tolvex_fit(S, 0.1, blocks = list(0:1, 2:3))), "'blocks' names an unknown variable"),
  list(quote(tolvex_fit(S, 0.1, blocks = list(c(1, 2.5), 3:4))), "'blocks' names an unknown variable"),
  list(quote(tolvex_fit(S, 0.1, blocks = list(1:4, integer(0)))), "'blocks': block 2 is not"),
  list(quote(tolvex_fit(S, 0.1, blocks = list())), "'blocks' is an empty list"),
  list(quote(tolvex_fit(S, 0.1, blocks = c(1, 1, 2))), "'blocks'.*got 3 labels"),
  list(quote(tolvex_fit(S, 0.1, blocks = c(1, NA, 2, 2))), "'blocks': variable 2 has a missing"),
  list(quote(tolvex_fit(S, 0.1, blocks = mean)), "'blocks' must be NULL"),
  list(quote(tolvex_fit(S, 0.1, method = "glasso")), "'method': unknown method \"glasso\""),
  list(quote(tolvex_fit(S, 0.1, method = 1)), "'method' must be one of"),
  list(quote(tolvex_fit(S, 0.1, method = c("ggl", "space"))), "'method' must be one of")
)

bad_path <- list(
  list(quote(tolvex_path(S, numeric(0))), "'lambda' must be a non-empty"),
  list(quote(tolvex_path(S, c(0.1, -0.2))), "'lambda' must not be negative"),
  list(quote(tolvex_path(S, c(0.1, NA))), "'lambda'.*missing"),
  list(quote(tolvex_path(S, c(0.1, Inf))), "'lambda' must be finite"),
  list(quote(tolvex_path(S, c(0.1, 0.2), control = tolvex_control(rho = c(1, 2, 3)))), "'rho'.*one positive number per penalty"),
  list(quote(tolvex_path(S, c(0.1, 0.2), control = tolvex_control(rho = c(1, 0)))), "'rho' must be positive"),
  list(quote(tolvex_path(S, c(0.1, 0.2), edge_fraction = -1)), "'edge_fraction' must not be negative"),
  list(quote(tolvex_path(S, c(0.1, 0.2), edge_fraction = NA_real_)), "'edge_fraction'.*missing"),
  list(quote(tolvex_path(S, c(0.1, 0.2), edge_fraction = "a")), "'edge_fraction' must be a single"),
  list(quote(tolvex_path(S, c(0.1, 0.2), blocks = list(list(1:4)))), "'blocks' holds 1 partitions but there are 2"),
  list(quote(tolvex_path(S, c(0.1, 0.2), blocks = list(list(1:4), list(1:3)))), "'blocks\\[\\[2\\]\\]'.*variable 4 is in no block"),
  list(quote(tolvex_path(S, c(0.1, 0.2), select = 5)), "'select'"),
  list(quote(tolvex_path(S, c(0.1, 0.2), control = tolvex_control(max_step = -3))), "'max_step'"),
  list(quote(tolvex_path(S, c(0.1, 0.2), method = "lasso")), "'method'"),
  list(quote(tolvex_path(asym, c(0.1, 0.2))), "'S': matrix 2 is not symmetric")
)

bad_other <- list(
  list(quote(screen_blocks(S, -1)), "'lambda' must not be negative"),
  list(quote(screen_blocks(S, 0.1, method = "glasso")), "'method': unknown method"),
  list(quote(screen_blocks(nonpos, 0.1)), "'S': matrix 1 has a non-positive diagonal"),
  list(quote(local_covariance("x", 1, 1)), "'X' must be a numeric matrix"),
  list(quote(local_covariance(matrix(1:3, 1), 1, 1)), "'X' must have at least two rows"),
  list(quote(local_covariance(matrix(c(1, NA, 3, 4), 2), 1, 1)), "'X' has a missing"),
  list(quote(local_covariance(data.frame(a = 1:3, b = letters[1:3]), 1, 1)), "'X': column 2"),
  list(quote(local_covariance(matrix(rnorm(20), 10), 5, 0)), "'bandwidth' must be positive"),
  list(quote(local_covariance(matrix(rnorm(20), 10), c(2, 5), c(1, 2, 3))), "'bandwidth' must be a single"),
  # weights that underflow: bandwidth^2 itself, all but the nearest, far away
  list(quote(local_covariance(matrix(rnorm(20), 10), c(2, 5.5), 1e-200)), "'bandwidth' is too small at point 1 of 'at' \\(2\\)"),
  list(quote(local_covariance(matrix(rnorm(20), 10), c(2, 5.25), c(1, 0.01))), "'bandwidth' is too small at point 2 of 'at' \\(5.25\\).*at least 0.0189"),
  list(quote(local_covariance(matrix(rnorm(20), 10), 1e4, 1)), "'bandwidth' is too small at point 1"),
  list(quote(local_covariance(matrix(rnorm(20), 10), numeric(0), 1)), "'at' must be a non-empty"),
  list(quote(local_covariance(matrix(rnorm(20), 10), NA_real_, 1)), "'at' has a missing"),
  list(quote(local_covariance(matrix(rnorm(20), 10), 5, 1, time = 1:3)), "'time' must be NULL or a numeric vector of 10"),
  list(quote(local_covariance(matrix(rnorm(20), 10), 5, 1, time = c(1:9, NaN))), "'time' has a missing"),
  list(quote(local_covariance(matrix(rnorm(20), 10), 5, 1, center = NA)), "'center' must be TRUE or FALSE")
)

test_that("each bad argument gives an error that names it", {
  for (case in c(bad_fit, bad_path, bad_other)) {
    expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  }
})

test_that("arguments at the edge of the valid range are accepted", {
  expect_s3_class(tolvex_fit(S, 0, control = tolvex_control(max_step = 5000)), "tolvex_fit")
  expect_s3_class(suppressWarnings(tolvex_fit(S, 0.1, control = tolvex_control(max_step = 0))), "tolvex_fit")
  expect_s3_class(suppressWarnings(tolvex_fit(S, 0.1, control = tolvex_control(eps_abs = 0))), "tolvex_fit")
  expect_s3_class(tolvex_fit(S, 0.1, select = c(2, 2, 1)), "tolvex_fit")
  expect_s3_class(tolvex_fit(S[, , 1], 0.1), "tolvex_fit")
  expect_s3_class(tolvex_path(S, 0.1, edge_fraction = 0), "tolvex_path")
  expect_s3_class(tolvex_fit(S, 0.1, method = "sp"), "tolvex_fit")
  # floating-point asymmetry far below the tolerance is not an error
  near <- S
  near[1, 2, 1] <- near[1, 2, 1] * (1 + 1e-12)
  expect_s3_class(tolvex_fit(near, 0.1), "tolvex_fit")
})
