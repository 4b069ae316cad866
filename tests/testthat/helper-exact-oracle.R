# An independent R computation of the gradients between blocks, against
# which the core's check and merges are tested.

# Threshold of the group norm of the loss gradient at a zero pair: the
# weight of the pair's group in the penalty.
.pair_threshold <- function(method, lambda) {
  switch(method, ggl = lambda, pseudo = sqrt(2) * lambda, space = 2 * lambda)
}

# A gradient norm counts as a violation above threshold * (1 + tol), with
# the core's tolerance.
.violation_tol <- function(eps_rel) max(eps_rel, 1e-8)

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
  lab <- tolvex:::.block_labels(blocks)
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
    Sk <- S[, , k]
    g <- switch(method,
      # Theta_k is block diagonal, so is its inverse: between blocks the
      # gradient S_k - Theta_k^{-1} is S_k itself.
      ggl = Sk,
      # d/dB_k(t,l) of the regression of l: (S_k B_k)(t,l) - S_k(t,l); the
      # product may run over all of column l, as B_k(l,l) = 0.
      pseudo = .times_sparse(Sk, est[, , k]) - Sk,
      # W_k = D^1/2 S_k D^1/2; the shared rho_k(t,l) enters the regressions
      # of l and of t, hence both (t,l) and (l,t) of W_k rho_k - W_k.
      space = {
        r <- sqrt(d[, k])
        M <- r * (.times_sparse(Sk, r * est[, , k]) - Sk * rep(r, each = p))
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

