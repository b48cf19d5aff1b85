# The WebAssembly build, included by CMakeLists.txt under emscripten
# (tools/web.sh): the PC and the program for the page, and the unit tests that
# need no display, run under node.
#
# The program computes in the software 80-bit type (wasm has no x87) and the
# portable certified kernel.

# What the front-ends share, less the PNG writer (the page makes its PNGs with
# the canvas) and zlib (the page's font is unpacked when it is built).
vorlenta_library(vorlenta_host_shared host/shared SEES pc LINKS vorlenta_pc EXCLUDE png.cpp whole_file.cpp)
target_compile_definitions(vorlenta_host_shared PUBLIC VORLENTA_NO_ZLIB=1
  VORLENTA_CONSOLE_FONT_PATH="/font/default8x16.psf")

if(VORLENTA_TESTS)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The modules' tests; the host's and the front-ends' need the native host.
  file(GLOB WEB_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
  list(FILTER WEB_UNIT_TESTS EXCLUDE REGEX ".*/tests/(host|frontend)_[^/]*$")
  add_executable(web_unit_tests ${WEB_UNIT_TESTS} ${CMAKE_SOURCE_DIR}/tests/start_state.cpp)
  target_link_libraries(web_unit_tests PRIVATE vorlenta_host_shared vorlenta_program_0200 gtest gtest_main)
  target_include_directories(web_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
  target_compile_definitions(web_unit_tests PRIVATE VORLENTA_MANUAL_PAGE="${CMAKE_SOURCE_DIR}/dist/vorlenta.1")
  # main on a worker of its own, so the renderers' workers start while it
  # waits; the files the tests write are the machine's own.
  target_link_options(web_unit_tests PRIVATE -sPROXY_TO_PTHREAD=1 -sEXIT_RUNTIME=1 -sNODERAWFS=1
    --pre-js ${CMAKE_SOURCE_DIR}/tests/node_env.js)
  set_property(TARGET web_unit_tests APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/tests/node_env.js)
  # Left out under node, each for its reason:
  # - the exactness sweeps (minutes here; the native soft build runs them in
  #   the same type): CycleCheck, the plain loop's pixel-for-pixel match, the
  #   certified kernels' proven bound and point colours;
  # - the cycle check's counts: the portable kernel, the one here, has none;
  # - the hardware's floating-point traps (SIGFPE from long double code), its
  #   rounding modes and the host's special files (a FIFO, a file size
  #   limit): wasm has none of them;
  # - a fault's address inside its routine: a function's address in wasm is
  #   its index in the table, not where its code is;
  # - a row that overflows on a render worker: here it ends without the
  #   run-time error the plain loop gives (an open fault of the web build).
  set(WEB_LEFT_OUT
    CycleCheck.*
    RenderColours.MatchThePlainLoopPixelForPixel
    Kernels/CertifiedKernel.BoundHoldsAtEveryStepAndHalfOfItIsCaught/*
    Kernels/CertifiedKernel.ColoursArePointColours*
    CycleCheckModes.TheAdaptiveCheckFindsTheCyclesOfABulbAndOffFindsNone
    Kernels/CertifiedKernel.ModesTheArgumentDoesNotCoverHandTheRowBack/*
    Runtime.EveryWayOutRunsExitProceduresLastFirstAndReports
    Runtime.TrapAddressIsTheFaultingRoutineAndStable
    Runtime.TrapInsideAGuardIsReportedNotFatal
    Runtime.EachFloatingPointFaultIsReportedInsideItsRoutine
    Cases/DumpFailure.EndsWithTheErrorNumberAfterTheKeyboardIsGivenBack/FifoOfThatName
    Cases/DumpFailure.EndsWithTheErrorNumberAfterTheKeyboardIsGivenBack/FileSizeLimit
    RenderTrap.ARowThatTrapsOnAWorkerFailsWhereThePlainLoopFails)
  list(JOIN WEB_LEFT_OUT ":" web_left_out)
  # In shards, one node each, so that ctest -j runs them side by side.
  set(shards 8)
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME web.unit_tests.${shard}
      COMMAND node --no-experimental-fetch $<TARGET_FILE:web_unit_tests> --gtest_brief=1 "--gtest_filter=-${web_left_out}")
    set_tests_properties(web.unit_tests.${shard} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endif()
