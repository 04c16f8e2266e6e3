// Entry of the program.
#include "app/mainform_ui.h"

int main(int argc, char** argv) { return RunQel(argc, argv); }
