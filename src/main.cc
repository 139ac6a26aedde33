/*
 * Hands the command line to Run, whose result becomes the exit status.
 */
#include "run.h"

int main(int argc, char** argv) { return treegen::Run(argc, argv); }
