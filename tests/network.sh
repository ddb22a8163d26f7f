# SPDX-License-Identifier: MIT
# For the scripts that download, to source: network LIMIT WHAT COMMAND...
# runs COMMAND under a time limit of LIMIT seconds, and says so, naming
# WHAT, when the limit ends it (status 124).
network() {
    local limit=$1 what=$2 status=0
    shift 2
    timeout --kill-after=30 "$limit" "$@" || status=$?
    if [[ $status -eq 124 || $status -eq 137 ]]; then
        echo "$(basename "$0"): $what: no answer within $limit s, stopped" >&2
    fi
    return $status
}
