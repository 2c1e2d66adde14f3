// Texts of result codes. Constant texts, so any thread may hold on to one for the whole run.

#include "foundation/QvError.h"

const char* QvErrorGetDescription(QvError code)
{
    switch (code) {
    case 89:
        return "checksum verification failed on a file";
    default:
        return "";
    }
}
