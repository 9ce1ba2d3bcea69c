#include "MiniDumper.h"

MiniDumper::MiniDumper(bool, int) {}
MiniDumper::~MiniDumper() = default;
const char* MiniDumper::ProgramFolder() { return ""; }
const char* MiniDumper::ProgramName() { return ""; }
