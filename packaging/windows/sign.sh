#!/usr/bin/env bash
# Signs a Windows program or installer in place with osslsigncode (Authenticode, SHA-256),
# when the environment names a key; leaves it unsigned otherwise:
#   sign.sh FILE
# The key never comes from the repository:
#   SELVANO_SIGN_PKCS12          a PKCS#12 file with the key and its certificate chain,
#   SELVANO_SIGN_PASSWORD        and its password; or, for a key on a hardware token,
#   SELVANO_SIGN_PKCS11_MODULE   the token's PKCS#11 module (a .so),
#   SELVANO_SIGN_PKCS11_KEY      the key's PKCS#11 URI ("pkcs11:object=...;type=private"),
#   SELVANO_SIGN_PKCS11_CERT     the certificate chain: a PEM file, or a PKCS#11 URI on the token.
#   SELVANO_SIGN_TIMESTAMP_URL   optional: a time-stamping authority (RFC 3161), so that the
#                                signature stays valid after the certificate expires.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: sign.sh FILE" >&2; exit 2; }
file=$1

key=()
if [ -n "${SELVANO_SIGN_PKCS12:-}" ]; then
  # The password through a descriptor, never on a command line that ps shows.
  key=(-pkcs12 "$SELVANO_SIGN_PKCS12" -readpass /dev/fd/3)
elif [ -n "${SELVANO_SIGN_PKCS11_MODULE:-}" ]; then
  : "${SELVANO_SIGN_PKCS11_KEY:?sign: SELVANO_SIGN_PKCS11_MODULE needs SELVANO_SIGN_PKCS11_KEY}"
  : "${SELVANO_SIGN_PKCS11_CERT:?sign: SELVANO_SIGN_PKCS11_MODULE needs SELVANO_SIGN_PKCS11_CERT}"
  key=(-pkcs11module "$SELVANO_SIGN_PKCS11_MODULE" -key "$SELVANO_SIGN_PKCS11_KEY")
  case $SELVANO_SIGN_PKCS11_CERT in
    pkcs11:*) key+=(-pkcs11cert "$SELVANO_SIGN_PKCS11_CERT") ;;
    *) key+=(-certs "$SELVANO_SIGN_PKCS11_CERT") ;;
  esac
  [ -z "${SELVANO_SIGN_PASSWORD:-}" ] || key+=(-readpass /dev/fd/3)
else
  exit 0
fi
command -v osslsigncode >/dev/null || { echo "sign: osslsigncode is missing (Debian: osslsigncode; scripts/setup.sh test)" >&2; exit 1; }

timestamp=()
[ -z "${SELVANO_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$SELVANO_SIGN_TIMESTAMP_URL")

signed=$(mktemp "$file.XXXXXX")
trap 'rm -f "$signed"' EXIT
rm -f "$signed"  # osslsigncode writes a new file
if ! osslsigncode sign "${key[@]}" -h sha256 -n "Selvano GKT Proxy" "${timestamp[@]}" \
    -in "$file" -out "$signed" >/dev/null 3< <(printf '%s' "${SELVANO_SIGN_PASSWORD:-}"); then
  echo "sign: could not sign $file" >&2
  exit 1
fi
mv "$signed" "$file"
