# A user interrupt (SIGINT, as Ctrl-C sends) during a long native fit must
# come back to R as an interrupt condition soon after it was sent, and leave
# the session able to fit again. Each case runs in a child R process: the
# child writes its pid to a marker file as it starts a fit that never
# converges (zero tolerances, an unlimited step count), the test interrupts
# it, and the child logs what it caught. It does this twice, to show that
# the first interrupt leaves nothing behind that blocks the second, and then
# runs an ordinary fit whose result the test compares with its own.

interrupt_child <- function(body) {
  paste(c(
    "suppressPackageStartupMessages(library(tolvex))",
    "args <- commandArgs(trailingOnly = TRUE)",
    "dir <- args[1]",
    "log_line <- function(...) cat(..., '\\n', file = file.path(dir, 'log'), append = TRUE)",
    "p <- 120L",
    "set.seed(7)",
    "S <- cov(matrix(rnorm(240 * p), 240, p))",
    # ADMM at zero tolerances runs until stopped ("auto" would run Newton,
    # which converges first).
    "long <- list(control = tolvex_control(solver = 'admm', max_step = .Machine$integer.max,",
    "                                      eps_abs = 0, eps_rel = 0, rho = 1))",
    "for (round in 1:2) {",
    "  outcome <- tryCatch({",
    "    started <- proc.time()[['elapsed']]",
    "    marker <- file.path(dir, paste0('started-', round))",
    "    writeLines(as.character(Sys.getpid()), paste0(marker, '.tmp'))",
    "    invisible(file.rename(paste0(marker, '.tmp'), marker))",
    body,
    "    'finished'",
    "  }, interrupt = function(e) paste(class(e), collapse = ','),",
    "     error = function(e) paste('error:', conditionMessage(e)))",
    "  log_line('round', round, sprintf('%.3f', proc.time()[['elapsed']] - started), outcome)",
    "}",
    "again <- tolvex_fit(S, 0.1, control = tolvex_control(eps_abs = 1e-7, eps_rel = 1e-7, max_step = 5000L))",
    "saveRDS(coef(again), file.path(dir, 'again.rds'))",
    "log_line('done')"), collapse = "\n")
}

# Lines of the child's log once `pattern` shows up in it, or NULL after
# `timeout` seconds.
wait_for_log <- function(dir, pattern, timeout) {
  t0 <- proc.time()[["elapsed"]]
  repeat {
    f <- file.path(dir, "log")
    lines <- if (file.exists(f)) readLines(f, warn = FALSE) else character()
    if (any(grepl(pattern, lines))) return(lines)
    if (proc.time()[["elapsed"]] - t0 > timeout) return(NULL)
    Sys.sleep(0.02)
  }
}

run_interrupt_case <- function(name, body) {
  dir <- tempfile("interrupt-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  script <- file.path(dir, "child.R")
  writeLines(interrupt_child(body), script)
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), shQuote(dir)),
          wait = FALSE, stdout = file.path(dir, "out"),
          stderr = file.path(dir, "out"), env = env)
  pid <- NA_integer_
  # A child that ignored the interrupt would spin for ever: it is killed
  # here unless it has logged that it is done.
  on.exit(if (!is.na(pid) && is.null(wait_for_log(dir, "^done", 0)))
    tools::pskill(pid, tools::SIGKILL), add = TRUE, after = FALSE)
  child_output <- function()
    paste(if (file.exists(file.path(dir, "out"))) readLines(file.path(dir, "out")),
          collapse = "\n")
  res <- list(latency = c(NA_real_, NA_real_), lines = NULL, again = NULL)
  for (round in 1:2) {
    marker <- file.path(dir, paste0("started-", round))
    t0 <- proc.time()[["elapsed"]]
    while (!file.exists(marker) && proc.time()[["elapsed"]] - t0 < 60)
      Sys.sleep(0.02)
    if (!file.exists(marker)) stop(name, ": the child did not start a fit:\n", child_output())
    pid <- as.integer(readLines(marker))
    # well into the native loop: setting up the fit takes milliseconds
    Sys.sleep(0.3)
    sent <- proc.time()[["elapsed"]]
    tools::pskill(pid, tools::SIGINT)
    lines <- wait_for_log(dir, sprintf("^round %d ", round), 10)
    if (is.null(lines)) stop(name, ": the child did not report round ", round, " within 10 s:\n", child_output())
    res$latency[round] <- proc.time()[["elapsed"]] - sent
  }
  res$lines <- wait_for_log(dir, "^done", 30)
  if (is.null(res$lines)) stop(name, ": the child did not fit again:\n", child_output())
  res$again <- readRDS(file.path(dir, "again.rds"))
  res
}

