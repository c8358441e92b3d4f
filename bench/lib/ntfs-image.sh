# NTFS benchmark images written through ntfs-3g, shared by the benchmark
# scripts. Needs scripts/lib/volumes.sh.

# ensure_ntfs_image IMAGE SIZE LABEL WRITE: makes IMAGE of SIZE with mkntfs
# (4 KiB clusters) and runs the function WRITE with the mounted volume's root,
# once, and again whenever WRITE changed; exits when ntfs-3g cannot mount here.
ensure_ntfs_image() {
  local image=$1 size=$2 label=$3 write=$4 stamp scratch start
  stamp=$( (declare -f "$write"; echo "$size $label") | sha256sum | cut -d' ' -f1)
  if [ -f "$image" ] && [ "$(cat "$image.stamp" 2>/dev/null)" = "$stamp" ]; then return 0; fi
  if reason=$(ntfs_mount_unavailable); then
    echo "bench: cannot make $image: $reason" >&2
    exit 1
  fi
  echo "bench: making $image ..." >&2
  rm -f "$image" "$image.stamp"
  scratch=$(mktemp -d)
  start=$(date +%s)
  truncate -s "$size" "$scratch/img"
  mkntfs -q -Q -F -s 512 -c 4096 -p 0 -H 255 -S 63 -L "$label" "$scratch/img" 2>/dev/null
  mkdir "$scratch/mnt"
  with_ntfs_mounted "$scratch/img" "$scratch/mnt" "$write" "$scratch/mnt" || { rm -rf --one-file-system "$scratch"; exit 1; }
  mv "$scratch/img" "$image"
  rm -rf --one-file-system "$scratch"
  echo "$stamp" >"$image.stamp"
  echo "bench: made it in $(( $(date +%s) - start )) s" >&2
}
