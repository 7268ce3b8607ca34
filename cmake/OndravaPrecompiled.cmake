# Reading the JSON library's header takes about four seconds in every source
# that includes it, which is most of the core, the shell, the backends and the
# tests: each of those libraries reads it once, into a precompiled header.
set(ONDRAVA_COMMON_HEADERS
  <nlohmann/json.hpp> <functional> <map> <memory> <optional> <string> <string_view> <vector>)

# ondrava_precompiled_headers(target [header...]): the common headers and any
# given ones, precompiled for the target's own sources.
function(ondrava_precompiled_headers target)
  target_precompile_headers(${target} PRIVATE ${ONDRAVA_COMMON_HEADERS} ${ARGN})
endfunction()
