/*
 * Hands app::Main to the host, whose result becomes the exit status.
 */
#include "app/program.h"
#include "host/run.h"

int main(int argc, char** argv) { return host::RunHost(argc, argv, &app::Main, VORLENTA_VERSION, VORLENTA_PROGRAM); }
