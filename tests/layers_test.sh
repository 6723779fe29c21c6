#!/bin/sh
# The layer check refuses an include across the layers: a file of link/ or dfs/ that includes
# the server's header fails it, naming the file and the layers it may include; the tree as it
# is passes it.
# Usage: layers_test.sh PYTHON SOURCE_DIR LAYER...
set -u
python=$1 source=$2
shift 2
"$python" "$source/scripts/check-layers.py" "$source" "$@" || { echo "the tree fails the check"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for folder in link dfs; do
  rm -rf "$scratch"/*
  mkdir -p "$scratch/$folder" "$scratch/server"
  printf '#include "common/Protocol.h"\n#include "server/Server.h"\n' >"$scratch/$folder/Probe.cpp"
  if out=$("$python" "$source/scripts/check-layers.py" "$scratch" "$@" 2>&1); then
    echo "an include of server/ from $folder/ passed the check"
    exit 1
  fi
  case $out in
    "$folder/Probe.cpp:2: includes server/, but layer $folder links only common, $folder") ;;
    *) echo "unexpected report: $out"; exit 1 ;;
  esac
done
echo "the check refuses includes across the layers"
