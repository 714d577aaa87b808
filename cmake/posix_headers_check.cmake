# Fails when game code includes a POSIX system header: outside platform/ and libs/ the system
# is reached only through the platform layer.
# cmake -DROOT=<source folder> -P posix_headers_check.cmake
file(GLOB entries RELATIVE ${ROOT} ${ROOT}/*)
set(sources "")
foreach(entry ${entries})
  if(IS_DIRECTORY ${ROOT}/${entry} AND NOT entry MATCHES "^(\\.|build|platform$|libs$)")
    file(GLOB_RECURSE found ${ROOT}/${entry}/*.cpp ${ROOT}/${entry}/*.cc ${ROOT}/${entry}/*.c
         ${ROOT}/${entry}/*.h ${ROOT}/${entry}/*.hpp ${ROOT}/${entry}/*.inc)
    list(APPEND sources ${found})
  endif()
endforeach()
set(offending "")
foreach(source ${sources})
  file(STRINGS ${source} lines
       REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](sys/[^>\"]*|unistd\\.h|fcntl\\.h)[>\"]")
  foreach(line ${lines})
    file(RELATIVE_PATH name ${ROOT} ${source})
    string(STRIP "${line}" line)
    string(APPEND offending "\n  ${name}: ${line}")
  endforeach()
endforeach()
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}")
endif()
if(offending)
  message(FATAL_ERROR "POSIX headers outside platform/ and libs/ (use the platform layer):"
                      "${offending}")
endif()
message(STATUS "${count} sources outside platform/ and libs/ include no POSIX system header")
