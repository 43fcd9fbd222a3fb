#!/usr/bin/env bash
# The signed release, with a throwaway test CA and code-signing certificate
# made here by openssl:
#   - scripts/release signs both exes, once with a PKCS#12 file and the
#     password in the environment, once with a key and a certificate and a
#     password file: the two releases have the same bytes;
#   - osslsigncode verify against the test CA passes for both exes, fails
#     against another CA and fails once one byte of the file changed; without
#     the signature each exe is the unsigned build's file again; the zips and
#     SHA256SUMS hold the signed exes;
#   - with a time-stamp server (a local one, openssl ts behind a small Perl
#     HTTP server) the signature is time-stamped, and still verifies at a time
#     when the certificate has expired, as one without a time stamp does not;
#   - a key inside the repository, a missing key file, a wrong password, an
#     expired certificate and a time-stamp server that does not answer each
#     fail with their own message and leave no release folder;
#   - no run leaves a file in its temporary folder or puts the password in
#     its output or its files;
#   - the window program's GUI tests pass against the signed 64-bit exe under
#     the host's Wine (all but the long-run cases, which take most of the
#     suite's time and read nothing from the file that the others do not).
#
#   scripts/test_signing.sh
#
# Uses build/win32 and build/win64 as scripts/release does, and the GUI test
# program of build/win64 (built when missing) with its Wine prefix.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
me=test_signing

