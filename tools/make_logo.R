## Draws the package logo, man/figures/logo.png, which the documentation
## site shows beside every page title: a hexagon holding a simplex fitted
## to a cloud of mixtures, over a spectrum and its baseline; and the
## favicons made from it, pkgdown/favicon/.
##
##   Rscript tools/make_logo.R
set.seed(7)
out <- "man/figures/logo.png"
png(out, width = 240, height = 278, bg = "transparent", type = "cairo")
par(mar = c(0, 0, 0, 0))
plot.new()
plot.window(xlim = c(-1, 1), ylim = c(-1.16, 1.16), asp = 1)
angle <- pi / 2 + (0:5) * pi / 3
polygon(0.97 * cos(angle), 1.12 * sin(angle), col = "#F4F1EA", border = "#0072B2", lwd = 6)
## The spectrum and its baseline.
u <- seq(-0.6, 0.6, length.out = 200)
base <- -0.66 + 0.1 * u
spectrum <- base + 0.3 * exp(-0.5 * ((u + 0.3) / 0.05)^2) +
  0.22 * exp(-0.5 * ((u - 0.12) / 0.07)^2) + 0.12 * exp(-0.5 * ((u - 0.42) / 0.035)^2)
lines(u, spectrum, col = "grey35", lwd = 2)
lines(u, base, col = "#D55E00", lwd = 3)
## Mixtures of three vertices and the simplex around them.
vertices <- rbind(c(-0.5, -0.22), c(0.52, -0.16), c(0.02, 0.4))
shares <- matrix(rexp(3 * 60), ncol = 3)
shares <- shares / rowSums(shares)
cloud <- shares %*% vertices
points(cloud, pch = 16, cex = 0.8, col = "grey45")
polygon(vertices, border = "#0072B2", lwd = 3)
points(vertices, pch = 21, cex = 1.6, bg = "#D55E00", col = "#0072B2", lwd = 2)
text(0, 0.66, "quarnel", cex = 2, font = 2, col = "#0072B2", family = "sans")
invisible(dev.off())
cat("wrote", out, "\n")

## The favicons the site's pages name, from the logo, so that pkgdown does
## not ask a web service to make them: square, the logo centred (ImageMagick).
favicons <- "pkgdown/favicon"
dir.create(favicons, showWarnings = FALSE, recursive = TRUE)
sizes <- c("favicon-16x16.png" = 16, "favicon-32x32.png" = 32, "apple-touch-icon.png" = 180,
           "apple-touch-icon-120x120.png" = 120, "apple-touch-icon-76x76.png" = 76,
           "apple-touch-icon-60x60.png" = 60)
for (file in names(sizes)) {
  size <- sizes[[file]]
  status <- system2("convert", c(out, "-resize", sprintf("%dx%d", size, size), "-background", "none",
                                 "-gravity", "center", "-extent", sprintf("%dx%d", size, size),
                                 file.path(favicons, file)))
  if (status != 0) stop("ImageMagick's convert failed on ", file)
}
status <- system2("convert", c(file.path(favicons, "favicon-16x16.png"),
                               file.path(favicons, "favicon-32x32.png"),
                               file.path(favicons, "favicon.ico")))
if (status != 0) stop("ImageMagick's convert failed on favicon.ico")
cat("wrote", favicons, "\n")
