# SPDX-License-Identifier: MIT
# The README's figure from partial_sums.dat: gnuplot -e "data='DAT'" partial_sums.gp > SVG
# A white card, so that it reads on a light and a dark page alike.
set terminal svg size 800,480 font "sans,13" background rgb "white"
set title "S(-20, k) = sum of (-20)^j / j! for j = 0 .. k, three ways" noenhanced
set xlabel "k, the last index of the partial sum"
set ylabel "|S(-20, k)|"
set logscale y
set format y "10^{%L}"
set xrange [0:300]
set yrange [1e-10:1e9]
set ytics 100
set mxtics 5
set grid xtics ytics lc rgb "#d0d0d0"
set key top right box opaque
set border lc rgb "black"
set arrow from 237, graph 0 to 237, graph 1 nohead dashtype 2 lw 1.5 lc rgb "#b2182b"
set label "term-by-term sum\nis NaN from k = 237" at 233, 1e-5 right tc rgb "#b2182b"
set label "exact: 2.06e-9;  binary64: 6.14e-9 and 5.62e-9" at 90, 2.06e-9 offset 0, -0.9 tc rgb "black"
plot data using 1:(abs($2)) with lines lw 2.5 dashtype 1 lc rgb "#b2182b" title "binary64, term by term: p = x p, f = k f, s += p / f", \
     data using 1:(abs($3)) with lines lw 2.5 dashtype 3 lc rgb "#2166ac" title "binary64, running quotient: t = t x / k, s += t", \
     data using 1:(abs($4)) with lines lw 2 lc rgb "black" title "exact (GMP)"
