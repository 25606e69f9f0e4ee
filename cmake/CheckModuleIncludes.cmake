# cmake -DLIST_FILE=<file of paths, one a line> -DSTAMP=<file> -P CheckModuleIncludes.cmake
#
# Module code talks to the platform through its public headers only: a
# header of a package's private/ folder (UiPrivate.h, the UI layer's Qt
# side) or a Qt header included by a module source is an error naming the
# file and the line. STAMP is written when every file passes.
file(STRINGS ${LIST_FILE} files)
set(offenders "")
foreach(file ${files})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "[<\"](([^>\"]*/)?private/[^>\"]*|([^>\"]*/)?UiPrivate\\.h|Qt[A-Za-z]*/[^>\"]*|Q[A-Z][A-Za-z0-9]*|q[a-z]+\\.h)[>\"]")
      list(APPEND offenders "${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "Module code includes a private or a Qt header (use the platform's public headers):\n  ${text}")
endif()
file(TOUCH ${STAMP})
