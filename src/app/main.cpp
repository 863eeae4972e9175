/*
 * Passes the process arguments to LauncherMain and returns its exit code.
 */
#include "launchermain.h"

int main(int argc, char **argv)
{
    return LauncherMain(argc, argv);
}
