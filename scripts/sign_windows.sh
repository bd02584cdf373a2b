#!/usr/bin/env bash
# sign_windows.sh FILE...: Authenticode-signs each Windows program FILE in place with osslsigncode, with the
# code-signing certificate the environment gives: QUORVIX_SIGN_PKCS12 names a PKCS#12 file (the certificate, its
# chain and its private key) and QUORVIX_SIGN_PASSWORD holds that file's password. The password reaches
# osslsigncode through a pipe of its own, never on a command line or in a file, and is never printed. Each
# signature is SHA-256, with the program's name and, when QUORVIX_SIGN_TIMESTAMP names a time-stamp server, its
# time stamp. A file is replaced only once it is signed whole: its signed copy is written beside it and renamed.
# Without QUORVIX_SIGN_PKCS12, exits 3 having changed nothing.
set -euo pipefail
[ $# -ge 1 ] || {
    echo "usage: $0 FILE..." >&2
    exit 2
}
if [ -z "${QUORVIX_SIGN_PKCS12:-}" ]; then
    echo "sign_windows: no certificate given (QUORVIX_SIGN_PKCS12): $* stay unsigned" >&2
    exit 3
fi
[ -r "$QUORVIX_SIGN_PKCS12" ] || {
    echo "sign_windows: the certificate $QUORVIX_SIGN_PKCS12 (QUORVIX_SIGN_PKCS12) cannot be read" >&2
    exit 1
}
command -v osslsigncode >/dev/null || {
    echo "sign_windows: osslsigncode is missing (Debian's package osslsigncode)" >&2
    exit 1
}
name=${QUORVIX_SIGN_NAME:-}
for file in "$@"; do
    signed=$(mktemp "$file.signing.XXXXXX")
    arguments=(sign -pkcs12 "$QUORVIX_SIGN_PKCS12" -readpass /dev/fd/3 -h sha256 -in "$file" -out "$signed")
    [ -n "$name" ] && arguments+=(-n "$name")
    [ -n "${QUORVIX_SIGN_TIMESTAMP:-}" ] && arguments+=(-ts "$QUORVIX_SIGN_TIMESTAMP")
    # osslsigncode writes the file itself anew; the signed copy takes the original's permissions.
    rm -f "$signed"
    if ! osslsigncode "${arguments[@]}" 3<<<"${QUORVIX_SIGN_PASSWORD:-}" >"$signed.log" 2>&1; then
        echo "sign_windows: osslsigncode could not sign $file: $(tail -3 "$signed.log")" >&2
        rm -f "$signed" "$signed.log"
        exit 1
    fi
    rm -f "$signed.log"
    chmod --reference="$file" "$signed"
    mv -f "$signed" "$file"
done
