#pragma once

// The whole start-up of the viewer: the body of main.
int LauncherMain(int argc, char **argv);

// The global thread pool's limit: twice its default, and never fewer than 4 threads.
int WidenedThreadCount(int defaultCount);
