#!/usr/bin/env bash
# Signs a Windows program in place with Authenticode (osslsigncode), with the
# certificate and key in CONVERTER_AUTHENTICODE_CERT and
# CONVERTER_AUTHENTICODE_KEY (PEM files). No time-stamp server is asked: the
# signing time is SOURCE_DATE_EPOCH, so the same program, certificate and key
# give the same signed file. Checks the signature against the certificate
# before it replaces the file.
#   authenticode.sh FILE
set -euo pipefail
file="$1"
cert="${CONVERTER_AUTHENTICODE_CERT:?the certificate (CONVERTER_AUTHENTICODE_CERT)}"
key="${CONVERTER_AUTHENTICODE_KEY:?the key (CONVERTER_AUTHENTICODE_KEY)}"
time=()
[[ -z "${SOURCE_DATE_EPOCH:-}" ]] || time=(-time "$SOURCE_DATE_EPOCH")

signed="$file.signed"
rm -f "$signed"
osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Corvelle Converter" "${time[@]}" \
    -in "$file" -out "$signed" >/dev/null
osslsigncode verify -CAfile "$cert" -in "$signed" >/dev/null ||
    { rm -f "$signed"; echo "authenticode: the signature of $file does not verify" >&2; exit 1; }
mv -f "$signed" "$file"
