#!/bin/bash
# Draws the demo disc's menu art and makes its sounds:
#
#   tools/make-demo-art.sh OUTDIR
#
# writes OUTDIR/art/*.bmp (the screen backgrounds, 640 x 480, and the button
# plates in their normal, touched, pressed and disabled looks) and
# OUTDIR/sound/*.wav. The pictures are drawn in true colour with ImageMagick,
# reduced to the disc's one palette (demo/art/demoart.py, which also lays the
# palette out and writes the 8-bit bitmaps and the wave sounds) and written
# as 8-bit bitmaps that all carry that palette. Same inputs, same bytes: the
# noise comes from fixed seeds. Takes a few seconds.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
out=$1
art="python3 $top/demo/art/demoart.py"
fonts=/usr/share/fonts/truetype/dejavu
serif=$fonts/DejaVuSerif-Bold.ttf
[ -f "$serif" ] || { echo "$0: $serif missing (fonts-dejavu-core)" >&2; exit 1; }
command -v convert >/dev/null || { echo "$0: ImageMagick's convert missing" >&2; exit 1; }

mkdir -p "$out/art" "$out/sound"
work=$(mktemp -d "${TMPDIR:-/tmp}/demoart.XXXXXX")
[ -n "${DEMOART_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
$art palette pal.ppm

# ---- The scene behind every screen: a dusk sky over the hills, the moon in
# cloud, and the castle of Gloamhold on its crag, its windows lit.
sky() {
    convert \( -size 1x120 gradient:'#05040c'-'#1a142e' \) \
            \( -size 1x90 gradient:'#1a142e'-'#40264a' \) \
            \( -size 1x50 gradient:'#40264a'-'#8c3a3c' \) \
            \( -size 1x50 gradient:'#8c3a3c'-'#e8924a' \) \
            \( -size 1x170 gradient:'#e8924a'-'#5a2418' \) \
            -append -scale 640x480! sky.miff
    # Stars, thinning towards the horizon.
    convert -size 640x480 xc:gray50 -seed 11 +noise Random -channel G -separate +channel \
            -threshold 99.6% \( -size 640x480 gradient:white-black -level 0%,60% \) \
            -compose Multiply -composite stars.miff
    # Cloud banks: smooth noise, stretched wide, lit from the horizon.
    convert -size 160x120 -seed 5 plasma:grey50-grey50 -colorspace Gray -blur 0x4 \
            -resize 640x480! -level 45%,85% \
            \( -size 640x480 gradient:black-white -level 25%,70% -evaluate Sin 0.5 \) \
            -compose Multiply -composite clouds.miff
    convert -size 640x480 xc:'#84587a' clouds.miff -compose CopyOpacity -composite cloudlayer.miff
    convert -size 640x480 xc:black -fill white -draw 'circle 104,168 104,102' -blur 0x30 \
            -level 0%,60% -fill '#d8c8b0' -tint 100 -evaluate Multiply 0.7 moonglow.miff
    convert -size 640x480 xc:none -fill '#e8e6da' -draw 'circle 104,168 104,136' \
            -fill '#c4c0b2' -draw 'circle 92,160 92,150' -draw 'circle 116,182 116,175' \
            -draw 'circle 112,152 112,147' -blur 0x0.8 moon.miff
    convert clouds.miff -crop 640x120+0+200 +repage -resize 640x60! -level 20%,100% veil.miff
    convert -size 640x60 xc:'#2c2036' veil.miff -compose CopyOpacity -composite \
            -background none -extent 640x480 -roll +0+154 veil.miff
    convert sky.miff stars.miff -compose Screen -composite \
            moonglow.miff -compose Screen -composite \
            moon.miff -compose Over -composite \
            cloudlayer.miff -compose Over -composite \
            veil.miff -compose Over -composite sky2.miff
}

land() {
    # Far hills, the crag, the near ground; all in shadow against the sky.
    convert sky2.miff \
        -fill '#2a1c36' -draw 'polygon 0,330 40,318 90,326 150,300 200,312 260,296 330,318 380,306 430,322 480,300 540,314 600,298 640,308 640,480 0,480' \
        -fill '#1c1424' -draw 'polygon 0,352 60,344 120,350 180,338 240,348 300,336 360,350 420,340 480,354 560,342 640,350 640,480 0,480' \
        scene0.miff
    # Mist in the valleys.
    convert -size 160x40 -seed 9 plasma:grey50-grey50 -colorspace Gray -blur 0x3 -resize 640x160! \
            -level 40%,90% \( -size 640x160 gradient:black-white -evaluate Sin 0.5 \) \
            -compose Multiply -composite -evaluate Multiply 0.55 mist.miff
    convert scene0.miff \( -size 640x160 xc:'#8c7a96' mist.miff -compose CopyOpacity -composite \) \
            -geometry +0+290 -compose Over -composite scene1.miff
    # The crag and the castle: one silhouette, filled with dark rough stone
    # that catches a little of the sunset along its upper edges.
    local shapes='polygon 0,480 0,392 30,386 58,364 84,346 112,338 304,336 330,350 352,372 380,384 420,396 470,402 560,400 640,406 640,480
        rectangle 110,300 300,340
        rectangle 100,250 130,340 polygon 95,250 115,200 135,250
        rectangle 168,200 232,340 polygon 162,200 200,122 238,200
        rectangle 238,228 258,340 polygon 234,228 248,172 262,228
        rectangle 280,258 312,340 polygon 275,258 296,216 317,258
        rectangle 148,270 160,300 polygon 146,270 154,248 162,270
        line 200,122 200,104 polygon 200,104 214,108 200,112
        line 248,172 248,160 polygon 248,160 257,163 248,166' x
    for x in $(seq 110 12 296); do shapes="$shapes rectangle $x,293 $((x + 6)),300"; done
    for x in $(seq 168 12 228); do shapes="$shapes rectangle $x,193 $((x + 5)),200"; done
    convert -size 640x480 xc:black -fill white -stroke white -strokewidth 1 -draw "$shapes" -alpha off sil.miff
    convert -size 160x120 -seed 17 plasma:grey50-grey50 -colorspace Gray -resize 640x480! \
            \( -size 640x480 xc:gray50 -seed 18 +noise Gaussian -colorspace Gray -blur 0x0.8 \) \
            -compose Overlay -composite -shade 300x40 -auto-level +level 25%,100% \
            \( -size 640x480 xc:'#2a2026' \) -compose Multiply -composite rock.miff
    # The rim: the silhouette's edge seen from the sunset side, above.
    convert sil.miff \( +clone -roll +0+3 -negate \) -compose Multiply -composite -blur 0x1.2 \
            -fill '#c0582c' -tint 100 -evaluate Multiply 0.55 rim.miff
    convert scene1.miff \( rock.miff sil.miff -compose CopyOpacity -composite \) -compose Over -composite \
            rim.miff -compose Screen -composite castle.miff
    # Lit windows, each with a soft glow.
    local windows='rectangle 196,226 202,236 rectangle 196,262 202,272 rectangle 182,300 187,308
                   rectangle 213,300 218,308 rectangle 112,272 117,281 rectangle 245,246 250,254
                   rectangle 293,282 298,291 rectangle 152,280 156,286 rectangle 140,314 144,320
                   rectangle 262,316 266,322'
    convert castle.miff \
        \( -size 640x480 xc:black -fill '#ff9c30' -draw "$windows" -blur 0x5 -level 0%,35% \) \
        -compose Screen -composite \
        -fill '#ffc460' -draw "$windows" \
        scene2.miff
    # Heavy dark at the edges, as a lamp-lit painting.
    convert scene2.miff \( -size 640x480 radial-gradient:white-black -level 0%,130% -evaluate Pow 0.6 \
            -resize 900x720! -gravity center -crop 640x480+0+0 +repage \) \
            -compose Multiply -composite -gravity northwest scene.miff
}

# ---- Engraved lettering: gold with a bevel, a dark rim and a shadow.
# engrave TEXT POINTSIZE KERNING OUTPUT
engrave() {
    convert -background none -fill white -font "$serif" -pointsize "$2" -kerning "$3" \
            label:"$1" -bordercolor none -border 14 mask.miff
    local size
    size=$(identify -format '%wx%h' mask.miff)
    convert mask.miff -alpha extract -blur 0x1.5 -shade 135x35 -auto-level \
            -function polynomial 3.5,-5.05,2.1,0.3 bevel.miff
    convert \( -size "$size" gradient:'#fff0b8'-'#a06c20' -sigmoidal-contrast 3,45% \) \
            \( bevel.miff -level 15%,95% \) -compose Overlay -composite \
            \( mask.miff -alpha extract \) -compose CopyOpacity -composite face.miff
    convert \( mask.miff -alpha extract -morphology Dilate Disk:2.5 -blur 0x0.6 \) \
            \( +clone -fill '#1c0e04' -colorize 100 \) +swap -compose CopyOpacity -composite rim.miff
    convert \( mask.miff -alpha extract -morphology Dilate Disk:3 -blur 0x4 -evaluate Multiply 0.85 \) \
            \( +clone -fill black -colorize 100 \) +swap -compose CopyOpacity -composite -roll +3+4 shadow.miff
    convert shadow.miff rim.miff -compose Over -composite face.miff -compose Over -composite "$4"
}

# ---- A stone slab with a bronze frame: panel WIDTH HEIGHT SEED OUTPUT
panel() {
    local w=$1 h=$2 iw=$(($1 - 12)) ih=$(($2 - 12))
    convert -size $((iw / 4))x$((ih / 4)) -seed "$3" plasma:grey50-grey50 -colorspace Gray \
            -resize ${iw}x${ih}! -blur 0x1 \
            \( -size ${iw}x${ih} xc:gray50 -seed $(($3 + 1)) +noise Gaussian -colorspace Gray -blur 0x0.7 \) \
            -compose Overlay -composite -shade 120x60 -auto-level +level 50%,100% \
            \( -size ${iw}x${ih} gradient:'#4c443a'-'#221d19' \) -compose Multiply -composite \
            \( -size ${iw}x${ih} xc:black -compose Over -fill white -draw "rectangle 0,0 $((iw - 1)),$((ih - 1))" \
               -bordercolor black -border 1 -blur 0x6 -shave 1x1 -level 0%,70% \) \
            -compose Multiply -composite \
            -compose Over -mattecolor '#9a6e2e' -frame 6x6+3+2 \
            -fill none -stroke '#f0c870' -strokewidth 1 -draw "rectangle 2,2 $((w - 3)),$((h - 3))" \
            -stroke '#3a240c' -draw "rectangle 5,5 $((w - 6)),$((h - 6))" \
            "$4"
    # Gold studs at the corners.
    local x y studs=""
    for x in 3 $((w - 4)); do
        for y in 3 $((h - 4)); do studs="$studs circle $x,$y $((x + 3)),$y"; done
    done
    convert "$4" -fill '#f4d488' -stroke '#4a2e0c' -strokewidth 1 -draw "$studs" "$4"
}

# A rule with a lozenge in its middle, under a heading: rule WIDTH OUTPUT
rule() {
    local w=$1 m=$(($1 / 2))
    convert -size "${w}x15" xc:none \
        \( -size $((w - 40))x1 gradient:'#00000000'-'#e8b860' \( +clone -flop \) -compose Multiply -composite \) \
        -compose Over -geometry +20+7 -composite \
        -fill '#f0c870' -stroke '#3c2408' -draw "polygon $((m - 9)),7 $m,1 $((m + 9)),7 $m,13" \
        -fill '#a06c20' -stroke none -draw "polygon $((m - 4)),7 $m,4 $((m + 4)),7 $m,10" "$2"
}

# ---- A button plate: plate STYLE OUTPUT; 192 x 36.
plate() {
    local ground frame lozenge
    case $1 in
        normal)  ground="gradient:#302824-#14100e"; frame='#9a6e2e'; lozenge='#c89848' ;;
        touched) ground="radial-gradient:#5c2c10-#261a12"; frame='#d8a650'; lozenge='#ffe08a' ;;
        pressed) ground="gradient:#0e0b0a-#1e1814"; frame='#80582a'; lozenge='#ffd070' ;;
        disabled) ground="gradient:#221e1c-#121010"; frame='#544a42'; lozenge='#5a524a' ;;
    esac
    convert -size 180x24 "$ground" \
        \( -size 180x24 xc:gray50 -seed 21 +noise Gaussian -colorspace Gray -blur 0x0.6 +level 44%,56% \) \
        -compose Overlay -composite ground.miff
    # The frame's bevel lights from the top left; pressed, from the bottom
    # right, so the plate looks sunk into the stone.
    convert -size 180x24 xc:gray50 -mattecolor "$frame" -frame 6x6+3+2 \
            -fill none -stroke '#1a1008' -strokewidth 1 -draw 'rectangle 0,0 191,35' frame.miff
    [ "$1" = pressed ] && convert frame.miff -rotate 180 frame.miff
    convert frame.miff ground.miff -geometry +6+6 -compose Over -composite \
        -fill "$lozenge" -stroke '#1a1008' -strokewidth 1 \
        -draw 'polygon 10,18 15,13 20,18 15,23' -draw 'polygon 171,18 176,13 181,18 176,23' \
        ppm:plate.ppm
    if [ "$1" = touched ]; then
        convert plate.ppm \( -size 192x36 xc:black -fill white -draw 'rectangle 7,7 184,28' -blur 0x3 \
                -fill '#ff8a30' -colorize 0 -level 0%,300% -evaluate Multiply 0.18 \) \
                -compose Screen -composite ppm:plate.ppm
    fi
    convert plate.ppm -dither FloydSteinberg -remap pal.ppm -depth 8 ppm:plate8.ppm
    $art bmp plate8.ppm "$2"
}

