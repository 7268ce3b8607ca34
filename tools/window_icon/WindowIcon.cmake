# ondrava_generate_window_icon(<out_var>)
# Adds, in the calling directory, the build steps that turn icons/icon.ico into
# the sources defining compiled_window_icon() (its first image) and
# compiled_larger_window_icons(), and a target ondrava_window_icon_source that
# runs them; sets <out_var> to the sources' paths.
function(ondrava_generate_window_icon out_var)
  ondrava_host_tool_path(_tool ondrava_window_icon)
  set(_ico "${PROJECT_SOURCE_DIR}/icons/icon.ico")
  set(_source "${ONDRAVA_GENERATED_DIR}/ondrava/window_icon.cpp")
  set(_larger_source "${ONDRAVA_GENERATED_DIR}/ondrava/larger_window_icons.cpp")
  # Windows loads the larger images from the executable's icon group at the
  # window's DPI; elsewhere they are compiled in.
  if(ONDRAVA_BACKEND STREQUAL "win32")
    set(_larger_sides "none")
  else()
    set(_larger_sides "32,48,64,128")
  endif()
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
  add_custom_command(
    OUTPUT "${_larger_source}"
    COMMAND "${_tool}" --larger "${_larger_sides}" "${_ico}" "${_larger_source}"
    DEPENDS "${_ico}" ${_tool_target}
    COMMENT "Generating the larger window icons from icons/icon.ico"
    VERBATIM)
  add_custom_target(ondrava_window_icon_source DEPENDS "${_source}" "${_larger_source}")
  set(${out_var} "${_source}" "${_larger_source}" PARENT_SCOPE)
endfunction()