work=$(mktemp -d /tmp/update-signing-test.XXXXXX) || exit 2
tsa_pid=""
cleanup() {
  [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "$me: FAILED: $*"
  failures=$((failures + 1))
}
pass() { echo "$me: ok: $*"; }

# The test CA, a code-signing certificate from it (valid for a day), an
# expired one, a time-stamping one, and another CA that trusts none of them.
pki=$work/pki
mkdir -p "$pki"
password="ein 'Pass' \$wort; $RANDOM$RANDOM"
printf '%s\n' "$password" >"$pki/password"
make_ca() {  # make_ca NAME
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/$1.key" -out "$pki/$1.pem" -days 3 \
    -subj "/CN=update test $1" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
make_cert() {  # make_cert NAME DAYS EXTENDED_KEY_USAGE
  openssl req -newkey rsa:2048 -nodes -keyout "$pki/$1.key" -out "$pki/$1.csr" \
    -subj "/CN=update test $1" 2>/dev/null &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,%s\n' \
      "$3" >"$pki/$1.ext" &&
    openssl x509 -req -in "$pki/$1.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -set_serial "0x$(openssl rand -hex 8)" \
      -days "$2" -extfile "$pki/$1.ext" -out "$pki/$1.pem" 2>/dev/null
}
# A PKCS#12 file of the certificate, its key and the CA, under the password.
make_pkcs12() {  # make_pkcs12 NAME
  openssl pkcs12 -export -in "$pki/$1.pem" -inkey "$pki/$1.key" -certfile "$pki/ca.pem" \
    -passout "file:$pki/password" -out "$pki/$1.p12"
}
{
  make_ca ca && make_ca other &&
    make_cert signer 1 codeSigning && make_pkcs12 signer &&
    make_cert expired -1 codeSigning && make_pkcs12 expired &&
    make_cert tsa 2 timeStamping &&
    openssl pkey -in "$pki/signer.key" -aes256 -passout "file:$pki/password" -out "$pki/signer-key.pem" &&
    cat "$pki/signer.pem" "$pki/ca.pem" >"$pki/signer-chain.pem"
} || { echo "$me: openssl could not make the test certificates" >&2; exit 1; }
echo "$me: test CA and certificates made in $pki"

# The RFC 3161 time-stamp server: openssl ts answers each request that the
# Perl server reads off a local port.
cat >"$pki/tsa.cnf" <<EOF
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $pki/tsa-serial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
EOF
start_tsa() {
  perl -MIO::Socket::INET -e '
    my ($pki) = @ARGV;
    my $server = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 5,
                                       ReuseAddr => 1) or die "tsa: $!";
    open(my $port, ">", "$pki/tsa-port.tmp") or die; print $port $server->sockport; close $port;
    rename("$pki/tsa-port.tmp", "$pki/tsa-port");
    while (my $client = $server->accept) {
      my $length = 0;
      while (my $line = <$client>) {
        last if $line =~ /^\r?\n$/;
        $length = $1 if $line =~ /^Content-Length:\s*(\d+)/i;
      }
      read($client, my $query, $length);
      open(my $q, ">:raw", "$pki/query.tsq") or die; print $q $query; close $q;
      system("openssl", "ts", "-reply", "-config", "$pki/tsa.cnf", "-queryfile", "$pki/query.tsq",
             "-signer", "$pki/tsa.pem", "-inkey", "$pki/tsa.key", "-chain", "$pki/ca.pem",
             "-out", "$pki/reply.tsr");
      open(my $r, "<:raw", "$pki/reply.tsr") or die; local $/; my $reply = <$r>; close $r;
      print $client "HTTP/1.1 200 OK\r\nContent-Type: application/timestamp-reply\r\n",
                    "Content-Length: ", length($reply), "\r\nConnection: close\r\n\r\n", $reply;
      close $client;
    }' "$pki" >"$pki/tsa.log" 2>&1 &
  tsa_pid=$!
  for _ in $(seq 1 50); do
    [ -s "$pki/tsa-port" ] && return 0
    sleep 0.1
  done
  return 1
}

# release NAME [OPTIONS...]: scripts/release into $work/NAME, with its own
# temporary folder and its output in $work/NAME.log; its exit status. Also
# checks what every run must keep: no password in the output or the release,
# nothing left in the temporary folder.
release() {
  local name=$1
  shift
  mkdir -p "$work/tmp-$name"
  TMPDIR=$work/tmp-$name bash scripts/release --dist "$work/$name" "$@" >"$work/$name.log" 2>&1
  local rc=$?
  if grep -q -F "$password" "$work/$name.log"; then
    fail "$name: the password is in the output"
  fi
  if [ -d "$work/$name" ] && grep -r -q -a -F "$password" "$work/$name"; then
    fail "$name: the password is in the release"
  fi
  if [ -n "$(ls -A "$work/tmp-$name")" ]; then
    fail "$name: left in its temporary folder: $(ls -A "$work/tmp-$name" | tr '\n' ' ')"
  fi
  return $rc
}
verify() {  # verify FILE [OPTIONS...]: osslsigncode verify, its output in $work/verify.log
  local file=$1
  shift
  osslsigncode verify "$@" -in "$file" >"$work/verify.log" 2>&1
}

# Signed twice, the key given two ways.
SIGN_PKCS12=$pki/signer.p12 SIGN_PASSWORD=$password SIGN_URL=https://example.org/visakone \
  release pkcs12 ||
  { tail -20 "$work/pkcs12.log"; fail "release with a PKCS#12 file"; }
release pem --key "$pki/signer-key.pem" --cert "$pki/signer-chain.pem" \
  --password-file "$pki/password" --url https://example.org/visakone ||
  { tail -20 "$work/pem.log"; fail "release with a key and a certificate"; }
grep "^release: signing" "$work/pkcs12.log"
if diff -r "$work/pkcs12" "$work/pem" >/dev/null; then
  pass "both signed releases have the same bytes"
  cat "$work/pkcs12/SHA256SUMS"
else
  fail "the two signed releases differ"
  diff "$work/pkcs12/SHA256SUMS" "$work/pem/SHA256SUMS"
fi

dist=$work/pkcs12
if [ -f "$dist/SHA256SUMS" ]; then
  (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
  for arch in win32 win64; do
    exe=$dist/$arch/update.exe
    if verify "$exe" -CAfile "$pki/ca.pem" &&
      grep -q "Message digest algorithm *: SHA256" "$work/verify.log" &&
      grep -q "Text description: Visakone update" "$work/verify.log" &&
      grep -q "URL description: https://example.org/visakone" "$work/verify.log"; then
      pass "$arch: verified against the test CA: SHA-256, with the program's name and web address"
    else
      cat "$work/verify.log"
      fail "$arch: osslsigncode verify against the test CA"
    fi
    verify "$exe" -CAfile "$pki/other.pem" && fail "$arch: verified against a CA that did not issue the certificate"
    osslsigncode remove-signature -in "$exe" -out "$work/$arch-unsigned.exe" >/dev/null 2>&1
    if ! cmp -s "$work/$arch-unsigned.exe" "build/$arch/shell/update.exe"; then
      fail "$arch: without its signature the exe is not the unsigned build's file"
    elif ! unzip -p "$dist"/update-*-"$arch".zip update.exe | cmp -s - "$exe"; then
      fail "$arch: the zip does not hold the signed exe"
    else
      pass "$arch: without its signature the exe is the unsigned build's file; the zip holds the signed one"
    fi
    # One byte changed, far into the code.
    cp "$exe" "$work/$arch-changed.exe"
    printf '\x5a' | dd of="$work/$arch-changed.exe" bs=1 seek=4096 conv=notrunc status=none
    if verify "$work/$arch-changed.exe" -CAfile "$pki/ca.pem"; then
      fail "$arch: verify passes after one byte changed"
    else
      echo "$me: $arch, one byte changed, osslsigncode verify says:"
      grep -E "MISMATCH|verification: failed|^Failed" "$work/verify.log" | sed 's/^/    /'
      pass "$arch: one changed byte fails the verification"
    fi
  done
fi

# The time stamp, and why it matters: a week later both certificates have
# expired; only the time-stamped signature still verifies.
later=$(($(date +%s) + 7 * 86400))
if start_tsa; then
  tsa=http://127.0.0.1:$(cat "$pki/tsa-port")/
  release stamped --pkcs12 "$pki/signer.p12" --password-file "$pki/password" --timestamp "$tsa" ||
    { tail -20 "$work/stamped.log"; fail "release with a time stamp"; }
  exe=$work/stamped/win32/update.exe
  if [ -f "$exe" ] && verify "$exe" -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/ca.pem" &&
    grep -q "Timestamp Server Signature verification: ok" "$work/verify.log"; then
    pass "time-stamped by $tsa"
  else
    cat "$work/verify.log" "$pki/tsa.log" 2>/dev/null
    fail "no verified time stamp"
  fi
  verify "$exe" -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/ca.pem" -time "$later" ||
    fail "the time-stamped signature does not verify once the certificate has expired"
else
  fail "the local time-stamp server did not start"
fi
if verify "$dist/win32/update.exe" -CAfile "$pki/ca.pem" -time "$later" ||
  ! grep -q "certificate has expired" "$work/verify.log"; then
  fail "a signature without a time stamp does not fail for the expired certificate"
else
  pass "after the certificate expired only the time-stamped signature verifies"
fi

# Failures: each its own message, and no release folder.
failure_cases=(
  "key in the repository|outside the repository|--pkcs12 $root/build/signer.p12 --password-file $pki/password"
  "missing key file|does not exist|--pkcs12 $pki/none.p12 --password-file $pki/password"
  "wrong password|password does not open|--pkcs12 $pki/signer.p12 --password-file $pki/wrong"
  "wrong password for a key|password does not open|--key $pki/signer-key.pem --cert $pki/signer-chain.pem --password-file $pki/wrong"
  "expired certificate|certificate .*expired on|--pkcs12 $pki/expired.p12 --password-file $pki/password"
  "time-stamp server not answering|signing .* failed \\(time stamp from http://127.0.0.1:9/\\)|--pkcs12 $pki/signer.p12 --password-file $pki/password --timestamp http://127.0.0.1:9/"
)
printf 'not the password\n' >"$pki/wrong"
n=0
for entry in "${failure_cases[@]}"; do
  IFS='|' read -r what message options <<<"$entry"
  n=$((n + 1))
  mkdir -p "$work/failed$n"
  : >"$work/failed$n/SHA256SUMS"  # an earlier release there goes too
  # shellcheck disable=SC2086  # the options split at blanks
  if release "failed$n" $options; then
    fail "$what: the release succeeded"
  elif ! grep -q -E "^release: .*$message" "$work/failed$n.log"; then
    tail -5 "$work/failed$n.log"
    fail "$what: no message \"$message\""
  elif [ -e "$work/failed$n" ]; then
    fail "$what: the release folder is left"
  else
    pass "$what: $(grep -E "^release: .*$message" "$work/failed$n.log")"
  fi
done

# The GUI tests against the signed 64-bit exe: their program with the signed
# exe beside it, in a build folder of their own that shares build/win64's
# Wine prefix.
cmake --build build/win64 --target update_gui_tests >/dev/null || fail "building the GUI tests"
gui=$work/gui
mkdir -p "$gui/tests/gui" "$root/build/win64/wineprefix-gui"
ln -s "$root/build/win64/wineprefix-gui" "$gui/wineprefix-gui"
cp build/win64/tests/gui/update_gui_tests.exe "$gui/tests/gui/"
if ! cp "$dist/win64/update.exe" "$gui/tests/gui/update.exe"; then
  fail "no signed 64-bit exe for the GUI tests"
elif bash scripts/test_gui.sh "$gui" --gtest_filter='-Input/LongRun.*' >"$work/gui.log" 2>&1; then
  grep -E "^\[==========\] .* ran|^\[  PASSED  \]" "$work/gui.log"
  pass "GUI tests against the signed 64-bit exe"
else
  tail -40 "$work/gui.log"
  fail "GUI tests against the signed 64-bit exe"
fi

if [ "$failures" -gt 0 ]; then
  echo "$me: $failures failed"
  exit 1
fi
echo "$me: all passed in $SECONDS s"
