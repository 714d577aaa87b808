# Fails when a program maps a heavy library at start (SDL2 and the sound and display servers'
# clients it brings, FFmpeg, libcurl, libcrypto): they are opened when first called, so a program
# that never calls them, as most test programs, starts without them.
# cmake -DLDD=<ldd> -DFILES=<file>,<file>... -P light_programs_check.cmake
string(REPLACE "," ";" files "${FILES}")
set(heavy "lib(SDL2|av[a-z]+|sw[a-z]+|curl[-a-z]*|pulse[-a-z]*|X11|asound|crypto)[-.]")
foreach(file ${files})
  execute_process(COMMAND ${LDD} ${file} OUTPUT_VARIABLE libraries COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "\n[ \t]*${heavy}[^ \t\n]*" found "\n${libraries}")
  if(found)
    string(REGEX REPLACE "[ \t\n]+" " " found "${found}")
    message(SEND_ERROR "${file} maps at start:${found}")
  else()
    message(STATUS "${file}: no heavy library at start")
  endif()
endforeach()
