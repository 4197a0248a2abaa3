#!/bin/sh
# Regenerates the packages in examples/ (reproducible: fixed seeds).
# Usage: tools/make_examples.sh [build folder]
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build}
cmake -S . -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target kobarun-make-tavek >/dev/null
make_tavek="$BUILD/tools/kobarun-make-tavek"
mkdir -p examples

# A week of one worker at the default sites, with companions of every type.
"$make_tavek" -o "examples/山田太郎_2025-04.tavek" --person-name 山田太郎 --reports 5 \
  --start-date 2025-04-01 --companions 3 --photos 2 --seed 1

# Two sites a day, own site list and companions, including two support companies.
"$make_tavek" -o "examples/田中一郎_2025-04.tavek" --person-name 田中一郎 --reports 3 \
  --start-date 2025-04-07 --blocks 2 --companions 2 --photos 1 --seed 2 \
  --site "港南区マンション新築工事|神奈川県横浜市港南区港南台3-1-1" \
  --site "青葉区店舗内装工事|神奈川県横浜市青葉区青葉台1-2-3" \
  --companion "employee|山田太郎|" \
  --companion "externalSupport|渡辺大輔|鈴木工業" \
  --companion "externalSupport|加藤翔|丸山建設" \
  --companion "unknown|応援の方|" \
  --companion "other|施主立会い（山本様）|"

# Later revisions of the first two reports of the first package.
"$make_tavek" -o "examples/山田太郎_2025-04_修正版.tavek" --person-name 山田太郎 --reports 2 \
  --start-date 2025-04-01 --companions 3 --photos 2 --seed 1 --revision 1
