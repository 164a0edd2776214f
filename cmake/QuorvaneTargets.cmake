# Shared compile settings for every target of the project.
add_library(quorvane_options INTERFACE)
if(MSVC)
  # Sources are UTF-8; __cplusplus reports the real standard; standard conformance as with GCC.
  target_compile_options(quorvane_options INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus)
else()
  target_compile_options(quorvane_options INTERFACE -Wall -Wextra -Wpedantic)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 wrongly reports overlapping memcpy calls in std::string's inlined concatenation
  # ("text" + std::string) once it optimises at -O2 or more; GCC 13 no longer does. Unoptimised and
  # -O1 builds (CI) keep the check.
  target_compile_options(quorvane_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()
if(QUORVANE_WERROR)
  target_compile_options(quorvane_options INTERFACE $<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
endif()
target_compile_definitions(quorvane_options INTERFACE QT_USE_QSTRINGBUILDER QT_NO_URL_CAST_FROM_STRING)
if(QUORVANE_BUILD_FUZZ)
  # Coverage feedback from the libraries too, not only from the fuzz entry points.
  target_compile_options(quorvane_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(QUORVANE_SANITIZE)
  target_compile_options(quorvane_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvane_options INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang 14's function-type check cannot compile split coroutine functions
    # ("Cannot represent a difference across sections").
    target_compile_options(quorvane_options INTERFACE -fno-sanitize=function)
  endif()
endif()

# quorvane_add_library(NAME SOURCES... [LINKS ...] [PUBLIC_LINKS ...])
# A static library with its public headers in include/.
function(quorvane_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PUBLIC_LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC quorvane_options ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_LINKS})
endfunction()

# quorvane_add_test(NAME SOURCES... LINKS ...)
# A GoogleTest executable registered with CTest test by test.
function(quorvane_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # `quorvane_tests` builds every test and what they link, without the programs (scripts/test.sh).
  if(NOT TARGET quorvane_tests)
    add_custom_target(quorvane_tests)
  endif()
  add_dependencies(quorvane_tests ${name})
  target_link_libraries(${name} PRIVATE quorvane_options ${ARG_LINKS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" FIXTURES_REQUIRED keyring)
endfunction()
