# ondrava_generate_window_icon(<out_var>)
# Adds, in the calling directory, the build step that turns the first image of
# icons/icon.ico into the source defining compiled_window_icon(), and a target
# ondrava_window_icon_source that runs it; sets <out_var> to the source's path.
function(ondrava_generate_window_icon out_var)
  ondrava_host_tool_path(_tool ondrava_window_icon)
  set(_ico "${PROJECT_SOURCE_DIR}/icons/icon.ico")
  set(_source "${ONDRAVA_GENERATED_DIR}/ondrava/window_icon.cpp")
  if(CMAKE_CROSSCOMPILING)
    set(_tool_target ondrava_host_tools)
  else()
    set(_tool_target ondrava_window_icon)
  endif()
  add_custom_command(
    OUTPUT "${_source}"
    COMMAND "${_tool}" "${_ico}" "${_source}"
    DEPENDS "${_ico}" ${_tool_target}
    COMMENT "Generating the window icon from icons/icon.ico"
    VERBATIM)
  add_custom_target(ondrava_window_icon_source DEPENDS "${_source}")
  set(${out_var} "${_source}" PARENT_SCOPE)
endfunction()
