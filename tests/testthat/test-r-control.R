# The solver's settings: one object, checked once, and the arguments it
# replaced still working with a message.

S <- make_stack(p = 5, K = 2)

test_that("tolvex_control() rejects each bad setting by name", {
  bad <- list(
    list(quote(tolvex_control(solver = "quic")), "'solver' must be one of"),
    list(quote(tolvex_control(solver = c("admm", "cd"))), "'solver' must be one of"),
    list(quote(tolvex_control(rho = "fixed")), "'rho' must be \"adaptive\""),
    list(quote(tolvex_control(rho = 0)), "'rho' must be positive"),
    list(quote(tolvex_control(rho = NA_real_)), "'rho'.*missing"),
    list(quote(tolvex_control(eps_abs = -1)), "'eps_abs' must not be negative"),
    list(quote(tolvex_control(eps_rel = c(1, 2))), "'eps_rel' must be a single"),
    list(quote(tolvex_control(max_step = 2.5)), "'max_step' must be a whole number"),
    list(quote(tolvex_control(check_every = 0)), "'check_every'"),
    list(quote(tolvex_control(max_rho_changes = -1)), "'max_rho_changes'"),
    list(quote(tolvex_fit(S, 0.1, control = "tight")), "'control' must be the result of tolvex_control"),
    list(quote(tolvex_fit(S, 0.1, control = tolvex_control(solver = "cd"))), "\"cd\" fits \"pseudo\" and \"space\" only"),
    list(quote(tolvex_path(S, method = "space", control = tolvex_control(solver = "newton"))), "\"newton\" fits the group graphical lasso only"))
  for (b in bad) expect_error(eval(b[[1]]), b[[2]], info = deparse(b[[1]]))
})

test_that("a list of settings, a control object and the old arguments give one fit", {
  ref <- tolvex_fit(S, 0.05, control = tolvex_control(rho = 2, eps_abs = 1e-7, max_step = 3000L))
  expect_identical(ref$control$eps_abs, 1e-7)
  expect_identical(coef(tolvex_fit(S, 0.05, control = list(rho = 2, eps_abs = 1e-7, max_step = 3000L))),
                   coef(ref))
  # glasso users write rho for the penalty: the message says what it is here
  expect_message(old <- tolvex_fit(S, 0.05, rho = 2, eps_abs = 1e-7, max_step = 3000L),
                 "'rho', 'eps_abs', 'max_step' are deprecated.*penalty \\(glasso's rho\\) is 'lambda'")
  expect_identical(coef(old), coef(ref))
  expect_message(p_old <- tolvex_path(S, lambda = c(0.1, 0.05), eps_rel = 1e-5), "'eps_rel' is deprecated")
  expect_identical(p_old$control$eps_rel, 1e-5)
  expect_identical(p_old$steps, tolvex_path(S, lambda = c(0.1, 0.05),
                                            control = tolvex_control(eps_rel = 1e-5))$steps)
})

test_that("the eigensolver follows the LAPACK's name, not a timing", {
  cases <- list(
    list("/usr/lib/x86_64-linux-gnu/lapack/liblapack.so.3.11.0", FALSE),
    list("/usr/lib/R/lib/libRlapack.so", FALSE),
    list("/usr/lib/x86_64-linux-gnu/openblas-pthread/libopenblasp-r0.3.21.so", TRUE),
    list("/usr/lib/x86_64-linux-gnu/openblas-pthread/liblapack.so.3", TRUE),
    list("/opt/intel/oneapi/mkl/latest/lib/libmkl_rt.so.2", TRUE),
    list("/System/Library/Frameworks/Accelerate.framework/Versions/A/Frameworks/vecLib.framework/Versions/A/libLAPACK.dylib", TRUE),
    list("", FALSE),
    list(NA_character_, FALSE),
    list(character(), FALSE))
  for (cs in cases)
    expect_identical(tolvex:::.optimised_lapack(cs[[1L]]), cs[[2L]], info = cs[[1L]])
  # so one session's choice is every session's on this installation
  expect_identical(tolvex:::.core_labels$optimised_lapack,
                   tolvex:::.optimised_lapack(La_library()))
})

test_that("the block table names each block's solver, and print says when rho played no part", {
  S <- make_stack(p = 6, K = 2, seed = 4)
  cases <- list(
    list("ggl", "newton", "newton", "rho not used \\(Newton\\)"),
    list("ggl", "admm", "admm", "rho adaptive"),
    list("pseudo", "cd", "cd", "rho not used \\(coordinate descent\\)"),
    list("space", "admm", "admm", "rho adaptive"))
  for (cs in cases) {
    fit <- tolvex_fit(S, 0.05, cs[[1L]], blocks = list(1:6),
                      control = tolvex_control(solver = cs[[2L]]))
    expect_true(all(fit$info$solver == cs[[3L]]), info = paste(cs[1:2]))
    expect_output(print(fit), cs[[4L]], info = paste(cs[1:2]))
  }
})
