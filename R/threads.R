# The number of threads of a call when the caller names none. The compiled
# code gives the same bits for any count, so the default only decides how
# fast a call runs: the option quarnel.threads when it is set (checked by
# the caller like a given count), else the cores that R may use here.
# parallel::detectCores() may say NA where it cannot tell (then 1); while
# R CMD check limits the cores of its examples and tests
# (_R_CHECK_LIMIT_CORES_ set to anything but "false", the rule of the
# parallel package's own check), at most 2. A call that forks processes
# (`cores` > 1) or a session with a future plan has chosen its parallelism
# already, so the default is then 1 thread per process; so has a call that
# asks for a bar of its series (progress = TRUE), which the threaded
# smoother does not draw.
default_threads <- function(cores = 1L, progress = NULL,
                            limit = Sys.getenv("_R_CHECK_LIMIT_CORES_", ""),
                            detected = detected_cores()) {
  pinned <- getOption("quarnel.threads")
  if (!is.null(pinned)) return(pinned)
  if (isTRUE(cores > 1) || isTRUE(progress) || future_plan_set()) return(1L)
  count <- if (length(detected) == 1L && !is.na(detected) && detected >= 1) {
    as.integer(detected)
  } else {
    1L
  }
  if (nzchar(limit) && tolower(limit) != "false") count <- min(count, 2L)
  count
}

# parallel::detectCores() once per session: on Linux it runs a shell
# command, a few milliseconds that every call with the default would pay.
cores_seen <- new.env(parent = emptyenv())
detected_cores <- function() {
  if (is.null(cores_seen$count)) cores_seen$count <- parallel::detectCores()
  cores_seen$count
}
