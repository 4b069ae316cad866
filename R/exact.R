# Exact fits from a screening partition. The screening blocks decouple the
# group graphical lasso, but for "pseudo" and "space" they are a heuristic:
# a pair between two blocks, zero by construction, may belong in the graph.
# So the fit at the screening blocks is checked against the optimality
# conditions at every between-block pair; blocks joined by a violated pair
# are merged and refitted, until no pair is violated.

# Threshold of the group norm of the loss gradient at a zero pair: the
# weight of the pair's group in the penalty.
.pair_threshold <- function(method, lambda) {
  switch(method, ggl = lambda, pseudo = sqrt(2) * lambda, space = 2 * lambda)
}

# A gradient norm counts as a violation above threshold * (1 + tol). The
# solvers stop once their residuals are within eps_rel of the iterates, so
# the fitted coefficients, and the gradients computed from them, are only
# that accurate: a norm within a factor 1 + eps_rel of its threshold cannot
# be told from it. The floor keeps rounding from merging blocks when
# eps_rel = 0. Too small a tolerance only costs a merge: a merged block is
# fitted jointly, and a pair that did not belong stays zero in that fit.
.violation_tol <- function(eps_rel) max(eps_rel, 1e-8)

# Block label of every variable.
.block_labels <- function(blocks) {
  lab <- integer(sum(lengths(blocks)))
  lab[unlist(blocks, use.names = FALSE)] <-
    rep.int(seq_along(blocks), lengths(blocks))
  lab
}

# S_k M for a sparse M (the fit, nonzero only inside blocks): the product
# costs p * nnz(M) rather than p^3.
.times_sparse <- function(Sk, M) {
  nz <- which(M != 0)
  p <- nrow(M)
  if (!length(nz)) return(matrix(0, p, p))
  Ms <- Matrix::sparseMatrix(i = (nz - 1L) %% p + 1L, j = (nz - 1L) %/% p + 1L,
                             x = M[nz], dims = c(p, p))
  as.matrix(Sk %*% Ms)
}

# Group norms of the gradient of the method's loss at the pairs between two
# blocks of `blocks`, where the fit `est` (p x p x K, all K matrices, zero
# between blocks) is zero. Returns a p x p symmetric matrix, NA inside the
# blocks, with the pair threshold as attribute "threshold". `d` (p x K) is
# the diagonal of a "space" fit, `weights` the per-matrix weights of the
# loss (all 1 for NULL). One pass over the stack, O(p^2 K) plus the sparse
# products; no loop over pairs.
.between_block_gradient <- function(S, est, blocks, method, lambda, d = NULL,
                                    weights = NULL) {
  p <- dim(S)[1L]
  K <- dim(S)[3L]
  lab <- .block_labels(blocks)
  cross <- outer(lab, lab, "!=")
  out <- matrix(NA_real_, p, p)
  attr(out, "threshold") <- .pair_threshold(method, lambda)
  if (length(blocks) < 2L) return(out)
  w <- if (is.null(weights)) rep(1, K) else weights
  # The "space" loss is weighed by the diagonal terms of the fit's last
  # partial-correlation fit, which every fit carries.
  if (method == "space" && is.null(d))
    stop("internal error: a space check needs the fit's diagonal terms")
  sq <- matrix(0, p, p)
  for (k in seq_len(K)) {
    Sk <- .slice(S, k)
    g <- switch(method,
      # Theta_k is block diagonal, so is its inverse: between blocks the
      # gradient S_k - Theta_k^{-1} is S_k itself.
      ggl = Sk,
      # d/dB_k(t,l) of the regression of l: (S_k B_k)(t,l) - S_k(t,l); the
      # product may run over all of column l, as B_k(l,l) = 0.
      pseudo = .times_sparse(Sk, .slice(est, k)) - Sk,
      # W_k = D^1/2 S_k D^1/2; the shared rho_k(t,l) enters the regressions
      # of l and of t, hence both (t,l) and (l,t) of W_k rho_k - W_k.
      space = {
        r <- sqrt(d[, k])
        M <- r * (.times_sparse(Sk, r * .slice(est, k)) - Sk * rep(r, each = p))
        M + t(M)
      })
    sq <- sq + (w[k] * g)^2
  }
  # A pseudo-likelihood pair groups both regressions: (t,l) and (l,t).
  if (method == "pseudo") sq <- sq + t(sq)
  out[cross] <- sqrt(sq[cross])
  out
}

# Between-block pairs whose gradient norm exceeds the threshold by more
# than the factor 1 + tol: a two-column integer matrix of 1-based (i, j),
# i < j, with the ratio norm / threshold of each as attribute "ratio".
.violated_pairs <- function(S, est, blocks, method, lambda, d = NULL,
                            weights = NULL, tol = .violation_tol(1e-3)) {
  G <- .between_block_gradient(S, est, blocks, method, lambda, d, weights)
  thr <- attr(G, "threshold")
  bad <- !is.na(G) & G > thr * (1 + tol) & upper.tri(G)
  v <- which(bad, arr.ind = TRUE)
  dimnames(v) <- list(NULL, c("i", "j"))
  storage.mode(v) <- "integer"
  attr(v, "ratio") <- G[v] / thr
  v
}

# The partition with the blocks joined by `pairs` (two columns of variable
# indices) merged; blocks ordered by their smallest member, members
# increasing, as screen_blocks() returns them.
.merge_blocks <- function(blocks, pairs) {
  if (!length(pairs) || !nrow(pairs)) return(blocks)
  lab <- .block_labels(blocks)
  comp <- .components(lab[pairs[, 1L]], lab[pairs[, 2L]], length(blocks))
  of_block <- .block_labels(comp)
  out <- unname(split(seq_along(lab), of_block[lab]))
  out[order(vapply(out, `[[`, integer(1), 1L))]
}

# Fits until the screening is exact. `refit(blocks, warm)` fits the
# partition `blocks`, starting from `warm` (NULL for none), and returns
# list(fit = , warm = ): the fit with `estimate` holding all K matrices
# (p x p x K) and, under "space", `diagonal` (p x K) when it has it.
# `fit`, if given, is already the fit at `blocks`, with `warm` its state.
# With `fixed` (blocks given by the user) the partition is checked once and
# kept as it is. Returns list(fit, warm, blocks), the fit carrying
# `screening`: the number of fits (rounds), the violated pairs that were
# merged, whether no pair is violated, and the pairs still violated with
# the largest ratio of norm to threshold among them.
.exact_fit <- function(refit, blocks, S, method, lambda, tol, fixed = FALSE,
                       weights = NULL, fit = NULL, warm = NULL) {
  if (is.null(fit)) {
    r <- refit(blocks, warm)
    fit <- r$fit
    warm <- r$warm
  }
  rounds <- 1L
  merged <- 0L
  v <- matrix(integer(), 0L, 2L)
  # The screening partition is exact for the group graphical lasso.
  check <- fixed || method != "ggl"
  while (check) {
    v <- .violated_pairs(S, fit$estimate, blocks, method, lambda,
                         d = fit$diagonal, weights = weights, tol = tol)
    if (fixed || !nrow(v)) break
    merged <- merged + nrow(v)
    blocks <- .merge_blocks(blocks, v)
    r <- refit(blocks, warm)
    fit <- r$fit
    warm <- r$warm
    rounds <- rounds + 1L
  }
  fit$screening <- list(rounds = rounds, merged_pairs = merged,
                        exact = !nrow(v), violated = nrow(v),
                        worst = if (nrow(v)) max(attr(v, "ratio")) else NA_real_)
  list(fit = fit, warm = warm, blocks = blocks)
}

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
