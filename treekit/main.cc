/*
 * Hands the command line to treekit::Main and returns its result.
 */
#include "commands.h"

int main(int argc, char** argv) { return treekit::Main(argc, argv); }
