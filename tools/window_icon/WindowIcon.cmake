# ondrava_generate_window_icon(<out_var>)
# Adds, in the calling directory, the build step that turns the first image of
# icons/icon.ico into the source defining compiled_window_icon(), and sets
# <out_var> to that source's path.
function(ondrava_generate_window_icon out_var)
  ondrava_host_tool_path(_tool ondrava_window_icon)
  set(_ico "${PROJECT_SOURCE_DIR}/icons/icon.ico")
  set(_source "${ONDRAVA_GENERATED_DIR}/ondrava/window_icon.cpp")
  set(_depends "${_ico}")
  if(NOT CMAKE_CROSSCOMPILING)
    list(APPEND _depends ondrava_window_icon)
  endif()
  add_custom_command(
    OUTPUT "${_source}"
    COMMAND "${_tool}" "${_ico}" "${_source}"
    DEPENDS ${_depends}
    COMMENT "Generating the window icon from icons/icon.ico"
    VERBATIM)
  set(${out_var} "${_source}" PARENT_SCOPE)
endfunction()
