#!/usr/bin/env bash
# Authenticode signing (scripts/windows/authenticode.sh) with a certificate a
# certification authority issued: a test root, an intermediate and a signing
# certificate made here with openssl sign a small Windows program; the
# signature verifies against the root alone and carries the signing
# certificate and the intermediate. A self-signed certificate still works; a
# chain that does not lead to the given root, or lacks its intermediate, is
# refused and leaves the program as it was. A signature time-stamped by a
# time-stamp service on 127.0.0.1 (with a root of its own) still verifies
# after the 30-day certificate has expired, where one without a time stamp
# does not; a time stamp that does not verify is refused.
#   authenticode_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
sign="$source_dir/scripts/windows/authenticode.sh"

work="$(mktemp -d)"
service=""
trap '[[ -z "$service" ]] || kill "$service"; rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The smallest PE32+ program: its headers and one section holding "ret".
python3 - program.exe <<'PYTHON'
import struct, sys
dos = b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40)
coff = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 240, 0x22)
optional = struct.pack("<HBBIIIII", 0x20B, 14, 0, 0x200, 0, 0, 0x1000, 0x1000)
optional += struct.pack("<QIIHHHHHHIIIIHHQQQQII", 0x140000000, 0x1000, 0x200, 6, 0, 0, 0, 6, 0, 0,
                        0x2000, 0x200, 0, 3, 0x8160, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
optional += b"\0" * (16 * 8)
section = b".text\0\0\0" + struct.pack("<IIIIIIHHI", 1, 0x1000, 0x200, 0x200, 0, 0, 0, 0, 0x60000020)
headers = dos + b"PE\0\0" + coff + optional + section
open(sys.argv[1], "wb").write(headers + b"\0" * (0x200 - len(headers)) + b"\xc3" + b"\0" * 0x1FF)
PYTHON

# certificate NAME SUBJECT ISSUER KIND: NAME.pem and NAME.key, issued by
# ISSUER (self-signed when ISSUER is "-"), a CA or a code-signing leaf.
certificate() {
    local name="$1" subject="$2" issuer="$3" kind="$4"
    if [[ "$kind" == ca ]]; then
        printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' >"$name.ext"
    else
        printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
            >"$name.ext"
    fi
    openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$subject" 2>/dev/null
    if [[ "$issuer" == - ]]; then
        openssl x509 -req -in "$name.csr" -key "$name.key" -out "$name.pem" -days 30 -extfile "$name.ext" 2>/dev/null
    else
        openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -CAcreateserial \
            -out "$name.pem" -days 30 -extfile "$name.ext" 2>/dev/null
    fi
}
certificate root "Test root CA" - ca
certificate intermediate "Test intermediate CA" root ca
certificate leaf "Corvelle Converter test signer" intermediate leaf
certificate other-root "Another root CA" - ca
certificate self "Corvelle Converter self-signed" - leaf
cat leaf.pem intermediate.pem >chain.pem

# signs NAME CERT KEY [ROOT]: a copy of the program signed as NAME.exe (the
# time-stamp service and its root from the environment, when set there).
signs() {
    cp program.exe "$1.exe"
    CONVERTER_AUTHENTICODE_CERT="$2" CONVERTER_AUTHENTICODE_KEY="$3" CONVERTER_AUTHENTICODE_CA="${4:-}" \
        SOURCE_DATE_EPOCH="$(date +%s)" "$sign" "$1.exe" >"$1.log" 2>&1
}

echo "== A certificate issued through an intermediate =="
signs chained chain.pem leaf.key root.pem || fail "signing with the chain failed: $(cat chained.log)"
osslsigncode verify -CAfile root.pem -in chained.exe >verify.log 2>&1 ||
    fail "the signed program does not verify against the root: $(tail -n 5 verify.log)"
osslsigncode extract-signature -pem -in chained.exe -out signature.pem >/dev/null 2>&1 || true
embedded="$(openssl pkcs7 -in signature.pem -print_certs -noout 2>/dev/null | sed -n 's/^subject=.*CN *= *//p' | sort | paste -sd ,)"
[[ "$embedded" == "Corvelle Converter test signer,Test intermediate CA" ]] ||
    fail "the signature carries \"$embedded\", not the signing certificate and the intermediate"

echo "== A self-signed certificate =="
signs self self.pem self.key || fail "signing with a self-signed certificate failed: $(cat self.log)"
osslsigncode verify -CAfile self.pem -in self.exe >/dev/null 2>&1 || fail "the self-signed program does not verify"

echo "== A chain that does not lead to the root is refused =="
while IFS='|' read -r case cert root; do
    if signs refused "$cert" leaf.key "$root"; then
        fail "$case: signed anyway"
    elif ! grep -q "does not verify" refused.log; then
        fail "$case: refused without saying why: $(cat refused.log)"
    fi
    cmp -s program.exe refused.exe || fail "$case: the program was changed"
    [[ ! -e refused.exe.signed ]] || fail "$case: a half-signed file was left"
done <<'CASES'
another root|chain.pem|other-root.pem
no intermediate|leaf.pem|root.pem
CASES

echo "== A time stamp outlives the certificate =="
certificate tsa-root "Test time-stamp root" - ca
openssl req -new -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=Test time-stamp service" 2>/dev/null
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext
openssl x509 -req -in tsa.csr -CA tsa-root.pem -CAkey tsa-root.key -CAcreateserial -out tsa.pem -days 3650 \
    -extfile tsa.ext 2>/dev/null
echo 01 >tsa-serial
cat >tsa.cnf <<CONFIG
[ tsa ]
default_tsa = service
[ service ]
serial = $work/tsa-serial
signer_cert = $work/tsa.pem
signer_key = $work/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
CONFIG
coproc service_output { exec python3 "$source_dir/tests/scripts/time_stamp_service.py" "$work"; }
# shellcheck disable=SC2154  # (set by coproc)
service="$service_output_PID"
read -r port <&"${service_output[0]}"
export CONVERTER_AUTHENTICODE_TIMESTAMP="http://127.0.0.1:$port/"
CONVERTER_AUTHENTICODE_TSA_CA=tsa-root.pem signs stamped chain.pem leaf.key root.pem ||
    fail "signing with a time stamp failed: $(cat stamped.log)"
signs foreign-stamp chain.pem leaf.key root.pem &&
    fail "a time stamp that does not verify against the machine's roots was taken"
grep -q "time stamp of foreign-stamp.exe .* does not verify" foreign-stamp.log ||
    fail "a time stamp that does not verify was refused without saying why: $(cat foreign-stamp.log)"
unset CONVERTER_AUTHENTICODE_TIMESTAMP
# chained.exe (above) has no time stamp; the certificates are valid for 30 days.
now="$(date +%s)"
while IFS='|' read -r program day expected; do
    if osslsigncode verify -CAfile root.pem -TSA-CAfile tsa-root.pem -time "$((now + day * 86400))" \
        -in "$program.exe" >verify.log 2>&1; then
        verdict=verifies
    else
        verdict=fails
    fi
    [[ "$verdict" == "$expected" ]] || fail "$program on day $day: $verdict, not $expected: $(tail -n 5 verify.log)"
done <<'CASES'
chained|26|verifies
chained|76|fails
stamped|26|verifies
stamped|76|verifies
CASES

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all Authenticode checks passed"
