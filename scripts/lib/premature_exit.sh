# Whether a GoogleTest program got to the normal end of its tests. GoogleTest
# writes the file named in TEST_PREMATURE_EXIT_FILE when its tests start and
# removes it when they end normally; the file is made here beforehand as
# well, so a program that ends before its tests start leaves it too. Source
# it, then:
#
#   premature_exit_init    makes a folder that every user may write (the test
#                          programs run as the ordinary user too) and sets
#                          premature_exit_file to a file in it
#   premature_exit_arm     makes the file; before each run
#   premature_exit_check NAME RC
#                          0 when RC is 0 and the file is gone; else 1, with
#                          a line naming NAME when the file is still there
#                          (NAME ended part-way). Never 77, CTest's skip
#   premature_exit_clean   removes the folder; the caller's EXIT trap calls it

premature_exit_dir=""
premature_exit_file=""

premature_exit_init() {
  premature_exit_dir=$(mktemp -d /tmp/update-gtest-end.XXXXXX) || return 1
  chmod 0777 "$premature_exit_dir"
  premature_exit_file=$premature_exit_dir/running
}

premature_exit_arm() {
  (umask 0111 && : >"$premature_exit_file")
}

premature_exit_check() {  # premature_exit_check NAME RC
  if [ -e "$premature_exit_file" ]; then
    echo "$1 ended part-way (exit $2): its tests never reached their end" >&2
    rm -f "$premature_exit_file"
    return 1
  fi
  [ "$2" -eq 0 ]
}

premature_exit_clean() {
  [ -z "$premature_exit_dir" ] || rm -rf "$premature_exit_dir"
  premature_exit_dir=""
}
