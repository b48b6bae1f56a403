/*
 * Process entry; passes its arguments and exit status through netagentMain.
 */
#include "netagent.h"

int main(int argc, char** argv) { return netagentMain(argc, argv); }
