#pragma once
// How every clip format lives with a camera maker's library that may not be on this machine.
//
// - A support start (CameraSupports) answers 0 when its library is absent: there is nothing to
//   start. A non-zero start, which ends the job center's start-up, is kept for real start failures.
// - A clip task is always made when its recogniser says so. A library that cannot be found,
//   loaded or started is never a constructor error: the task holds no library, and its loadVideo
//   (or its frame decoding) answers the format's own code. A task whose creation failed would
//   otherwise become the job's error in preparation, and one clip would stop the whole offload.
// - Every clip reader opens card files through QvOpenClipFile (ClipFile.h): non-blocking,
//   then a regular file only, so a FIFO or a device that takes a clip's name after the sweep never
//   blocks a recogniser, a loader or the generation thread.
// - Per clip the user sees the job's lines for a failed generation; no alert, no change of the
//   job's status. Once per run, the first time a clip meets an absent library, one log line names
//   the library and says what such clips still get (QvLogAbsentVendorLibrary).
// - Each maker's library has a folder of its own here (src/clips/vendor/<maker>): an interface
//   declared from the calls our clip code makes, one product implementation, and a seam through
//   which a test installs a scripted fake.

#include <string>

// Logs, the first time in this process that it is called for `library`, one line naming the
// library and what the clips of `clipKind` still get: copied and verified, their metadata when
// `metadataStillRead`, and no thumbnails. True when this call wrote the line. Safe from any thread.
bool QvLogAbsentVendorLibrary(const std::string& library, const std::string& clipKind, bool metadataStillRead);
