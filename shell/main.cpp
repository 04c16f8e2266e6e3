// Entry of the program.
#include "shell/mainform_ui.h"

int main(int argc, char** argv) { return RunQel(argc, argv); }
