# The warnings every target of ours is compiled with, set once here. With
# UPDATE_WERROR (scripts/test turns it on) they are errors. Included after
# GoogleTest is added, so its own sources keep the flags its build gives them.
set(update_warnings -Wall -Wextra)
if(WIN32)
  # Win32 structures are filled by their first member: {sizeof(s)}.
  list(APPEND update_warnings -Wno-missing-field-initializers)
  # GCC 12 takes the copy in a std::wstring made from a short literal for an
  # out-of-bounds memcpy (or over-read) inside mingw's inline wmemcpy: a false report on
  # every wide path.
  list(APPEND update_warnings -Wno-array-bounds -Wno-stringop-overread)
endif()
if(UPDATE_WERROR)
  list(APPEND update_warnings -Werror)
endif()
# Not for the resource compiler.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${update_warnings}>")
