# Hostile raw calls of the registered routines. Each runs in a child R
# process, so that a crash shows up as a dead child instead of taking the
# test run with it; the child reports the error it got and then runs gc(),
# which is where a corrupted heap usually surfaces.

run_hostile <- function(call_text) {
  code <- sprintf(paste(
    "suppressPackageStartupMessages(library(tolvex))",
    "p <- 4L; S <- as.double(diag(p))",
    "msg <- tryCatch({ %s; 'no error' }, error = function(e) conditionMessage(e))",
    "invisible(gc()); invisible(gc())",
    "cat('MESSAGE:', msg, '\\n'); cat('ALIVE\\n')", sep = "\n"), call_text)
  f <- tempfile(fileext = ".R")
  on.exit(unlink(f))
  writeLines(code, f)
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), f,
                                  stdout = TRUE, stderr = TRUE, env = env))
  paste(out, collapse = "\n")
}

simple_text <- function(...) {
  args <- list(S = "S", Z = "double(p * p)", p = "p", K = "1L",
               out_index = "0L", out_count = "1L", members = "0:3",
               boundaries = "c(0L, 4L)", block_count = "1L", lambda = "0.1",
               method = "0L", rho = "1", eps_abs = "1e-5", eps_rel = "1e-3",
               max_step = "500L")
  args[names(list(...))] <- list(...)
  sprintf(".C('ADMM_simple', %s, PACKAGE = 'tolvex')",
          paste(names(args), unlist(args), sep = " = ", collapse = ", "))
}

lambda_text <- function(...) {
  args <- list(S = "S", Z = "double(p * p * 2L)", p = "p", K = "1L",
               out_index = "0L", out_count = "1L", members = "rep(0:3, 2L)",
               boundaries = "c(0L, 4L, 0L, 4L)", block_count = "c(1L, 1L)",
               lambda = "c(0.1, 0.2)", lambda_count = "2L", method = "0L",
               edge_fraction = "1e6", rho = "c(1, 1)", eps_abs = "1e-5",
               eps_rel = "1e-3", max_step = "500L")
  args[names(list(...))] <- list(...)
  sprintf(".C('ADMM_lambda', %s, PACKAGE = 'tolvex')",
          paste(names(args), unlist(args), sep = " = ", collapse = ", "))
}

test_that("hostile raw calls give an R error and leave the session alive", {
  cases <- list(
    list(simple_text(), "no error"),
    list(simple_text(p = "40L", S = "as.double(diag(40))", Z = "integer(1600)",
                     members = "0:39", boundaries = "c(0L, 40L)"),
         "wrong type for argument 2"),
    list(simple_text(max_step = "500"), "wrong type for argument 15"),
    list(simple_text(method = "1"), "wrong type for argument 11"),
    list(simple_text(block_count = "1"), "wrong type for argument 9"),
    list(simple_text(lambda = "1L"), "wrong type for argument 10"),
    list(simple_text(boundaries = "c(-100000000L, -99999998L)"),
         "boundaries[0] = -100000000 is outside 0..4"),
    list(simple_text(boundaries = "c(-2L, 2L)"), "boundaries[0] = -2 is outside 0..4"),
    list(simple_text(boundaries = "c(0L, 5L)"), "boundaries[1] = 5 is outside 0..4"),
    list(simple_text(boundaries = "c(0L, 3L, 2L)", block_count = "2L"),
         "block 1 has negative size -1 (boundaries[1] = 3, boundaries[2] = 2)"),
    list(lambda_text(), "no error"),
    list(lambda_text(boundaries = "c(0L, 4L, 0L, 8L)"),
         "path entry 0: boundaries[1] = 8 is outside 0..4"),
    list(lambda_text(boundaries = "c(-3L, 4L, 0L, 4L)"),
         "path entry 1: boundaries[0] = -3 is outside 0..4"),
    list(lambda_text(edge_fraction = "1L"), "wrong type for argument 13"),
    list(lambda_text(lambda_count = "2"), "wrong type for argument 11")
  )
  for (cs in cases) {
    out <- run_hostile(cs[[1]])
    expect_true(grepl("ALIVE", out, fixed = TRUE), info = paste(cs[[1]], out))
    expect_true(grepl(cs[[2]], out, fixed = TRUE), info = paste(cs[[1]], out))
  }
})
