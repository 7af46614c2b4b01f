#!/usr/bin/env bash
# Signs a Windows program in place with Authenticode (osslsigncode), with the
# certificate and key in CONVERTER_AUTHENTICODE_CERT and
# CONVERTER_AUTHENTICODE_KEY (PEM files). The certificate file holds the
# signing certificate first, then the intermediate certificates that lead to
# its certification authority, as the authority hands them out; all of them
# go into the signature, so that Windows can build the chain to a root it
# trusts. With CONVERTER_AUTHENTICODE_TIMESTAMP (the address of an RFC 3161
# time-stamp service), the signature is time-stamped there, so that it
# verifies after the certificate expires; the file then differs with each
# signing, and the time stamp must verify too, against the root in
# CONVERTER_AUTHENTICODE_TSA_CA (a PEM file) when set, else the machine's
# trusted certificates. Without it no service is asked: the signing time is
# SOURCE_DATE_EPOCH, so the same program, certificate and key give the same
# signed file, which verifies only while the certificate is valid. Before it
# replaces the file, the signature is checked against
# the root: CONVERTER_AUTHENTICODE_CA (a PEM file of the root certificate)
# when set, else the certificate itself when it is self-signed, else the
# machine's trusted certificates.
#   authenticode.sh FILE
set -euo pipefail
file="$1"
cert="${CONVERTER_AUTHENTICODE_CERT:?the certificate (CONVERTER_AUTHENTICODE_CERT)}"
key="${CONVERTER_AUTHENTICODE_KEY:?the key (CONVERTER_AUTHENTICODE_KEY)}"
time=()
if [[ -n "${CONVERTER_AUTHENTICODE_TIMESTAMP:-}" ]]; then
    time=(-ts "$CONVERTER_AUTHENTICODE_TIMESTAMP")
elif [[ -n "${SOURCE_DATE_EPOCH:-}" ]]; then
    time=(-time "$SOURCE_DATE_EPOCH")
fi

# The root the chain must lead to.
root_ca="${CONVERTER_AUTHENTICODE_CA:-}"
if [[ -z "$root_ca" ]]; then
    # (openssl x509 reads the file's first certificate: the signing one)
    names="$(openssl x509 -in "$cert" -noout -subject_hash -issuer_hash)"
    if [[ "$(sed -n 1p <<<"$names")" == "$(sed -n 2p <<<"$names")" ]]; then
        root_ca="$cert"
    else
        root_ca=/etc/ssl/certs/ca-certificates.crt
    fi
fi

signed="$file.signed"
rm -f "$signed"
osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Corvelle Converter" "${time[@]}" \
    -in "$file" -out "$signed" >/dev/null
tsa_ca="${CONVERTER_AUTHENTICODE_TSA_CA:-/etc/ssl/certs/ca-certificates.crt}"
if ! osslsigncode verify -CAfile "$root_ca" -TSA-CAfile "$tsa_ca" -in "$signed" >"$signed.log" 2>&1; then
    echo "authenticode: the signature of $file does not verify against $root_ca" \
        "(set CONVERTER_AUTHENTICODE_CA to the root certificate of the chain):" >&2
    grep -iE 'error|fail|unable' "$signed.log" >&2 || true
    rm -f "$signed" "$signed.log"
    exit 1
fi
# osslsigncode counts a signature whose time stamp does not verify as good.
if [[ -n "${CONVERTER_AUTHENTICODE_TIMESTAMP:-}" ]] &&
    ! grep -q '^Timestamp Server Signature verification: ok' "$signed.log"; then
    echo "authenticode: the time stamp of $file from $CONVERTER_AUTHENTICODE_TIMESTAMP does not verify" \
        "against $tsa_ca (set CONVERTER_AUTHENTICODE_TSA_CA to the service's root certificate)" >&2
    rm -f "$signed" "$signed.log"
    exit 1
fi
rm -f "$signed.log"
mv -f "$signed" "$file"
