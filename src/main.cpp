/*
 * Hands the process arguments to VelmoraMain and returns its result as exit code.
 */
#include "commandline.h"

int main(int argc, char **argv)
{
    return VelmoraMain(argc, argv);
}
