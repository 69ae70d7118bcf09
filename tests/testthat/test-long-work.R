# Long work: a real SIGINT stops a child R process's long calls, progress
# stays off where nobody watches, and a cluster plan gives serial bits.

rscript <- file.path(R.home("bin"), "Rscript")
child_env <- c(sprintf("R_LIBS=%s", paste(.libPaths(), collapse = .Platform$path.sep)),
               "R_DEFAULT_PACKAGES=base,stats,utils,methods")

# Starts `code` in a child Rscript in the background; returns its pid and
# the file that receives its output.
start_child <- function(code) {
  script <- tempfile(fileext = ".R")
  log <- tempfile(fileext = ".log")
  writeLines(code, script)
  pid <- system2("sh", c("-c", shQuote(sprintf("%s %s '%s' > '%s' 2>&1 & echo $!",
                                               paste(child_env, collapse = " "),
                                               shQuote(rscript), script, log))),
                 stdout = TRUE)
  list(pid = as.integer(pid), log = log)
}

alive <- function(pid) isTRUE(tools::pskill(pid, 0L))

wait_for <- function(condition, seconds) {
  limit <- Sys.time() + seconds
  while (!condition() && Sys.time() < limit) Sys.sleep(0.05)
  condition()
}

# The child writes "ready" before its long call and, from the interrupt
# handler, the time it got there; with handle = FALSE it has no handler
# and R itself stops, and a finaliser run as R exits writes the time of
# the exit, so that the time R takes to tear down is not counted.
child_code <- function(call, ready, handle = TRUE) {
  c("library(quarnel)", "set.seed(1)",
    sprintf("work <- function() %s", call),
    sprintf("writeLines('ready', '%s')", ready),
    if (handle) {
      c("outcome <- tryCatch({ work(); 'finished' },",
        "  interrupt = function(e) sprintf('interrupted %.3f', as.numeric(Sys.time())))",
        "cat(outcome, '\\n')", "cat(sum(1:10), '\\n')")
    } else {
      c("exit_time <- new.env()",
        "reg.finalizer(exit_time, function(e) cat(sprintf('exited %.3f\\n',",
        "  as.numeric(Sys.time()))), onexit = TRUE)",
        "work()", "cat('finished\\n')")
    })
}

test_that("SIGINT stops a child's long calls within 2 s, and the interrupt reaches its handler", {
  skip_on_os("windows")
  cases <- list(
    list(what = "one long series",
         call = "loexp(rnorm(2e6), 50, tolerance = 0, max_iter = 5000, method = 'stable')"),
    list(what = "the columns of a matrix",
         call = paste("loexp(matrix(rnorm(2e4 * 400), 2e4), 30, tolerance = 0, max_iter = 100,",
                      "method = 'stable')")),
    list(what = "the columns of a matrix on 2 forked processes",
         call = paste("loexp(matrix(rnorm(2e4 * 400), 2e4), 30, tolerance = 0, max_iter = 100,",
                      "cores = 2, method = 'stable')")),
    list(what = "one long fit",
         call = "sfit(matrix(rnorm(2e6), 2e5, 10), 5, tolerance = 0, max_iter = 5000)"),
    list(what = "the fits of a k path",
         call = "sfit(matrix(rnorm(2e6), 2e5, 10), 2:6, tolerance = 0, max_iter = 5000)"),
    list(what = "one long series, no handler", handle = FALSE,
         call = "loexp(rnorm(2e6), 50, tolerance = 0, max_iter = 5000, method = 'stable')"))
  children <- lapply(cases, function(case) {
    ready <- tempfile()
    c(start_child(child_code(case$call, ready, !isFALSE(case$handle))), ready = ready)
  })
  on.exit(for (child in children) if (alive(child$pid)) tools::pskill(child$pid, tools::SIGKILL))
  for (i in seq_along(cases)) {
    child <- children[[i]]
    expect_true(wait_for(function() file.exists(child$ready), 60), label = cases[[i]]$what)
  }
  # Well inside the compiled call of every child by now.
  Sys.sleep(1)
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    child <- children[[i]]
    signalled <- as.numeric(Sys.time())
    tools::pskill(child$pid, tools::SIGINT)
    stopped <- wait_for(function() !alive(child$pid), 30)
    expect_true(stopped, label = case$what)
    output <- readLines(child$log)
    if (isFALSE(case$handle)) {
      # R's own response: back to the top level, which ends Rscript.
      line <- grep("^exited", output, value = TRUE)
      expect_length(line, 1L)
      exited <- as.numeric(sub("exited ", "", line))
      expect_lt(exited - signalled, 2, label = case$what)
      expect_false(any(grepl("finished", output)), label = case$what)
    } else if (any(grepl("^finished", output))) {
      # The call ended before the signal came (a slow test process, as
      # under valgrind): nothing to interrupt, and the session went on.
      expect_true("55 " %in% output, label = case$what)
    } else {
      line <- grep("^interrupted", output, value = TRUE)
      expect_length(line, 1L)
      handled <- as.numeric(sub("interrupted ", "", line))
      expect_lt(handled - signalled, 2, label = case$what)
      # The session goes on and computes.
      expect_true("55 " %in% output, label = case$what)
    }
  }
})

