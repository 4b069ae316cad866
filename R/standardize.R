# Standardised fits. A group penalty in covariance units penalises every pair
# by the same lambda whatever the scales of its two variables, so on raw
# data the false edges gather on the high-variance variables. The fit is
# therefore made on a standardised stack, S_k(i, j) / sqrt(D_ki D_kj), and
# mapped back to the user's scale afterwards; the zero pattern, and so the
# graph, is the standardised fit's.
#
# Two rules:
# - "pooled" (the default): one scale per variable over the whole stack,
#   D_j the mean over the K matrices of S_k(j, j). Changes of a variable's
#   variance along the stack stay in the stack the core sees.
# - "correlation": each matrix to its correlation matrix, D_kj = S_k(j, j).
# Both leave the graph unchanged when the variables are rescaled.

.standardize_rules <- c("pooled", "correlation")

# TRUE is the default rule, FALSE none; a rule may also be named.
.check_standardize <- function(standardize) {
  if (is.logical(standardize) && length(standardize) == 1L && !is.na(standardize))
    return(if (standardize) .standardize_rules[1L] else "none")
  if (is.character(standardize) && length(standardize) == 1L &&
      !is.na(standardize) && !is.na(i <- pmatch(standardize, .standardize_rules)))
    return(.standardize_rules[i])
  .fail("'standardize' must be TRUE, FALSE, \"pooled\" or \"correlation\"")
}

# The variances the variables are divided by, p x K, for a checked stack.
.standard_variances <- function(st, rule) {
  dg <- .diagonals(st$S, st$p, st$K)
  if (rule == "correlation") return(dg)
  # The mean of the variances, scaled by the largest one first so that the
  # sum cannot overflow.
  top <- apply(dg, 1L, max)
  matrix(top * rowMeans(dg / top), st$p, st$K)
}

# The stack the fit sees: `st` with its matrices standardised by the rule,
# and the variances used (NULL for rule "none", where `st` is passed
# through untouched).
.standardise <- function(st, rule) {
  if (rule == "none") return(list(st = st, variances = NULL))
  V <- .standard_variances(st, rule)
  p <- st$p
  K <- st$K
  sd <- sqrt(V)
  # Divided by the product sd_i sd_j, which is the same for (i, j) and
  # (j, i), so a symmetric matrix stays exactly symmetric; in one native
  # pass, so that the only stack made is the result. Only where that
  # product under- or overflows (variances beyond 1e+-300) is it divided one
  # factor at a time and symmetrised.
  S <- .Call(C_tolvex_scale_stack, st$S, sd, as.integer(p), as.integer(K))
  # (a finite sum is the quick way to see that every entry is finite)
  if (!is.finite(sum(S)) && (anyNA(S) || min(S) == -Inf || max(S) == Inf)) {
    f <- .scale_factors(sd, p)
    S <- st$S / f$row / f$col
    for (k in seq_len(K)) S[, , k] <- (S[, , k] + t(S[, , k])) / 2
  }
  dim(S) <- c(p, p, K)
  if (rule == "correlation")
    S[.diag_index(p, K)] <- 1
  out <- st
  out$S <- S
  out$level <- exp(mean(log(.diagonals(S, p, K))))
  list(st = out, variances = V)
}

# sd_i and sd_j at every entry (i, j) of a p x p x g stack, as vectors in
# its storage order, from the p x g standard deviations.
.scale_factors <- function(sd, p) {
  list(row = as.vector(sd[rep.int(seq_len(p), p), , drop = FALSE]),
       col = as.vector(sd[rep(seq_len(p), each = p), , drop = FALSE]))
}

# The sparse estimate of a standardised fit (see .sparse_of()) on the
# user's scale, for the returned matrices `select` (V: p x K variances of
# .standardise()); only the nonzeros are touched. Precision matrices scale
# as D^-1/2 Theta D^-1/2, by the product sd_i sd_j so that they stay exactly
# symmetric; the coefficient of variable i in the regression of j as
# sqrt(D_j / D_i); partial correlations not at all.
.sparse_to_user <- function(sp, V, method, select) {
  if (is.null(V) || method == "space") return(sp)
  sd <- sqrt(V[, select, drop = FALSE])
  si <- sd[sp$i, , drop = FALSE]
  sj <- sd[sp$j, , drop = FALSE]
  if (method == "ggl") {
    sp$upper <- sp$upper / (si * sj)
    sp$diag <- sp$diag / (sd * sd)
    # variances beyond 1e+-300, whose products leave the range of doubles
    if (!all(is.finite(sp$upper)) || !all(is.finite(sp$diag))) {
      sp$upper <- sp$upper / si / sj
      sp$diag <- sp$diag / sd / sd
    }
  } else {
    sp$upper <- sp$upper / si * sj
    sp$lower <- sp$lower / sj * si
  }
  sp
}
