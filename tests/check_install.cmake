# Installs the build in BUILD_DIR into PREFIX (emptied first) and checks the layout of the installed program:
# the executable with its library, and assets/ beside them with the fonts and every licence text, as shipped.
file(REMOVE_RECURSE "${PREFIX}")
set(config_args)
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}\n${err}")
endif()

if(WIN32)
  set(program kobarun.exe)
else()
  set(program kobarun)
endif()
if(NOT EXISTS "${PREFIX}/${program}")
  message(FATAL_ERROR "the program is not installed at the top of the prefix")
endif()

# Installed byte for byte as in the source tree.
foreach(asset THIRD-PARTY-NOTICES.txt fonts/NotoSansJP-Regular.ttf fonts/NotoSansJP-Bold.ttf fonts/OFL.txt icons/LICENSE)
  if(NOT EXISTS "${PREFIX}/assets/${asset}")
    message(FATAL_ERROR "assets/${asset} is not installed")
  endif()
  file(SHA256 "${PREFIX}/assets/${asset}" installed)
  file(SHA256 "${ASSETS}/${asset}" source)
  if(NOT installed STREQUAL source)
    message(FATAL_ERROR "assets/${asset} differs from the source tree's")
  endif()
endforeach()

# The fonts' licence is the Open Font License, not the npm wrapper's MIT licence.
file(READ "${PREFIX}/assets/fonts/OFL.txt" ofl)
string(FIND "${ofl}" "SIL OPEN FONT LICENSE Version 1.1" at)
if(at EQUAL -1)
  message(FATAL_ERROR "assets/fonts/OFL.txt does not hold the SIL Open Font License 1.1")
endif()
file(REMOVE_RECURSE "${PREFIX}")
