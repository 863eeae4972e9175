/*
 * Answers a lone help or version option with text to print, and leaves every other command line
 * unhandled.
 */
#include "commandlineinfo.h"

#include "vadirurazevaversion.h"

#include <cstring>

namespace {

// Not translated: no translator is installed this early.
const char Usage[] = "Usage: vadirurazeva [FILE.ofd ...]\n"
                     "Opens OFD documents in the running viewer, or starts the viewer with them.\n"
                     "While a viewer runs, later launches hand their files to it and exit.\n"
                     "\n"
                     "  -h, --help     show this help and exit\n"
                     "  -v, --version  show the version and exit\n";

bool Is(const char *argument, const char *name)
{
    return std::strcmp(argument, name) == 0;
}

} // namespace

CommandLineInfo ReadCommandLineInfo(int argc, const char *const *argv)
{
    CommandLineInfo info;
    // The program's name counts as one, so 2 means exactly one argument. The null checks come
    // before argv[1] is read as a string.
    if (argc != 2 || !argv || !argv[1])
        return info;
    const char *argument = argv[1];
    if (Is(argument, "--help") || Is(argument, "-h")) {
        info.handled = true;
        info.text = Usage;
    } else if (Is(argument, "--version") || Is(argument, "-v")) {
        info.handled = true;
        // Adjacent literals are joined at compile time, so the version macro must expand to a
        // string literal.
        info.text = "vadirurazeva " VADIRURAZEVA_VERSION "\n";
    }
    return info;
}
