# Data frames whose columns are matrices, as pls keeps its spectra
# (gasoline$NIR, a 60 x 401 matrix in a column beside octane). as.matrix()
# would splice such a column's columns in among the others, so that a
# response becomes the first wavelength of every spectrum; they are refused,
# with the column's name and the call that takes the matrix itself.
refuse_matrix_columns <- function(x, name) {
  wide <- which(vapply(x, function(column) !is.null(dim(column)), logical(1L)))
  if (length(wide) == 0L) return(invisible())
  first <- wide[1L]
  column <- names(x)[first]
  others <- setdiff(names(x), column)
  stop_argument(sprintf(paste("column %d of '%s' (%s) is a matrix of dimensions %s, whose",
                              "columns would be spliced in beside the other columns%s; give",
                              "the matrix itself, %s$%s, in place of '%s'"),
                        first, name, column, paste(dim(x[[first]]), collapse = " x "),
                        if (length(others) == 0L) "" else
                          sprintf(" (%s%s)", paste(others[seq_len(min(3L, length(others)))], collapse = ", "),
                                if (length(others) > 3L) ", ..." else ""),
                        name, column, name))
}
