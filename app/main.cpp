// dslpanel: the SHDSL module's test application.
#include "startup.h"

int main(int argc, char** argv)
{
    return runDslpanel(argc, argv);
}
