// quibex-bench, the headless batch front end: everything is in the library.
#include "batch/cli/bench_program.h"

int main(int argc, char** argv) { return quibex::batch::QuibexBenchMain(argc, argv); }
