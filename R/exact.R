# Messages about the check of the blocks at one penalty. The check itself,
# of the optimality conditions at every pair between blocks, the merge of
# blocks joined by violated pairs and their refit, is the core's penalty
# step; a fit carries its record as `screening`.

# The size of the worst violation, for messages: at lambda = 0 every
# threshold is zero and the ratio infinite.
.worst_text <- function(worst) {
  if (is.finite(worst)) sprintf("gradient norm up to %s times its threshold", .fmt(worst))
  else "a nonzero gradient where the penalty is zero"
}

# One warning for fits at user blocks that violate the optimality
# conditions; `screening` is a list of the fits' screening records.
.warn_user_blocks <- function(screening) {
  bad <- vapply(screening, function(s) !is.null(s) && !s$exact, logical(1))
  if (!any(bad)) return(invisible())
  n <- sum(vapply(screening[bad], `[[`, integer(1), "violated"))
  worst <- max(vapply(screening[bad], `[[`, numeric(1), "worst"))
  where <- if (length(screening) > 1L)
    sprintf(" at %d of %d penalties", sum(bad), length(screening)) else ""
  warning(sprintf("'blocks': %d pair%s between blocks violate%s the optimality conditions%s (%s), so the fit is not the joint solution; use blocks = NULL for an exact fit",
                  n, if (n == 1L) "" else "s", if (n == 1L) "s" else "",
                  where, .worst_text(worst)), call. = FALSE)
}
