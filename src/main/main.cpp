/*
 * Hands the process arguments to orven::run and returns its exit code.
 */
#include "main/startup.h"

int main(int argc, char** argv) { return orven::run(argc, argv); }
