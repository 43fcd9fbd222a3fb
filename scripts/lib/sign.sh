# Authenticode signing of the release's exes with the maintainer's key, by
# osslsigncode. Source it, then:
#
#   sign_begin        when a key is given, checks it and its password and
#                     readies the signing; returns 1 when no key is given
#   sign_exe IN OUT   signs IN into OUT (which must not exist)
#   sign_end          removes the private folder; sign_begin's caller calls
#                     it from its EXIT trap
#
# What to sign with, from the environment (scripts/release's options set the
# same variables):
#   SIGN_PKCS12         a PKCS#12 file with the key and the certificates, or
#   SIGN_KEY, SIGN_CERT the key and a PEM file of the certificate (its chain
#                       after it)
#   SIGN_PASSWORD       the key's password itself, or
#   SIGN_PASSWORD_FILE  a file whose first line is the password
#   SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server; without one the
#                       signature has no time stamp
#   SIGN_URL            a web address for the signature
#
# The password goes to openssl and osslsigncode only through a file in a
# private folder (mode 0700, removed by sign_end), never on a command line
# nor in an environment: the caller takes SIGN_PASSWORD out of its
# environment (export -n) before it runs any program, and sign_begin unsets
# it once read.
# Without a time stamp the signing time is SOURCE_DATE_EPOCH, so the same
# bytes and key give the same signed bytes.
#
# sign_run, an array the caller may set after sourcing this file, is put
# before each openssl and osslsigncode (scripts/release: env -i and the
# release's environment).

# Shown as the program's name in the signature. osslsigncode writes it as an
# ASCII string, so "Visakone päivitys" would arrive garbled.
sign_name="Visakone update"
sign_dir=""
sign_password=""
sign_certs=()  # osslsigncode's arguments that name the key and certificates
sign_run=()    # the caller's, once it sourced this file

_sign_run() {
  "${sign_run[@]}" "$@"
}

_sign_fail() {
  echo "release: $*" >&2
  return 2
}

# A file named by a setting: readable, and named absolutely.
_sign_file() {  # _sign_file VARIABLE
  local name=$1 file=${!1}
  [ -e "$file" ] || _sign_fail "$name: $file does not exist" || return
  [ -f "$file" ] && [ -r "$file" ] || _sign_fail "$name: $file is not a readable file" || return
  printf -v "$name" '%s' "$(realpath "$file")"
}

