# Build-time generators run on the build machine. In a native build they are
# ordinary targets of this project; in a cross build (Windows from Linux) they
# are built once for the host in a nested project and imported from there.
function(ondrava_host_tool_path out name)
  if(CMAKE_CROSSCOMPILING)
    set(${out} "${CMAKE_BINARY_DIR}/host-tools/bin/${name}" PARENT_SCOPE)
  else()
    set(${out} "$<TARGET_FILE:${name}>" PARENT_SCOPE)
  endif()
endfunction()
