#!/bin/sh
# Validates the Turtle of the bundle BUNDLE against LV2's own vocabularies:
# the schema bundles of the system's LV2 folder (those whose manifest
# describes an LV2 extension or an ontology under the LV2 or W3C namespaces
# and no plug-in), not the other plug-ins installed there, whose errors are
# not ours.
#
#   validate_turtle.sh BUNDLE [LV2_FOLDER]
set -eu
bundle=$1
folder=${2:-/usr/lib/lv2}
if [ ! -f "$bundle/manifest.ttl" ]; then
    echo "no manifest.ttl in $bundle" >&2
    exit 1
fi
schemas=
for manifest in "$folder"/*.lv2/manifest.ttl; do
    [ -f "$manifest" ] || continue
    if grep -Eq '<http://(lv2plug\.in/ns/|www\.w3\.org/|ontologi\.es/|purl\.org/|usefulinc\.com/|xmlns\.com/)' "$manifest" &&
        grep -Eq 'a[[:space:]]+(lv2:[A-Za-z]+|owl:Ontology)' "$manifest" &&
        ! grep -Eq 'a[[:space:]]+lv2:Plugin' "$manifest"; then
        schemas="$schemas $(dirname "$manifest")"
    fi
done
if [ -z "$schemas" ]; then
    echo "no LV2 schema bundles in $folder" >&2
    exit 1
fi
# shellcheck disable=SC2086 # the list is split on purpose
out=$(sord_validate $(for s in $schemas; do echo "$s"/*.ttl; done) "$bundle"/*.ttl 2>&1) || true
printf '%s\n' "$out" >&2
printf '%s\n' "$out" | grep -q '^Found 0 errors'
