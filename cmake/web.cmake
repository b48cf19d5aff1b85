# The WebAssembly build, included by CMakeLists.txt under emscripten
# (tools/web.sh): the PC and the program for the page, and the unit tests that
# need no display, run under node.
#
# The program computes in the software 80-bit type (wasm has no x87) and the
# portable certified kernel.

# What the front-ends share, with a PNG writer of stored blocks in place of
# libpng's and no zlib (the page's font is unpacked when it is built).
vorlenta_library(vorlenta_host_shared host/shared SEES pc LINKS vorlenta_pc EXCLUDE png.cpp)
target_compile_definitions(vorlenta_host_shared PUBLIC VORLENTA_NO_ZLIB=1
  VORLENTA_CONSOLE_FONT_PATH="/font/default8x16.psf")

# The host as the page runs it: options, key scripts, recordings and the
# run, with the page's own front-end (host/page) in place of the native ones.
vorlenta_library(vorlenta_host_movie host/movie SEES pc host/shared LINKS vorlenta_host_shared)
vorlenta_library(vorlenta_host_script host/script SEES pc host/shared host/movie LINKS vorlenta_host_movie)
set(VORLENTA_FRONT_END_SEES host/shared pc/frame.h pc/scan_codes.h)
vorlenta_library(vorlenta_host_headless host/headless SEES ${VORLENTA_FRONT_END_SEES} LINKS vorlenta_host_shared)
# The page speaks the web display's protocol and paces its keys the same way.
vorlenta_library(vorlenta_host_page host/page
  SEES ${VORLENTA_FRONT_END_SEES} host/web/web_frames.h host/web/web_keys.h LINKS vorlenta_host_shared)
target_sources(vorlenta_host_page PRIVATE ${CMAKE_SOURCE_DIR}/host/web/web_frames.cpp ${CMAKE_SOURCE_DIR}/host/web/web_keys.cpp)
vorlenta_library(vorlenta_host host
  SEES pc host/shared host/script host/movie host/headless host/page
  EXCLUDE front_ends.cpp main_page.cpp module_loader.cpp web_module.cpp window_module.cpp
  LINKS vorlenta_host_script vorlenta_host_headless vorlenta_host_page)

