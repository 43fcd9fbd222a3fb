# The ordinary user some test cases run as: the OS holds it to read-only
# files, which it does not do for root. Source it, then:
#
#   test_user_init   as root, makes the user updtest when missing and sets
#                    test_user to its name; otherwise leaves test_user empty
#   as_user COMMAND...
#                    runs COMMAND as that user with its home (as is when
#                    test_user is empty)
#   run_as NAME COMMAND...
#                    runs COMMAND as the user NAME with its home
#   user_home NAME   prints NAME's home folder

test_user=""

test_user_init() {
  [ "$(id -u)" -eq 0 ] || return 0
  test_user=updtest
  id "$test_user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$test_user"
}

user_home() { getent passwd "$1" | cut -d: -f6; }

run_as() {
  local name=$1
  shift
  setpriv --reuid="$name" --regid="$name" --clear-groups env HOME="$(user_home "$name")" "$@"
}

as_user() {
  if [ -z "$test_user" ]; then
    "$@"
  else
    run_as "$test_user" "$@"
  fi
}
