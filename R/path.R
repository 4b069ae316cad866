tolvex_path <- function(S, lambda, method = c("ggl", "pseudo", "space"),
                        blocks = NULL, rho = NULL, edge_fraction = Inf,
                        eps_abs = 1e-5, eps_rel = 1e-3, max_step = 500L,
                        select = NULL) {
  call <- match.call()
  st <- .as_stack(S)
  p <- st$p
  K <- st$K
  lambda <- .check_lambda(lambda, single = FALSE)
  N <- length(lambda)
  method <- .check_method(method)
  rho_default <- is.null(rho)
  rho <- if (rho_default) rep(.default_rho(st$S, p, K, method), N) else .check_rho(rho, N)
  edge_fraction <- .check_scalar(edge_fraction, "edge_fraction", lower = 0,
                                 finite = FALSE)
  tol <- .check_tolerances(eps_abs, eps_rel, max_step)
  select <- .check_select(select, K)
  g <- length(select)
  if (as.double(p) * p * g * N > .max_elements)
    .fail("the path is too large: p^2 * length(select) * length(lambda) must stay below 2^31 (use fewer penalties or a smaller 'select')")

  # One partition per penalty, in the order the user gave the penalties.
  parts <- if (is.null(blocks)) {
    G <- .screen_norms(st$S, p, K, method)
    lapply(lambda, function(l) .screen(G, l, p))
  } else if (is.list(blocks) && length(blocks) > 0L &&
             all(vapply(blocks, is.list, logical(1)))) {
    if (length(blocks) != N)
      .fail("'blocks' holds %d partitions but there are %d penalties", length(blocks), N)
    lapply(seq_len(N), function(l)
      .as_partition(blocks[[l]], p, sprintf("blocks[[%d]]", l)))
  } else {
    rep(list(.as_partition(blocks, p)), N)
  }

  # The path is walked from the largest penalty down, so that each warm
  # start comes from a sparser fit. Order the penalties that way (stably,
  # ties keep the user's order); u = 1 .. N below indexes this order.
  ord <- order(lambda, decreasing = TRUE)
  lambda <- lambda[ord]
  rho <- rho[ord]
  parts <- parts[ord]
  np <- lapply(parts, .native_partition)

  # The native routine walks its entries from N - 1 down to 0, so entry
  # l holds penalty u = N - l. Member lists sit at stride p by entry
  # index; boundary lists are concatenated in walk order (u = 1 first).
  rev_u <- rev(seq_len(N))
  members <- unlist(lapply(np[rev_u], `[[`, "members"), use.names = FALSE)
  boundaries <- unlist(lapply(np, `[[`, "boundaries"), use.names = FALSE)
  counts <- vapply(np[rev_u], `[[`, integer(1), "count")
  block_size <- p * p * g

  # NaN everywhere first: a penalty cut off by the early stop gets only its
  # marker written, so its block can be told from a fitted one below.
  out <- utils::capture.output(
    res <- .C("ADMM_lambda",
              S = st$S,
              Z = rep(NaN, block_size * N),
              p = as.integer(p),
              K = as.integer(K),
              out_index = as.integer(select - 1L),
              out_count = as.integer(g),
              members = as.integer(members),
              boundaries = as.integer(boundaries),
              block_count = as.integer(counts),
              lambda = as.double(lambda[rev_u]),
              lambda_count = as.integer(N),
              method = .method_codes[[method]],
              edge_fraction = as.double(edge_fraction),
              rho = as.double(rho[rev_u]),
              eps_abs = tol$eps_abs,
              eps_rel = tol$eps_rel,
              max_step = tol$max_step,
              NAOK = TRUE,
              PACKAGE = "tolvex"))
  capped <- .solver_messages(out, tol$max_step)
  Z <- res$Z

  # Which penalties were cut. The native rule is replayed on the returned
  # matrices: walking u = 1 .. N, a penalty is fitted while the edge count
  # of the previous fit is at most edge_fraction * p, and cut afterwards.
  # The marker (-1 in the last element of a block, entry (p, p) of the last
  # returned matrix) is then checked against that, not trusted alone. It
  # cannot be mistaken for a fitted value: there it is a diagonal entry,
  # which is a positive precision under "ggl" (1 / S_pp for a one-variable
  # block) and exactly 0 under "pseudo" and "space"; and every other
  # element of a cut block is still the NaN written above, whereas a
  # fitted block is copied in full.
  lt <- which(lower.tri(diag(p)))
  fitted <- logical(N)
  raw_edges <- rep(NA_integer_, N)
  stopped <- FALSE
  for (u in seq_len(N)) {
    off <- (N - u) * block_size
    marked <- isTRUE(Z[off + block_size] == -1) &&
      all(is.nan(Z[off + seq_len(block_size - 1L)]))
    if (stopped) {
      if (!marked)
        .fail("internal error: the native path routine fitted penalty %d after its early stop", u)
      next
    }
    if (marked)
      .fail("internal error: the native path routine cut penalty %d before its early stop", u)
    fitted[u] <- TRUE
    v <- Z[off + lt]
    raw_edges[u] <- sum(is.na(v) | v != 0)
    stopped <- raw_edges[u] > edge_fraction * p
  }

  dn <- list(st$dimnames[[1L]], st$dimnames[[2L]], st$dimnames[[3L]][select])
  fits <- vector("list", N)
  for (u in which(fitted)) {
    off <- (N - u) * block_size
    est <- array(Z[off + seq_len(block_size)], c(p, p, g), dimnames = dn)
    # Entries between blocks of this penalty's partition hold whatever an
    # earlier fit of the walk left there; the fit at this penalty is zero
    # there. (A no-op for screening partitions, which only merge as the
    # penalty falls.)
    if (length(parts[[u]]) > 1L) {
      lab <- integer(p)
      lab[unlist(parts[[u]], use.names = FALSE)] <-
        rep.int(seq_along(parts[[u]]), lengths(parts[[u]]))
      cross <- outer(lab, lab, "!=")
      est[rep.int(cross, g)] <- 0
    }
    fits[[u]] <- .new_fit(est, lambda = lambda[u], rho = rho[u],
                          rho_default = rho_default, method = method,
                          blocks = parts[[u]], select = select, K = K,
                          tol = tol, capped = NA_integer_, call = call,
                          diagonal = .fit_diagonal(st$S, est, method,
                                                   parts[[u]], select))
  }
  .warn_partial_correlations(method, lapply(fits[fitted], `[[`, "estimate"),
                             lambda[fitted])
  edges <- vapply(seq_len(N), function(u)
    if (fitted[u]) fits[[u]]$edges else NA_integer_, integer(1))

  structure(list(lambda = lambda,
                 rho = rho,
                 rho_default = rho_default,
                 fitted = fitted,
                 edges = edges,
                 fits = fits,
                 input_order = ord,
                 method = method,
                 edge_fraction = edge_fraction,
                 select = select,
                 p = p,
                 K = K,
                 dimnames = dn,
                 eps_abs = tol$eps_abs,
                 eps_rel = tol$eps_rel,
                 max_step = tol$max_step,
                 capped = capped,
                 call = call),
            class = "tolvex_path")
}
