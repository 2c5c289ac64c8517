/*
 * Entry point that leaves everything to runProgram, whose result becomes the process's exit
 * status.
 */
#include "shell/main_loop.h"

int main() { return runProgram(); }
