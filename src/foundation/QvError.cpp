// Texts of result codes. Constant texts, so any thread may hold on to one for the whole run.

#include "foundation/QvError.h"

const char* QvErrorGetDescription(QvError code)
{
    switch (code) {
    case 89:
        return "checksum verification failed on a file";
    case 281:
        return "a destination could not be written or synced";
    case 2901:
        return "the job ID is missing, empty or longer than 200 bytes";
    case 2902:
        return "the job is still active and cannot be deleted";
    case 2903:
        return "the system refused to unmount the volume";
    case 2904:
        return "the source file changed while it was being copied";
    case 2911:
        return "the archive is making a report and cannot be deleted now";
    default:
        return "";
    }
}
