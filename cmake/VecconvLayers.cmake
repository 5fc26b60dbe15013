# vecconv_add_layer(NAME DIR <dir> [DEPS <libraries below>...] SOURCES <files>...): the static
# library vecconv_<NAME> of one directory, its link check and its include check.
# vecconv_check_includes(NAME DIR <dir> ALLOWED <dirs>...): the include check alone (for the
# directories that are executables, not libraries).

set(VECCONV_LAYER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckIncludes.cmake)
set(VECCONV_LINK_CHECK_MAIN ${CMAKE_CURRENT_LIST_DIR}/LinkCheck.cpp)

function(vecconv_check_includes name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR" "ALLOWED")
  # Every source and header of the directory, also those not yet listed in a target.
  file(GLOB files CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${arg_DIR}/*.h ${PROJECT_SOURCE_DIR}/${arg_DIR}/*.cpp)
  set(config ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.cmake)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.stamp)
  file(CONFIGURE OUTPUT ${config} CONTENT [[
set(LAYER_DIR "@arg_DIR@")
set(LAYER_ALLOWED "@arg_ALLOWED@")
set(LAYER_FILES "@files@")
set(LAYER_ROOT "@PROJECT_SOURCE_DIR@")
]] @ONLY)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DCONFIG=${config} -P ${VECCONV_LAYER_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files} ${config} ${VECCONV_LAYER_SCRIPT}
    COMMENT "Checking the include lines of ${arg_DIR}/"
    VERBATIM)
  add_custom_target(vecconv_${name}_includes ALL DEPENDS ${stamp})
endfunction()

function(vecconv_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR" "DEPS;SOURCES")
  set(lib vecconv_${name})
  add_library(${lib} STATIC ${arg_SOURCES})
  target_compile_features(${lib} PUBLIC cxx_std_20)
  set_target_properties(${lib} PROPERTIES CXX_EXTENSIONS OFF)
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${lib} PRIVATE ${VECCONV_WARNINGS})
  target_link_libraries(${lib} PUBLIC ${arg_DEPS})

  # A directory may include itself and every directory its dependencies may include.
  set(allowed ${arg_DIR})
  foreach(dep IN LISTS arg_DEPS)
    get_target_property(below ${dep} VECCONV_LAYER_DIRS)
    list(APPEND allowed ${below})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_target_properties(${lib} PROPERTIES VECCONV_LAYER_DIRS "${allowed}")

  vecconv_check_includes(${name} DIR ${arg_DIR} ALLOWED ${allowed})
  add_dependencies(${lib} vecconv_${name}_includes)

  # Every object of the library, linked against nothing but its dependencies: a call into a
  # layer above is an undefined symbol here.
  add_executable(${lib}_link_check ${VECCONV_LINK_CHECK_MAIN})
  target_link_libraries(${lib}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
endfunction()
