# gh_add_wine_test(<name> COMMAND <target-or-exe> [args...]
#                  [VERSION <winver>] [CDROM <X:=dir>...] [DRIVE <X:=dir>...])
#
# Adds a ctest test that runs a Windows program under Wine in a fresh,
# throw-away prefix made by tools/wine-run.sh, with the Windows version Wine
# reports and the drive letters given.
function(gh_add_wine_test name)
  cmake_parse_arguments(GT "" "VERSION;TIMEOUT" "COMMAND;CDROM;DRIVE" ${ARGN})
  set(opts)
  if(GT_VERSION)
    list(APPEND opts --version ${GT_VERSION})
  endif()
  foreach(d ${GT_CDROM})
    list(APPEND opts --cdrom ${d})
  endforeach()
  foreach(d ${GT_DRIVE})
    list(APPEND opts --drive ${d})
  endforeach()
  list(GET GT_COMMAND 0 prog)
  list(REMOVE_AT GT_COMMAND 0)
  if(TARGET ${prog})
    set(prog $<TARGET_FILE:${prog}>)
  endif()
  if(CMAKE_HOST_WIN32 OR NOT WIN32)
    # Built on Windows itself (MSYS2), or a native build: the programs run
    # directly. Drive mappings and version settings need Wine, so those
    # tests are Wine-only.
    if(NOT WIN32)
      # One native run per program, named for what it is.
      string(REGEX REPLACE "_(win[0-9a-z]+|nt40)$" "" name ${name})
      set(name ${name}_native)
    endif()
    if(NOT GT_CDROM AND NOT GT_DRIVE AND NOT TEST ${name})
      add_test(NAME ${name} COMMAND ${prog} ${GT_COMMAND})
    endif()
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-run.sh ${opts} -- ${prog} ${GT_COMMAND})
  if(NOT GT_TIMEOUT)
    set(GT_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${GT_TIMEOUT})
endfunction()

# gh_add_gtest(<target> SOURCES <files...> LIBS <libs...>): a GoogleTest
# console program linked statically.
function(gh_add_gtest target)
  cmake_parse_arguments(GG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${GG_SOURCES})
  if(WIN32)
    target_link_libraries(${target} PRIVATE ${GG_LIBS} gtest gtest_main)
  else()
    target_link_libraries(${target} PRIVATE ${GG_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
endfunction()
