# demo("quarnel") writes its pictures into the session's tempdir(), or where
# asked, never into the working directory, and says where they went.

test_that("the demo writes into tempdir() unless asked, and prints where", {
  rscript <- file.path(R.home("bin"), "Rscript")
  env <- c(sprintf("R_LIBS=%s", paste(.libPaths(), collapse = .Platform$path.sep)),
           "R_DEFAULT_PACKAGES=base,stats,utils,methods,graphics,grDevices")
  run <- function(setup) {
    work <- tempfile("demo-wd-")
    dir.create(work)
    script <- file.path(tempdir(), paste0(basename(work), ".R"))
    writeLines(c(setup, "cat('TEMPDIR', normalizePath(tempdir()), '\\n')",
                 "demo('quarnel', package = 'quarnel', ask = FALSE, echo = FALSE)"), script)
    old <- setwd(work)
    on.exit(setwd(old))
    output <- suppressWarnings(system2(rscript, script, stdout = TRUE, stderr = TRUE, env = env))
    list(output = output, files = list.files(work, recursive = TRUE))
  }
  plain <- run(character())
  expect_identical(plain$files, character())
  session_tmp <- sub("^TEMPDIR (.*) $", "\\1", grep("^TEMPDIR", plain$output, value = TRUE))
  shown <- grep("pictures go to", plain$output, value = TRUE)
  expect_length(shown, 1L)
  expect_identical(sub(".*pictures go to ", "", shown), file.path(session_tmp, "quarnel-demo"))
  expect_length(grep("picture: .*quarnel-(smoothing|simplex|choosing-k)\\.png", plain$output), 3L)
  asked <- tempfile("demo-asked-")
  chosen <- run(sprintf("options(quarnel.demo_dir = '%s')", asked))
  expect_identical(chosen$files, character())
  expect_setequal(list.files(asked), c("quarnel-smoothing.png", "quarnel-simplex.png",
                                       "quarnel-choosing-k.png"))
})
