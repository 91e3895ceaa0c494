# Run at every build (cmake -P): writes OUTPUT, a source file holding the
# project version and the commit of SOURCE_DIR, and touches it only when
# they changed, so an unchanged tree rebuilds nothing.
set(_commit "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12 --match "v*"
    OUTPUT_VARIABLE _commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    set(_commit "")
  endif()
endif()
if(_commit STREQUAL "")
  set(_text "${VERSION}")
else()
  set(_text "${VERSION} (commit ${_commit})")
endif()
set(_source "// Written at build time by cmake/WriteVersion.cmake.
namespace velmora::cli {
extern const char* const kVelmoraVersion;
const char* const kVelmoraVersion = \"${_text}\";
} // namespace velmora::cli
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} _old)
else()
  set(_old "")
endif()
if(NOT _old STREQUAL _source)
  file(WRITE ${OUTPUT} "${_source}")
endif()
