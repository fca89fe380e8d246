#!/usr/bin/env bash
# Seeds for the key and certificate readers, made by ssh-keygen at fuzzing
# time rather than kept as key files in the tree: keys of every type the
# importer reads, some encrypted (passphrase "fuzz", few KDF rounds, so that
# fuzz_key_container can open them), and two certificates.
# Usage: key-seeds.sh OUTPUT_DIR  (writes OUTPUT_DIR/{key_text,key_container,certificate})
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/key_text" "$out/key_container" "$out/certificate"

key() {  # name, ssh-keygen options...
  local name=$1
  shift
  ssh-keygen -q -C fuzz-seed -f "$work/$name" "$@"
  cp "$work/$name" "$out/key_text/$name"
  sed '1d;$d' "$work/$name" | tr -d '\n' | base64 -d >"$out/key_container/$name"
}
key ed25519 -t ed25519 -N ''
key ecdsa-p256 -t ecdsa -b 256 -N ''
key ecdsa-p384 -t ecdsa -b 384 -N ''
key ecdsa-p521 -t ecdsa -b 521 -N ''
key ed25519-aes256-ctr -t ed25519 -N fuzz -a 1
key ed25519-aes192-ctr -t ed25519 -N fuzz -a 2 -Z aes192-ctr
key ecdsa-p256-aes128-cbc -t ecdsa -b 256 -N fuzz -a 3 -Z aes128-cbc

ssh-keygen -q -t ed25519 -N '' -C ca -f "$work/ca"
for name in ed25519 ecdsa-p384; do
  ssh-keygen -q -s "$work/ca" -I "fuzz-$name" -n fuzzuser "$work/$name.pub"
  cp "$work/$name-cert.pub" "$out/certificate/$name-cert.pub"
  cut -d' ' -f2 "$work/$name-cert.pub" | base64 -d >"$out/certificate/$name-cert.blob"
done
