# The ordinary user some test cases run as: the OS holds it to read-only
# files, which it does not do for root. Source it, then:
#
#   test_user_init   as root, makes the user updtest when missing and sets
#                    test_user to its name; otherwise leaves test_user empty
#   as_user COMMAND...
#                    runs COMMAND as that user with its home (as is when
#                    test_user is empty)

test_user=""

test_user_init() {
  [ "$(id -u)" -eq 0 ] || return 0
  test_user=updtest
  id "$test_user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$test_user"
}

as_user() {
  if [ -z "$test_user" ]; then
    "$@"
    return
  fi
  setpriv --reuid="$test_user" --regid="$test_user" --clear-groups \
    env HOME="$(getent passwd "$test_user" | cut -d: -f6)" "$@"
}
