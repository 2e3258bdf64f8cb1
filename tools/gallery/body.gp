# Draws one body's pictures from the gallery's plot data.
# Called as: gnuplot -e "body=K; data='DIR'; out='DIR'" body.gp
ir = sprintf("%s/body-%02d-ir.dat", data, body)
spectrum = sprintf("%s/body-%02d-spectrum.dat", data, body)
resos = "0 0.5 1"
colours = "#1b9e77 #d95f02 #7570b3"

set terminal pngcairo size 800,600 font "DejaVu Sans,9" noenhanced
set output sprintf("%s/body-%02d-ir.png", out, body)
set multiplot layout 3,2 title sprintf("Body %d: impulse response (44.1 kHz, Depth 1)", body)
set xrange [0:200]
set grid lc rgb "#dddddd"
set tics nomirror
set border 3
unset key
set lmargin 9
do for [r=1:3] {
  do for [ch=1:2] {
    set title sprintf("%s channel, Reso %s", ch == 1 ? "left" : "right", word(resos, r)) offset 0,-0.6
    set xlabel (r == 3 ? "time (ms)" : "")
    plot ir using 1:(column(1 + 2*(r-1) + ch)) with lines lw 0.8 lc rgb word(colours, r)
  }
}
unset multiplot

set terminal pngcairo size 800,400 font "DejaVu Sans,9" noenhanced
set output sprintf("%s/body-%02d-spectrum.png", out, body)
set multiplot layout 1,2 title sprintf("Body %d: magnitude spectrum of the impulse response", body)
set logscale x
set xrange [20:22050]
set yrange [-40:20]
set xtics ("20" 20, "50" 50, "100" 100, "200" 200, "500" 500, "1k" 1000, "2k" 2000, "5k" 5000, "10k" 10000, "20k" 20000)
set xlabel "frequency (Hz)"
set ylabel "dB"
set key bottom left box opaque
do for [ch=1:2] {
  set title (ch == 1 ? "left channel" : "right channel") offset 0,-0.6
  plot for [r=3:1:-1] spectrum using 1:(column(1 + 2*(r-1) + ch)) with lines lw 0.8 \
       lc rgb word(colours, r) title "Reso ".word(resos, r)
}
unset multiplot
