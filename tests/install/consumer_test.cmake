# Builds and runs the consumer program against the library in one of three
# ways, each from an empty build folder:
#   STEP=install       installs the build into PREFIX (run first)
#   STEP=find_package  the installed CMake package
#   STEP=pkg-config    the installed pkg-config file
#   STEP=subdirectory  the source tree added with add_subdirectory
# The consumer checks that what it found lies in PREFIX, so a copy installed
# elsewhere on the machine cannot stand in for the one under test.
foreach(variable STEP BUILD_DIR WORK_DIR SOURCE_DIR VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${prefix})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  # The installed tool finds the installed module on its own.
  if(TOOL)
    run(${prefix}/bin/zefo --version)
  endif()
  return()
endif()

set(build ${WORK_DIR}/${STEP})
file(REMOVE_RECURSE ${build})
set(options -DZEFO_CONSUMER_WITH=${STEP} -DZEFO_EXPECTED_VERSION=${VERSION}
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
            -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
if(STEP STREQUAL "find_package")
  list(APPEND options -DCMAKE_PREFIX_PATH=${prefix} -DZEFO_EXPECTED_PREFIX=${prefix})
elseif(STEP STREQUAL "pkg-config")
  file(GLOB_RECURSE pc_files ${prefix}/zefo_obj.pc)
  list(LENGTH pc_files count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one installed zefo_obj.pc, found: ${pc_files}")
  endif()
  get_filename_component(pc_dir ${pc_files} DIRECTORY)
  set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
  unset(ENV{PKG_CONFIG_PATH})
  list(APPEND options -DZEFO_EXPECTED_PREFIX=${prefix})
elseif(STEP STREQUAL "subdirectory")
  list(APPEND options -DZEFO_SOURCE_TREE=${SOURCE_DIR})
else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${build} ${options})
run(${CMAKE_COMMAND} --build ${build} -j 2)
run(${build}/consumer)