sign_begin() {
  if [ -z "${SIGN_PKCS12:-}${SIGN_KEY:-}${SIGN_CERT:-}" ]; then
    [ -z "${SIGN_PASSWORD:-}${SIGN_PASSWORD_FILE:-}${SIGN_TIMESTAMP_URL:-}${SIGN_URL:-}" ] ||
      _sign_fail "a signing setting is given but no key (SIGN_PKCS12, or SIGN_KEY and SIGN_CERT)" ||
      return
    return 1
  fi
  _sign_run sh -c 'command -v osslsigncode' >/dev/null ||
    _sign_fail "osslsigncode is not installed (scripts/setup)" || return
  if [ -n "${SIGN_PKCS12:-}" ]; then
    [ -z "${SIGN_KEY:-}${SIGN_CERT:-}" ] ||
      _sign_fail "give either SIGN_PKCS12 or SIGN_KEY and SIGN_CERT, not both" || return
    _sign_file SIGN_PKCS12 || return
  else
    [ -n "${SIGN_KEY:-}" ] && [ -n "${SIGN_CERT:-}" ] ||
      _sign_fail "SIGN_KEY and SIGN_CERT go together" || return
    _sign_file SIGN_KEY || return
    _sign_file SIGN_CERT || return
  fi
  if [ -n "${SIGN_PASSWORD_FILE:-}" ]; then
    [ -z "${SIGN_PASSWORD:-}" ] ||
      _sign_fail "give either SIGN_PASSWORD or SIGN_PASSWORD_FILE, not both" || return
    _sign_file SIGN_PASSWORD_FILE || return
    IFS= read -r sign_password <"$SIGN_PASSWORD_FILE" || true  # no line end is fine
    sign_password=${sign_password%$'\r'}
  else
    sign_password=${SIGN_PASSWORD:-}
  fi
  unset SIGN_PASSWORD  # read: sign_password holds it now

  sign_dir=$(mktemp -d "${TMPDIR:-/tmp}/update-sign.XXXXXX") || return 2
  chmod 0700 "$sign_dir"
  # A key without a password: openssl gets an empty one on its command line
  # (a file: password needs a line), osslsigncode none.
  local passin=pass:
  sign_certs=()
  if [ -n "$sign_password" ]; then
    (umask 077 && printf '%s' "$sign_password" >"$sign_dir/password") || return 2
    passin="file:$sign_dir/password"
    sign_certs=(-readpass "$sign_dir/password")
  fi

  # The password must open the key; the certificates are taken out to check
  # their dates. OpenSSL 3 opens a PKCS#12 file of older ciphers (RC2, 3DES)
  # only with -legacy.
  local certs=$sign_dir/certs.pem
  if [ -n "${SIGN_PKCS12:-}" ]; then
    if ! _sign_run openssl pkcs12 -in "$SIGN_PKCS12" -passin "$passin" -nokeys -out "$certs" 2>"$sign_dir/openssl.log" &&
      ! _sign_run openssl pkcs12 -legacy -in "$SIGN_PKCS12" -passin "$passin" -nokeys -out "$certs" 2>>"$sign_dir/openssl.log"; then
      if grep -q -i "mac verify\|password" "$sign_dir/openssl.log"; then
        _sign_fail "the password does not open $SIGN_PKCS12 (SIGN_PASSWORD or SIGN_PASSWORD_FILE)"
      else
        _sign_fail "$SIGN_PKCS12 is not a PKCS#12 file that openssl can read"
      fi
      return
    fi
    sign_certs=(-pkcs12 "$SIGN_PKCS12" "${sign_certs[@]}")
  else
    if ! _sign_run openssl pkey -in "$SIGN_KEY" -passin "$passin" -noout 2>"$sign_dir/openssl.log"; then
      if grep -q -i "bad decrypt\|password" "$sign_dir/openssl.log"; then
        _sign_fail "the password does not open $SIGN_KEY (SIGN_PASSWORD or SIGN_PASSWORD_FILE)"
      else
        _sign_fail "$SIGN_KEY is not a private key that openssl can read"
      fi
      return
    fi
    cp "$SIGN_CERT" "$certs"
    sign_certs=(-certs "$SIGN_CERT" -key "$SIGN_KEY" "${sign_certs[@]}")
  fi

  # Every certificate in the chain must still be valid: osslsigncode signs
  # with an expired one, and Windows then rejects the signature.
  local n=0 cert subject
  awk -v dir="$sign_dir" '/-BEGIN CERTIFICATE-/ { f = dir "/cert" ++n ".pem" } f { print > f }
    /-END CERTIFICATE-/ { close(f); f = "" }' "$certs"
  for cert in "$sign_dir"/cert*.pem; do
    [ -f "$cert" ] || continue
    n=$((n + 1))
    subject=$(_sign_run openssl x509 -in "$cert" -noout -subject -nameopt RFC2253 2>/dev/null) ||
      _sign_fail "a certificate in ${SIGN_PKCS12:-$SIGN_CERT} cannot be read" || return
    if ! _sign_run openssl x509 -in "$cert" -noout -checkend 0 >/dev/null; then
      _sign_fail "the certificate \"${subject#subject=}\" expired on" \
        "$(_sign_run openssl x509 -in "$cert" -noout -enddate | cut -d= -f2)"
      return
    fi
  done
  [ "$n" -gt 0 ] || _sign_fail "no certificate in ${SIGN_PKCS12:-$SIGN_CERT}" || return

  if [ -n "${SIGN_TIMESTAMP_URL:-}" ]; then
    echo "release: signing as \"$sign_name\", time-stamped by $SIGN_TIMESTAMP_URL"
  else
    echo "release: signing as \"$sign_name\" without a time stamp (no SIGN_TIMESTAMP_URL):" \
      "the signatures hold only until the certificate expires"
  fi
  return 0
}

sign_exe() {  # sign_exe IN OUT
  local args=(sign "${sign_certs[@]}" -h sha256 -n "$sign_name")
  [ -z "${SIGN_URL:-}" ] || args+=(-i "$SIGN_URL")
  if [ -n "${SIGN_TIMESTAMP_URL:-}" ]; then
    args+=(-ts "$SIGN_TIMESTAMP_URL")
  else
    args+=(-time "$SOURCE_DATE_EPOCH")
  fi
  if ! _sign_run osslsigncode "${args[@]}" -in "$1" -out "$2" >"$sign_dir/osslsigncode.log" 2>&1; then
    cat "$sign_dir/osslsigncode.log" >&2
    rm -f "$2"
    _sign_fail "signing $1 failed${SIGN_TIMESTAMP_URL:+ (time stamp from $SIGN_TIMESTAMP_URL)}"
    return
  fi
}

sign_end() {
  [ -z "$sign_dir" ] || rm -rf "$sign_dir"
  sign_dir=""
}
