# Warnings for the project's own targets; third-party headers come in as system
# includes and stay quiet.
function(ondrava_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wimplicit-fallthrough
    # Batched sources (unity build) include each .cpp, and GCC then takes a
    # type of a file's anonymous namespace held by one of its named types for
    # a header's.
    "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>")
endfunction()
