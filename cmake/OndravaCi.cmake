# Under CI (the CI environment variable set and not empty) a test that cannot
# be built or run for want of a tool is a configure error, so that a green run
# never means "the test was left out". Elsewhere it is a warning.
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "")
  set(ONDRAVA_IN_CI ON)
else()
  set(ONDRAVA_IN_CI OFF)
endif()

# ondrava_missing_test_tool(<tool> <what is left out>)
function(ondrava_missing_test_tool tool consequence)
  if(ONDRAVA_IN_CI)
    message(FATAL_ERROR "${tool} not found under CI: ${consequence}; "
                        "scripts/install-deps.sh --test installs it")
  else()
    message(WARNING "${tool} not found: ${consequence}")
  endif()
endfunction()
