#pragma once
// Result codes of the path, file-system and directory-walk helpers.

#include "foundation/QvError.h"

constexpr QvError kQvPathUnknownKind = -1;   // a kind that the operation cannot handle; no memory
constexpr QvError kQvPathNotExaminable = -2; // path or volume cannot be examined; empty name
constexpr QvError kQvPathNoURL = -22;        // no absolute form; the volume list cannot be read
constexpr QvError kQvPathDoesNotExist = -27;
constexpr QvError kQvPathDoesNotFit = -50; // a result does not fit the caller's buffer
constexpr QvError kQvPathNoFreeName = 51;  // EvaluatePath: no free name; no memory
constexpr QvError kQvPathNoCommonFolder = 58;
constexpr QvError kQvPathNullOrEmpty = 72;
constexpr QvError kQvPathMissing = 135;
constexpr QvError kQvBundleFolderMissing = 144;
constexpr QvError kQvFileCannotBeCreated = 167;
constexpr QvError kQvDirectoryCannotBeCreated = 170; // also: cannot be opened, null folder path
constexpr QvError kQvPathNoLastComponent = 191;      // also: a null entry or record
constexpr QvError kQvPathEmptyRelativePath = 192;
constexpr QvError kQvPathSizeUnknown = 202;

// Directory walks and file-manager operations.
constexpr QvError kQvWalkPathVanished = 7;          // a listed path is gone
constexpr QvError kQvWalkFolderCannotBeOpened = 61; // also: an entry that cannot be examined
constexpr QvError kQvWalkNullArray = 174;           // a null list, or a null name
constexpr QvError kQvFileManagerNotAFile = -2;      // traverseItems: missing or a folder; createDirectory failed
constexpr QvError kQvFileManagerMoveFailed = -7;
constexpr QvError kQvFileManagerCannotRemove = -8; // also: the target path cannot be made
constexpr QvError kQvFileManagerCopyFailed = -13;
