// The WebAssembly build's main: the host's, and then a word to the page,
// which has no terminal to see a refused option or a run-time error in and
// no other way to hear that the program is over when it never started.
#include <emscripten/emscripten.h>

#include "app/program.h"
#include "host/run.h"

int main(int argc, char** argv) {
  const int status = host::RunHost(argc, argv, &app::Main, VORLENTA_VERSION, VORLENTA_PROGRAM);
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        if (Module['onPcMessage']) Module['onPcMessage'](JSON.stringify({type : 'exit', status : $0}));
      },
      status);
  return status;
}