test_that("an interrupt stops a native fit within 2 s and the session fits again", {
  skip_on_os("windows")  # no SIGINT to send
  one_block <- "list(seq_len(p))"
  raw_args <- paste(
    "as.double(S), double(p * p), p, 1L, 0L, 1L, 0:(p - 1L), c(0L, p), 1L, %s,",
    "0L, 1, 0, 0, .Machine$integer.max, PACKAGE = 'tolvex'")
  cases <- list(
    fit = sprintf(
      "do.call(tolvex_fit, c(list(S, 0.05, blocks = %s), long))", one_block),
    path = sprintf(
      "do.call(tolvex_path, c(list(S, c(0.05, 0.04), blocks = %s), long))", one_block),
    # coordinate descent on a stack of condition 1e12, which it settles
    # only after very many sweeps
    descent = paste(
      "Q <- qr.Q(qr(matrix(rnorm(p * p), p)));",
      "H <- Q %*% diag(exp(seq(0, log(1e-12), length.out = p))) %*% t(Q);",
      "tolvex_fit((H + t(H)) / 2, 1e-4, 'pseudo', blocks = list(seq_len(p)),",
      "control = tolvex_control(solver = 'cd', eps_rel = 0,",
      "max_step = .Machine$integer.max))"),
    ADMM_simple = sprintf(".C('ADMM_simple', %s)", sprintf(raw_args, "0.05")),
    ADMM_lambda = paste(
      ".C('ADMM_lambda', as.double(S), double(p * p * 2), p, 1L, 0L, 1L,",
      "rep(0:(p - 1L), 2L), c(0L, p, 0L, p), c(1L, 1L), c(0.05, 0.04), 2L, 0L,",
      "1e6, c(1, 1), 0, 0, .Machine$integer.max, PACKAGE = 'tolvex')"))
  set.seed(7)
  p <- 120L
  S <- cov(matrix(rnorm(240 * p), 240, p))
  want <- coef(tolvex_fit(S, 0.1, control = tolvex_control(eps_abs = 1e-7, eps_rel = 1e-7, max_step = 5000L)))
  for (nm in names(cases)) {
    res <- run_interrupt_case(nm, cases[[nm]])
    rounds <- grep("^round", res$lines, value = TRUE)
    expect_equal(length(rounds), 2L, info = nm)
    # round, seconds the fit ran, what the child caught
    for (line in rounds) {
      f <- strsplit(trimws(line), " ")[[1]]
      expect_identical(f[4], "interrupt,condition", info = paste(nm, line))
      # it was in the native loop, not setting up, when hit
      expect_gt(as.numeric(f[3]), 0.25, label = paste(nm, "seconds before the interrupt"))
    }
    expect_true(all(res$latency < 2),
                info = sprintf("%s: %s s", nm, paste(round(res$latency, 3), collapse = ", ")))
    expect_equal(res$again, want, info = nm)
  }
})

test_that("an interrupt during a multisession selection leaves the plan free for the next future", {
  skip_on_os("windows")
  dir <- tempfile("interrupt-select-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  script <- file.path(dir, "child.R")
  # Each refit runs its max_step (zero tolerances) for some seconds, so the
  # workers are busy when the interrupt comes; they finish and exit after.
  writeLines(c(
    "suppressPackageStartupMessages({library(tolvex); library(future)})",
    "dir <- commandArgs(trailingOnly = TRUE)[1]",
    "log_line <- function(...) cat(..., '\\n', file = file.path(dir, 'log'), append = TRUE)",
    "plan(multisession, workers = 2)",
    "before <- unlist(future.apply::future_lapply(1:2, function(i) { Sys.sleep(0.5); Sys.getpid() }))",
    "set.seed(7)",
    "p <- 120L",
    "X <- matrix(rnorm(240 * p), 240, p)",
    "ctl <- tolvex_control(solver = 'admm', eps_abs = 0, eps_rel = 0, max_step = 10L, rho = 1)",
    "path <- suppressWarnings(tolvex_path(sample_covariance(X), 0.05, control = ctl))",
    "path$control$max_step <- 4000L",
    "writeLines(as.character(Sys.getpid()), file.path(dir, 'started'))",
    "outcome <- tryCatch({ suppressWarnings(tolvex_select(path, 'stars', X = X, subsamples = 2)); 'finished' },",
    "                    interrupt = function(e) 'interrupt')",
    "log_line('select', outcome)",
    "after <- value(future(Sys.getpid()))",
    "log_line('next', if (after %in% before) 'old-worker' else 'new-worker', nbrOfWorkers(), class(plan())[3])",
    "log_line('done')"), script)
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), shQuote(dir)),
          wait = FALSE, stdout = file.path(dir, "out"),
          stderr = file.path(dir, "out"), env = env)
  marker <- file.path(dir, "started")
  t0 <- proc.time()[["elapsed"]]
  while (!file.exists(marker) && proc.time()[["elapsed"]] - t0 < 120) Sys.sleep(0.05)
  out <- function() paste(readLines(file.path(dir, "out")), collapse = "\n")
  if (!file.exists(marker)) stop("the child did not start the selection:\n", out())
  Sys.sleep(0.2)
  pid <- as.integer(readLines(marker))
  on.exit(if (is.null(wait_for_log(dir, "^done", 0)))
    tools::pskill(pid, tools::SIGKILL), add = TRUE, after = FALSE)
  # the refits have been handed to the workers
  Sys.sleep(1.5)
  tools::pskill(pid, tools::SIGINT)
  lines <- wait_for_log(dir, "^done", 60)
  if (is.null(lines)) stop("the child did not finish:\n", out())
  expect_match(lines, "^select interrupt", all = FALSE)
  # the next future ran on a fresh worker of the same plan, not on one of
  # the workers still busy with a refit
  expect_match(lines, "^next new-worker 2 multisession", all = FALSE)
})