# bitmap IN.miff OUT.bmp: reduced to the palette with error diffusion.
bitmap() {
    convert "$1" -alpha off -dither FloydSteinberg -remap pal.ppm -depth 8 ppm:"$1.ppm"
    $art bmp "$1.ppm" "$2"
}

sky
land
engrave "GLOAMHOLD" 62 9 title.miff
engrave "Créditos" 34 3 heading.miff
rule 300 rule.miff

# The first screen: the title over the castle, the menu on a stone panel.
panel 232 336 31 menu.miff
convert scene.miff title.miff -gravity north -geometry +0+4 -compose Over -composite \
        rule.miff -gravity north -geometry +0+92 -composite \
        menu.miff -gravity northwest -geometry +388+136 -composite main.miff
bitmap main.miff "$out/art/main.bmp"

# The credits: the scene darkened behind a wide slab.
panel 528 356 41 slab.miff
convert scene.miff -modulate 60,80 -blur 0x1.5 \
        slab.miff -geometry +56+62 -compose Over -composite \
        heading.miff -gravity north -geometry +0+70 -composite \
        rule.miff -gravity north -geometry +0+128 -composite credits.miff
bitmap credits.miff "$out/art/creditos.bmp"

for s in normal touched pressed disabled; do
    plate $s "$out/art/boton_${s:0:1}.bmp"
done

for s in touch press gong; do
    $art wave $s "$out/sound/$s.wav"
done
