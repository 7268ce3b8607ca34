# Settings of the Windows cross build that do not belong in the toolchain file:
# how the program is compiled and linked, and the third-party pieces whose
# Linux form cannot serve the target.

# nlohmann-json is header-only, but its imported target puts /usr/include on
# the include path, where the cross compiler would find glibc's headers before
# its own. A folder holding only a link to the nlohmann headers takes its place.
get_target_property(_ondrava_json_includes nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_path(ONDRAVA_NLOHMANN_INCLUDE_DIR nlohmann/json.hpp
  HINTS ${_ondrava_json_includes} NO_CMAKE_FIND_ROOT_PATH)
if(NOT ONDRAVA_NLOHMANN_INCLUDE_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp not found for the cross build")
endif()
set(_ondrava_json_dir "${CMAKE_BINARY_DIR}/third_party/nlohmann_json/include")
file(MAKE_DIRECTORY "${_ondrava_json_dir}")
file(CREATE_LINK "${ONDRAVA_NLOHMANN_INCLUDE_DIR}/nlohmann" "${_ondrava_json_dir}/nlohmann" SYMBOLIC)
set_property(TARGET nlohmann_json::nlohmann_json PROPERTY INTERFACE_INCLUDE_DIRECTORIES
  "${_ondrava_json_dir}")

# One executable that needs no DLL beyond the system's: the C and C++ run
# times and winpthreads are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)

# Size: unused functions and data are dropped at link time.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

# Reproducible: no link time stamp in the PE header, and no absolute build path
# in the code (std::source_location and assertions embed file names). A compiler
# cache that rewrites absolute paths into relative ones (ccache's base folder)
# turns these maps into no-ops and leaves "../../src/..." names behind.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")

# The Brotli decoder's C sources, fetched by scripts/fetch-brotli.sh; Debian
# packages no build of it for mingw-w64.
set(ONDRAVA_BROTLI_SOURCE_DIR "/var/cache/ondrava/brotli-1.0.7" CACHE PATH
  "Brotli C sources (common, dec, include) for the target's decoder")
add_compile_options("-ffile-prefix-map=${ONDRAVA_BROTLI_SOURCE_DIR}/=brotli/")