# The page: its script and module (pc.js, pc.wasm, pc.worker.js), the web
# display's page files beside them, and the console font.
set(VORLENTA_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
add_executable(vorlenta_page host/main_page.cpp)
set_target_properties(vorlenta_page PROPERTIES OUTPUT_NAME pc SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${VORLENTA_PAGE_DIR})
target_include_directories(vorlenta_page PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(vorlenta_page PRIVATE VORLENTA_VERSION="${PROJECT_VERSION}" VORLENTA_PROGRAM="vorlenta")
target_link_libraries(vorlenta_page PRIVATE vorlenta_host vorlenta_program_0200)
target_link_options(vorlenta_page PRIVATE -sPROXY_TO_PTHREAD=1 -sEXIT_RUNTIME=0 -sMODULARIZE=1
  -sEXPORT_NAME=VorlentaPc -sENVIRONMENT=web,worker -sEXPORTED_RUNTIME_METHODS=FS,ENV,ccall
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_vorlenta_page_input,_vorlenta_page_taken
  "-sPTHREAD_POOL_SIZE=Math.min(navigator.hardwareConcurrency||4,16)+3" -sINITIAL_MEMORY=64MB)
set(VORLENTA_PAGE_SOURCES index.html vorlenta.css main.js screen.js keys.js protocol.js transport.js pc_transport.js isolate.js)
set(page_outputs "")
foreach(name IN LISTS VORLENTA_PAGE_SOURCES)
  if(name MATCHES "^(pc_transport|isolate)\\.js$")
    set(from ${CMAKE_SOURCE_DIR}/host/page/${name})
  else()
    set(from ${CMAKE_SOURCE_DIR}/host/web/page/${name})
  endif()
  if(name STREQUAL "index.html")
    # The same page, told that its PC is its own.
    add_custom_command(OUTPUT ${VORLENTA_PAGE_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -DFROM=${from} -DTO=${VORLENTA_PAGE_DIR}/${name} -P ${CMAKE_SOURCE_DIR}/cmake/page_index.cmake
      DEPENDS ${from} ${CMAKE_SOURCE_DIR}/cmake/page_index.cmake VERBATIM)
  else()
    add_custom_command(OUTPUT ${VORLENTA_PAGE_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy ${from} ${VORLENTA_PAGE_DIR}/${name} DEPENDS ${from} VERBATIM)
  endif()
  list(APPEND page_outputs ${VORLENTA_PAGE_DIR}/${name})
endforeach()
# The font is console-data's, unpacked here and kept beside the page with
# its licence note: never in the project's sources.
set(VORLENTA_CONSOLE_FONT /usr/share/consolefonts/default8x16.psf.gz CACHE FILEPATH "The console font the page shows text in")
set(VORLENTA_CONSOLE_FONT_COPYRIGHT /usr/share/doc/console-data/copyright CACHE FILEPATH "Its licence note")
add_custom_command(OUTPUT ${VORLENTA_PAGE_DIR}/font/default8x16.psf ${VORLENTA_PAGE_DIR}/font/COPYRIGHT.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VORLENTA_PAGE_DIR}/font
  COMMAND sh -c "gzip -dc \"$1\" > \"$2.part\" && mv \"$2.part\" \"$2\"" sh ${VORLENTA_CONSOLE_FONT} ${VORLENTA_PAGE_DIR}/font/default8x16.psf
  COMMAND ${CMAKE_COMMAND} -E copy ${VORLENTA_CONSOLE_FONT_COPYRIGHT} ${VORLENTA_PAGE_DIR}/font/COPYRIGHT.txt
  DEPENDS ${VORLENTA_CONSOLE_FONT} ${VORLENTA_CONSOLE_FONT_COPYRIGHT} VERBATIM)
list(APPEND page_outputs ${VORLENTA_PAGE_DIR}/font/default8x16.psf ${VORLENTA_PAGE_DIR}/font/COPYRIGHT.txt)
add_custom_target(vorlenta_page_files ALL DEPENDS ${page_outputs})
add_dependencies(vorlenta_page vorlenta_page_files)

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
  # - the hardware's rounding modes and the host's special files (a FIFO, a
  #   file size limit): wasm has none of them.
  set(WEB_LEFT_OUT
    CycleCheck.*
    RenderColours.MatchThePlainLoopPixelForPixel
    Kernels/CertifiedKernel.BoundHoldsAtEveryStepAndHalfOfItIsCaught/*
    Kernels/CertifiedKernel.ColoursArePointColours*
    Kernels/CertifiedKernel.ModesTheArgumentDoesNotCoverHandTheRowBack/*
    Cases/DumpFailure.EndsWithTheErrorNumberAfterTheKeyboardIsGivenBack/FifoOfThatName
    Cases/DumpFailure.EndsWithTheErrorNumberAfterTheKeyboardIsGivenBack/FileSizeLimit)
  list(JOIN WEB_LEFT_OUT ":" web_left_out)
  # The page and its files, gzip-compressed as a server sends them, stay
  # under 2 MB.
  add_test(NAME web.page_size
    COMMAND node ${CMAKE_SOURCE_DIR}/tools/page-size.mjs ${VORLENTA_PAGE_DIR} --limit 2000000)
  # In shards, one node each, so that ctest -j runs them side by side.
  set(shards 8)
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME web.unit_tests.${shard}
      COMMAND node --no-experimental-fetch $<TARGET_FILE:web_unit_tests> --gtest_brief=1 "--gtest_filter=-${web_left_out}")
    set_tests_properties(web.unit_tests.${shard} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
  endforeach()

  # The page in Debian's chromium (puppeteer-core from tests/web), against the
  # native program's pictures and dumps: keys on the canvas and recordings
  # (web.page.keys), and each reference view in a test of its own, side by
  # side. The native vorlenta is a build of its own (tools/web.sh passes
  # build/vorlenta); where it, chromium or puppeteer-core is missing, the
  # tests say which and are skipped (fail with VORLENTA_PAGE_TESTS=required).
  set(VORLENTA_NATIVE_BIN ${CMAKE_SOURCE_DIR}/build/vorlenta CACHE FILEPATH
    "The native vorlenta whose shot: pictures and dumps the page's browser tests compare with")
  find_program(VORLENTA_NODE node)
  if(VORLENTA_NODE)
    set(page_tests keys)
    foreach(view IN ITEMS WholeSet640x480 WholeSet1280x1024 Deep640x480 Deep1280x1024 Boundary1e13 Boundary1e16
        Boundary1e13OneThread)
      list(APPEND page_tests view.${view})
    endforeach()
    foreach(name IN LISTS page_tests)
      set(environment "VORLENTA_BIN=${VORLENTA_NATIVE_BIN};VORLENTA_PAGE_DIR=${VORLENTA_PAGE_DIR}")
      if(name MATCHES "^view\\.(.*)$")
        set(file inpage_views.test.mjs)
        list(APPEND environment "VORLENTA_PAGE_VIEW=${CMAKE_MATCH_1}")
      else()
        set(file inpage.test.mjs)
      endif()
      add_test(NAME web.page.${name} COMMAND ${VORLENTA_NODE} ${CMAKE_SOURCE_DIR}/tests/web/${file})
      set_tests_properties(web.page.${name} PROPERTIES ENVIRONMENT "${environment}" SKIP_RETURN_CODE 77 TIMEOUT 600)
    endforeach()
    # The views past a double's reach take longest (the 80-bit type in
    # software): started first.
    foreach(view IN ITEMS Boundary1e13 Boundary1e16 Boundary1e13OneThread)
      set_tests_properties(web.page.view.${view} PROPERTIES COST 1000)
    endforeach()
  else()
    message(STATUS "The page's browser tests are left out: no node on PATH")
  endif()
endif()