test_that("progress is shown only when asked for, or in interactive sessions outside knitr", {
  expect_false(progress_shown(NULL))
  expect_true(progress_shown(NULL, session_interactive = TRUE))
  expect_false(progress_shown(FALSE, session_interactive = TRUE))
  old <- options(knitr.in.progress = TRUE)
  on.exit(options(old))
  expect_false(progress_shown(NULL, session_interactive = TRUE))
  expect_true(progress_shown(TRUE))
  expect_error(progress_shown(NA), "'progress'")
})

test_that("a non-interactive run draws no bar unless asked, for one series and for several", {
  skip_on_os("windows")
  run <- function(progress) {
    code <- c("library(quarnel)", "options(quarnel.progress_delay = 0)", "set.seed(1)",
              sprintf("progress <- %s", progress),
              "y <- matrix(rnorm(4e4 * 3), 4e4)",
              "f <- suppressWarnings(loexp(y[, 1], 20, max_iter = 3, tolerance = 0, method = 'stable',",
              "                            progress = progress))",
              "f <- suppressWarnings(loexp(y, 20, max_iter = 3, tolerance = 0, method = 'stable',",
              "                            progress = progress))",
              "f <- suppressWarnings(sfit(y, 3, max_iter = 3, progress = progress))",
              "f <- suppressWarnings(sfit(y, 2:3, max_iter = 3, progress = progress))",
              "cat('done\\n')")
    script <- tempfile(fileext = ".R")
    writeLines(code, script)
    system2(rscript, script, stdout = TRUE, stderr = TRUE, env = child_env)
  }
  expect_identical(run("getOption('quarnel.progress')"), "done")
  asked <- paste(run("TRUE"), collapse = "\n")
  expect_match(asked, "loexp [", fixed = TRUE)
  expect_match(asked, "sfit [", fixed = TRUE)
  # The bars of several series and of a k path.
  expect_equal(lengths(regmatches(asked, gregexpr("| 100%", asked, fixed = TRUE))), 2L)
})

test_that("columns go in consecutive chunks, several per worker and none too small", {
  expect_identical(column_chunks(5L, 4L), list(1:5))
  chunks <- column_chunks(100L, 2L)
  expect_length(chunks, 8L)
  expect_identical(unlist(chunks, use.names = FALSE), 1:100)
  expect_true(all(lengths(chunks) >= 8L))
})

test_that("a cluster plan of two workers gives the serial bits, for a matrix of series and a k path", {
  skip_if_not_installed("future.apply")
  set.seed(3)
  y <- matrix(rnorm(400 * 30), 400, dimnames = list(NULL, paste0("s", 1:30)))
  y[5, 7] <- NA
  weights <- matrix(runif(400 * 30), 400)
  smooth <- function() {
    suppressWarnings(loexp(y, 12, asymmetry = 0.2, max_iter = 8, weights = weights,
                           method = "stable"))
  }
  x <- matrix(rnorm(300 * 4), 300)
  point_weights <- runif(300)
  fit <- function() suppressWarnings(sfit(x, 2:5, weights = point_weights, max_iter = 20))
  serial <- list(smooth(), fit())
  workers <- parallelly::makeClusterPSOCK(2L, rscript_libs = .libPaths(), verbose = FALSE)
  old_plan <- future::plan(future::cluster, workers = workers)
  on.exit({
    future::plan(old_plan)
    parallel::stopCluster(workers)
  })
  expect_true(future_dispatch(1L, ncol(y)))
  expect_false(future_dispatch(2L, ncol(y)))
  expect_identical(list(smooth(), fit()), serial)
})
