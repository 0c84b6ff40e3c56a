# What `cmake --install` lays out under the prefix, for a host program that embeds the engine:
#
#   include/velmora/        the public C headers (velmora.h and what it includes, the plug-in
#                           contract, the UTF-8 helper)
#   lib/libVelmora.so.1.0.0 the engine, with libVelmora.so.1 (its soname) and libVelmora.so
#   lib/<Plug-in>.so        the source plug-ins, beside the engine: the engine loads them by bare
#                           name from the host program's folder, then from its own folder
#   lib/pkgconfig/velmora.pc
#   lib/cmake/Velmora/      the CMake package: find_package(Velmora) gives Velmora::Velmora
#
# ("lib" is CMAKE_INSTALL_LIBDIR.) The package files are relocatable: a prefix can be moved or
# chosen at install time (cmake --install build --prefix DIR).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELMORA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/velmora)
set(VELMORA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velmora)

install(FILES
  ${PROJECT_SOURCE_DIR}/include/velmora.h
  ${PROJECT_SOURCE_DIR}/include/velmora_engine.h
  ${PROJECT_SOURCE_DIR}/include/velmora_lyric_block.h
  ${PROJECT_SOURCE_DIR}/include/velmora_output.h
  ${PROJECT_SOURCE_DIR}/include/velmora_pipeline.h
  ${PROJECT_SOURCE_DIR}/include/velmora_plugin.h
  ${PROJECT_SOURCE_DIR}/include/velmora_utf8.h
  DESTINATION ${VELMORA_INSTALL_INCLUDEDIR} COMPONENT Velmora)

install(TARGETS Velmora EXPORT VelmoraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Velmora NAMELINK_COMPONENT Velmora)

# Every real source plug-in that is part of this build (fixtures and stand-ins never are).
foreach(plugin Kadrio Sorrin Plexor Tavlin Quilla Mervex Dorvine Ysolde)
  if(TARGET ${plugin})
    install(TARGETS ${plugin} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Velmora)
  endif()
endforeach()

install(EXPORT VelmoraTargets NAMESPACE Velmora:: DESTINATION ${VELMORA_INSTALL_CMAKEDIR}
  COMPONENT Velmora)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelmoraConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfig.cmake
  INSTALL_DESTINATION ${VELMORA_INSTALL_CMAKEDIR} PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfigVersion.cmake
  DESTINATION ${VELMORA_INSTALL_CMAKEDIR} COMPONENT Velmora)

# pkg-config: paths relative to the .pc file itself (${pcfiledir}), so the prefix can move.
file(RELATIVE_PATH VELMORA_PC_TO_LIBDIR /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig
     /root/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH VELMORA_PC_TO_INCLUDEDIR /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig
     /root/${VELMORA_INSTALL_INCLUDEDIR})
string(REGEX REPLACE "/$" "" VELMORA_PC_TO_LIBDIR "${VELMORA_PC_TO_LIBDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/velmora.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velmora.pc
  @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmora.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Velmora)
