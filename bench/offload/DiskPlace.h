#pragma once
// A real disk file system for a benchmark: an ext4 image on a loop device, mounted in the process's
// own mount namespace, where the benchmark runs as root; otherwise a folder on the disk that holds
// the build folder. Also the page cache dropped the way a careful person does before checking
// copies: the whole machine's where root, else file by file.

#include <string>
#include <vector>

class BenchDiskPlace
{
public:
    BenchDiskPlace() = default;
    // Unmounts the image and removes the image or the folder.
    ~BenchDiskPlace();
    BenchDiskPlace(const BenchDiskPlace&) = delete;
    BenchDiskPlace& operator=(const BenchDiskPlace&) = delete;

    // Gives the process a mount namespace of its own, so an image it mounts is nobody else's and goes
    // with it. Call before any thread starts (a namespace belongs to the thread that makes it and the
    // threads it starts afterwards). False when not root or refused.
    static bool EnterPrivateMounts();
    // The folder of the build tree the program runs from (the parent of its bin/).
    static std::string BuildFolder();

    // Makes the place in `disk` (a folder on a disk): an image of `imageBytes` with room for
    // `inodes` files, loop-mounted when `loop` is true (after EnterPrivateMounts), else a plain folder.
    // False with a message.
    bool make(const std::string& disk, bool loop, unsigned long long imageBytes, unsigned long inodes,
              std::string* message);
    // The folder to work in.
    const std::string& folder() const { return fFolder; }
    // What the place is, for the benchmark's first line.
    std::string description() const;
    // Whether dropPageCache drops the whole machine's cache (root), or the files below its folders.
    bool dropsEverything() const { return fRoot; }
    // Writes out what is dirty and drops the page cache: the whole machine's where root, else every
    // file below `folders` (posix_fadvise). False when it could not.
    bool dropPageCache(const std::vector<std::string>& folders) const;

private:
    std::string fWork;   // the folder made on the disk
    std::string fImage;  // the image file ("" for a plain folder)
    std::string fFolder; // where the benchmark works
    bool fMounted = false;
    bool fRoot = false;
};
