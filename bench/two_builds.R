# Runs a benchmark script as fresh Rscript children on two installed builds,
# alternating between them, `reps` times each. A child is the script itself
# with --child (and `child_args`); it prints one line "RESULT v1 v2 ...".
# Returns the runs as a list of list(build = "before" | "after", v = numbers).
two_builds <- function(script, libs, reps, child_args = character()) {
  stopifnot(length(libs) == 2L)
  rscript <- file.path(R.home("bin"), "Rscript")
  runs <- list()
  for (r in seq_len(reps)) for (which in 1:2) {
    out <- system2(rscript, c(script, "--child", child_args), stdout = TRUE,
                   env = sprintf("R_LIBS=%s", libs[which]))
    line <- sub("^RESULT ", "", grep("^RESULT", out, value = TRUE))
    runs[[length(runs) + 1L]] <- list(build = c("before", "after")[which],
                                      v = as.numeric(strsplit(line, " ")[[1]]))
  }
  runs
}
