# Install rules: the module with its versioned name, the public headers, a
# CMake package (find_package(Zefo_obj) gives Zefo_obj::Zefo_obj) and a
# pkg-config file.  The tool adds itself in tools/.  Every installed file
# finds the others relative to its own place, so the tree can be moved.
include(CMakePackageConfigHelpers)

set(ZEFO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zefo_obj)

install(TARGETS Zefo_obj EXPORT Zefo_objTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zefo_obj.h ${ZEFO_GENERATED_INCLUDE}/zefo_obj_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT Zefo_objTargets NAMESPACE Zefo_obj:: DESTINATION ${ZEFO_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/Zefo_objConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/Zefo_objConfig.cmake INSTALL_DESTINATION ${ZEFO_CMAKE_DIR})
# Until 1.0 a minor release may change the interface, as the module's name
# (libZefo_obj.so.MAJOR) says for later releases.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(ZEFO_COMPATIBILITY SameMinorVersion)
else()
  set(ZEFO_COMPATIBILITY SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/Zefo_objConfigVersion.cmake
  COMPATIBILITY ${ZEFO_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/package/Zefo_objConfig.cmake
              ${PROJECT_BINARY_DIR}/package/Zefo_objConfigVersion.cmake
  DESTINATION ${ZEFO_CMAKE_DIR})

# pkg-config: the prefix is found from the file's own folder.
set(ZEFO_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${ZEFO_PKGCONFIG_DIR}")
  set(ZEFO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ZEFO_PC_UP "/prefix/${ZEFO_PKGCONFIG_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" ZEFO_PC_UP "${ZEFO_PC_UP}")
  set(ZEFO_PC_PREFIX "\${pcfiledir}/${ZEFO_PC_UP}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(ZEFO_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(ZEFO_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zefo_obj.pc.in ${PROJECT_BINARY_DIR}/package/zefo_obj.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/zefo_obj.pc DESTINATION ${ZEFO_PKGCONFIG_DIR})
