# Fails when a program or library carries a platform layer of its own instead of using
# libvl3platform.so: its handles, queues and windows would be unknown to the rest of the process.
# cmake -DNM=<nm> -DOBJDUMP=<objdump> -DFILES=<file>,<file>... -P one_platform_check.cmake
string(REPLACE "," ";" files "${FILES}")
foreach(file ${files})
  execute_process(COMMAND ${NM} --defined-only ${file} OUTPUT_VARIABLE symbols
                  COMMAND_ERROR_IS_FATAL ANY)
  if(symbols MATCHES " _Z18GetCurrentThreadIdv\n| _Z12PostMessageAP6HWND__jml\n")
    message(FATAL_ERROR "${file} holds a copy of the platform layer")
  endif()
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
  if(NOT headers MATCHES "NEEDED +libvl3platform\\.so\n")
    message(FATAL_ERROR "${file} does not use libvl3platform.so")
  endif()
  message(STATUS "${file}: uses libvl3platform.so")
endforeach()
