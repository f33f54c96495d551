#pragma once

namespace qbtool {
// Each takes the subcommand's own argc/argv (argv[0] is the command name).
int TestCardMain(int argc, char** argv);
int AnsiMain(int argc, char** argv);
int ArticleMain(int argc, char** argv);
int FontMain(int argc, char** argv);
int FmMain(int argc, char** argv);
int ModuleMain(int argc, char** argv);
int CfgMain(int argc, char** argv);
int GifMain(int argc, char** argv);
int DataPicMain(int argc, char** argv);
int IconMain(int argc, char** argv);
}  // namespace qbtool
