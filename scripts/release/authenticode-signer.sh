#!/usr/bin/env bash
# Prints who an Authenticode certificate names as signer, as Windows shows it:
#   SUBJECT<TAB>SHA256_THUMBPRINT<TAB>LAST_DAY (YYYY-MM-DD, UTC)
# of the first certificate in CERT.pem (the signing one). With README, also
# stops unless README's Windows check names this subject and thumbprint (its
# "$subject = '...'; $thumbprint = '...'" line), since users compare the
# signer against those.
#   authenticode-signer.sh CERT.pem [README]
set -euo pipefail
cert="$1"
readme="${2:-}"
# The subject most specific part first, joined with ", ", values quoted
# where they hold a comma or the like, as .NET's X500DistinguishedName prints it.
subject="$(openssl x509 -in "$cert" -noout -subject -nameopt RFC2253 | sed 's/^subject=//' | python3 -c '
import re, sys
name = sys.stdin.read().strip()
parts = re.split(r"(?<!\\),", name)
out = []
for part in parts:
    key, value = part.split("=", 1)
    value = re.sub(r"\\(.)", r"\1", value)
    if re.search(r"[,+=\"\\<>#;]", value) or value != value.strip():
        value = "\"" + value.replace("\"", "\"\"") + "\""
    out.append(f"{key}={value}")
print(", ".join(out))')"
thumbprint="$(openssl x509 -in "$cert" -noout -fingerprint -sha256 | sed 's/^.*=//; s/://g')"
last_day="$(date -u -d "$(openssl x509 -in "$cert" -noout -enddate | sed 's/^notAfter=//')" +%F)"
if [[ -n "$readme" ]]; then
    named="$(sed -n "s/^\$subject = '\(.*\)'; \$thumbprint = '\(.*\)'\$/\1\t\2/p" "$readme")"
    if [[ "$named" != "$subject"$'\t'"$thumbprint" ]]; then
        echo "authenticode-signer: README.md's Windows check names the signer \"${named//$'\t'/\", thumbprint \"}\"," \
            "not this certificate's: every user's check would fail. Put these into README.md's" \
            "\"Checking a download\" and commit it:" >&2
        echo "    Authenticode signer: $subject" >&2
        echo "    Authenticode SHA-256 thumbprint: $thumbprint" >&2
        echo "\$subject = '$subject'; \$thumbprint = '$thumbprint'" >&2
        exit 1
    fi
fi
printf '%s\t%s\t%s\n' "$subject" "$thumbprint" "$last_day"
