#pragma once

namespace qbtool {
// Each takes the subcommand's own argc/argv (argv[0] is the command name).
int TestCardMain(int argc, char** argv);
}  // namespace qbtool
