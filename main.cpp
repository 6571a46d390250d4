/*
 * Hands the command-line arguments to runTrelvane and returns its exit code.
 */
#include "shell/entry.h"

int main(int argc, char **argv)
{
    return trelvane::runTrelvane(argc, argv);
}
